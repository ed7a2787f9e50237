// A namespace declaration seen as a node: a prefix and a URI, and the element it was declared on
// (not retained). It wraps no libxml2 node, so it answers the tree questions itself.
// Used on one thread at a time.
#pragma once

#include "core/net/XMLNode.h"
#include "platform/runtime/Ref.h"

class XMLNamespaceNode : public XMLNode {
    TN_DECLARE_CLASS(XMLNamespaceNode, XMLNode)
public:
    rt::Ref<XMLNamespaceNode> initWithPrefixURIParentElement(std::string_view prefix, std::string_view URI,
                                                             XMLElement* parent);

    // The answers of a node without libxml2 node
    int kind() const override { return NamespaceKind; }
    // The prefix ("" for a default namespace).
    std::optional<std::string> name() const override { return prefix_; }
    // The URI.
    std::string stringValue() const override { return uri_; }
    NSUInteger index() const override { return 0; }
    // One more than the parent's; 2 without a parent.
    NSUInteger level() const override;
    rt::Ref<XMLDocument> rootDocument() const override;
    rt::Ref<XMLNode> parent() const override;
    NSUInteger childCount() const override { return 0; }
    NodeList children() const override { return {}; }
    rt::Ref<XMLNode> childAtIndex(NSUInteger) const override { return nullptr; }
    rt::Ref<XMLNode> previousSibling() const override { return nullptr; }
    rt::Ref<XMLNode> nextSibling() const override { return nullptr; }
    std::optional<std::string> localName() const override { return name(); }
    std::string prefix() const override { return ""; }
    std::optional<std::string> URI() const override { return std::nullopt; }
    // The declaration: xmlns:prefix="URI", or xmlns="URI" without prefix.
    std::string description() const override;
    std::string XMLStringWithOptions(NSUInteger) const override { return description(); }
    std::optional<NodeList> nodesForXPathError(std::string_view, rt::Ref<NSError>*) const override {
        return std::nullopt;
    }
    void setStringValue(std::string_view) override {}
    rt::Ref<NSObject> copy() const override;

    XMLNamespaceNode() noexcept = default;

private:
    std::string prefix_;
    std::string uri_;
    rt::Weak<XMLElement> parent_;
};
