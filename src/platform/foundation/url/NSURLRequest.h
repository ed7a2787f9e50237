// What to load: the address, the method, header fields, a body, the cache policy and the time-out.
// The time-out is an idle time-out: the load fails when nothing arrives or leaves for that long,
// however long the whole exchange takes. NSURLRequest is immutable and shared between threads
// freely; NSMutableURLRequest is edited by one thread at a time, and its copy is a new immutable
// request.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NSData;
class NSDictionary;
class NSMutableURLRequest;
class NSString;
class NSURL;

enum NSURLRequestCachePolicy : NSUInteger {
    NSURLRequestUseProtocolCachePolicy = 0,
    NSURLRequestReloadIgnoringLocalCacheData = 1,
    NSURLRequestReturnCacheDataElseLoad = 2,
    NSURLRequestReturnCacheDataDontLoad = 3,
};

// Seconds without progress before a load fails, when the request names none.
inline constexpr double NSURLRequestDefaultTimeoutInterval = 60.0;

class NSURLRequest : public NSObject {
    TN_DECLARE_CLASS(NSURLRequest, NSObject)
public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    // Making requests
    static rt::Ref<NSURLRequest> requestWithURL(const NSURL* url);
    static rt::Ref<NSURLRequest> requestWithURL(const NSURL* url, NSURLRequestCachePolicy cachePolicy,
                                                double timeoutInterval);
    rt::Ref<NSURLRequest> initWithURL(const NSURL* url);
    rt::Ref<NSURLRequest> initWithURL(const NSURL* url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval);

    // Reading
    NSURL* URL() const noexcept { return url_.get(); }
    NSURLRequestCachePolicy cachePolicy() const noexcept { return cachePolicy_; }
    double timeoutInterval() const noexcept { return timeoutInterval_; }
    // "GET" unless set.
    rt::Ref<NSString> HTTPMethod() const;
    const std::string& method() const noexcept { return method_; }
    // Nil when no field is set.
    rt::Ref<NSDictionary> allHTTPHeaderFields() const;
    // By name, letter case ignored; nil when absent.
    rt::Ref<NSString> valueForHTTPHeaderField(const NSString* field) const;
    const HeaderFields& headerFields() const noexcept { return headers_; }
    NSData* HTTPBody() const noexcept { return body_.get(); }
    bool HTTPShouldHandleCookies() const noexcept { return handleCookies_; }

    // Values
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;
    rt::Ref<NSMutableURLRequest> mutableRequestCopy() const;

    NSURLRequest() noexcept;
    ~NSURLRequest() override;

protected:
    void copyFieldsFrom(const NSURLRequest& other);
    // The index of a field by name (letter case ignored), or the size when absent.
    size_t fieldIndex(std::string_view name) const;

    rt::Ref<NSURL> url_;
    NSURLRequestCachePolicy cachePolicy_{NSURLRequestUseProtocolCachePolicy};
    double timeoutInterval_{NSURLRequestDefaultTimeoutInterval};
    std::string method_{"GET"};
    HeaderFields headers_;
    rt::Ref<NSData> body_;
    bool handleCookies_{true};
};

class NSMutableURLRequest : public NSURLRequest {
    TN_DECLARE_CLASS(NSMutableURLRequest, NSURLRequest)
public:
    static rt::Ref<NSMutableURLRequest> requestWithURL(const NSURL* url);
    static rt::Ref<NSMutableURLRequest> requestWithURL(const NSURL* url, NSURLRequestCachePolicy cachePolicy,
                                                       double timeoutInterval);

    // Editing
    void setURL(const NSURL* url);
    void setCachePolicy(NSURLRequestCachePolicy policy) noexcept { cachePolicy_ = policy; }
    void setTimeoutInterval(double seconds) noexcept { timeoutInterval_ = seconds; }
    // An empty method is taken as "GET".
    void setHTTPMethod(const NSString* method);
    void setHTTPMethod(std::string_view method);
    // Replaces every field (nil: none); keys and values are written as their descriptions.
    void setAllHTTPHeaderFields(const NSDictionary* fields);
    // Replaces the field of that name (letter case ignored); nil removes it.
    void setValueForHTTPHeaderField(const NSString* value, const NSString* field);
    void setValueForHTTPHeaderField(std::string_view value, std::string_view field);
    void removeHTTPHeaderField(std::string_view field);
    // Appends to the field of that name with ", ", or adds it.
    void addValueForHTTPHeaderField(const NSString* value, const NSString* field);
    void setHTTPBody(const NSData* body);
    void setHTTPShouldHandleCookies(bool handle) noexcept { handleCookies_ = handle; }

    NSMutableURLRequest() noexcept = default;
};
