/*
 * Builds the NSError values that a failed ad request is reported with. Every factory ends in
 * initWithCodeRequestHttpStatusCodeCustomMessage, which fills the user info and initialises the
 * NSError under kDomain. The description is either the caller's message or the fixed text that
 * localizedStringForErrorCode picks for the code. The shorter factories only pass a nil request, a
 * zero status or a nil message onward.
 */
#include "ads/request/AKRequestError.h"

#include "ads/device/AKIdentifierUtilities.h"
#include "ads/request/AKRequest.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKRequestError) {}

// The OS-version case returns early with a string formatted from the device's version as read at
// call time, so it is the one case not built from a fixed text. The default covers
// kAKErrorInvalidRequest (0) and any unknown code, such as 42.
rt::Ref<NSString> AKRequestError::localizedStringForErrorCode(NSInteger code) {
    const char* text = nullptr;
    switch (code) {
    case kAKErrorNoFill: text = "No ad to show."; break;
    case kAKErrorNetworkError: text = "A network error occurred."; break;
    case kAKErrorServerError: text = "Server error processing the request."; break;
    case kAKErrorOSVersionTooLow: {
        long major = 0, minor = 0, bugFix = 0;
        AKIdentifierUtilities::getOSMajorMinorBugFix(&major, &minor, &bugFix);
        return NSString::stringWithFormat("Request Error: This device's OS is %ld.%ld.%ld.  It is below the minimum of %d.%d.",
                                          major, minor, bugFix, 4, 3);
    }
    case kAKErrorTimeout: text = "The ad request was unable to be fulfilled before a timeout occurred."; break;
    case kAKErrorInterstitialAlreadyUsed: text = "Will not send request because interstitial object has been used."; break;
    case kAKErrorMediationDataError: text = "The AdKit Mediation reponse was invalid."; break;
    case kAKErrorMediationAdapterError: text = "Cannot find an ad network adapter for mediation."; break;
    case kAKErrorMediationNoFill: text = "No ad to show from all configured ad networks."; break;
    case kAKErrorMediationInvalidAdSize: text = "Incompatible ad type requested."; break;
    default: text = "Invalid ad request parameter(s).  Check the Xcode console for details."; break;
    }
    // The prefix is added here, so every fixed text begins "Request Error: ". For example, code 1
    // gives "Request Error: No ad to show."
    return NSString::with(std::string("Request Error: ") + text);
}

rt::Ref<AKRequestError> AKRequestError::initWithCodeRequestHttpStatusCodeCustomMessage(NSInteger code,
                                                                                      const AKRequest* request,
                                                                                      int httpStatusCode,
                                                                                      const NSString* message) {
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionary();
    // A custom message is used as it stands, without the prefix. The same text is stored as both
    // the description and the failure reason.
    rt::Ref<NSString> text = message ? rt::Ref<NSString>(const_cast<NSString*>(message)) : localizedStringForErrorCode(code);
    info->setObjectForKey(text.get(), NSLocalizedDescriptionKey);
    // After these keys, an invalid-request error merges in the parameters of a request that is an
    // AKRequestPrivate. Any other request, or a nil one, adds nothing.
    info->setObjectForKey(text.get(), NSLocalizedFailureReasonErrorKey);
    // What was sent, for the publisher to look at.
    if (code == kAKErrorInvalidRequest)
        if (const AKRequestPrivate* sent = rt::as<AKRequestPrivate>(request))
            info->addEntriesFromDictionary(sent->parameters().get());
    // A status of zero or below means there is none. For example, 503 is stored under "HttpStatus"
    // as "HTTP status 503:  " followed by the platform's text for that status.
    if (httpStatusCode >= 1)
        info->setObjectForKey(NSString::stringWithFormat("HTTP status %i:  %@", httpStatusCode,
                                                         NSHTTPURLResponse::localizedStringForStatusCode(httpStatusCode).get())
                                  .get(),
                              "HttpStatus"_ns);
    // Initialises the NSError part of this same object, which is then returned.
    initWithDomainCodeUserInfo(NSString::with(kDomain).get(), code, info.get());
    return rt::Ref<AKRequestError>(this);
}

rt::Ref<AKRequestError> AKRequestError::errorWithCodeRequestHttpStatusCodeCustomMessage(NSInteger code,
                                                                                       const AKRequest* request,
                                                                                       int httpStatusCode,
                                                                                       const NSString* message) {
    // Allocates and initialises in one step. All the shorter factories end up here.
    return alloc()->initWithCodeRequestHttpStatusCodeCustomMessage(code, request, httpStatusCode, message);
}

rt::Ref<AKRequestError> AKRequestError::errorWithCodeRequest(NSInteger code, const AKRequest* request) {
    return errorWithCodeRequestHttpStatusCode(code, request, 0);
}

rt::Ref<AKRequestError> AKRequestError::errorWithCodeRequestHttpStatusCode(NSInteger code, const AKRequest* request,
                                                                           int httpStatusCode) {
    return errorWithCodeRequestHttpStatusCodeCustomMessage(code, request, httpStatusCode, nullptr);
}

rt::Ref<AKRequestError> AKRequestError::errorWithCodeCustomMessage(NSInteger code, const NSString* message) {
    return errorWithCodeRequestHttpStatusCodeCustomMessage(code, nullptr, 0, message);
}

// Same as passing the code with a nil request, status 0 and a nil message.
rt::Ref<AKRequestError> AKRequestError::errorWithCode(NSInteger code) { return errorWithCodeCustomMessage(code, nullptr); }
