// One attribute of an HTMLQueryElement: its name and text value. Keeps its element (and so the
// document) alive.
#pragma once

#include "platform/runtime/NSObject.h"

#include <string>

struct _xmlAttr;
class HTMLQueryElement;

class HTMLQueryElementAttribute : public NSObject {
    TN_DECLARE_CLASS(HTMLQueryElementAttribute, NSObject)
public:
    rt::Ref<HTMLQueryElementAttribute> initWithAttributeOfElement(_xmlAttr* attribute, HTMLQueryElement* element);
    static rt::Ref<HTMLQueryElementAttribute> htmlQueryElementAttributeWithAttributeOfElement(_xmlAttr* attribute,
                                                                                              HTMLQueryElement* element);

    std::string name() const;
    // "" for an empty value.
    std::string value() const;
    HTMLQueryElement* parentElement() const noexcept { return parentElement_.get(); }

    HTMLQueryElementAttribute() noexcept;
    ~HTMLQueryElementAttribute() override;

private:
    _xmlAttr* attribute_{nullptr};
    rt::Ref<HTMLQueryElement> parentElement_;
};
