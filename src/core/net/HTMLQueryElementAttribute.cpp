/*
 * Wraps one libxml2 attribute node of an element and reads its name and text value on demand. Its
 * reference to the element keeps the element, and through it the document, allocated while this
 * wrapper lives.
 */
#include "core/net/HTMLQueryElementAttribute.h"

#include "core/net/HTMLQueryElement.h"
#include "platform/runtime/Runtime.h"

#include <libxml/tree.h>

TN_DEFINE_CLASS(HTMLQueryElementAttribute) {}

HTMLQueryElementAttribute::HTMLQueryElementAttribute() noexcept = default;
HTMLQueryElementAttribute::~HTMLQueryElementAttribute() = default;

rt::Ref<HTMLQueryElementAttribute> HTMLQueryElementAttribute::initWithAttributeOfElement(_xmlAttr* attribute,
                                                                                         HTMLQueryElement* element) {
    // A null attribute gives nil, so every live wrapper has a non-null attribute_ for name and
    // value to read.
    if (!attribute) return nullptr;
    attribute_ = attribute;
    parentElement_ = rt::Ref<HTMLQueryElement>(element);
    return rt::Ref<HTMLQueryElementAttribute>(this);
}

rt::Ref<HTMLQueryElementAttribute> HTMLQueryElementAttribute::htmlQueryElementAttributeWithAttributeOfElement(
    _xmlAttr* attribute, HTMLQueryElement* element) {
    return alloc()->initWithAttributeOfElement(attribute, element);
}

std::string HTMLQueryElementAttribute::name() const {
    return attribute_->name ? std::string(reinterpret_cast<const char*>(attribute_->name)) : std::string();
}

std::string HTMLQueryElementAttribute::value() const {
    // libxml2 gathers the value from the attribute's child text nodes into a new buffer that must
    // be freed here.
    xmlChar* text = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute_));
    if (!text) return {};
    std::string out(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return out;
}
