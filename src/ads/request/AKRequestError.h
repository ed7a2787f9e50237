// The one form in which a failed ad load reaches the publisher: an NSError of "com.adkit.ads"
// whose code says what went wrong and whose description is the code's fixed text ("Request
// Error: " and the text), or the custom text of the part that failed. An invalid-request error
// made with a request carries the request's parameters, and one with an HTTP status carries
// "HttpStatus". Immutable; any thread.
#pragma once

#include "platform/foundation/NSError.h"

class AKRequest;

enum AKRequestErrorCode : NSInteger {
    kAKErrorInvalidRequest = 0,
    kAKErrorNoFill = 1,
    kAKErrorNetworkError = 2,
    kAKErrorServerError = 3,
    kAKErrorOSVersionTooLow = 4,
    kAKErrorTimeout = 5,
    kAKErrorInterstitialAlreadyUsed = 6,
    kAKErrorMediationDataError = 7,
    kAKErrorMediationAdapterError = 8,
    kAKErrorMediationNoFill = 9,
    kAKErrorMediationInvalidAdSize = 10,
};

class AKRequestError : public NSError {
    TN_DECLARE_CLASS(AKRequestError, NSError)
public:
    static constexpr std::string_view kDomain = "com.adkit.ads";

    // "Request Error: " and the code's text; codes outside 1-10 have the invalid-request text.
    static rt::Ref<NSString> localizedStringForErrorCode(NSInteger code);

    rt::Ref<AKRequestError> initWithCodeRequestHttpStatusCodeCustomMessage(NSInteger code, const AKRequest* request,
                                                                            int httpStatusCode, const NSString* message);
    static rt::Ref<AKRequestError> errorWithCodeRequest(NSInteger code, const AKRequest* request);
    static rt::Ref<AKRequestError> errorWithCodeRequestHttpStatusCode(NSInteger code, const AKRequest* request,
                                                                      int httpStatusCode);
    static rt::Ref<AKRequestError> errorWithCodeCustomMessage(NSInteger code, const NSString* message);
    static rt::Ref<AKRequestError> errorWithCode(NSInteger code);
    static rt::Ref<AKRequestError> errorWithCodeRequestHttpStatusCodeCustomMessage(NSInteger code, const AKRequest* request,
                                                                                    int httpStatusCode,
                                                                                    const NSString* message);

    AKRequestError() noexcept = default;
};
