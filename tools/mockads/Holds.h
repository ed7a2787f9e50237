// Requests a test keeps waiting: a held path answers only once the test releases it, so that a
// test can decide which of two downloads arrives first without timing anything. Thread safe;
// owned by the server, whose handlers pass each request through it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace mockads {

class Holds {
public:
    // Requests for the path wait from now on.
    void hold(const std::string& path);
    // Lets the waiting requests for the path (and later ones) through.
    void release(const std::string& path);
    // How many requests for the path wait now.
    std::size_t waiting(const std::string& path) const;

    // Serving: returns at once unless the path is held; false when the server is stopping.
    bool pass(const std::string& path);
    void shutdown();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::size_t> held_;  // path to waiting requests
    bool shuttingDown_{false};
};

}  // namespace mockads
