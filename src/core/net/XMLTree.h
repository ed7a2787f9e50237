// Internal to the XML model: libxml2 set-up, quiet error capture, and the rules that tie node
// wrappers to the libxml2 storage they point into (who frees each node, who keeps whom alive).
#pragma once

#include "core/net/XMLNode.h"
#include "platform/foundation/FoundationTypes.h"

#include <libxml/tree.h>

#include <string>

namespace xml_detail {

// Once per process, before the first use of libxml2 from any thread.
void ensureLibXML();

// For its scope, libxml2 reports to this object instead of printing on standard error (the
// handlers are per thread, and the previous ones come back at the end). Keeps the last error.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool hasError() const noexcept { return hasError_; }
    const std::string& lastMessage() const noexcept { return lastMessage_; }

private:
    static void structured(void* context, xmlError* error);
    static void generic(void* context, const char* message, ...);

    xmlStructuredErrorFunc oldStructured_;
    void* oldStructuredContext_;
    xmlGenericErrorFunc oldGeneric_;
    void* oldGenericContext_;
    bool hasError_ = false;
    std::string lastMessage_;
};

// The IANA character-set name of a platform encoding; null when unknown (libxml2 then detects).
const char* ianaCharsetName(NSStringEncoding encoding);

// A libxml2 string as UTF-8 text (nil for null).
inline std::optional<std::string> text(const xmlChar* s) {
    if (!s) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(s));
}
inline const xmlChar* xml(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

struct Tree {
    static bool isDocument(const xmlNode* n) noexcept {
        return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
    }
    // The node's registered wrapper (an xmlNs keeps no wrapper).
    static XMLNode* wrapperOf(const xmlNode* n) noexcept {
        return n->type == XML_NAMESPACE_DECL ? nullptr : static_cast<XMLNode*>(n->_private);
    }
    // The wrapper that keeps the node's tree alive: the document's, or the owning wrapper of the
    // top of an unattached tree; null for a tree nobody here owns.
    static XMLNode* ownerOf(xmlNode* n) noexcept;
    // The top of the tree holding the node (a document node when attached to one).
    static xmlNode* topOf(xmlNode* n) noexcept;

    // A new wrapper object of the class that stands for a node of that type; null for kinds
    // without a wrapper class.
    static rt::Ref<XMLNode> makeWrapper(const xmlNode* n);
    // The node's wrapper, made when needed (nodeWithLibXMLNode:freeOnDealloc: with NO).
    static rt::Ref<XMLNode> wrap(xmlNode* n);
    // A new wrapper owning a node that belongs to no tree.
    static rt::Ref<XMLNode> own(rt::Ref<XMLNode> wrapper, xmlNode* n);

    // The node's text as XMLNode::stringValue gives it: an attribute's value, a text or CDATA
    // node's content, else all text and CDATA beneath in document order.
    static std::string textOf(const xmlNode* n);

    // Visits the node and everything beneath it: attributes and their text, children, but never
    // the declarations an entity reference points to.
    template <class F>
    static void forEachNode(xmlNode* top, F&& visit);

    // Unlinks the node from its tree and frees it, unless wrappers live beneath: then it stays
    // as an unattached tree owned by the wrapper of its top, so those wrappers stay valid.
    static void remove(xmlNode* n);
    // Attaches the unattached node of `child` to `parent` (before `before` when given); the
    // tree owns it from then on. Raises NSInvalidArgumentException when it cannot be attached.
    static void attach(xmlNode* parent, XMLNode* child, xmlNode* before);
    // Namespaces that the tree below `top` uses but that are declared outside it are declared
    // again on `top`, so the tree can leave its place.
    static void redeclareNamespaces(xmlNode* top);
    // Every wrapper beneath `top` now keeps `owner` alive.
    static void adopt(xmlNode* top, XMLNode* owner);
};

template <class F>
void Tree::forEachNode(xmlNode* top, F&& visit) {
    xmlNode* cur = top;
    while (cur) {
        visit(cur);
        if (cur->type == XML_ELEMENT_NODE) {
            for (xmlAttr* a = cur->properties; a; a = a->next) {
                visit(reinterpret_cast<xmlNode*>(a));
                for (xmlNode* c = a->children; c; c = c->next) visit(c);
            }
        }
        const bool descend = cur->children && cur->type != XML_ENTITY_REF_NODE && cur->type != XML_DTD_NODE &&
                             (cur->type != XML_ATTRIBUTE_NODE || cur == top);
        if (descend) {
            cur = cur->children;
            continue;
        }
        while (cur != top && !cur->next) cur = cur->parent;
        if (cur == top) break;
        cur = cur->next;
    }
}

}  // namespace xml_detail
