// The program's composition root, in a window or without one: the bundled local VK server
// and the local analytics collector started in this process on loopback (unless the program is
// pointed at the configured VK), the configuration aimed at them, the keychain, the services of
// the music core registered with each other, the analytics session in the start-up's and the
// sign-in's seams, the screens (drawn in a window when the run has one, else the console
// presentation), and, without a window, the tour of the music core that starts once the
// account is ready. The program's main and the end-to-end test assemble it alike.
//
// Main thread. Make one, launch the delegate it makes, then hand the delegate to `launched`.
#pragma once

#include "app/ConsoleScreens.h"
#include "app/ConsoleTour.h"
#include "app/TunorinAppDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SecKeychain;

namespace mockvk {
class Server;
}
namespace mockcollector {
class Collector;
}

namespace app {

class ChoosingScreenFactory;
class SharedMetricsSession;

struct ProgramOptions {
    // Start the bundled VK server and sign in with its demo account; otherwise the configured
    // VK addresses with `account`.
    bool localServer = true;
    ConsoleAccount account;
    // What the tour searches for.
    std::string query = "Night Ferry";
    // Terminate the application when the tour has ended.
    bool exitWhenDone = false;
    // The encrypted keychain file in the sandbox (the program), or one in memory (tests).
    bool fileKeychain = true;
    // The local collector answers the first upload with an in-app rule: a welcome message shown
    // once the session has started, from a page the collector serves.
    bool inAppWelcome = false;
    // Asked at the first screen: whether the run has a window. With one, the drawn screens show
    // and the user takes the tour; without, the console presentation runs the tour by itself.
    std::function<bool()> hasWindow;
    ConsolePrinter print;
};

class HeadlessProgram {
public:
    // The VK client identifier the sign-in uses against the local server when none is configured.
    static constexpr const char* kLocalClientId = "1000001";
    // The analytics key of runs against the local collector (the shipped one is refused by the
    // analytics library, which takes hexadecimal digits and dashes only).
    static constexpr const char* kLocalAnalyticsKey = "7c0a1f2e-5b9d-4d3a-8c61-2e9f0b7d4a15";
    // The welcome message's page on the local collector.
    static constexpr const char* kWelcomeCreative = "welcome.html";
    // Where in the sandbox the local VK server keeps the tokens it handed out (their digests).
    static constexpr const char* kLocalServerTokens = "Library/LocalServers/vk-tokens";

    explicit HeadlessProgram(ProgramOptions options);
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    // The application delegate to launch; the leftover-file import of the synchronisation goes to it.
    rt::Ref<TunorinAppDelegate> makeDelegate();
    // After the launch: without a window, the tour starts when the account is ready.
    void launched(TunorinAppDelegate* delegate);
    // The run shows the drawn screens in a window.
    bool isWindowed() const;

    // How the run went: the sign-in failed, or the tour ended (completed or not).
    bool signInFailed() const noexcept { return *signInFailed_; }
    const ConsoleTour& tour() const { return *tour_; }
    mockvk::Server* localServer() const noexcept { return server_.get(); }
    mockcollector::Collector* localCollector() const noexcept { return collector_.get(); }

private:
    void startLocalServer();
    void serveInAppWelcome();
    void registerServices();

    ProgramOptions options_;
    std::unique_ptr<mockvk::Server> server_;
    std::unique_ptr<mockcollector::Collector> collector_;
    std::shared_ptr<SharedMetricsSession> analytics_;
    std::shared_ptr<ConsoleScreenFactory> screens_;
    std::shared_ptr<ChoosingScreenFactory> chosenScreens_;
    std::unique_ptr<ConsoleTour> tour_;
    std::shared_ptr<bool> signInFailed_ = std::make_shared<bool>(false);
    std::shared_ptr<SecKeychain> previousKeychain_;
};

// The program: options from the arguments, the sandbox, the composition above, the stop signals
// (SIGINT, SIGTERM: the application terminates, the store is saved), the desktop's window (when
// there is a display and no --headless) and media controls, and the application's main run
// loop. Answers the process's exit status.
int runProgram(int argc, char** argv);

}  // namespace app
