// The device's addresses and its network (the platform's UIDevice category "Reachability"):
// socket address text, host name and addresses, the Wi-Fi interface's address, the public
// address as a web service sees it, reachability flags from the network layer, a watcher told
// of reachability changes on its run loop, and the cellular bring-up routines.
//
// On Linux the Wi-Fi interface is the first link the network layer calls Wi-Fi; reachability is
// computed from the kernel's state (platform/network). Bringing the cellular link up is what it
// is on the phone, a TCP connection to the what-is-my-address service (the lookup address's host,
// on port 80 unless the address names a port) that the system routes as it would any other: a
// desktop has no radio that such a connection would wake. Diagnostics go to the standard output
// and error streams. Main thread, as the platform's category, except the pure address functions.
#pragma once

#include "platform/foundation/CFStream.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_in;

namespace rt {
class Protocol;
}

// The runtime protocol "ReachabilityWatcher" (one required operation).
namespace ReachabilityWatcherProtocol {
extern const rt::Sel<void()> reachabilityChanged;  // "reachabilityChanged"
rt::Protocol* protocol();
}  // namespace ReachabilityWatcherProtocol

namespace UIDeviceReachability {

// Addresses as text. "a.b.c.d:port" for an IPv4 address, nil for anything else.
std::optional<std::string> stringFromAddress(const sockaddr* address);
// Fills an IPv4 socket address (family AF_INET, port 0) from dotted text; NO for no text, empty
// text or text that does not parse.
bool addressFromStringAddress(const std::optional<std::string>& text, sockaddr_in* address);

// Names and addresses
// The host name with ".local" appended.
std::optional<std::string> hostname();
// The first IPv4 address of a name, dotted; nil after a "resolv" diagnostic when it has none.
std::optional<std::string> getIPAddressForHost(std::string_view name);
std::optional<std::string> localIPAddress();
std::optional<std::string> localWiFiIPAddress();
// The body of a synchronous GET of the lookup address: the public address as ASCII text, or
// nil when the fetch fails or does not answer 200 with ASCII text.
std::optional<std::string> publicIPAddressLookup();
void setPublicAddressLookupURL(std::string url);
std::string publicAddressLookupURL();

// Reachability
// The name resolves and its address is reachable.
bool hostAvailable(std::string_view name);
// Reads the flags of the local Wi-Fi target (169.254.0.0) into the value the next three share.
void pingReachabilityInternal();
bool networkAvailable();
bool activeWWAN();
bool activeWLAN();

// Shows an alert with the title, no message and one "OK" button; nothing for no title.
void privateShowAlert(const std::optional<std::string>& title);
// YES with the network and a Wi-Fi address; otherwise NO, and an alert asking for Wi-Fi 0.5 s
// later on the main queue.
bool performWiFiCheck();

// The cellular link: startWWAN with myClientCallback, the block kept for the process; YES when
// the connection was made. shutdownWWAN ends it.
bool forceWWAN();
void shutdownWWAN();

// Tells the watcher (an adopter of ReachabilityWatcherProtocol, not retained) of every change of
// the local Wi-Fi target's reachability, on the current thread's run loop. NO for a watcher that
// does not adopt the protocol or when the kernel's changes cannot be watched.
bool scheduleReachabilityWatcher(NSObject* watcher);
void unscheduleReachabilityWatcher();

}  // namespace UIDeviceReachability

// Cellular bring-up routines. The info block belongs to startWWAN's caller until StopWWAN.
struct WWANInfo {
    rt::Ref<CFWriteStream> writeStream;
    rt::Ref<CFReadStream> readStream;
    void (*callback)(void* refCon){nullptr};
    void* refCon{nullptr};
    int32_t errorDomain{0};
    int32_t errorCode{0};
    bool isError{false};
    bool isConnected{false};
    bool streamsCreated{false};
    bool clientSet{false};
};
// Connects to the what-is-my-address service on the current run loop, running the loop until the
// stream reports; the block with the open connection, or null when it could not be made (the
// callback, given the reference value, is called once it is).
WWANInfo* startWWAN(void (*callback)(void* refCon), void* refCon);
// The write stream's client: records the event in the block (info) and stops the current loop.
void MyCFWriteStreamClientCallBack(CFWriteStream* stream, CFStreamEventType event, void* info);
void myClientCallback(void* refCon);
// The routines below raise NSInternalInconsistencyException for a null block.
void CleanupAfterWAAN(WWANInfo* info);
void CloseStreams(WWANInfo* info);
void StopWWAN(WWANInfo* info);
