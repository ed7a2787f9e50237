// A reported failure: a domain, a code and a dictionary of further information, with the
// platform's common keys. Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/NSString.h"

#include <string_view>

class NSDictionary;

// Domains
inline constinit rt::StringConstant NSCocoaErrorDomain{"NSCocoaErrorDomain"};
inline constinit rt::StringConstant NSPOSIXErrorDomain{"NSPOSIXErrorDomain"};
inline constinit rt::StringConstant NSOSStatusErrorDomain{"NSOSStatusErrorDomain"};
inline constinit rt::StringConstant NSURLErrorDomain{"NSURLErrorDomain"};

// User-information keys
inline constinit rt::StringConstant NSLocalizedDescriptionKey{"NSLocalizedDescription"};
inline constinit rt::StringConstant NSLocalizedFailureReasonErrorKey{"NSLocalizedFailureReason"};
inline constinit rt::StringConstant NSLocalizedRecoverySuggestionErrorKey{"NSLocalizedRecoverySuggestion"};
inline constinit rt::StringConstant NSUnderlyingErrorKey{"NSUnderlyingError"};
inline constinit rt::StringConstant NSFilePathErrorKey{"NSFilePath"};
inline constinit rt::StringConstant NSStringEncodingErrorKey{"NSStringEncodingErrorKey"};
inline constinit rt::StringConstant NSURLErrorKey{"NSURL"};
inline constinit rt::StringConstant NSURLErrorFailingURLErrorKey{"NSErrorFailingURLKey"};
inline constinit rt::StringConstant NSURLErrorFailingURLStringErrorKey{"NSErrorFailingURLStringKey"};

class NSError : public NSObject {
    TN_DECLARE_CLASS(NSError, NSObject)
public:
    // Making errors
    static rt::Ref<NSError> errorWithDomain(const NSString* domain, NSInteger code, const NSDictionary* userInfo = nullptr);
    // The initializer of subclasses (and of errorWithDomain): a nil domain raises.
    rt::Ref<NSError> initWithDomainCodeUserInfo(const NSString* domain, NSInteger code, const NSDictionary* userInfo);
    // The common form: the description under NSLocalizedDescriptionKey.
    static rt::Ref<NSError> errorWithDomain(std::string_view domain, NSInteger code, std::string_view localizedDescription);

    // Reading
    NSString* domain() const noexcept { return domain_.get(); }
    NSInteger code() const noexcept { return code_; }
    // Never nil: an empty dictionary when none was given.
    NSDictionary* userInfo() const noexcept { return userInfo_.get(); }
    // NSLocalizedDescriptionKey, else "The operation couldn’t be completed. (<domain> error <code>.)"
    // (for POSIX errors, the system's text of the code).
    rt::Ref<NSString> localizedDescription() const;
    rt::Ref<NSString> localizedFailureReason() const;
    rt::Ref<NSString> localizedRecoverySuggestion() const;
    NSError* underlyingError() const;

    // Values
    // "Error Domain=<domain> Code=<code> "<description>" UserInfo={key=value, ...}".
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return static_cast<NSUInteger>(code_); }
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSError*>(this)); }

    NSError() noexcept = default;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSString* domain_r() { return domain(); }
    NSInteger code_r() { return code(); }
    NSDictionary* userInfo_r() { return userInfo(); }
    rt::Ref<NSString> localizedDescription_r() { return localizedDescription(); }

private:
    rt::Ref<NSString> domain_;
    NSInteger code_ = 0;
    rt::Ref<NSDictionary> userInfo_;
};
