/*
 * Answers network questions for the device. Host and local addresses come from the resolver and
 * the interface list, and the public address from an HTTP lookup. Reachability comes from flags
 * that pings and a scheduled watcher store in one process-wide Shared block.
 * scheduleReachabilityWatcher hooks a watcher's descriptor into the current run loop and messages
 * a weakly held conforming object on each change; unscheduleReachabilityWatcher tears that down.
 * forceWWAN opens a TCP stream to the lookup host through startWWAN, which blocks in the run loop
 * until the stream's callback reports, and keeps the block until it is replaced or stopped.
 */
#include "core/device/UIDeviceReachability.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/network/InterfaceAddress.h"
#include "platform/network/NetworkState.h"
#include "platform/network/ReachabilityWatcher.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIAlertView.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace ReachabilityWatcherProtocol {
const rt::Sel<void()> reachabilityChanged("reachabilityChanged");

rt::Protocol* protocol() {
    // Built once on first use, so every caller and the registrar below share the one registered
    // protocol.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("ReachabilityWatcher");
        proto->addMethodDescription(reachabilityChanged, reachabilityChanged.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace ReachabilityWatcherProtocol

namespace {

// What the category shares across the process: the last flags, the scheduled watcher, the
// lookup address and the cellular block.
struct Shared {
    std::mutex lock;
    // Atomic on its own so pings and the watcher callback can store flags without taking the lock.
    std::atomic<SCNetworkReachabilityFlags> flags{0};
    // Empty: the configuration's address.
    std::string lookupURL;
    std::unique_ptr<ReachabilityWatcher> watcher;
    rt::Ref<NSRunLoop> watcherLoop;
    NSRunLoop::FdSourceId watcherSource{0};
    WWANInfo* wwan{nullptr};
};

Shared& shared() {
    // Never deleted, so the block stays valid for code that runs during static destruction.
    static Shared* s = new Shared();
    return *s;
}

void printFlagsError() { std::printf("Error. Could not recover network reachability flags\n"); }

std::optional<std::string> firstIPv4Address(std::string_view name, bool printFailure) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string host(name);
    // An empty name is refused as EAI_NONAME without calling getaddrinfo; only IPv4 stream results
    // are asked for, and the first one found is returned as dotted text.
    int status = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || !found) {
        if (printFailure) std::fprintf(stderr, "resolv: %s\n", ::gai_strerror(status ? status : EAI_NONAME));
        if (found) ::freeaddrinfo(found);
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return std::string(text);
}

}  // namespace

namespace UIDeviceReachability {

std::optional<std::string> stringFromAddress(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET) return std::nullopt;
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::nullopt;
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
}

// The address is zeroed with port 0, and inet_pton accepts only dotted-quad text, so a name such
// as "localhost" answers false; startWWAN uses this to choose between a numeric peer and a named
// host.
bool addressFromStringAddress(const std::optional<std::string>& text, sockaddr_in* address) {
    if (!text || text->empty() || !address) return false;
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    return ::inet_pton(AF_INET, text->c_str(), &address->sin_addr) == 1;
}

std::optional<std::string> hostname() {
    char name[256] = {};
    // One byte less than the buffer is passed, so the last byte stays zero and the name is
    // terminated even if it was cut.
    if (::gethostname(name, 255) != 0) return std::nullopt;
    return std::string(name) + ".local";
}

std::optional<std::string> getIPAddressForHost(std::string_view name) { return firstIPv4Address(name, true); }

std::optional<std::string> localIPAddress() {
    std::optional<std::string> name = hostname();
    if (!name) return std::nullopt;
    // The host's own name plus ".local" is put to the resolver, so the answer depends on that name
    // resolving.
    return getIPAddressForHost(*name);
}

std::optional<std::string> localWiFiIPAddress() {
    std::optional<NetworkState> state = NetworkStateProvider::defaultProvider()->copyState();
    if (!state) return std::nullopt;
    std::set<std::string> wifi;
    // Wi-Fi links are collected by name first; the first non-loopback IPv4 address on any of them,
    // in the interface list's order, is the answer.
    for (const NetworkLink& link : state->links)
        if (NetworkLinkKindOf(link) == NetworkLinkKind::wifi) wifi.insert(link.name);
    std::optional<std::vector<InterfaceAddress>> addresses = copyInterfaceAddresses();
    if (!addresses) return std::nullopt;
    for (const InterfaceAddress& entry : *addresses) {
        if (entry.family != AF_INET || !entry.address || entry.address->isLoopback()) continue;
        if (wifi.count(entry.name)) return entry.address->toString();
    }
    return std::nullopt;
}

void setPublicAddressLookupURL(std::string url) {
    std::lock_guard guard(shared().lock);
    shared().lookupURL = std::move(url);
}

std::string publicAddressLookupURL() {
    {
        std::lock_guard guard(shared().lock);
        // An empty stored address means none was set, so the configuration's address is used.
        if (!shared().lookupURL.empty()) return shared().lookupURL;
    }
    return tn::Configuration::current().publicAddressURL;
}

std::optional<std::string> publicIPAddressLookup() {
    rt::Ref<NSURL> url = NSURL::URLWithString(publicAddressLookupURL());
    if (!url) return std::nullopt;
    rt::Ref<NSURLResponse> response;
    rt::Ref<NSError> error;
    // The request blocks the calling thread until a response or a failure arrives.
    rt::Ref<NSData> body = NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(url.get()).get(),
                                                                   &response, &error);
    // A failure is no address: its description must not pass for one.
    if (!body || !response || !response->isKindOfClass(NSHTTPURLResponse::staticClass())) return std::nullopt;
    // Only a 200 reply counts; its body is decoded as ASCII and returned without trimming.
    if (static_cast<NSHTTPURLResponse*>(response.get())->statusCode() != 200) return std::nullopt;
    rt::Ref<NSString> text = NSString::stringWithBytes(body->bytes(), body->length(), NSASCIIStringEncoding);
    if (!text) return std::nullopt;
    return text->utf8();
}

bool hostAvailable(std::string_view name) {
    // The name is resolved without printing the resolver's message, then turned back into a socket
    // address so the check asks about that exact IPv4 address; only the Reachable flag is required
    // here.
    std::optional<std::string> address = firstIPv4Address(name, false);
    if (!address) {
        std::printf("Error recovering IP address from host name\n");
        return false;
    }
    sockaddr_in socketAddress{};
    if (!addressFromStringAddress(address, &socketAddress)) {
        std::printf("Error recovering sockaddr address from %s\n", address->c_str());
        return false;
    }
    std::optional<ReachabilityTarget> target =
        ReachabilityTarget::withAddress(reinterpret_cast<const sockaddr*>(&socketAddress));
    SCNetworkReachabilityFlags flags = 0;
    if (!target || !SCNetworkReachabilityGetFlags(*target, &flags)) {
        printFlagsError();
        return false;
    }
    return (flags & kSCNetworkReachabilityFlagsReachable) != 0;
}

void pingReachabilityInternal() {
    SCNetworkReachabilityFlags flags = 0;
    // On failure the earlier flags stay stored, so networkAvailable then judges the last known
    // state.
    if (!SCNetworkReachabilityGetFlags(ReachabilityTarget::localWiFi(), &flags)) {
        printFlagsError();
        return;
    }
    shared().flags.store(flags);
}

bool networkAvailable() {
    pingReachabilityInternal();
    SCNetworkReachabilityFlags flags = shared().flags.load();
    // Reachable without ConnectionRequired: a link that would first have to be brought up counts
    // as unavailable.
    return (flags & kSCNetworkReachabilityFlagsReachable) && !(flags & kSCNetworkReachabilityFlagsConnectionRequired);
}

// networkAvailable refreshes the stored flags, and the WWAN bit is then read from them.
bool activeWWAN() { return networkAvailable() && (shared().flags.load() & kSCNetworkReachabilityFlagsIsWWAN); }

bool activeWLAN() { return localWiFiIPAddress().has_value(); }

void privateShowAlert(const std::optional<std::string>& title) {
    if (!title) return;
    auto alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(*title, "", nullptr, "OK", {});
    alert->show();
}

bool performWiFiCheck() {
    // On failure the alert is queued half a second later on the main queue, so this returns false
    // to its caller first.
    if (networkAvailable() && activeWLAN()) return true;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 500'000'000), dispatch_get_main_queue(), [] {
        privateShowAlert(std::string(
            "This application requires WiFi. Please enable WiFi in Settings and run this application again."));
    });
    return false;
}

bool forceWWAN() {
    // Static so the pointer handed to startWWAN stays valid for as long as a block uses it.
    static int referenceValue = 0;
    WWANInfo* info = startWWAN(&myClientCallback, &referenceValue);
    WWANInfo* replaced = nullptr;
    {
        std::lock_guard guard(shared().lock);
        // The swap happens under the lock, while StopWWAN runs outside it, because stopping
        // unschedules and closes streams.
        replaced = std::exchange(shared().wwan, info);
    }
    // Forced again: the link kept so far is stopped, not left open with nothing to stop it.
    if (replaced) StopWWAN(replaced);
    return info != nullptr;
}

void shutdownWWAN() {
    WWANInfo* info = nullptr;
    {
        std::lock_guard guard(shared().lock);
        info = std::exchange(shared().wwan, nullptr);
    }
    if (info) StopWWAN(info);
}

bool scheduleReachabilityWatcher(NSObject* watcher) {
    // Only an object conforming to ReachabilityWatcher is taken. Any earlier watcher is removed
    // first, so at most one is scheduled, and the flags are refreshed so they are current before
    // the first change arrives.
    if (!watcher || !watcher->conformsToProtocol(ReachabilityWatcherProtocol::protocol())) return false;
    unscheduleReachabilityWatcher();
    pingReachabilityInternal();
    // Held weakly so scheduling does not keep the watcher alive; a change after it is gone only
    // updates the flags.
    rt::Weak<NSObject> weakWatcher(watcher);
    auto observer = ReachabilityWatcher::open(ReachabilityTarget::localWiFi(),
                                              [weakWatcher](SCNetworkReachabilityFlags flags) {
                                                  shared().flags.store(flags);
                                                  rt::AutoreleasePool pool;
                                                  if (rt::Ref<NSObject> w = weakWatcher.lock())
                                                      rt::send(w.get(), ReachabilityWatcherProtocol::reachabilityChanged);
                                              });
    if (!observer) return false;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    // The raw pointer in the run-loop block stays valid because unscheduleReachabilityWatcher
    // removes the source before the watcher it moved out is destroyed.
    ReachabilityWatcher* raw = observer.get();
    NSRunLoop::FdSourceId source =
        loop->addFileDescriptor(raw->fd(), NSRunLoop::FdReadable, [raw](unsigned) { raw->processEvents(); });
    // A failed registration returns false, and the watcher is destroyed here without being stored.
    if (source == 0) return false;
    std::lock_guard guard(shared().lock);
    shared().watcher = std::move(observer);
    shared().watcherLoop = loop;
    shared().watcherSource = source;
    return true;
}

void unscheduleReachabilityWatcher() {
    std::unique_ptr<ReachabilityWatcher> watcher;
    rt::Ref<NSRunLoop> loop;
    NSRunLoop::FdSourceId source = 0;
    {
        std::lock_guard guard(shared().lock);
        watcher = std::move(shared().watcher);
        loop = std::move(shared().watcherLoop);
        source = std::exchange(shared().watcherSource, 0);
    }
    // The source is removed outside the lock and before the local watcher goes out of scope.
    if (loop && source) loop->removeFileDescriptor(source);
}

}  // namespace UIDeviceReachability

namespace {

// The connection's peer: the lookup address's host, on port 80 unless the address names a port
// (a local stand-in for the service).
bool wwanTarget(std::string* host, uint32_t* port) {
    rt::Ref<NSURL> url = NSURL::URLWithString(UIDeviceReachability::publicAddressLookupURL());
    rt::Ref<NSString> name = url ? url->host() : nullptr;
    if (!name || name->length() == 0) return false;
    *host = name->utf8();
    rt::Ref<NSNumber> explicitPort = url->port();
    *port = explicitPort ? explicitPort->unsignedIntValue() : 80;
    return true;
}

// The interface the connection left by, as the phone printed it: the IPv6 entries to the error
// stream, then the first IPv4 one that is not the loopback (named "lo" here, not "lo0").
void printSourceInterface() {
    std::optional<std::vector<InterfaceAddress>> list = copyInterfaceAddresses();
    if (!list) return;
    for (const InterfaceAddress& entry : *list) {
        if (!entry.address) continue;
        if (entry.family == AF_INET6) {
            std::fprintf(stderr, "ipv6 interface name %s, source IP addr %s \n\n", entry.name.c_str(),
                         entry.address->toString().c_str());
            continue;
        }
        if (entry.family != AF_INET || (entry.flags & IFF_LOOPBACK) || entry.name.starts_with("lo0")) continue;
        std::printf("ipv4 interface name %s, source IP addr %s ", entry.name.c_str(), entry.address->toString().c_str());
        if (entry.netmask) std::printf("netmask IP addr %s ", entry.netmask->toString().c_str());
        if (entry.destination) std::printf("dest/broadcast IP addr %s.\n\n", entry.destination->toString().c_str());
        break;
    }
}

}  // namespace

// The caller owns the returned block and ends it with StopWWAN; on every failure the block is
// cleaned up, closed and deleted here, and nullptr comes back.
WWANInfo* startWWAN(void (*callback)(void*), void* refCon) {
    auto* info = new WWANInfo();
    info->callback = callback;
    info->refCon = refCon;

    std::string host;
    uint32_t port = 80;
    sockaddr_in address{};
    // A numeric host connects straight to that address and port; any other host name is left to
    // the stream to resolve.
    if (!wwanTarget(&host, &port)) {
        // No host to connect to: as a stream that cannot open.
    } else if (UIDeviceReachability::addressFromStringAddress(host, &address)) {
        address.sin_port = htons(static_cast<uint16_t>(port));
        CFSocketSignature signature;
        signature.protocolFamily = AF_INET;
        signature.socketType = SOCK_STREAM;
        signature.protocol = IPPROTO_TCP;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
        signature.address.assign(bytes, bytes + sizeof address);
        CFStreamCreatePairWithPeerSocketSignature(signature, &info->readStream, &info->writeStream);
    } else {
        CFStreamCreatePairWithSocketToHost(host, port, &info->readStream, &info->writeStream);
    }
    info->streamsCreated = static_cast<bool>(info->writeStream);

    // The platform's streams own the socket they connect and close it with the write stream, which
    // is what the phone's code asked for with its close-native-socket property.
    if (!info->writeStream) {
        std::printf("CFWriteStreamOpen failed\n");
    } else if (!info->writeStream->setClient(kCFStreamEventOpenCompleted | kCFStreamEventErrorOccurred |
                                                 kCFStreamEventEndEncountered,
                                             &MyCFWriteStreamClientCallBack, info)) {
        std::printf("CFWriteStreamSetClient failed\n");
    } else {
        info->clientSet = true;
        NSRunLoop* loop = NSRunLoop::currentRunLoop();
        info->writeStream->scheduleWithRunLoop(loop);
        if (info->writeStream->open()) {
            std::printf("CFWriteStreamOpen returned with no error - calling CFRunLoopRun\n");
            // run blocks until MyCFWriteStreamClientCallBack stops the loop on the first event, or
            // until the loop has nothing left to do.
            loop->run();
            std::printf("after CFRunLoopRun - returning\n");
            // A loop that ran out of work before the stream reported made no connection either.
            if (!info->isError && info->isConnected) return info;
        } else {
            std::printf("CFWriteStreamOpen failed\n");
        }
    }
    info->isConnected = false;
    CleanupAfterWAAN(info);
    CloseStreams(info);
    delete info;
    return nullptr;
}

// Every event, whether open, error, end or other, stops the current run loop, so startWWAN's run
// returns after the first one. An error records the stream's domain and code; an open marks the
// block connected and calls its callback with its refCon.
void MyCFWriteStreamClientCallBack(CFWriteStream* stream, CFStreamEventType event, void* infoPointer) {
    auto* info = static_cast<WWANInfo*>(infoPointer);
    std::printf("MyCFWriteStreamClientCallBack entered - event is %lu\n", static_cast<unsigned long>(event));
    if (event == kCFStreamEventErrorOccurred) {
        info->isError = true;
        CFStreamError error = stream->error();
        info->errorDomain = error.domain;
        info->errorCode = error.error;
        std::printf("write stream error %ld .. giving up\n", static_cast<long>(error.error));
    } else if (event == kCFStreamEventOpenCompleted) {
        info->isConnected = true;
        printSourceInterface();
        if (info->callback) info->callback(info->refCon);
        std::printf("write stream connected\n");
    } else {
        std::printf("event type %d occurred\n", static_cast<int>(event));
    }
    NSRunLoop::currentRunLoop()->stop();
}

void myClientCallback(void* refCon) {
    std::printf("myClientCallback entered - value from refCon is %d\n", refCon ? *static_cast<int*>(refCon) : 0);
}

void CleanupAfterWAAN(WWANInfo* info) {
    if (!info) rt::raise(rt::NSInternalInconsistencyException, "CleanupAfterWAAN: no info block");
    // Does nothing unless startWWAN set the client, so a second call, or a call on a block that
    // never got one, has no effect.
    if (!info->clientSet) return;
    if (info->writeStream) {
        info->writeStream->setClient(kCFStreamEventNone, nullptr, nullptr);
        info->writeStream->unscheduleFromRunLoop(NSRunLoop::currentRunLoop());
    }
    info->clientSet = false;
}

void CloseStreams(WWANInfo* info) {
    if (!info) rt::raise(rt::NSInternalInconsistencyException, "CloseStreams: no info block");
    // Each pointer is cleared before closing, so a second call finds nothing to close.
    if (info->readStream) std::exchange(info->readStream, nullptr)->close();
    if (info->writeStream) std::exchange(info->writeStream, nullptr)->close();
}

void StopWWAN(WWANInfo* info) {
    // The block is deleted at the end, so no caller may use the pointer afterwards.
    if (!info) rt::raise(rt::NSInternalInconsistencyException, "StopWWAN: no info block");
    std::printf("stopWWAN entered\n");
    info->isConnected = false;
    CleanupAfterWAAN(info);
    CloseStreams(info);
    delete info;
}
