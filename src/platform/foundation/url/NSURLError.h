// The codes of NSURLErrorDomain that URL loading reports, and the one way such an error is made
// (the description, the failing address and its text in the user information).
#pragma once

#include "platform/foundation/NSError.h"

#include <string_view>

class NSURL;

enum : NSInteger {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorCannotLoadFromNetwork = -2000,
};

// An error of NSURLErrorDomain; the address may be nil.
rt::Ref<NSError> NSURLErrorMake(NSInteger code, std::string_view description, const NSURL* failingURL);
