/*
 * Holds the libxml2 plumbing behind XMLNode: one-time parser setup, a scoped replacement of
 * libxml2's error handlers, and Tree, which maps nodes to wrappers through the _private slot and
 * moves ownership when subtrees join or leave a tree. attach checks that a node may go under a
 * parent, links it, and hands every wrapper inside it to the parent tree's owner. remove unlinks a
 * node and frees it when no wrapper refers into it; otherwise its wrapper becomes the owner of the
 * detached subtree, and namespaces it still uses are declared again. adopt is the step both share,
 * and ownerOf finds the wrapper that holds a tree.
 */
#include "core/net/XMLTree.h"

#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "platform/runtime/Exception.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace xml_detail {

// xmlInitParser runs at most once in the process, whichever thread calls first.
void ensureLibXML() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Saves the current structured and generic handlers and installs this object's handlers while it
// lives. The destructor puts the saved ones back, so nested captures must end in reverse order of
// creation.
ErrorCapture::ErrorCapture()
    : oldStructured_(xmlStructuredError),
      oldStructuredContext_(xmlStructuredErrorContext),
      oldGeneric_(xmlGenericError),
      oldGenericContext_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(this, &ErrorCapture::structured);
    xmlSetGenericErrorFunc(this, &ErrorCapture::generic);
}

ErrorCapture::~ErrorCapture() {
    xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
    xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
}

// Records that an error occurred and keeps only the most recent message, replacing any earlier
// one.
void ErrorCapture::structured(void* context, xmlError* error) {
    auto* self = static_cast<ErrorCapture*>(context);
    // Warnings are not reported by the readers here.
    if (!error || error->level < XML_ERR_ERROR) return;
    self->hasError_ = true;
    self->lastMessage_ = error->message ? error->message : "";
}

// Generic messages are dropped, so none reach libxml2's default output while a capture is active.
void ErrorCapture::generic(void*, const char*, ...) {}

// Maps the listed encoding codes to charset names for libxml2; any other code gives null.
const char* ianaCharsetName(NSStringEncoding encoding) {
    switch (encoding) {
        case 1: return "US-ASCII";
        case 3: return "EUC-JP";
        case 4: return "UTF-8";
        case 5: return "ISO-8859-1";
        case 8: return "Shift_JIS";
        case 9: return "ISO-2022-JP";
        case 10: return "UTF-16";
        case 11: return "windows-1251";
        case 12: return "windows-1252";
        case 13: return "windows-1253";
        case 14: return "windows-1254";
        case 15: return "windows-1250";
        case 30: return "macintosh";
        case 0x90000100: return "UTF-16BE";
        case 0x94000100: return "UTF-16LE";
        case 0x8c000100: return "UTF-32";
        case 0x98000100: return "UTF-32BE";
        case 0x9c000100: return "UTF-32LE";
        default: return nullptr;
    }
}

// Follows parent links to the top: for an attached node that is its document, and for an
// unattached built tree its top node.
xmlNode* Tree::topOf(xmlNode* n) noexcept {
    while (n->parent) n = n->parent;
    return n;
}

// The owner is the top node's wrapper when the top is a document or that wrapper frees it. A top
// that is unwrapped, or wrapped without ownership, gives null.
XMLNode* Tree::ownerOf(xmlNode* n) noexcept {
    xmlNode* top = topOf(n);
    XMLNode* w = wrapperOf(top);
    if (!w) return nullptr;
    return isDocument(top) || w->freeNodeOnRelease_ ? w : nullptr;
}

// Processing instructions, HTML documents and every other kind get no wrapper, so callers get
// null.
rt::Ref<XMLNode> Tree::makeWrapper(const xmlNode* n) {
    switch (n->type) {
        case XML_ELEMENT_NODE: return XMLElement::alloc();
        case XML_ATTRIBUTE_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE: return XMLNode::alloc();
        case XML_DOCUMENT_NODE: return XMLDocument::alloc();
        default: return nullptr;
    }
}

// Walks the subtree depth first without recursion, appending text and CDATA content in document
// order; <a>x<b>y</b>z</a> gives "xyz".
std::string Tree::textOf(const xmlNode* top) {
    if (top->type == XML_TEXT_NODE || top->type == XML_CDATA_SECTION_NODE) {
        return top->content ? std::string(reinterpret_cast<const char*>(top->content)) : std::string();
    }
    // An entity reference's declaration and a DTD are not part of the content.
    const xmlNode* cur = top->children;
    if (top->type == XML_ENTITY_REF_NODE || top->type == XML_DTD_NODE) cur = nullptr;
    std::string out;
    while (cur) {
        if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content) {
            out += reinterpret_cast<const char*>(cur->content);
        }
        if (cur->children && cur->type != XML_ENTITY_REF_NODE && cur->type != XML_DTD_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur != top && !cur->next) cur = cur->parent;
        if (cur == top) break;
        cur = cur->next;
    }
    return out;
}

// Never asks for ownership: a node reached by navigation belongs to its tree.
rt::Ref<XMLNode> Tree::wrap(xmlNode* n) { return XMLNode::nodeWithLibXMLNodeFreeOnDealloc(n, false); }

// Makes the wrapper the node's registered wrapper and its owner, overwriting _private without
// looking for an earlier wrapper.
rt::Ref<XMLNode> Tree::own(rt::Ref<XMLNode> wrapper, xmlNode* n) {
    wrapper->node_ = n;
    wrapper->freeNodeOnRelease_ = true;
    n->_private = wrapper.get();
    return wrapper;
}

// Each other wrapper inside top stops freeing its node and keeps owner alive instead; a null owner
// leaves them held by nothing.
void Tree::adopt(xmlNode* top, XMLNode* owner) {
    // Former owners are let go only after the walk, so none of them goes while it runs.
    std::vector<rt::Ref<XMLNode>> former;
    forEachNode(top, [&](xmlNode* n) {
        XMLNode* w = wrapperOf(n);
        if (!w || w == owner) return;
        w->freeNodeOnRelease_ = false;
        former.push_back(std::move(w->owner_));
        w->owner_ = owner;
    });
}

namespace {

// True for equal pointers, two nulls, or equal strings.
bool sameText(const xmlChar* a, const xmlChar* b) { return a == b || (a && b && xmlStrEqual(a, b)); }

// A declaration on `top` equal to `ns`, made when there is none (under another prefix when its
// own is taken there).
xmlNs* declareOn(xmlNode* top, const xmlNs* ns) {
    bool prefixTaken = false;
    for (xmlNs* d = top->nsDef; d; d = d->next) {
        if (!sameText(d->prefix, ns->prefix)) continue;
        if (sameText(d->href, ns->href)) return d;
        prefixTaken = true;
    }
    std::string prefix = ns->prefix ? reinterpret_cast<const char*>(ns->prefix) : "";
    // When the prefix is taken with another URI, this tries ns1, ns2 and so on until one is free
    // on top; with ns1 already declared, it picks ns2.
    for (int k = 1; prefixTaken; ++k) {
        prefix = "ns" + std::to_string(k);
        prefixTaken = false;
        for (xmlNs* d = top->nsDef; d; d = d->next) prefixTaken = prefixTaken || sameText(d->prefix, xml(prefix));
    }
    // Made by hand: libxml2 declines to declare the reserved "xml" prefix.
    auto* d = static_cast<xmlNs*>(xmlMalloc(sizeof(xmlNs)));
    if (!d) return nullptr;
    std::memset(d, 0, sizeof(xmlNs));
    d->type = XML_LOCAL_NAMESPACE;
    d->href = ns->href ? xmlStrdup(ns->href) : nullptr;
    d->prefix = prefix.empty() ? nullptr : xmlStrdup(xml(prefix));
    // Appended at the end, so the existing declarations keep their order.
    xmlNs** tail = &top->nsDef;
    while (*tail) tail = &(*tail)->next;
    *tail = d;
    return d;
}

}  // namespace

// Once a subtree leaves its tree, nodes inside it may still point at declarations on former
// ancestors. Each such namespace is declared again on top and its users are pointed at the new
// declaration. Declarations that live inside the subtree, and the document's own "xml"
// declaration, are left alone.
void Tree::redeclareNamespaces(xmlNode* top) {
    std::set<const xmlNs*> inside;
    forEachNode(top, [&](xmlNode* n) {
        if (n->type == XML_ELEMENT_NODE) {
            for (const xmlNs* d = n->nsDef; d; d = d->next) inside.insert(d);
        }
    });
    std::map<const xmlNs*, xmlNs*> moved;
    forEachNode(top, [&](xmlNode* n) {
        if ((n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) || !n->ns || inside.count(n->ns)) return;
        // The document's own declaration of "xml" lives as long as the document.
        if (n->doc && n->ns == n->doc->oldNs) return;
        auto it = moved.find(n->ns);
        // One declaration is made per outside namespace and reused by every node that used it; a
        // null result leaves that node's ns as it was.
        if (it == moved.end()) it = moved.emplace(n->ns, declareOn(top, n->ns)).first;
        if (it->second) n->ns = it->second;
    });
}

// If no wrapper refers to any node of the subtree, it is unlinked and freed at once. Otherwise the
// subtree becomes a separate tree headed by n's wrapper, made if needed. That head owns the
// subtree and keeps the document alive, and every wrapper inside then depends on the head.
void Tree::remove(xmlNode* n) {
    bool wrapped = false;
    // Scans before unlinking, so the choice covers the whole subtree.
    forEachNode(n, [&](xmlNode* x) { wrapped = wrapped || wrapperOf(x); });
    xmlUnlinkNode(n);
    if (!wrapped) {
        xmlFreeNode(n);
        return;
    }
    rt::Ref<XMLNode> head(wrapperOf(n));
    if (!head) {
        head = makeWrapper(n);
        // A kind without a wrapper class still gets a plain XMLNode to own it.
        if (!head) head = XMLNode::alloc();
        head->node_ = n;
        n->_private = head.get();
    }
    if (n->type == XML_ELEMENT_NODE) redeclareNamespaces(n);
    // Its names may live in the document's dictionary: the document stays while it does.
    head->owner_ = n->doc ? rt::Ref<XMLNode>(wrapperOf(reinterpret_cast<xmlNode*>(n->doc))) : nullptr;
    head->freeNodeOnRelease_ = true;
    adopt(n, head.get());
}

namespace {

[[noreturn]] void refuse(const std::string& reason) {
    rt::raise(rt::NSInvalidArgumentException, reason);
}

// Elements, comments and processing instructions may go under a document or an element; text,
// CDATA and attributes only under an element; any other kind nowhere.
bool allowedUnder(const xmlNode* parent, const xmlNode* child) {
    switch (child->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ATTRIBUTE_NODE: return parent->type == XML_ELEMENT_NODE;
        default: return false;
    }
}

// A text node appended without merging it into a text node before it: libxml2 would free the
// node that a wrapper stands for.
void appendUnmerged(xmlNode* parent, xmlNode* child) {
    // The child takes on the parent's document first.
    if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last) parent->last->next = child;
    else parent->children = child;
    parent->last = child;
}

}  // namespace

// Each failed check raises NSInvalidArgumentException. The child needs a libxml2 node and a kind
// allowed under parent, must have no parent, must belong to parent's document or none, and must
// not be parent or one of its ancestors. With before, the child goes just ahead of it; otherwise
// it is appended, and text is appended without merging.
void Tree::attach(xmlNode* parent, XMLNode* child, xmlNode* before) {
    if (!child || !child->node_) refuse("a node without libxml2 node cannot be added to a tree");
    xmlNode* c = child->node_;
    if (!allowedUnder(parent, c)) refuse("a node of kind " + std::to_string(c->type) + " cannot be added here");
    if (c->parent) refuse("Cannot add a child that has a parent; detach or copy first");
    if (c->doc && c->doc != parent->doc) refuse("Cannot add a node of another document; copy it first");
    for (xmlNode* p = parent; p; p = p->parent) {
        if (p == c) refuse("Cannot add a node to a tree beneath it");
    }

    // Holds the child while ownership is handed over, so it cannot go away partway through.
    rt::Ref<XMLNode> keep(child);
    if (c->type == XML_ATTRIBUTE_NODE) {
        const xmlChar* href = c->ns ? c->ns->href : nullptr;
        xmlAttr* same = xmlHasNsProp(parent, c->name, href);
        // libxml2 would destroy the attribute already there; an element keeps its first one.
        if (same && same->type == XML_ATTRIBUTE_NODE) return;
    }
    // The child stops owning itself because it now belongs to parent's tree; adopt then makes each
    // wrapper inside it keep that tree's owner alive.
    keep->freeNodeOnRelease_ = false;
    if (before) xmlAddPrevSibling(before, c);
    else if (c->type == XML_TEXT_NODE) appendUnmerged(parent, c);
    else xmlAddChild(parent, c);
    // ownerOf(parent) is null when parent's tree has no owning wrapper, which leaves the moved
    // wrappers held by nothing.
    adopt(c, ownerOf(parent));
}

}  // namespace xml_detail
