/*
 * Derives every server address from tn::Configuration::current().adServerBase on each call. base
 * strips trailing slashes, host parses the base with NSURL, and the path helpers join a path onto
 * the base as given.
 */
#include "ads/util/AKAdServer.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace AKAdServer {

std::string base() {
    std::string b = tn::Configuration::current().adServerBase;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b;
}

std::string host() {
    rt::Ref<NSURL> url = NSURL::URLWithString(base());
    rt::Ref<NSString> h = url ? url->host() : nullptr;
    return h ? h->utf8() : std::string();
}

std::string addressWithPath(std::string_view path) { return base() + std::string(path); }

rt::Ref<NSURL> URLWithPath(std::string_view path) { return NSURL::URLWithString(addressWithPath(path)); }

bool isSecureServerURL(const NSURL* url) {
    if (!url) return false;
    rt::Ref<NSString> scheme = url->scheme();
    rt::Ref<NSString> urlHost = url->host();
    std::string serverHost = host();
    return scheme && urlHost && !serverHost.empty() && scheme->lowercaseString()->utf8() == "https" &&
           urlHost->lowercaseString()->utf8() == NSString::with(serverHost)->lowercaseString()->utf8();
}

rt::Ref<NSURL> secureURLWithPath(std::string_view path) {
    std::string b = base();
    // The prefix test is case-sensitive, and the base keeps its port here.
    if (b.rfind("https://", 0) == 0) return NSURL::URLWithString(b + std::string(path));
    std::string h = host();
    if (h.empty()) return nullptr;
    // An IPv6 literal keeps its brackets in an address.
    if (h.find(':') != std::string::npos) h = "[" + h + "]";
    return NSURL::URLWithString("https://" + h + std::string(path));
}

}  // namespace AKAdServer
