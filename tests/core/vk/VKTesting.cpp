/*
 * Implements the VK test fixture and its helpers. A global gtest environment creates one sandboxed
 * configuration and touches local storage before any test runs. Each fixture then layers its own
 * configuration that points the API, OAuth, login, mock and maker addresses at its local server.
 * It also swaps in a memory keychain, resets settings and cookies, installs a fresh object store
 * and fixes the device address, and the destructor undoes this after draining the main queue.
 * runTasks wraps tasks in a SimpleTaskQueue and passes it to runQueue, which spins the main loop
 * until a recorder sees the queue end.
 */
#include "core/vk/VKTesting.h"

#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/tasks/TaskRecorder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Runtime.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/network/InterfaceAddress.h"
#include "platform/security/SecMemoryKeychain.h"

#include "support/RunLoopTesting.h"

#include <net/if.h>
#include <sys/socket.h>

#include <atomic>

namespace tn_test {

namespace {

// Local storage is one per process and takes the sandbox in force at its first use: the tests
// share one sandbox for it (and the store files beside it), made before any test runs.
class SharedSandbox : public ::testing::Environment {
public:
    // The configuration is made first and the storage singleton forced into existence right after,
    // so no later test's own ScopedConfiguration can become the one storage binds to.
    void SetUp() override {
        sandbox_ = std::make_unique<tn::ScopedConfiguration>();
        LocalStorage::sharedInstance();
    }
    // Runs once after every test has finished, so the shared sandbox outlives all fixtures that
    // rely on it.
    void TearDown() override { sandbox_.reset(); }

private:
    std::unique_ptr<tn::ScopedConfiguration> sandbox_;
};

// Registration happens during static initialisation; gtest takes ownership of the environment, and
// the pointer is kept only so the call is made.
[[maybe_unused]] ::testing::Environment* const sharedSandbox = ::testing::AddGlobalTestEnvironment(new SharedSandbox);

}  // namespace

// Only wlan0 carries the test's address; the loopback entry is flagged IFF_LOOPBACK so the two can
// be told apart.
void useDeviceAddress(const std::string& dottedIPv4) {
    std::vector<InterfaceAddress> list;
    list.push_back(InterfaceAddress{"lo", IFF_UP | IFF_LOOPBACK, AF_INET, IPAddress::parse("127.0.0.1"), std::nullopt});
    list.push_back(InterfaceAddress{"wlan0", IFF_UP, AF_INET, IPAddress::parse(dottedIPv4), std::nullopt});
    InterfaceAddressSource::setDefaultSource(InterfaceAddressSource::fixed(std::move(list)));
}

VKTest::VKTest(mockvk::ServerOptions options) : server(std::move(options)) {
    // The lambda reads server through this, which works because server is built in the initialiser
    // list before the body runs. API and login use the HTTPS URL, OAuth, mock and maker the plain
    // one, and extraCaFile names the server's CA certificate file.
    configuration_ = std::make_unique<tn::ScopedConfiguration>([this](tn::Settings& s) {
        s.vkApiBase = server.httpsBaseUrl();
        s.vkOAuthBase = server.baseUrl();
        s.vkLoginBase = server.httpsBaseUrl();
        s.vkMockBase = server.baseUrl();
        s.vkClientId = "5551234";
        s.mockVkApi = false;
        s.makerBase = server.baseUrl();
        s.extraCaFile = server.caCertificatePath();
    });
    // The connection layer is given the same CA file separately from the settings; the destructor
    // clears it with an empty path.
    NSURLConnection::setExtraCertificateAuthorityFile(server.caCertificatePath());
    // The keychain in force before the test is remembered so the destructor can put it back.
    previousKeychain_ = SecKeychain::defaultKeychain();
    SecKeychain::setDefaultKeychain(SecMemoryKeychain::create());
    // The feedback topic refresh that the settings start on first use stays at home.
    TunorinSettings::setTopicFileFetch([](const std::string&, TunorinSettings::TopicFileCompletion) {});
    // The stub above must be installed before this sharedInstance() call, which may be the
    // settings' first use.
    TunorinSettings::sharedInstance()->reset();
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();

    // The store file lies in this fixture's own sandbox root, so each test gets a new store, while
    // deleteAllSongs clears the local storage that persists in the shared sandbox across tests.
    std::string store = configuration_->sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
    CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
    LocalStorage::sharedInstance()->deleteAllSongs();
    useDeviceAddress(kDeviceAddress);
}

// Draining first lets pending store merges finish while the shared store is still set; the store
// and interface source are cleared before the server stops.
VKTest::~VKTest() {
    drainMainQueue();
    CoreDataStack::setSharedInstance(nullptr);
    InterfaceAddressSource::setDefaultSource(nullptr);
    SecKeychain::setDefaultKeychain(previousKeychain_);
    NSURLConnection::setExtraCertificateAuthorityFile("");
    server.stop();
}

void VKTest::signInDemoAccount() {
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    settings->saveAccessToken(server.demoToken());
    settings->saveUserId(demoUid());
    settings->saveUserEmail(std::string(mockvk::State::kDemoEmail));
    settings->saveUserPassword(std::string(mockvk::State::kDemoPassword));
    settings->setDeviceIP(std::string(kDeviceAddress));
}

// Objects autoreleased while building the queue go when the pool scope ends; only the Ref keeps
// the queue alive. A task that already has a data source keeps it.
TaskFinishReason VKTest::runTasks(const std::vector<rt::Ref<AsyncTask>>& tasks) {
    rt::Ref<SimpleTaskQueue> queue;
    {
        rt::AutoreleasePool pool;
        queue = SimpleTaskQueue::alloc()->init();
        for (const rt::Ref<AsyncTask>& task : tasks) {
            if (!task->dataSource()) task->setDataSource(queue.get());
            queue->addOperation(task.get());
        }
    }
    return runQueue(std::move(queue));
}

// The recorder becomes owner and observer before start; the local reference is then dropped,
// leaving the queue's lifetime to whatever holds it after starting.
TaskFinishReason VKTest::runQueue(rt::Ref<AsyncTaskQueue> queue, std::vector<std::string>* events) {
    rt::Ref<TaskRecorder> recorder = TaskRecorder::alloc();
    {
        rt::AutoreleasePool pool;
        queue->setOwner(recorder.get());
        queue->addObserver(recorder.get());
        queue->start();
        queue = nullptr;
    }
    // Waits at most 30 seconds for an "owner" entry; a timeout fails the expectation but still
    // falls through to drain and report.
    EXPECT_TRUE(runMainLoopUntil([&] { return recorder->has("owner"); }, 30.0));
    drainMainQueue();
    if (events) *events = recorder->texts();
    // The first "all N" entry found, checking 0, 1, 2 in that order, is the reason; -1 means none
    // was recorded, as after a timeout.
    for (int reason : {0, 1, 2}) {
        if (recorder->has("all " + std::to_string(reason))) return reason;
    }
    return -1;
}

// The main queue runs blocks in order, so once this block sets the flag every block queued before
// it has already run.
void VKTest::drainMainQueue() {
    std::atomic<bool> drained{false};
    dispatch_async(dispatch_get_main_queue(), [&] { drained = true; });
    runMainLoopUntil([&] { return drained.load(); });
}

}  // namespace tn_test
