/*
 * Wraps single libxml2 nodes and answers questions about them: text, name, attributes, children,
 * XPath searches and the input fields of a form. Every wrapper comes from an init method that
 * rejects a null node. Wrappers made from a search result or a parent element take a reference to
 * it and to the owning HTMLQuery, so the nodes they point into stay allocated. Child and attribute
 * wrappers are made anew on each call, each referencing this element.
 */
#include "core/net/HTMLQueryElement.h"

#include "core/net/HTMLQuery.h"
#include "core/net/HTMLQueryElementAttribute.h"
#include "core/net/HTMLQueryXPathResult.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <libxml/tree.h>

#include <cstring>

TN_DEFINE_CLASS(HTMLQueryElement) {}

namespace {

// Copies a libxml2-allocated string and frees the original. A null pointer gives an empty string,
// so callers cannot tell missing text from empty text.
std::string takeText(xmlChar* text) {
    if (!text) return {};
    std::string out(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return out;
}

}  // namespace

HTMLQueryElement::HTMLQueryElement() noexcept = default;
HTMLQueryElement::~HTMLQueryElement() = default;

rt::Ref<HTMLQueryElement> HTMLQueryElement::initWithNode(_xmlNode* node) {
    if (!node) return nullptr;
    node_ = node;
    return rt::Ref<HTMLQueryElement>(this);
}

rt::Ref<HTMLQueryElement> HTMLQueryElement::initWithNodeOfXPathResult(_xmlNode* node, HTMLQueryXPathResult* result) {
    if (!initWithNode(node)) return nullptr;
    parentResult_ = rt::Ref<HTMLQueryXPathResult>(result);
    // A null result leaves both references empty, and the element then keeps nothing alive.
    if (result) document_ = rt::Ref<HTMLQuery>(result->document());
    return rt::Ref<HTMLQueryElement>(this);
}

rt::Ref<HTMLQueryElement> HTMLQueryElement::initWithNodeOfParentNode(_xmlNode* node, HTMLQueryElement* parentNode) {
    if (!initWithNode(node)) return nullptr;
    parentNode_ = rt::Ref<HTMLQueryElement>(parentNode);
    // The child shares its parent's document reference, which is empty when the parent was made
    // from a bare node.
    if (parentNode) document_ = parentNode->document_;
    return rt::Ref<HTMLQueryElement>(this);
}

rt::Ref<HTMLQueryElement> HTMLQueryElement::htmlQueryElementWithNodeOfXPathResult(_xmlNode* node,
                                                                                  HTMLQueryXPathResult* result) {
    return alloc()->initWithNodeOfXPathResult(node, result);
}

rt::Ref<HTMLQueryElement> HTMLQueryElement::htmlQueryElementWithNodeOfParentNode(_xmlNode* node,
                                                                                 HTMLQueryElement* parentNode) {
    return alloc()->initWithNodeOfParentNode(node, parentNode);
}

std::string HTMLQueryElement::content() const { return takeText(xmlNodeGetContent(node_)); }

std::string HTMLQueryElement::tagName() const {
    return node_->name ? std::string(reinterpret_cast<const char*>(node_->name)) : std::string();
}

rt::Ref<NSDictionary> HTMLQueryElement::attributes() {
    rt::Ref<NSMutableDictionary> byName = NSMutableDictionary::dictionary();
    for (const rt::Ref<HTMLQueryElementAttribute>& attribute : allAttributes()) {
        byName->setObjectForKey(NSString::with(attribute->value()).get(), NSString::with(attribute->name()).get());
    }
    return byName;
}

std::vector<rt::Ref<HTMLQueryElementAttribute>> HTMLQueryElement::allAttributes() {
    std::vector<rt::Ref<HTMLQueryElementAttribute>> all;
    // In libxml2 only element nodes carry an attribute list; text, comment and other nodes give an
    // empty vector.
    if (node_->type != XML_ELEMENT_NODE) return all;
    for (xmlAttr* a = node_->properties; a; a = a->next) {
        all.push_back(HTMLQueryElementAttribute::htmlQueryElementAttributeWithAttributeOfElement(a, this));
    }
    return all;
}

NSUInteger HTMLQueryElement::attributeCount() const noexcept {
    NSUInteger n = 0;
    if (node_->type != XML_ELEMENT_NODE) return n;
    for (xmlAttr* a = node_->properties; a; a = a->next) ++n;
    return n;
}

std::optional<std::string> HTMLQueryElement::objectForKey(std::string_view name) const {
    if (node_->type != XML_ELEMENT_NODE) return std::nullopt;
    for (xmlAttr* a = node_->properties; a; a = a->next) {
        // The first attribute whose name matches exactly, case included, decides. An attribute
        // present with an empty value gives an empty string, not nullopt.
        if (!a->name || std::string_view(reinterpret_cast<const char*>(a->name)) != name) continue;
        return takeText(xmlNodeGetContent(reinterpret_cast<xmlNode*>(a)));
    }
    return std::nullopt;
}

std::vector<rt::Ref<HTMLQueryElement>> HTMLQueryElement::children() {
    std::vector<rt::Ref<HTMLQueryElement>> all;
    // libxml2 stores an attribute node's value as child text nodes; they are not reported as
    // children here.
    if (node_->type == XML_ATTRIBUTE_NODE) return all;
    for (xmlNode* child = node_->children; child; child = child->next) {
        all.push_back(htmlQueryElementWithNodeOfParentNode(child, this));
    }
    return all;
}

rt::Ref<HTMLQueryElement> HTMLQueryElement::firstChild() {
    if (node_->type == XML_ATTRIBUTE_NODE || !node_->children) return nullptr;
    return htmlQueryElementWithNodeOfParentNode(node_->children, this);
}

NSUInteger HTMLQueryElement::childrenCount() const noexcept {
    NSUInteger n = 0;
    if (node_->type == XML_ATTRIBUTE_NODE) return n;
    for (xmlNode* child = node_->children; child; child = child->next) ++n;
    return n;
}

rt::Ref<HTMLQueryXPathResult> HTMLQueryElement::searchWithXPathQuery(std::string_view query) {
    return HTMLQueryXPathResult::alloc()->initWithXPathObject(
        HTMLQueryXPathResult::evaluate(query, node_->doc, node_), document_.get());
}

rt::Ref<HTMLQueryElement> HTMLQueryElement::peekAtSearchWithXPathQuery(std::string_view query) {
    rt::Ref<HTMLQueryXPathResult> result = searchWithXPathQuery(query);
    return result ? result->firstElement() : nullptr;
}

rt::Ref<NSMutableDictionary> HTMLQueryElement::dictionaryWithFormFields() {
    rt::Ref<NSMutableDictionary> fields = NSMutableDictionary::dictionaryWithCapacity(5);
    rt::Ref<HTMLQueryXPathResult> inputs = searchWithXPathQuery("//input");
    if (!inputs) return fields;
    for (const rt::Ref<HTMLQueryElement>& input : inputs->array()) {
        std::optional<std::string> name = input->objectForKey("name");
        std::optional<std::string> value = input->objectForKey("value");
        // Inputs lacking a name or a value, or with either empty, are skipped; a repeated name
        // keeps the later input's value. For example a=1, then b with no value, then a=2 gives {a:
        // 2}.
        if (!name || name->empty() || !value || value->empty()) continue;
        fields->setObjectForKey(NSString::with(*value).get(), NSString::with(*name).get());
    }
    return fields;
}
