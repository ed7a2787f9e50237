// URL connections with closures (the NSURLConnection(BlockLib) category): a completion closure
// with the connection, the response and the body, progress closures for the body sent and
// received, and the closures linked at load to the response and the failure. The closures live in
// the connection's dynamic delegate (for "NSURLConnectionDelegate"), which also calls the real
// delegate first for every method it implements.
//
// The body is gathered by the dynamic delegate unless the real delegate takes the data itself
// (connection:didReceiveData:), in which case the completion gets nil data. Progress is reported
// only when the total is known. Calls arrive on the run loop of the thread that started the
// connection. An empty std::function stands for nil.
#pragma once

#include "platform/foundation/url/NSURLConnection.h"
#include "platform/runtime/Runtime.h"

#include <functional>

class NSURLResponse;

namespace BlockLib {

using URLConnectionSuccess = std::function<void(NSURLConnection*, NSURLResponse*, NSData*)>;
using URLConnectionFailure = std::function<void(NSURLConnection*, NSError*)>;
using URLConnectionResponse = std::function<void(NSURLConnection*, NSURLResponse*)>;
using URLConnectionProgress = std::function<void(float)>;

// Unstarted connections whose delegate is their own dynamic delegate.
rt::Ref<NSURLConnection> initWithRequestCompletionHandler(NSURLConnection* connection, const NSURLRequest* request,
                                                          URLConnectionSuccess completion);
rt::Ref<NSURLConnection> initWithRequest(NSURLConnection* connection, const NSURLRequest* request);
rt::Ref<NSURLConnection> connectionWithRequest(const NSURLRequest* request);
// Made, given both closures and started.
rt::Ref<NSURLConnection> startConnectionWithRequestSuccessHandlerFailureHandler(const NSURLRequest* request,
                                                                                URLConnectionSuccess success,
                                                                                URLConnectionFailure failure);
void startWithCompletionBlock(NSURLConnection* connection, URLConnectionSuccess completion);

// Closures kept in the handlers table ("NSURLConnectionDidFinishLoading",
// "NSURLConnectionDidSendData", "NSURLConnectionDidRecieveData").
void setSuccessBlock(NSURLConnection* connection, URLConnectionSuccess block);
void setUploadBlock(NSURLConnection* connection, URLConnectionProgress block);
void setDownloadBlock(NSURLConnection* connection, URLConnectionProgress block);
rt::Block* successBlock(NSURLConnection* connection);
rt::Block* uploadBlock(NSURLConnection* connection);
rt::Block* downloadBlock(NSURLConnection* connection);

// Linked closure properties ("responseBlock", "failureBlock").
void setResponseBlock(NSURLConnection* connection, URLConnectionResponse block);
void setFailureBlock(NSURLConnection* connection, URLConnectionFailure block);
rt::Block* responseBlock(NSURLConnection* connection);
rt::Block* failureBlock(NSURLConnection* connection);

}  // namespace BlockLib

// The protocol of the informal form of the connection's delegate, for platforms without
// "NSURLConnectionDelegate": its first seven methods.
namespace BLURLConnectionInformalDelegate {
rt::Protocol* protocol();
}
