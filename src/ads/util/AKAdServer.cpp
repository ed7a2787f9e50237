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

}  // namespace AKAdServer
