/*
 * Wraps libxml2 nodes in XMLNode objects and answers names, text, place in the tree, XPath queries
 * and XML output by reading the libxml2 node directly. Wrappers are found again through the node's
 * _private slot, so one node keeps one wrapper. Each wrapper either owns its node, freeing it in
 * the destructor, or holds in owner_ the wrapper that owns the top of its tree. The static
 * builders create unattached nodes owned by their new wrapper, and attaching them goes through
 * Tree::attach. Each XPath query runs in a fresh libxml2 context with libxml2's error output
 * captured.
 */
#include "core/net/XMLNode.h"

#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/net/XMLNamespaceNode.h"
#include "core/net/XMLTree.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdio>

using xml_detail::Tree;
using xml_detail::text;
using xml_detail::xml;

TN_DEFINE_CLASS(XMLNode) {}

namespace {

// The ns field is read only for elements and attributes; for every other kind, name(), prefix()
// and URI() act as if there were no namespace.
bool hasNamespace(const xmlNode* n) {
    return (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns;
}

// Kinds that have a wrapper class (and a registered HTML document, which is one of ours).
bool wrappable(const xmlNode* n) {
    // Also lists HTML documents, which makeWrapper never creates, so an existing wrapper of one is
    // still handed back.
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: return true;
        default: return false;
    }
}

// Output-buffer write callback: appends to the std::string passed as context and reports every
// byte as written, so libxml2 never sees a short write.
int appendBytes(void* context, const char* bytes, int length) {
    static_cast<std::string*>(context)->append(bytes, static_cast<size_t>(length));
    return length;
}

// Does nothing on close, because the string belongs to the caller of XMLStringWithOptions.
int closeNothing(void*) { return 0; }

// Evaluates xpath with node as the context node, after registering any prefix-to-URI mappings, and
// wraps each result node. A failed context or evaluation gives nullopt and an XMLXPathErrorDomain
// error with code -1. A number, string or boolean result gives an empty list.
std::optional<XMLNode::NodeList> evaluate(xmlNode* node, std::string_view xpath,
                                          const std::map<std::string, std::string>* mappings,
                                          rt::Ref<NSError>* error) {
    xml_detail::ensureLibXML();
    // Keeps libxml2's XPath error messages away from the default handlers for the whole call.
    xml_detail::ErrorCapture quiet;
    // A document node is itself the xmlDoc; any other node reaches its document through doc.
    xmlDoc* doc = Tree::isDocument(node) ? reinterpret_cast<xmlDoc*>(node) : node->doc;
    xmlXPathContext* context = xmlXPathNewContext(doc);
    xmlXPathObject* result = nullptr;
    if (context) {
        context->node = node;
        if (mappings) {
            for (const auto& [prefix, uri] : *mappings) xmlXPathRegisterNs(context, xml(prefix), xml(uri));
        }
        // The view may not be null-terminated, so it is copied before libxml2 reads it.
        const std::string expression(xpath);
        result = xmlXPathEvalExpression(xml(expression), context);
        // Only the context is freed here; the result object is separate and is freed after its
        // nodes are wrapped.
        xmlXPathFreeContext(context);
    }
    if (!result) {
        if (error) *error = NSError::errorWithDomain(XMLXPathErrorDomain, -1, nullptr);
        return std::nullopt;
    }
    XMLNode::NodeList nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        const xmlNodeSet* set = result->nodesetval;
        nodes.reserve(static_cast<size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            // Namespace declarations, processing instructions and other kinds without a wrapper
            // class are skipped, so the list can be shorter than nodeNr.
            if (auto w = Tree::wrap(set->nodeTab[i])) nodes.push_back(std::move(w));
        }
    }
    xmlXPathFreeObject(result);
    return nodes;
}

}  // namespace

// Clears the node's back-pointer only when it still names this wrapper. The libxml2 storage is
// then freed only if this wrapper owns it: a document through xmlFreeDoc, any other node unlinked
// first and then freed with everything beneath it.
XMLNode::~XMLNode() {
    if (!node_) return;
    if (Tree::wrapperOf(node_) == this) node_->_private = nullptr;
    if (!freeNodeOnRelease_) return;
    if (Tree::isDocument(node_)) {
        xmlFreeDoc(reinterpret_cast<xmlDoc*>(node_));
    } else {
        xmlUnlinkNode(node_);
        xmlFreeNode(node_);
    }
}

// Wrapping libxml2 nodes

rt::Ref<XMLNode> XMLNode::initWithLibXMLNodeFreeOnDealloc(_xmlNode* node, bool freeOnDealloc) {
    // Namespace declarations are not wrapped by this class; XMLNamespaceNode stands for them.
    if (!node || node->type == XML_NAMESPACE_DECL) return nullptr;
    // The subclasses read fields that only their own kind of libxml2 node has.
    if (dynamic_cast<XMLDocument*>(this) && !Tree::isDocument(node)) return nullptr;
    if (dynamic_cast<XMLElement*>(this) && node->type != XML_ELEMENT_NODE) return nullptr;
    xml_detail::ensureLibXML();
    node_ = node;
    // A document always owns itself; another node may own itself only when asked to and when it is
    // the top of its tree. If a wrapper already claims the node, this one takes no ownership and
    // holds the tree's owner instead. Example: wrapping an attached element with freeOnDealloc
    // true keeps its document's wrapper alive through owner_, because the element has a parent.
    const bool ownable = Tree::isDocument(node) || (freeOnDealloc && !node->parent);
    if (ownable && !Tree::wrapperOf(node)) {
        freeNodeOnRelease_ = true;
        node->_private = this;
    } else if (XMLNode* owner = Tree::ownerOf(node)) {
        owner_ = owner;
    }
    return rt::Ref<XMLNode>(this);
}

// Returns the wrapper already recorded in _private, so the same node gives the same object, unless
// that node's kind has no wrapper class. Otherwise it makes one by kind. A document, or a
// parentless node with freeOnDealloc, becomes owned by the new wrapper; a node inside an owned
// tree is registered under that tree's owner.
rt::Ref<XMLNode> XMLNode::nodeWithLibXMLNodeFreeOnDealloc(_xmlNode* node, bool freeOnDealloc) {
    if (!node || node->type == XML_NAMESPACE_DECL) return nullptr;
    if (XMLNode* existing = Tree::wrapperOf(node)) {
        return wrappable(node) ? rt::Ref<XMLNode>(existing) : nullptr;
    }
    rt::Ref<XMLNode> w = Tree::makeWrapper(node);
    if (!w) return nullptr;
    xml_detail::ensureLibXML();
    if (Tree::isDocument(node)) return Tree::own(std::move(w), node);
    w->node_ = node;
    // A wrapper made inside an owned tree is registered in _private and keeps the owner alive. A
    // node that has a parent in a tree with no owning wrapper gets an unregistered wrapper that
    // owns nothing.
    if (XMLNode* owner = Tree::ownerOf(node)) {
        w->owner_ = owner;
        node->_private = w.get();
    } else if (freeOnDealloc && !node->parent) {
        return Tree::own(std::move(w), node);
    }
    return w;
}

// XPath queries

std::optional<XMLNode::NodeList> XMLNode::nodesForXPathError(std::string_view xpath, rt::Ref<NSError>* error) const {
    // Without a libxml2 node there is nothing to query: the result is nullopt and error is left
    // untouched.
    if (!node_) return std::nullopt;
    return evaluate(node_, xpath, nullptr, error);
}

std::optional<XMLNode::NodeList> XMLNode::nodesForXPathNamespaceMappingsError(
    std::string_view xpath, const std::map<std::string, std::string>& mappings, rt::Ref<NSError>* error) const {
    if (!node_) return std::nullopt;
    return evaluate(node_, xpath, &mappings, error);
}

rt::Ref<XMLNode> XMLNode::nodeForXPathError(std::string_view xpath, rt::Ref<NSError>* error) const {
    auto nodes = nodesForXPathError(xpath, error);
    if (!nodes || nodes->empty()) return nullptr;
    // Takes the last node of the result list; of three matches, it returns the third.
    return nodes->back();
}

// Kind, names and text

int XMLNode::kind() const { return node_ ? static_cast<int>(node_->type) : 0; }

std::optional<std::string> XMLNode::name() const {
    if (!node_ || !node_->name) return std::nullopt;
    // An element item whose namespace has prefix a gives "a:item"; a namespace without a prefix
    // gives just "item".
    if (hasNamespace(node_) && node_->ns->prefix) return *text(node_->ns->prefix) + ":" + *text(node_->name);
    return text(node_->name);
}

// A text or CDATA node gives its own content; any other node gives the concatenated text and CDATA
// beneath it. A wrapper without a node gives "".
std::string XMLNode::stringValue() const { return node_ ? Tree::textOf(node_) : std::string(); }

std::optional<std::string> XMLNode::localName() const {
    if (!node_) return std::nullopt;
    // Unlike name(), this never adds the namespace prefix.
    return text(node_->name);
}

std::string XMLNode::prefix() const {
    if (!node_ || !hasNamespace(node_) || !node_->ns->prefix) return "";
    return *text(node_->ns->prefix);
}

std::optional<std::string> XMLNode::URI() const {
    if (!node_ || !hasNamespace(node_)) return std::nullopt;
    return text(node_->ns->href);
}

// Splits at the first colon: "a:b:c" gives "b:c", and "abc" gives "abc".
std::string XMLNode::localNameForName(std::string_view name) {
    const size_t colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// "a:b:c" gives "a"; a name without a colon gives "".
std::string XMLNode::prefixForName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
}

rt::Ref<XMLNamespaceNode> XMLNode::predefinedNamespaceForPrefix(std::string_view prefix) {
    // Built once on first use; std::less<> lets find take the string_view without building a
    // std::string.
    static const std::map<std::string, std::string, std::less<>> predefined = {
        {"xml", "http://www.w3.org/XML/1998/namespace"},
        {"xs", "http://www.w3.org/2001/XMLSchema"},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
        {"xmlns", "http://www.w3.org/2000/xmlns/"},
    };
    const auto it = predefined.find(prefix);
    if (it == predefined.end()) return nullptr;
    // Each call returns a new XMLNamespaceNode with no parent element.
    return namespaceWithNameStringValue(it->first, it->second);
}

// Place in the tree

NSUInteger XMLNode::index() const {
    // Counts preceding siblings, so a first child is index 0; a wrapper without a node also
    // answers 0.
    NSUInteger n = 0;
    for (const xmlNode* p = node_ ? node_->prev : nullptr; p; p = p->prev) ++n;
    return n;
}

NSUInteger XMLNode::level() const {
    // Counts ancestors: a document is level 0, its root element 1 and that element's children 2. A
    // parentless node is also 0.
    NSUInteger n = 0;
    for (const xmlNode* p = node_ ? node_->parent : nullptr; p; p = p->parent) ++n;
    return n;
}

rt::Ref<XMLDocument> XMLNode::rootDocument() const {
    if (!node_) return nullptr;
    // Only an attached node's walk ends at a document, so an unattached built tree gives null. The
    // document's wrapper is read from its _private slot.
    xmlNode* top = Tree::topOf(node_);
    if (!Tree::isDocument(top)) return nullptr;
    return rt::Ref<XMLDocument>(static_cast<XMLDocument*>(Tree::wrapperOf(top)));
}

rt::Ref<XMLNode> XMLNode::parent() const {
    // Wrapped on demand: a parent nobody asked for before is still the parent.
    return node_ && node_->parent ? Tree::wrap(node_->parent) : nullptr;
}

NSUInteger XMLNode::childCount() const {
    // Attributes keep their value as text children, and entity references point at their
    // declaration's content, so neither reports children.
    if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_ENTITY_REF_NODE) return 0;
    NSUInteger n = 0;
    for (const xmlNode* c = node_->children; c; c = c->next) ++n;
    return n;
}

XMLNode::NodeList XMLNode::children() const {
    NodeList out;
    if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_ENTITY_REF_NODE) return out;
    // Children of kinds without a wrapper class, such as processing instructions, are left out, so
    // this list can be shorter than childCount().
    for (xmlNode* c = node_->children; c; c = c->next) {
        if (auto w = Tree::wrap(c)) out.push_back(std::move(w));
    }
    return out;
}

rt::Ref<XMLNode> XMLNode::childAtIndex(NSUInteger index) const {
    if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_ENTITY_REF_NODE) return nullptr;
    xmlNode* c = node_->children;
    // An index past the end stops the walk early and gives null; for example, index 5 with three
    // children.
    for (NSUInteger i = 0; c && i < index; ++i) c = c->next;
    return c ? Tree::wrap(c) : nullptr;
}

rt::Ref<XMLNode> XMLNode::previousSibling() const {
    return node_ && node_->prev ? Tree::wrap(node_->prev) : nullptr;
}

rt::Ref<XMLNode> XMLNode::nextSibling() const {
    return node_ && node_->next ? Tree::wrap(node_->next) : nullptr;
}

// Text output

std::string XMLNode::XMLStringWithOptions(NSUInteger) const {
    std::string out;
    if (!node_) return out;
    // libxml2 writes straight into out through appendBytes, and closeNothing leaves out untouched
    // when the buffer closes.
    xmlOutputBuffer* buffer = xmlOutputBufferCreateIO(&appendBytes, &closeNothing, &out, nullptr);
    if (!buffer) return out;
    // Level 0 and format 0 write the node as it stands, with no added indentation.
    xmlNodeDumpOutput(buffer, node_->doc, node_, 0, 0, "utf-8");
    xmlOutputBufferFlush(buffer);
    xmlOutputBufferClose(buffer);
    return out;
}

std::string XMLNode::description() const {
    char pointers[64];
    // 64 bytes are enough for two pointers printed with %p.
    std::snprintf(pointers, sizeof pointers, "%p [%p]", static_cast<const void*>(this), static_cast<const void*>(node_));
    return "<" + getClass()->name() + " " + pointers + " " + name().value_or("(null)") + " " + XMLString() + ">";
}

rt::Ref<NSObject> XMLNode::copy() const {
    if (!node_) return nullptr;
    xmlNode* duplicate = nullptr;
    if (node_->type == XML_ATTRIBUTE_NODE) {
        // libxml2 would make a lone attribute's copy in the original's document (and dictionary),
        // which may go before the copy does.
        xmlAttr* attribute = xmlNewDocProp(nullptr, node_->name, nullptr);
        // The value comes from stringValue(), so a value spread over several children becomes one
        // text node.
        xmlNode* value = attribute ? xmlNewText(xml(stringValue())) : nullptr;
        if (value) {
            // Linked by hand, because the new attribute belongs to no element or document yet.
            value->parent = reinterpret_cast<xmlNode*>(attribute);
            attribute->children = attribute->last = value;
        }
        duplicate = reinterpret_cast<xmlNode*>(attribute);
    } else {
        duplicate = xmlDocCopyNode(node_, nullptr, 1);
    }
    // When libxml2 makes no copy, the result is nil.
    if (!duplicate) return nullptr;
    // The copy's private slots are ours to fill, whatever libxml2 carried over.
    Tree::forEachNode(duplicate, [](xmlNode* n) { n->_private = nullptr; });
    // Anything copied here that is not an element gets a plain XMLNode wrapper.
    rt::Ref<XMLNode> w = dynamic_cast<const XMLElement*>(this) ? rt::Ref<XMLNode>(XMLElement::alloc()) : XMLNode::alloc();
    return Tree::own(std::move(w), duplicate);
}

// Building trees

rt::Ref<XMLDocument> XMLNode::document() {
    xml_detail::ensureLibXML();
    // A new empty document with version "1.0", owned by its wrapper.
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc) return nullptr;
    return rt::static_ref_cast<XMLDocument>(Tree::own(XMLDocument::alloc(), reinterpret_cast<xmlNode*>(doc)));
}

rt::Ref<XMLDocument> XMLNode::documentWithRootElement(XMLElement* element) {
    rt::Ref<XMLDocument> doc = document();
    // Tree::attach raises NSInvalidArgumentException if the element already has a parent or
    // belongs to another document.
    if (doc && element) Tree::attach(doc->node_, element, nullptr);
    return doc;
}

rt::Ref<XMLElement> XMLNode::elementWithName(std::string_view name) {
    xml_detail::ensureLibXML();
    // Created with no document; it joins one when it is attached.
    xmlNode* n = xmlNewNode(nullptr, xml(std::string(name)));
    if (!n) return nullptr;
    return rt::static_ref_cast<XMLElement>(Tree::own(XMLElement::alloc(), n));
}

rt::Ref<XMLElement> XMLNode::elementWithNameURI(std::string_view name, std::string_view URI) {
    rt::Ref<XMLElement> element = elementWithName(name);
    if (!element) return nullptr;
    // The declaration is placed on the element itself without a prefix and then made the element's
    // namespace, so the output reads <name xmlns="URI">.
    if (xmlNs* ns = xmlNewNs(element->node_, xml(std::string(URI)), nullptr)) xmlSetNs(element->node_, ns);
    return element;
}

rt::Ref<XMLElement> XMLNode::elementWithNameStringValue(std::string_view name, std::string_view string) {
    rt::Ref<XMLElement> element = elementWithName(name);
    if (element) element->setStringValue(string);
    return element;
}

rt::Ref<XMLNamespaceNode> XMLNode::namespaceWithNameStringValue(std::string_view name, std::string_view string) {
    // The prefix is name and the URI is string, and the node belongs to no element.
    return XMLNamespaceNode::alloc()->initWithPrefixURIParentElement(name, string, nullptr);
}

rt::Ref<XMLNode> XMLNode::processingInstructionWithNameStringValue(std::string_view name, std::string_view string) {
    xml_detail::ensureLibXML();
    xmlNode* n = xmlNewPI(xml(std::string(name)), xml(std::string(string)));
    if (!n) return nullptr;
    return Tree::own(XMLNode::alloc(), n);
}

void XMLNode::setStringValue(std::string_view string) {
    if (!node_) return;
    // Copied once so that libxml2 gets a null-terminated string.
    const std::string value(string);
    switch (node_->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: {
            while (node_->children) Tree::remove(node_->children);
            xmlNode* t = xmlNewDocText(node_->doc, xml(value));
            if (!t) return;
            if (node_->type == XML_ELEMENT_NODE) {
                // No children remain at this point, so xmlAddChild has no text to merge the new
                // node into.
                xmlAddChild(node_, t);
            } else {
                // An attribute's value is linked by hand as its only child.
                t->parent = node_;
                node_->children = node_->last = t;
            }
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        // These kinds hold their text in content, which is replaced in place.
        case XML_PI_NODE: xmlNodeSetContent(node_, xml(value)); break;
        default: break;
    }
}
