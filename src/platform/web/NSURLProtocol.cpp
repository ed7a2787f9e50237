/*
 * Lets registered NSURLProtocol subclasses answer requests, and routes chosen web page resources
 * through them. loadRequest asks the registered classes, newest first, whether they take a
 * request. The first class that does gets a new instance whose client is an NSURLProtocolLoad.
 * When no class takes it, an NSURLConnection fetches the request with the load as delegate. The
 * load collects the response type and data and hands one Answer to the caller.
 * routePageResourcesNamed hooks each name into the web resource hooks, turning a page's resource
 * request into a loadRequest and the Answer into the page's response.
 */
#include "platform/web/NSURLProtocol.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSCachedURLResponse.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"
#include "platform/web/WebResourceHooks.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace NSURLProtocolClient {
// The selectors a protocol sends its client; the load registers its methods under them, so a
// protocol's reports reach it.
const rt::Sel<void(NSURLProtocol*, NSURLResponse*, NSUInteger)> URLProtocolDidReceiveResponseCacheStoragePolicy(
    "URLProtocol:didReceiveResponse:cacheStoragePolicy:");
const rt::Sel<void(NSURLProtocol*, NSData*)> URLProtocolDidLoadData("URLProtocol:didLoadData:");
const rt::Sel<void(NSURLProtocol*)> URLProtocolDidFinishLoading("URLProtocolDidFinishLoading:");
const rt::Sel<void(NSURLProtocol*, NSError*)> URLProtocolDidFailWithError("URLProtocol:didFailWithError:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("NSURLProtocolClient");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), true, true); };
        add(URLProtocolDidReceiveResponseCacheStoragePolicy);
        add(URLProtocolDidLoadData);
        add(URLProtocolDidFinishLoading);
        add(URLProtocolDidFailWithError);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace NSURLProtocolClient

namespace NSURLProtocolSel {
const rt::Sel<bool(NSURLRequest*)> canInitWithRequest("canInitWithRequest:");
const rt::Sel<NSURLRequest*(NSURLRequest*)> canonicalRequestForRequest("canonicalRequestForRequest:");
}  // namespace NSURLProtocolSel

namespace {

// classes is kept newest first, so a later registration is asked before an earlier one; routed
// holds names already hooked, so each name is handed to the web hooks once. One mutex guards both.
struct ProtocolRegistry {
    std::mutex lock;
    std::vector<rt::Class*> classes;  // the latest registered first
    std::set<std::string> routed;
};

ProtocolRegistry& protocolRegistry() {
    // Never freed, so the registry stays usable to the end of the program.
    static ProtocolRegistry* const r = new ProtocolRegistry;
    return *r;
}

// Returns a copy, so loadRequest calls into classes without holding the lock; registrations made
// meanwhile do not affect that pass.
std::vector<rt::Class*> registeredClasses() {
    std::lock_guard lock(protocolRegistry().lock);
    return protocolRegistry().classes;
}

// A non-HTTP response counts as success; an HTTP one only for 200 to 299, so 404 or 304 is a
// failure.
bool isSuccess(NSURLResponse* response) {
    auto* http = rt::as<NSHTTPURLResponse>(response);
    return !http || (http->statusCode() >= 200 && http->statusCode() < 300);
}

}  // namespace

// One routed request on its way: the client of the protocol that took it, or the delegate of
// the connection that fetches it unchanged. It hands the outcome over once.
class NSURLProtocolLoad : public NSObject {
    TN_DECLARE_CLASS(NSURLProtocolLoad, NSObject)
public:
    using Finished = std::function<void(NSURLProtocol::Answer)>;

    static rt::Ref<NSURLProtocolLoad> make(Finished finished) {
        rt::Ref<NSURLProtocolLoad> load = alloc();
        load->finished_ = std::move(finished);
        load->data_ = NSMutableData::data();
        return load;
    }

    // protocol_ is set before startLoading because reports may arrive from inside it, and the
    // client methods ignore reports from any other protocol.
    void runProtocol(NSURLProtocol* protocol) {
        protocol_ = protocol;
        protocol->startLoading();
    }

    void fetch(NSURLRequest* request) {
        connection_ = NSURLConnection::connectionWithRequest(request, this);
        // A connection that cannot be made ends the load at once as failed.
        if (!connection_) end(false);
    }

    // The protocol's client
    void protocolDidReceiveResponse(NSURLProtocol* protocol, NSURLResponse* response, NSUInteger) {
        // Reports after the end, or from another protocol, are ignored.
        if (protocol != protocol_.get() || ended_) return;
        keepResponse(response);
    }
    void protocolDidLoadData(NSURLProtocol* protocol, NSData* data) {
        if (protocol == protocol_.get() && !ended_ && data) data_->appendData(data);
    }
    void protocolDidFinishLoading(NSURLProtocol* protocol) {
        // Ends with ok_ from the last response, or true when no response was reported.
        if (protocol == protocol_.get()) end(ok_);
    }
    void protocolDidFailWithError(NSURLProtocol* protocol, NSError*) {
        if (protocol == protocol_.get()) end(false);
    }

    // The connection's delegate
    void connectionDidReceiveResponse(NSURLConnection*, NSURLResponse* response) { keepResponse(response); }
    void connectionDidReceiveData(NSURLConnection*, NSData* data) {
        if (!ended_ && data) data_->appendData(data);
    }
    void connectionDidFinishLoading(NSURLConnection*) { end(ok_); }
    void connectionDidFailWithError(NSURLConnection*, NSError*) { end(false); }

    NSURLProtocolLoad() noexcept = default;

private:
    // A later response replaces the earlier one's status and type.
    void keepResponse(NSURLResponse* response) {
        ok_ = response && isSuccess(response);
        NSString* type = response ? response->MIMEType() : nullptr;
        MIMEType_ = type ? type->utf8() : "";
    }

    // Runs once: ended_ is set first, so a finish after a failure, or a second report, does
    // nothing.
    void end(bool ok) {
        if (ended_) return;
        ended_ = true;
        // Keeps the load alive while the callback runs and the references below are dropped.
        rt::Ref<NSURLProtocolLoad> self(this);
        NSURLProtocol::Answer answer;
        answer.ok = ok;
        answer.MIMEType = MIMEType_;
        answer.data = data_;
        // Moved out before the call, so a re-entrant call finds no callback.
        Finished finished = std::move(finished_);
        finished_ = nullptr;
        if (finished) finished(std::move(answer));
        connection_ = nullptr;
        // Only a protocol load has something to stop; a fetch just drops its connection.
        if (rt::Ref<NSURLProtocol> protocol = std::move(protocol_)) {
            // The platform stops a protocol once its load is over; on the next turn, so that a
            // protocol is never stopped from inside its own report.
            NSRunLoop::mainRunLoop()->performBlock([protocol] {
                protocol->stopLoading();
                protocol->releaseClient();
            });
        }
    }

    Finished finished_;
    rt::Ref<NSURLProtocol> protocol_;
    rt::Ref<NSURLConnection> connection_;
    rt::Ref<NSMutableData> data_;
    std::string MIMEType_;
    // A protocol that reports no response counts as a success.
    bool ok_ = true;
    bool ended_ = false;
};

TN_DEFINE_CLASS(NSURLProtocolLoad) {
    b.adopt(NSURLProtocolClient::protocol());
    b.method<&NSURLProtocolLoad::protocolDidReceiveResponse>(NSURLProtocolClient::URLProtocolDidReceiveResponseCacheStoragePolicy);
    b.method<&NSURLProtocolLoad::protocolDidLoadData>(NSURLProtocolClient::URLProtocolDidLoadData);
    b.method<&NSURLProtocolLoad::protocolDidFinishLoading>(NSURLProtocolClient::URLProtocolDidFinishLoading);
    b.method<&NSURLProtocolLoad::protocolDidFailWithError>(NSURLProtocolClient::URLProtocolDidFailWithError);
    b.method<&NSURLProtocolLoad::connectionDidReceiveResponse>(NSURLConnectionDataDelegate::didReceiveResponse);
    b.method<&NSURLProtocolLoad::connectionDidReceiveData>(NSURLConnectionDataDelegate::didReceiveData);
    b.method<&NSURLProtocolLoad::connectionDidFinishLoading>(NSURLConnectionDataDelegate::connectionDidFinishLoading);
    b.method<&NSURLProtocolLoad::connectionDidFailWithError>(NSURLConnectionDelegate::didFailWithError);
}

TN_DEFINE_CLASS(NSURLProtocol) {
    b.classMethod<&NSURLProtocol::canInitWithRequest>(NSURLProtocolSel::canInitWithRequest);
    b.classMethod<&NSURLProtocol::canonicalRequestForRequest>(NSURLProtocolSel::canonicalRequestForRequest);
}

NSURLProtocol::NSURLProtocol() noexcept = default;
NSURLProtocol::~NSURLProtocol() = default;

bool NSURLProtocol::registerClass(rt::Class* protocolClass) {
    // Accepts only NSURLProtocol or a subclass; anything else, null included, returns false.
    if (!protocolClass || !(protocolClass == staticClass() || protocolClass->isSubclassOf(staticClass()))) return false;
    ProtocolRegistry& r = protocolRegistry();
    std::lock_guard lock(r.lock);
    // Registering again moves the class to the front instead of adding it twice.
    std::erase(r.classes, protocolClass);
    r.classes.insert(r.classes.begin(), protocolClass);
    return true;
}

void NSURLProtocol::unregisterClass(rt::Class* protocolClass) {
    ProtocolRegistry& r = protocolRegistry();
    std::lock_guard lock(r.lock);
    std::erase(r.classes, protocolClass);
}

bool NSURLProtocol::isRegistered(rt::Class* protocolClass) {
    ProtocolRegistry& r = protocolRegistry();
    std::lock_guard lock(r.lock);
    return std::find(r.classes.begin(), r.classes.end(), protocolClass) != r.classes.end();
}

void NSURLProtocol::routePageResourcesNamed(const std::string& lastPathComponent) {
    if (lastPathComponent.empty()) return;
    {
        ProtocolRegistry& r = protocolRegistry();
        std::lock_guard lock(r.lock);
        // insert reports false when the name was already routed, so a second call does nothing.
        if (!r.routed.insert(lastPathComponent).second) return;
    }
    // The predicate takes every request for the name; the handler rebuilds an NSURLRequest from
    // the page's URL.
    WebResourceHooks::registerHandler(
        lastPathComponent, [](const WebResourceRequest&) { return true; },
        [](const WebResourceRequest& page, UIWebView*, WebResourceHooks::Respond respond) {
            rt::Ref<NSURL> url = NSURL::URLWithString(std::string_view(page.URL));
            if (!url) {
                // A URL that does not parse gets an empty response.
                respond(std::nullopt);
                return;
            }
            rt::Ref<NSMutableURLRequest> request = NSMutableURLRequest::requestWithURL(url.get());
            // The Referer is the page's URL when known, else the request's own referer; none is
            // set when both are empty.
            const std::string& referer = page.pageURL.empty() ? page.referer : page.pageURL;
            if (!referer.empty()) request->setValueForHTTPHeaderField(std::string_view(referer), "Referer");
            loadRequest(request.get(), [respond](Answer answer) {
                if (!answer.ok) {
                    respond(std::nullopt);
                    return;
                }
                WebResourceAnswer out;
                // The answer's bytes are copied into the response; an answer without data gives an
                // empty body.
                if (answer.data) {
                    const auto* bytes = static_cast<const uint8_t*>(answer.data->bytes());
                    out.data.assign(bytes, bytes + answer.data->length());
                }
                out.MIMEType = answer.MIMEType;
                respond(std::move(out));
            });
        });
}

void NSURLProtocol::loadRequest(NSURLRequest* request, std::function<void(Answer)> finished) {
    // kept holds the request through the loop, and canonical falls back to it when a class returns
    // null.
    rt::Ref<NSURLRequest> kept(request);
    for (rt::Class* cls : registeredClasses()) {
        // Asked through the runtime's class methods, so a subclass's override decides; the base
        // answers false and is passed over.
        if (!rt::send(cls, NSURLProtocolSel::canInitWithRequest, request)) continue;
        rt::Ref<NSURLRequest> canonical(rt::send(cls, NSURLProtocolSel::canonicalRequestForRequest, request));
        if (!canonical) canonical = kept;
        rt::Ref<NSObject> made = cls->createInstance();
        auto* protocol = rt::as<NSURLProtocol>(made);
        // A class whose instance is not an NSURLProtocol is skipped and the next is tried.
        if (!protocol) continue;
        rt::Ref<NSURLProtocolLoad> load = NSURLProtocolLoad::make(std::move(finished));
        protocol->initWithRequestCachedResponseClient(canonical.get(), nullptr, load.get());
        load->runProtocol(protocol);
        return;
    }
    // When no class takes the request, a connection fetches the original request unchanged.
    NSURLProtocolLoad::make(std::move(finished))->fetch(request);
}

bool NSURLProtocol::canInitWithRequest(rt::Class*, NSURLRequest*) { return false; }

NSURLRequest* NSURLProtocol::canonicalRequestForRequest(rt::Class*, NSURLRequest* request) { return request; }

// The client kept here is the NSURLProtocolLoad that receives the protocol's reports.
NSURLProtocol* NSURLProtocol::initWithRequestCachedResponseClient(NSURLRequest* request, NSCachedURLResponse* cachedResponse,
                                                                  NSObject* client) {
    request_ = rt::Ref<NSURLRequest>(request);
    cachedResponse_ = rt::Ref<NSCachedURLResponse>(cachedResponse);
    client_ = rt::Ref<NSObject>(client);
    return this;
}

// Subclasses load here and report to client_; the base does nothing.
void NSURLProtocol::startLoading() {}

void NSURLProtocol::stopLoading() {}
