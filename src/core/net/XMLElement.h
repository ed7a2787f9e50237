// An element node of an XML tree: child-element and attribute lookups by name, the namespaces
// declared on it, and the building operations that add to it. Owned as every XMLNode is (see
// XMLNode.h); used on one thread at a time.
#pragma once

#include "core/net/XMLNode.h"

#include <functional>
#include <initializer_list>

class XMLElement : public XMLNode {
    TN_DECLARE_CLASS(XMLElement, XMLNode)
public:
    using ElementList = std::vector<rt::Ref<XMLElement>>;

    // The node as an element, nil when it is none.
    static rt::Ref<XMLElement> cast(XMLNode* node);

    // Child elements (grandchildren are never searched)
    // The first of `elementsForName`, nil when none.
    rt::Ref<XMLElement> elementForName(std::string_view name) const;
    // Child elements whose bare name equals `name` byte for byte; a prefix on the child is not
    // considered, so "p:audio" matches nothing and "audio" also finds <p:audio>.
    ElementList elementsForName(std::string_view name) const;
    // With an empty URI, `elementsForName`; else the name and the namespace URI must match.
    ElementList elementsForLocalNameURI(std::string_view localName, std::string_view URI) const;

    // Child element texts, read without making wrappers for the children
    // The `stringValue` of `elementForName(name)`; nil when there is no such child.
    std::optional<std::string> stringValueOfElementForName(std::string_view name) const;
    // The same for several names from one pass over the children: `visit(index, text)` for each
    // name (by its index in `names`) that has a child element; the text is valid only during the
    // call (it is libxml2's own when the child holds one text node).
    void visitStringValuesOfElementsForNames(std::initializer_list<std::string_view> names,
                                             const std::function<void(size_t, std::string_view)>& visit) const;

    // Attributes, in document order
    NodeList attributes() const;
    // "prefix:name" also matches the namespace prefix; a bare name matches any prefix.
    rt::Ref<XMLNode> attributeForName(std::string_view name) const;
    // With an empty URI, `attributeForName`.
    rt::Ref<XMLNode> attributeForLocalNameURI(std::string_view localName, std::string_view URI) const;

    // Namespaces declared on this element (ancestors are not searched)
    std::vector<rt::Ref<XMLNamespaceNode>> namespaces() const;
    rt::Ref<XMLNamespaceNode> namespaceForPrefix(std::string_view prefix) const;
    // The declaration for the name's prefix, or the default one for a name without prefix.
    rt::Ref<XMLNamespaceNode> resolveNamespaceForName(std::string_view name) const;
    // "" for a default namespace; nil when no declaration has the URI.
    std::optional<std::string> resolvePrefixForNamespaceURI(std::string_view URI) const;

    // Building
    // Appends the child (an unattached node; an attribute whose name is already present on this
    // element is not added); the tree owns it from then on.
    void addChild(XMLNode* child);
    // Declares the namespace of the given node (a namespace node, or an element or attribute
    // with a namespace) on this element and makes it the element's own.
    void addNamespace(XMLNode* aNamespace);
    // Appends a text node (XMLNode::setStringValue replaces instead).
    void setStringValue(std::string_view string) override;
    // A new child element with that name, appended and returned.
    rt::Ref<XMLElement> subelement(std::string_view name);

    XMLElement() noexcept = default;
};
