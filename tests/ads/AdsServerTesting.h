// What the ad library's loading tests share: the local ad server on 127.0.0.1 in a fresh
// sandbox, with the configuration's ad server pointed at it, and addresses on it.
#pragma once

#include "mockads/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSURL.h"

#include <memory>
#include <string>

namespace tn_test {

class AdsServerScope {
public:
    AdsServerScope();
    ~AdsServerScope();

    mockads::Server& server() { return *server_; }
    // The server's plain address followed by the path.
    std::string address(const std::string& path) const { return server_->baseUrl() + path; }
    rt::Ref<NSURL> url(const std::string& path) const { return NSURL::URLWithString(address(path)); }
    // An ad request for a slot, as the builder script would make it.
    rt::Ref<NSURL> adURL(const std::string& slot, const std::string& more = "") const {
        return url("/mads/ad?slotname=" + slot + more);
    }

private:
    std::unique_ptr<mockads::Server> server_;
    std::unique_ptr<tn::ScopedConfiguration> config_;
};

}  // namespace tn_test
