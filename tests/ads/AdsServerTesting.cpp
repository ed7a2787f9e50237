/*
 * Starts a plain-HTTP local ad server, points the configuration's ad server base at it, and on
 * exit drops the configuration before stopping the server.
 */
#include "ads/AdsServerTesting.h"

namespace tn_test {

AdsServerScope::AdsServerScope() : server_(std::make_unique<mockads::Server>(mockads::ServerOptions{.tls = false})) {
    std::string base = server_->baseUrl();
    config_ = std::make_unique<tn::ScopedConfiguration>([&](tn::Settings& s) { s.adServerBase = base; });
}

AdsServerScope::~AdsServerScope() {
    config_.reset();
    server_->stop();
}

}  // namespace tn_test
