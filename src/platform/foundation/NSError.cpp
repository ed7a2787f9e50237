/*
 * Builds errors from a domain, a code and a user-info dictionary, and registers four readers with
 * the runtime. The domain and dictionary are copied in, so the error keeps its own values. Every
 * reader, the text description and equality work from those three fields. localizedDescription
 * falls back from the dictionary's entry to a POSIX message or a generic sentence, and description
 * embeds its result.
 */
#include "platform/foundation/NSError.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"

#include <cstring>

TN_DEFINE_CLASS(NSError) {
    b.method<&NSError::domain_r>(rt::Sel<NSString*()>("domain"));
    b.method<&NSError::code_r>(rt::Sel<NSInteger()>("code"));
    b.method<&NSError::userInfo_r>(rt::Sel<NSDictionary*()>("userInfo"));
    b.method<&NSError::localizedDescription_r>(rt::Sel<NSString*()>("localizedDescription"));
}

rt::Ref<NSError> NSError::errorWithDomain(const NSString* domain, NSInteger code, const NSDictionary* userInfo) {
    return alloc()->initWithDomainCodeUserInfo(domain, code, userInfo);
}

rt::Ref<NSError> NSError::initWithDomainCodeUserInfo(const NSString* domain, NSInteger code, const NSDictionary* userInfo) {
    // The nil check comes before domain->copy(), which would otherwise be called on a null
    // pointer.
    if (!domain) rt::raise(rt::NSInvalidArgumentException, "*** -[NSError initWithDomain:code:userInfo:]: nil domain");
    domain_ = rt::static_ref_cast<NSString>(domain->copy());
    code_ = code;
    // A nil userInfo becomes an empty dictionary, so every method below reads userInfo_ without a
    // nil check.
    userInfo_ = userInfo ? rt::static_ref_cast<NSDictionary>(userInfo->copy()) : NSDictionary::dictionary();
    return rt::Ref<NSError>(this);
}

rt::Ref<NSError> NSError::errorWithDomain(std::string_view domain, NSInteger code, std::string_view localizedDescription) {
    // The dictionary's only pair is keyed by NSLocalizedDescriptionKey, which localizedDescription
    // reads back first.
    auto info = NSDictionary::with({{NSLocalizedDescriptionKey, localizedDescription}});
    return errorWithDomain(NSString::with(domain).get(), code, info.get());
}

rt::Ref<NSString> NSError::localizedDescription() const {
    // rt::as yields null for an entry that is not a string, so such an entry is skipped and the
    // fallbacks below apply.
    if (auto* d = rt::as<NSString>(userInfo_->objectForKey(NSLocalizedDescriptionKey))) return rt::Ref<NSString>(d);
    // For POSIX errors the code is taken as an errno value, so code 2 gives the fixed sentence
    // followed by strerror(2)'s text.
    if (domain_->isEqualToString(NSPOSIXErrorDomain))
        return NSString::stringWithFormat("The operation couldn\u2019t be completed. %s", std::strerror(static_cast<int>(code_)));
    return NSString::stringWithFormat("The operation couldn\u2019t be completed. (%@ error %ld.)", domain_, code_);
}

rt::Ref<NSString> NSError::localizedFailureReason() const {
    // Nil when the key is absent or its value is not a string.
    return rt::Ref<NSString>(rt::as<NSString>(userInfo_->objectForKey(NSLocalizedFailureReasonErrorKey)));
}

rt::Ref<NSString> NSError::localizedRecoverySuggestion() const {
    return rt::Ref<NSString>(rt::as<NSString>(userInfo_->objectForKey(NSLocalizedRecoverySuggestionErrorKey)));
}

NSError* NSError::underlyingError() const { return rt::as<NSError>(userInfo_->objectForKey(NSUnderlyingErrorKey)); }

std::string NSError::description() const {
    std::string info;
    // Pairs come in the dictionary's insertion order, so two entries give "k1=v1, k2=v2" with each
    // side's own description.
    for (auto [key, value] : *userInfo_) {
        if (!info.empty()) info += ", ";
        info += key->description() + "=" + value->description();
    }
    return "Error Domain=" + domain_->utf8() + " Code=" + std::to_string(code_) + " \"" + localizedDescription()->utf8() +
           "\" UserInfo={" + info + "}";
}

bool NSError::isEqual(const NSObject* other) const {
    const NSError* e = rt::as<NSError>(other);
    if (!e) return false;
    if (e == this) return true;
    // The code is compared first, then the domain text, then the dictionaries. hash uses the code
    // alone, so equal errors always share a hash.
    return e->code_ == code_ && e->domain_->isEqualToString(domain_.get()) && e->userInfo_->isEqual(userInfo_.get());
}
