// A node of an XML tree held by libxml2: the one way the program reads XML (VK API replies,
// music-metadata replies), and a small tree builder with XML text output.
//
// Each libxml2 node has at most one wrapper at a time, found again through the node's private
// slot, so asking twice for the same node gives the identical object while it lives. A wrapper
// keeps the storage of its tree alive: a node kept by a caller keeps its document, and a node of
// a tree built by hand keeps that tree's top node; a document frees its libxml2 tree when the
// last wrapper of it goes. A tree that is not attached anywhere belongs to the wrapper of its top
// node; once attached it belongs to the tree it joined (exactly one owner frees each node).
//
// Not thread safe: a document and its nodes are used on one thread at a time.
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
class XMLDocument;
class XMLElement;
class XMLNamespaceNode;

namespace xml_detail {
struct Tree;
}

// Parse failures: code 1 with libxml2's message as the localized description.
inline constinit rt::StringConstant XMLErrorDomain{"XMLErrorDomain"};
// An XPath expression that cannot be compiled or evaluated: code -1, no details.
inline constinit rt::StringConstant XMLXPathErrorDomain{"TODO_DOMAIN"};

class XMLNode : public NSObject {
    TN_DECLARE_CLASS(XMLNode, NSObject)
public:
    using NodeList = std::vector<rt::Ref<XMLNode>>;

    // libxml2 node types answered by `kind`
    static constexpr int ElementKind = 1;
    static constexpr int AttributeKind = 2;
    static constexpr int TextKind = 3;
    static constexpr int CDATASectionKind = 4;
    static constexpr int ProcessingInstructionKind = 7;
    static constexpr int CommentKind = 8;
    static constexpr int DocumentKind = 9;
    static constexpr int HTMLDocumentKind = 13;
    static constexpr int NamespaceKind = 18;

    // Wrapping libxml2 nodes
    // Nil for a null node, or one of a kind this class does not stand for (an XMLElement takes
    // elements, an XMLDocument documents). A node without parent is owned by this wrapper when
    // `freeOnDealloc`; a document node is always owned by its wrapper. The wrapper keeps the tree
    // of the node alive when that tree belongs to a wrapper.
    rt::Ref<XMLNode> initWithLibXMLNodeFreeOnDealloc(_xmlNode* node, bool freeOnDealloc);
    // The node's wrapper: the existing one, else a new XMLElement (element), XMLNode (attribute,
    // text, CDATA, comment) or XMLDocument (document); nil for a null node or any other kind.
    static rt::Ref<XMLNode> nodeWithLibXMLNodeFreeOnDealloc(_xmlNode* node, bool freeOnDealloc);
    _xmlNode* node() const noexcept { return node_; }

    // XPath queries from this node ("//" searches the whole document). Nil with an error when
    // the expression cannot be evaluated; an empty list when it matches nothing or yields no
    // node set. Nodes of kinds without a wrapper class are left out.
    virtual std::optional<NodeList> nodesForXPathError(std::string_view xpath, rt::Ref<NSError>* error) const;
    std::optional<NodeList> nodesForXPathNamespaceMappingsError(std::string_view xpath,
                                                                const std::map<std::string, std::string>& mappings,
                                                                rt::Ref<NSError>* error) const;
    // The LAST match, nil when none.
    rt::Ref<XMLNode> nodeForXPathError(std::string_view xpath, rt::Ref<NSError>* error) const;

    // Kind, names and text
    virtual int kind() const;
    // "prefix:name" when the node's namespace has a prefix; nil when the node has no name.
    virtual std::optional<std::string> name() const;
    // Attribute: its value; text and CDATA: the content; any other kind: all the text beneath.
    virtual std::string stringValue() const;
    virtual std::optional<std::string> localName() const;
    // "" when the node has no namespace or the namespace has no prefix.
    virtual std::string prefix() const;
    virtual std::optional<std::string> URI() const;
    // The part after the first ":" (the whole name without one) / the part before it ("").
    static std::string localNameForName(std::string_view name);
    static std::string prefixForName(std::string_view name);
    // "xml", "xs", "xsi" and "xmlns" with the namespaces their standards assign; nil otherwise.
    static rt::Ref<XMLNamespaceNode> predefinedNamespaceForPrefix(std::string_view prefix);

    // Place in the tree
    virtual NSUInteger index() const;
    virtual NSUInteger level() const;
    virtual rt::Ref<XMLDocument> rootDocument() const;
    virtual rt::Ref<XMLNode> parent() const;
    // Children of any kind (0 for an attribute).
    virtual NSUInteger childCount() const;
    // Wrapped children in document order (empty for an attribute).
    virtual NodeList children() const;
    virtual rt::Ref<XMLNode> childAtIndex(NSUInteger index) const;
    virtual rt::Ref<XMLNode> previousSibling() const;
    virtual rt::Ref<XMLNode> nextSibling() const;

    // Text output
    std::string XMLString() const { return XMLStringWithOptions(0); }
    // Options are ignored.
    virtual std::string XMLStringWithOptions(NSUInteger options) const;
    // "<Class 0xwrapper [0xnode] name XML>".
    std::string description() const override;
    // A deep copy of the node, not attached anywhere and owned by the new wrapper.
    rt::Ref<NSObject> copy() const override;

    // Building trees. New nodes are attached nowhere and owned by their wrapper until they are
    // added to a tree; adding a node that already has a parent, or one from another document,
    // raises NSInvalidArgumentException (copy it first).
    static rt::Ref<XMLDocument> document();
    static rt::Ref<XMLDocument> documentWithRootElement(XMLElement* element);
    static rt::Ref<XMLElement> elementWithName(std::string_view name);
    // With a namespace declaration of that URI and no prefix, which becomes its own namespace.
    static rt::Ref<XMLElement> elementWithNameURI(std::string_view name, std::string_view URI);
    static rt::Ref<XMLElement> elementWithNameStringValue(std::string_view name, std::string_view string);
    static rt::Ref<XMLNamespaceNode> namespaceWithNameStringValue(std::string_view name, std::string_view string);
    static rt::Ref<XMLNode> processingInstructionWithNameStringValue(std::string_view name, std::string_view string);
    // Replaces the node's content with the text (nothing for a document). Wrapped nodes that
    // were beneath stay valid, detached from this tree.
    virtual void setStringValue(std::string_view string);

    XMLNode() noexcept = default;
    ~XMLNode() override;

protected:
    friend struct xml_detail::Tree;

    _xmlNode* node_ = nullptr;
    // This wrapper frees the node (with everything beneath) when it goes.
    bool freeNodeOnRelease_ = false;
    // What keeps this node's storage alive: its document's wrapper, or the wrapper of the top of
    // the unattached tree it is in; null for a top that owns itself.
    rt::Ref<XMLNode> owner_;
};
