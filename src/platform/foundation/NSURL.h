// A URL reference (RFC 3986): its text as given, an optional base it is relative to, and the
// components of its absolute form. Parsing is lenient where the platform is (a fragment may hold
// "#", brackets may stand outside the host) and refuses what it refuses (spaces, non-ASCII, the
// characters "\"<>\\^`{|}" and malformed percent escapes). Immutable; shared between threads.
#pragma once

#include "platform/foundation/NSString.h"

#include <memory>
#include <string_view>

class NSArray;
class NSNumber;

class NSURL : public NSObject {
    TN_DECLARE_CLASS(NSURL, NSObject)
public:
    // Making URLs (nil for text that is no URL reference)
    static rt::Ref<NSURL> URLWithString(const NSString* string);
    static rt::Ref<NSURL> URLWithString(std::string_view string);
    // Relative text resolved against the base (RFC 3986 section 5.2); absolute text ignores it.
    static rt::Ref<NSURL> URLWithStringRelativeToURL(const NSString* string, const NSURL* base);
    // "file://" and the absolute path (relative paths are taken from the working directory),
    // escaped; a directory ends in "/".
    static rt::Ref<NSURL> fileURLWithPath(const NSString* path);
    static rt::Ref<NSURL> fileURLWithPathIsDirectory(const NSString* path, bool isDirectory);

    // The text
    NSString* relativeString() const noexcept { return string_.get(); }
    NSURL* baseURL() const noexcept { return base_.get(); }
    rt::Ref<NSString> absoluteString() const;
    rt::Ref<NSURL> absoluteURL() const;

    // Components of the absolute form (nil when absent)
    rt::Ref<NSString> scheme() const;
    rt::Ref<NSString> resourceSpecifier() const;
    // Without the brackets of an IPv6 literal.
    rt::Ref<NSString> host() const;
    rt::Ref<NSNumber> port() const;
    // Percent escapes removed.
    rt::Ref<NSString> user() const;
    rt::Ref<NSString> password() const;
    // Percent escapes removed, without ";parameters" and a trailing "/"; nil for an opaque URL
    // ("mailto:a@b.c").
    rt::Ref<NSString> path() const;
    rt::Ref<NSString> relativePath() const;
    rt::Ref<NSString> parameterString() const;
    // As written, escapes kept.
    rt::Ref<NSString> query() const;
    rt::Ref<NSString> fragment() const;
    rt::Ref<NSString> lastPathComponent() const;
    rt::Ref<NSString> pathExtension() const;
    rt::Ref<NSArray> pathComponents() const;
    bool isFileURL() const;

    // New URLs
    rt::Ref<NSURL> URLByAppendingPathComponent(const NSString* component) const;
    rt::Ref<NSURL> URLByDeletingLastPathComponent() const;

    // Values
    // The text, with " -- " and the base for a relative URL.
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSURL*>(this)); }

    NSURL() noexcept;
    ~NSURL() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    rt::Ref<NSString> absoluteString_r() { return absoluteString(); }
    rt::Ref<NSString> host_r() { return host(); }
    rt::Ref<NSString> path_r() { return path(); }

    struct Parts;

private:
    static rt::Ref<NSURL> make(rt::Ref<NSString> string, const NSURL* base);
    rt::Ref<NSString> string_;
    rt::Ref<NSURL> base_;
    // The components of the absolute form.
    std::unique_ptr<Parts> parts_;
};
