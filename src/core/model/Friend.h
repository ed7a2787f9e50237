// A VK friend of the user, read from a `user` element of a friends reply; not stored, made fresh
// for each reply. Immutable once read; used on the thread that read it.
#pragma once

#include "platform/foundation/NSString.h"

class XMLElement;

class Friend : public NSObject {
    TN_DECLARE_CLASS(Friend, NSObject)
public:
    // Fills the fields from the children "uid", "first_name", "last_name", "photo_medium" (the
    // avatar's address) and "online" ("1" and other texts that read as YES).
    void updateWithXMLElement(XMLElement* element);

    NSString* uid() const noexcept { return uid_.get(); }
    void setUid(const NSString* v) { uid_ = copyOf(v); }
    NSString* firstName() const noexcept { return firstName_.get(); }
    void setFirstName(const NSString* v) { firstName_ = copyOf(v); }
    NSString* lastName() const noexcept { return lastName_.get(); }
    void setLastName(const NSString* v) { lastName_ = copyOf(v); }
    NSString* imageURL() const noexcept { return imageURL_.get(); }
    void setImageURL(const NSString* v) { imageURL_ = copyOf(v); }
    bool online() const noexcept { return online_; }
    void setOnline(bool v) noexcept { online_ = v; }

    Friend() noexcept = default;

private:
    static rt::Ref<NSString> copyOf(const NSString* v) {
        return v ? rt::static_ref_cast<NSString>(v->copy()) : nullptr;
    }

    rt::Ref<NSString> uid_;
    rt::Ref<NSString> firstName_;
    rt::Ref<NSString> lastName_;
    rt::Ref<NSString> imageURL_;
    bool online_ = false;
};
