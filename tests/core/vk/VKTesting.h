// The VK client's tests run against the local VK server: the fixture starts one (with TLS and its
// own authority), points every VK address of the configuration at it, gives the test a memory
// keychain, a fresh object store and a fixed device address, and signs the demo account in.
#pragma once

#include "core/store/CoreDataStack.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSString.h"

#include "mockvk/Server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SecKeychain;

namespace tn_test {

// The device's address as the interface list gives it to the token check.
void useDeviceAddress(const std::string& dottedIPv4);

class VKTest : public ::testing::Test {
protected:
    explicit VKTest(mockvk::ServerOptions options = {});
    ~VKTest() override;

    // Stores the demo account's token, identifier, e-mail and password, and the device address,
    // as a finished sign-in leaves them.
    void signInDemoAccount();
    std::string demoUid() { return server.state().account().uid; }
    // Runs the tasks in a queue of their own until it has ended; the reason it ended with.
    TaskFinishReason runTasks(const std::vector<rt::Ref<AsyncTask>>& tasks);
    // Starts the queue (owned and observed by a recorder), gives up the creator's reference and
    // runs the main loop until the queue has ended; what the observer heard goes to `events`.
    TaskFinishReason runQueue(rt::Ref<AsyncTaskQueue> queue, std::vector<std::string>* events = nullptr);
    // The main thread's store context sees what the worker saved (its merge runs on the main queue).
    void drainMainQueue();

    static constexpr const char* kDeviceAddress = "192.168.1.23";

    mockvk::Server server;

private:
    std::unique_ptr<tn::ScopedConfiguration> configuration_;
    std::shared_ptr<SecKeychain> previousKeychain_;
};

}  // namespace tn_test
