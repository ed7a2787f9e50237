// An address on 127.0.0.1 where nothing listens, for tests of refused connections: the port is
// held by a bound socket that never listens, so no other program can take it meanwhile and
// every connection attempt is refused at once. Not copyable; the port is freed when it goes.
#pragma once

#include <string>

namespace localserver {

class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_{-1};
    int port_{0};
};

}  // namespace localserver
