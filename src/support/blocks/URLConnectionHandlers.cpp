#include "support/blocks/URLConnectionHandlers.h"

#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "support/blocks/BlockDelegate.h"
#include "support/blocks/DelegateCalls.h"

using namespace BlockLibDetail;

namespace {

// Only the addresses of these three bytes are used, as the association keys under which the
// connection holds its gathered body, its last response and its byte count.
const char responseDataKey = 0;    // bl_responseData
const char responseKey = 0;        // bl_response
const char responseLengthKey = 0;  // bl_responseLength

// The handlers' keys, spelled as the library always has.
constinit rt::StringConstant successHandlerKey{"NSURLConnectionDidFinishLoading"};
constinit rt::StringConstant uploadHandlerKey{"NSURLConnectionDidSendData"};
constinit rt::StringConstant downloadHandlerKey{"NSURLConnectionDidRecieveData"};

namespace DataDelegate = NSURLConnectionDataDelegate;

// Returns the body gathered so far, or null before connectionDidReceiveData keeps its first chunk.
// The raw pointer stays valid after the local reference drops because the association retains the
// data.
NSMutableData* responseData(NSURLConnection* connection) {
    rt::Ref<NSObject> data = rt::getAssociatedObject(connection, &responseDataKey);
    return static_cast<NSMutableData*>(data.get());  // the connection keeps it
}

// Counted in 64 bits: a 32-bit count wraps past 4 GiB and reports nonsense progress.
uint64_t responseLength(NSURLConnection* connection) {
    rt::Ref<NSObject> length = rt::getAssociatedObject(connection, &responseLengthKey);
    // A connection with no stored count yet reads as 0.
    return length ? static_cast<NSNumber*>(length.get())->unsignedLongLongValue() : 0;
}

// The count is boxed in a number and replaces the previous association.
void setResponseLength(NSURLConnection* connection, uint64_t length) {
    rt::setAssociatedObject(connection, &responseLengthKey, NSNumber::numberWithUnsignedLongLong(length).get(),
                            rt::AssociationPolicy::RetainNonatomic);
}

// Starts a fresh body. The count goes to 0 and any gathered data is truncated rather than dropped,
// so the same buffer is reused; if there is no buffer yet, none is made.
void resetResponse(NSURLConnection* connection) {
    setResponseLength(connection, 0);
    if (NSMutableData* data = responseData(connection)) data->setLength(0);
}

}  // namespace

// The methods both connection stand-ins share: the response, the data, the body sent, the end
// and the failure, and the two challenge methods of the informal protocol.
class URLConnectionCalls : public DynamicDelegate {
public:
    // The real delegate hears of the response first. Then the count and the body are cleared so
    // the body starts over, the response is kept for progress and completion, and finally the
    // closure linked to this selector (the responseBlock property) runs.
    void connectionDidReceiveResponse(NSURLConnection* connection, NSURLResponse* response) {
        tellRealDelegate(this, DataDelegate::didReceiveResponse, connection, response);
        resetResponse(connection);
        rt::setAssociatedObject(connection, &responseKey, response, rt::AssociationPolicy::RetainNonatomic);
        runClosure(this, DataDelegate::didReceiveResponse, connection, response);
    }

    void connectionDidReceiveData(NSURLConnection* connection, NSData* data) {
        // The count grows before the real delegate is asked, so download progress is reported even
        // when the real delegate takes the data itself. A null chunk adds 0.
        const uint64_t length = responseLength(connection) + (data ? data->length() : 0);
        setResponseLength(connection, length);
        if (rt::Block* download = handlerFor(this, downloadHandlerKey.get())) {
            rt::Ref<NSObject> response = rt::getAssociatedObject(connection, &responseKey);
            const long long expected = response ? static_cast<NSURLResponse*>(response.get())->expectedContentLength() : -1;
            // Progress needs a known positive length. With 1000 bytes expected, 400 already
            // counted and a 100-byte chunk, the closure gets 500 / 1000 = 0.5. A missing response
            // or an expected length of -1 skips the call.
            if (expected > 0) {
                // The extra reference keeps the closure alive while it runs, even if the closure
                // replaces its own handler.
                rt::Ref<rt::Block> keep(download);
                callClosure<void, float>(download, static_cast<float>(length) / static_cast<float>(expected));
            }
        }
        // When the real delegate handled the data, nothing is gathered here, so the completion
        // later sees nil data.
        if (tellRealDelegate(this, DataDelegate::didReceiveData, connection, data)) return;
        NSMutableData* body = responseData(connection);
        // The buffer is made on the first kept chunk and retained by the connection; later chunks
        // append to it.
        if (!body) {
            rt::Ref<NSMutableData> fresh = NSMutableData::data();
            rt::setAssociatedObject(connection, &responseDataKey, fresh.get(), rt::AssociationPolicy::RetainNonatomic);
            body = fresh.get();
        }
        if (data) body->appendData(data);
    }

    void connectionDidSendBodyData(NSURLConnection* connection, NSInteger written, NSInteger totalWritten,
                                   NSInteger expected) {
        tellRealDelegate(this, DataDelegate::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite, connection, written,
                         totalWritten, expected);
        // An unknown total (-1) gives no fraction.
        if (expected <= 0) return;
        // After the real delegate has been told, the upload closure gets totalWritten / expected.
        // For example, 256 of 1024 bytes gives 0.25. The reference held across the call keeps the
        // closure alive if it resets itself.
        if (rt::Block* upload = handlerFor(this, uploadHandlerKey.get())) {
            rt::Ref<rt::Block> keep(upload);
            callClosure<void, float>(upload, static_cast<float>(totalWritten) / static_cast<float>(expected));
        }
    }

    void connectionDidFinishLoading(NSURLConnection* connection) {
        // Holds the connection so it outlives the real delegate's call and the success closure,
        // even if either drops the last other reference to it.
        rt::Ref<NSURLConnection> keep(connection);
        tellRealDelegate(this, DataDelegate::connectionDidFinishLoading, connection);
        NSMutableData* body = responseData(connection);
        // An empty or never-made body (the real delegate took the data) is passed as nil. The
        // response is nil if none arrived.
        rt::Ref<NSData> data(body && body->length() > 0 ? body : nullptr);
        rt::Ref<NSObject> response = rt::getAssociatedObject(connection, &responseKey);
        if (rt::Block* success = handlerFor(this, successHandlerKey.get())) {
            rt::Ref<rt::Block> kept(success);
            callClosure<void, NSURLConnection*, NSURLResponse*, NSData*>(
                success, connection, static_cast<NSURLResponse*>(response.get()), data.get());
        }
    }

    void connectionDidFailWithError(NSURLConnection* connection, NSError* error) {
        rt::Ref<NSURLConnection> keep(connection);
        tellRealDelegate(this, NSURLConnectionDelegate::didFailWithError, connection, error);
        // The gathered bytes and the count are cleared before the failure closure (linked to
        // failureBlock) runs; the last response stays associated.
        resetResponse(connection);
        runClosure(this, NSURLConnectionDelegate::didFailWithError, connection, error);
    }

    void connectionDidReceiveAuthenticationChallenge(NSURLConnection* connection, NSObject* challenge) {
        // Passed on only; no closure is kept for challenges.
        tellRealDelegate(this, NSURLConnectionDelegate::didReceiveAuthenticationChallenge, connection, challenge);
    }

    bool connectionCanAuthenticateAgainstProtectionSpace(NSURLConnection* connection, NSObject* space) {
        // If the real delegate gives no answer, the default false is returned.
        return askRealDelegate(this, NSURLConnectionDelegate::canAuthenticateAgainstProtectionSpace, false, connection,
                               space);
    }

    URLConnectionCalls() = default;
};

// The stand-in of "NSURLConnectionDelegate": the shared methods and the five the data protocol
// adds, each answered by the real delegate or the platform's default.
class DynamicNSURLConnectionDelegate : public URLConnectionCalls {
    // The runtime superclass is DynamicDelegate, while the C++ base is URLConnectionCalls, which
    // adds only methods and no fields.
    TN_DECLARE_CLASS(DynamicNSURLConnectionDelegate, DynamicDelegate)
public:
    bool connectionShouldUseCredentialStorage(NSURLConnection* connection) {
        // The argument after the selector is the answer used when the real delegate gives none;
        // here it is true, meaning credential storage is used.
        return askRealDelegate(this, NSURLConnectionDelegate::connectionShouldUseCredentialStorage, true, connection);
    }
    void connectionWillSendRequestForAuthenticationChallenge(NSURLConnection* connection, NSObject* challenge) {
        tellRealDelegate(this, NSURLConnectionDelegate::willSendRequestForAuthenticationChallenge, connection, challenge);
    }
    NSURLRequest* connectionWillSendRequestRedirectResponse(NSURLConnection* connection, NSURLRequest* request,
                                                            NSURLResponse* redirect) {
        // With no answer from the real delegate, the redirect goes ahead with the proposed request
        // unchanged.
        return askRealDelegate(this, DataDelegate::willSendRequestRedirectResponse, request, connection, request, redirect);
    }
    NSObject* connectionNeedNewBodyStream(NSURLConnection* connection, NSURLRequest* request) {
        // This method and the cached-response one below both default to nil when the real delegate
        // does not answer.
        return askRealDelegate(this, DataDelegate::needNewBodyStream, static_cast<NSObject*>(nullptr), connection, request);
    }
    NSObject* connectionWillCacheResponse(NSURLConnection* connection, NSObject* response) {
        return askRealDelegate(this, DataDelegate::willCacheResponse, static_cast<NSObject*>(nullptr), connection, response);
    }

    // It stands in for the data protocol's delegates too.
    static bool conformsToProtocolOrData(rt::Class* cls, rt::Protocol* protocol) {
        // The data protocol is matched by name, so a delegate requested for it is accepted; any
        // other protocol goes to the base check.
        if (protocol && protocol->name() == "NSURLConnectionDataDelegate") return true;
        return DynamicDelegate::conformsToProtocol_(cls, protocol);
    }

    DynamicNSURLConnectionDelegate() = default;
};

template <class Self>
void addSharedConnectionMethods(rt::ClassBuilder<Self>& b) {
    b.template method<&URLConnectionCalls::connectionDidReceiveResponse>(DataDelegate::didReceiveResponse);
    b.template method<&URLConnectionCalls::connectionDidReceiveData>(DataDelegate::didReceiveData);
    b.template method<&URLConnectionCalls::connectionDidSendBodyData>(
        DataDelegate::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite);
    b.template method<&URLConnectionCalls::connectionDidFinishLoading>(DataDelegate::connectionDidFinishLoading);
    b.template method<&URLConnectionCalls::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
    b.template method<&URLConnectionCalls::connectionDidReceiveAuthenticationChallenge>(
        NSURLConnectionDelegate::didReceiveAuthenticationChallenge);
    b.template method<&URLConnectionCalls::connectionCanAuthenticateAgainstProtectionSpace>(
        NSURLConnectionDelegate::canAuthenticateAgainstProtectionSpace);
}

TN_DEFINE_CLASS(DynamicNSURLConnectionDelegate) {
    using D = DynamicNSURLConnectionDelegate;
    addSharedConnectionMethods(b);
    b.method<&D::connectionShouldUseCredentialStorage>(NSURLConnectionDelegate::connectionShouldUseCredentialStorage);
    b.method<&D::connectionWillSendRequestForAuthenticationChallenge>(
        NSURLConnectionDelegate::willSendRequestForAuthenticationChallenge);
    b.method<&D::connectionWillSendRequestRedirectResponse>(DataDelegate::willSendRequestRedirectResponse);
    b.method<&D::connectionNeedNewBodyStream>(DataDelegate::needNewBodyStream);
    b.method<&D::connectionWillCacheResponse>(DataDelegate::willCacheResponse);
    b.classMethod<&D::conformsToProtocolOrData>(rt::sel::conformsToProtocol);
}

// The stand-in of the informal protocol: the shared methods only.
class DynamicBLURLConnectionInformalDelegate : public URLConnectionCalls {
    TN_DECLARE_CLASS(DynamicBLURLConnectionInformalDelegate, DynamicDelegate)
public:
    DynamicBLURLConnectionInformalDelegate() = default;
};

TN_DEFINE_CLASS(DynamicBLURLConnectionInformalDelegate) { addSharedConnectionMethods(b); }

namespace BLURLConnectionInformalDelegate {
rt::Protocol* protocol() {
    // Built once, on the first call, and registered with the runtime; every later call returns the
    // same protocol. Each method is described with its selector's type string.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("BLURLConnectionInformalDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(DataDelegate::didReceiveResponse);
        add(DataDelegate::didReceiveData);
        add(DataDelegate::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite);
        add(DataDelegate::connectionDidFinishLoading);
        add(NSURLConnectionDelegate::didFailWithError);
        add(NSURLConnectionDelegate::didReceiveAuthenticationChallenge);
        add(NSURLConnectionDelegate::canAuthenticateAgainstProtectionSpace);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// A static registrar holds protocol(), so the protocol can be created and registered during static
// initialisation.
static const rt::ProtocolRegistrar informalRegistrar(&protocol);
}  // namespace BLURLConnectionInformalDelegate

namespace {

// Every closure setter and getter below goes through this delegate, so all of them share one
// handlers table per connection.
DynamicDelegate* connectionDelegate(NSURLConnection* connection) {
    return DynamicDelegate::dynamicDelegateForProtocol(connection, NSURLConnectionDelegate::protocol());
}

}  // namespace

namespace BlockLibDetail {

void loadNSURLConnection() {
    // Links the two property names to the selectors whose closures runClosure invokes. This is
    // what gives the response and failure closures their properties.
    wireDelegateClass(NSURLConnection::staticClass(), nullptr, NSURLConnectionDelegate::protocol(),
                      {{"responseBlock", "connection:didReceiveResponse:"}, {"failureBlock", "connection:didFailWithError:"}});
}

}  // namespace BlockLibDetail

namespace BlockLib {

rt::Ref<NSURLConnection> initWithRequestCompletionHandler(NSURLConnection* connection, const NSURLRequest* request,
                                                          URLConnectionSuccess completion) {
    // The dynamic delegate is passed as the delegate and the connection is not started. A failed
    // init returns null and no closure is set.
    rt::Ref<NSURLConnection> made = connection->initWithRequest(request, connectionDelegate(connection), false);
    if (made) setSuccessBlock(made.get(), std::move(completion));
    return made;
}

rt::Ref<NSURLConnection> initWithRequest(NSURLConnection* connection, const NSURLRequest* request) {
    // Passes an empty completion, which stands for nil.
    return initWithRequestCompletionHandler(connection, request, nullptr);
}

rt::Ref<NSURLConnection> connectionWithRequest(const NSURLRequest* request) {
    return initWithRequest(NSURLConnection::alloc().get(), request);
}

rt::Ref<NSURLConnection> startConnectionWithRequestSuccessHandlerFailureHandler(const NSURLRequest* request,
                                                                                URLConnectionSuccess success,
                                                                                URLConnectionFailure failure) {
    rt::Ref<NSURLConnection> connection = connectionWithRequest(request);
    // A failed init yields null with no closures set. Both closures are stored before start is
    // called.
    if (!connection) return nullptr;
    setSuccessBlock(connection.get(), std::move(success));
    setFailureBlock(connection.get(), std::move(failure));
    connection->start();
    return connection;
}

void startWithCompletionBlock(NSURLConnection* connection, URLConnectionSuccess completion) {
    // Replaces any success closure already stored, then starts the connection.
    setSuccessBlock(connection, std::move(completion));
    connection->start();
}

void setSuccessBlock(NSURLConnection* connection, URLConnectionSuccess block) {
    // The closure is wrapped as a block and stored under its key in the dynamic delegate's table;
    // an empty function stores nil.
    setHandlerFor(connectionDelegate(connection), blockOf(std::move(block)).get(), successHandlerKey.get());
}

void setUploadBlock(NSURLConnection* connection, URLConnectionProgress block) {
    setHandlerFor(connectionDelegate(connection), blockOf(std::move(block)).get(), uploadHandlerKey.get());
}

void setDownloadBlock(NSURLConnection* connection, URLConnectionProgress block) {
    setHandlerFor(connectionDelegate(connection), blockOf(std::move(block)).get(), downloadHandlerKey.get());
}

// These read the same table back and return null when nothing was set.
rt::Block* successBlock(NSURLConnection* connection) { return handlerFor(connectionDelegate(connection), successHandlerKey.get()); }
rt::Block* uploadBlock(NSURLConnection* connection) { return handlerFor(connectionDelegate(connection), uploadHandlerKey.get()); }
rt::Block* downloadBlock(NSURLConnection* connection) {
    return handlerFor(connectionDelegate(connection), downloadHandlerKey.get());
}

void setResponseBlock(NSURLConnection* connection, URLConnectionResponse block) {
    // Goes through the runtime property setter, which the load wiring ties to
    // connection:didReceiveResponse:; the failure setter below works the same way.
    setBlockProperty(connection, "setResponseBlock:", blockOf(std::move(block)).get());
}
void setFailureBlock(NSURLConnection* connection, URLConnectionFailure block) {
    setBlockProperty(connection, "setFailureBlock:", blockOf(std::move(block)).get());
}
rt::Block* responseBlock(NSURLConnection* connection) { return blockProperty(connection, "responseBlock"); }
rt::Block* failureBlock(NSURLConnection* connection) { return blockProperty(connection, "failureBlock"); }

}  // namespace BlockLib
