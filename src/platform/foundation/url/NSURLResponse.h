// What came back: NSURLResponse carries the address, the media type, the text encoding and the
// expected length of the body (-1 when the server gives none); NSHTTPURLResponse adds the status
// code and the header fields. Header names are kept in their canonical form ("Content-Type",
// "Location"), fields repeated by the server are joined with ", ", and a field is found by name
// with letter case ignored. Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NSCoder;
class NSDictionary;
class NSString;
class NSURL;

// The expected length of a body that the server did not announce.
inline constexpr long long NSURLResponseUnknownLength = -1;

class NSURLResponse : public NSObject {
    TN_DECLARE_CLASS(NSURLResponse, NSObject)
public:
    rt::Ref<NSURLResponse> initWithURL(const NSURL* url, const NSString* MIMEType, long long expectedContentLength,
                                       const NSString* textEncodingName);

    // Reading
    NSURL* URL() const noexcept { return url_.get(); }
    NSString* MIMEType() const noexcept { return mimeType_.get(); }
    long long expectedContentLength() const noexcept { return expectedLength_; }
    NSString* textEncodingName() const noexcept { return textEncoding_.get(); }

    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSURLResponse*>(this)); }
    std::string description() const override;

    // Coding (NSCoding): "URL", "MIMEType", "expectedContentLength" and "textEncodingName".
    // initWithCoder answers the receiver (borrowed), or null when the coder failed.
    virtual NSURLResponse* initWithCoder(NSCoder* coder);
    virtual void encodeWithCoder(NSCoder* coder);

    NSURLResponse() noexcept;
    ~NSURLResponse() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    long long expectedContentLength_r() { return expectedContentLength(); }
    NSObject* initWithCoder_r(NSCoder* coder) { return initWithCoder(coder); }

protected:
    rt::Ref<NSURL> url_;
    rt::Ref<NSString> mimeType_;
    long long expectedLength_{NSURLResponseUnknownLength};
    rt::Ref<NSString> textEncoding_;
};

class NSHTTPURLResponse : public NSURLResponse {
    TN_DECLARE_CLASS(NSHTTPURLResponse, NSURLResponse)
public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    // The fields as received (repeated names allowed); the media type, the text encoding and the
    // expected length (Content-Length, unless the body comes in chunks) are read from them.
    static rt::Ref<NSHTTPURLResponse> responseWithURL(const NSURL* url, NSInteger statusCode, const HeaderFields& fields);
    rt::Ref<NSHTTPURLResponse> initWithURL(const NSURL* url, NSInteger statusCode, const NSString* HTTPVersion,
                                           const NSDictionary* headerFields);

    // Reading
    NSInteger statusCode() const noexcept { return status_; }
    // Canonical names; never nil.
    NSDictionary* allHeaderFields() const noexcept { return fields_.get(); }
    // Letter case ignored; nil when absent.
    rt::Ref<NSString> valueForHTTPHeaderField(std::string_view name) const;
    rt::Ref<NSString> valueForHTTPHeaderField(const NSString* name) const;

    // The platform's short lower-case text for a status ("not found" for 404); a status it has
    // no text for gets the text of its class ("client error" for 499).
    static rt::Ref<NSString> localizedStringForStatusCode(NSInteger statusCode);

    // "Content-Type" as the platform writes header names: a capital after each hyphen.
    static std::string canonicalHeaderName(std::string_view name);

    std::string description() const override;

    // Coding: the URL, "statusCode" and "allHeaderFields" (names and values strings); the media
    // type, text encoding and expected length are read from the fields again.
    NSHTTPURLResponse* initWithCoder(NSCoder* coder) override;
    void encodeWithCoder(NSCoder* coder) override;

    NSHTTPURLResponse() noexcept;
    ~NSHTTPURLResponse() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSInteger statusCode_r() { return statusCode(); }
    NSDictionary* allHeaderFields_r() { return allHeaderFields(); }

private:
    void readFields();

    NSInteger status_{0};
    rt::Ref<NSDictionary> fields_;
};
