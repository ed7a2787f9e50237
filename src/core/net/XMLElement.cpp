/*
 * Answers lookups on an element by walking its libxml2 node directly: the children list for
 * elements, properties for attributes and nsDef for declarations. It wraps only the nodes it
 * returns. Names are compared byte for byte with libxml2's bare names. Building attaches wrappers
 * under node_ or creates libxml2 text and namespace nodes there, and lookups give empty results
 * when node_ is null.
 */
#include "core/net/XMLElement.h"

#include "core/net/XMLNamespaceNode.h"
#include "core/net/XMLTree.h"
#include "platform/runtime/ClassBuilder.h"

#include <cstring>
#include <memory>

using xml_detail::Tree;
using xml_detail::xml;

TN_DEFINE_CLASS(XMLElement) {}

namespace {

// A null libxml2 string matches nothing, not even an empty name.
bool equals(const xmlChar* a, std::string_view b) {
    if (!a) return false;
    return std::string_view(reinterpret_cast<const char*>(a)) == b;
}

// A missing prefix and an empty one are the same.
bool samePrefix(const xmlChar* a, std::string_view b) { return a ? equals(a, b) : b.empty(); }

// Null becomes an empty view; the view points into the node's own memory.
std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

rt::Ref<XMLElement> XMLElement::cast(XMLNode* node) { return rt::Ref<XMLElement>(dynamic_cast<XMLElement*>(node)); }

// Child elements

rt::Ref<XMLElement> XMLElement::elementForName(std::string_view name) const {
    for (xmlNode* c = node_ ? node_->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && equals(c->name, name)) return cast(Tree::wrap(c).get());
    }
    return nullptr;
}

XMLElement::ElementList XMLElement::elementsForName(std::string_view name) const {
    ElementList out;
    for (xmlNode* c = node_ ? node_->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && equals(c->name, name)) out.push_back(cast(Tree::wrap(c).get()));
    }
    return out;
}

XMLElement::ElementList XMLElement::elementsForLocalNameURI(std::string_view localName, std::string_view URI) const {
    // With a URI, a child without a namespace never matches.
    if (URI.empty()) return elementsForName(localName);
    ElementList out;
    for (xmlNode* c = node_ ? node_->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && equals(c->name, localName) && c->ns && equals(c->ns->href, URI)) {
            out.push_back(cast(Tree::wrap(c).get()));
        }
    }
    return out;
}

// Child element texts

std::optional<std::string> XMLElement::stringValueOfElementForName(std::string_view name) const {
    // Reads the first matching child's text through textOf without wrapping it.
    for (const xmlNode* c = node_ ? node_->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && equals(c->name, name)) return Tree::textOf(c);
    }
    return std::nullopt;
}

void XMLElement::visitStringValuesOfElementsForNames(std::initializer_list<std::string_view> names,
                                                     const std::function<void(size_t, std::string_view)>& visit) const {
    constexpr size_t kInline = 16;
    bool inlineFound[kInline] = {};
    // Up to 16 names use the zeroed stack flags; more names get a zeroed heap array.
    std::unique_ptr<bool[]> heapFound(names.size() > kInline ? new bool[names.size()]() : nullptr);
    bool* found = heapFound ? heapFound.get() : inlineFound;
    size_t missing = names.size();
    // Stops once every name is found: names {"title", "artist"} over children <artist>, <title>,
    // <artist> give visit(1, ...), then visit(0, ...), and the second <artist> is never reached. A
    // name listed twice is visited at both indices from the same child.
    for (const xmlNode* c = node_ ? node_->children : nullptr; c && missing; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !c->name) continue;
        const std::string_view childName = view(c->name);
        size_t i = 0;
        for (std::string_view name : names) {
            if (!found[i] && name == childName) {
                found[i] = true;
                --missing;
                // Most elements hold one text node, which is their whole text.
                const xmlNode* only = c->children;
                // No children give empty text, and a lone text or CDATA child gives its content
                // without copying. Anything else gives a copy assembled by textOf that lives until
                // visit returns.
                if (!only) {
                    visit(i, std::string_view());
                } else if (!only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
                    visit(i, view(only->content));
                } else {
                    const std::string text = Tree::textOf(c);
                    visit(i, text);
                }
            }
            ++i;
        }
    }
}

// Attributes

XMLNode::NodeList XMLElement::attributes() const {
    NodeList out;
    for (xmlAttr* a = node_ ? node_->properties : nullptr; a; a = a->next) {
        if (auto w = Tree::wrap(reinterpret_cast<xmlNode*>(a))) out.push_back(std::move(w));
    }
    return out;
}

rt::Ref<XMLNode> XMLElement::attributeForName(std::string_view name) const {
    // Splits at the first colon: "xlink:href" needs local name "href" and an attribute namespace
    // with prefix "xlink", while "a:b:c" looks for local name "b:c".
    const size_t colon = name.find(':');
    const bool prefixed = colon != std::string_view::npos;
    const std::string_view prefix = prefixed ? name.substr(0, colon) : std::string_view();
    const std::string_view local = prefixed ? name.substr(colon + 1) : name;
    for (xmlAttr* a = node_ ? node_->properties : nullptr; a; a = a->next) {
        if (!equals(a->name, local)) continue;
        if (prefixed && !(a->ns && equals(a->ns->prefix, prefix))) continue;
        return Tree::wrap(reinterpret_cast<xmlNode*>(a));
    }
    return nullptr;
}

rt::Ref<XMLNode> XMLElement::attributeForLocalNameURI(std::string_view localName, std::string_view URI) const {
    if (URI.empty()) return attributeForName(localName);
    for (xmlAttr* a = node_ ? node_->properties : nullptr; a; a = a->next) {
        // An attribute without a namespace never matches a non-empty URI; the first match in
        // attribute order is returned.
        if (equals(a->name, localName) && a->ns && equals(a->ns->href, URI)) {
            return Tree::wrap(reinterpret_cast<xmlNode*>(a));
        }
    }
    return nullptr;
}

// Namespaces

namespace {

rt::Ref<XMLNamespaceNode> declaration(const xmlNs* ns, XMLElement* parent) {
    // A new namespace node is allocated on each call, and a null prefix becomes an empty one.
    return XMLNamespaceNode::alloc()->initWithPrefixURIParentElement(view(ns->prefix), view(ns->href), parent);
}

}  // namespace

std::vector<rt::Ref<XMLNamespaceNode>> XMLElement::namespaces() const {
    std::vector<rt::Ref<XMLNamespaceNode>> out;
    for (const xmlNs* ns = node_ ? node_->nsDef : nullptr; ns; ns = ns->next) {
        out.push_back(declaration(ns, const_cast<XMLElement*>(this)));
    }
    return out;
}

rt::Ref<XMLNamespaceNode> XMLElement::namespaceForPrefix(std::string_view prefix) const {
    for (const xmlNs* ns = node_ ? node_->nsDef : nullptr; ns; ns = ns->next) {
        // An empty prefix matches a default declaration, whose prefix is null.
        if (samePrefix(ns->prefix, prefix)) return declaration(ns, const_cast<XMLElement*>(this));
    }
    return nullptr;
}

rt::Ref<XMLNamespaceNode> XMLElement::resolveNamespaceForName(std::string_view name) const {
    // Any colon sends the name's prefix, as prefixForName gives it, to the lookup; otherwise the
    // default declaration is looked up.
    if (name.find(':') != std::string_view::npos) return namespaceForPrefix(prefixForName(name));
    return namespaceForPrefix("");
}

std::optional<std::string> XMLElement::resolvePrefixForNamespaceURI(std::string_view URI) const {
    for (const xmlNs* ns = node_ ? node_->nsDef : nullptr; ns; ns = ns->next) {
        if (equals(ns->href, URI)) return std::string(view(ns->prefix));
    }
    return std::nullopt;
}

// Building

void XMLElement::addChild(XMLNode* child) {
    if (!node_) return;
    Tree::attach(node_, child, nullptr);
}

void XMLElement::addNamespace(XMLNode* aNamespace) {
    if (!node_ || !aNamespace) return;
    std::string prefix;
    std::string uri;
    // A namespace node gives its name as the prefix (absent as "") and its string value as the
    // URI; other nodes without a URI are ignored.
    if (auto* declared = dynamic_cast<XMLNamespaceNode*>(aNamespace)) {
        prefix = declared->name().value_or("");
        uri = declared->stringValue();
    } else if (auto href = aNamespace->URI()) {
        prefix = aNamespace->prefix();
        uri = *href;
    } else {
        return;
    }
    // Only the values are taken: the element never points into another node's declarations.
    for (xmlNs* ns = node_->nsDef; ns; ns = ns->next) {
        // An identical declaration already on this element is reused rather than declared twice.
        if (samePrefix(ns->prefix, prefix) && equals(ns->href, uri)) {
            xmlSetNs(node_, ns);
            return;
        }
    }
    // A default namespace gets a null prefix; xmlNewNs gives null, and nothing changes, when the
    // prefix is already declared on this element.
    xmlNs* ns = xmlNewNs(node_, xml(uri), prefix.empty() ? nullptr : xml(prefix));
    if (ns) xmlSetNs(node_, ns);
}

void XMLElement::setStringValue(std::string_view string) {
    if (!node_) return;
    // The text is appended after the existing children, so earlier text stays.
    xmlNode* t = xmlNewDocText(node_->doc, xml(std::string(string)));
    if (t) xmlAddChild(node_, t);
}

rt::Ref<XMLElement> XMLElement::subelement(std::string_view name) {
    // When elementWithName gives nil, nothing is added; the new element is returned even if
    // addChild did nothing for lack of node_.
    rt::Ref<XMLElement> element = elementWithName(name);
    if (element) addChild(element.get());
    return element;
}
