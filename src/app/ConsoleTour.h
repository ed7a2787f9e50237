// The tour of the music core that the console program takes once the account is ready: it
// tells what the library holds, searches VK's catalogue (listing what VK found, in VK's order,
// the user's own songs included), downloads the first song found that is not yet a favourite
// into the favourites (when every one is, it plays the first as it is), and plays it through
// the player presentation service, printing each step.
// When it ends it says so and, when asked, terminates the application.
//
// Main thread. Owned by the program for its whole run.
#pragma once

#include "app/ConsoleScreens.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSNotification;
class TunorinAppDelegate;

namespace app {

class ConsoleTour {
public:
    // Seconds the download may take before the tour gives up on it.
    static constexpr double kDownloadTimeout = 60.0;

    ConsoleTour(ConsolePrinter print, std::string query, std::shared_ptr<ConsoleScreenFactory> screens);
    ~ConsoleTour();
    ConsoleTour(const ConsoleTour&) = delete;
    ConsoleTour& operator=(const ConsoleTour&) = delete;

    // Starts once the launched delegate's account is ready: a second after launch when it was
    // signed in already, else when the sign-in has finished.
    void startWhenReady(TunorinAppDelegate* delegate);
    // Told once on the main thread when the tour has ended (false when a step failed).
    void setFinishedHandler(std::function<void(bool completed)> handler) { finished_ = std::move(handler); }

    bool isFinished() const noexcept { return done_; }
    bool completed() const noexcept { return completed_; }

private:
    void run();
    void search();
    void searchFinished(NSNotification* note);
    void download();
    void downloaded(NSNotification* note);
    void play();
    void finish(bool completed, const std::string& line);
    void observeOnce(NSString* name, std::function<void(NSNotification*)> handler);
    void stopObserving();

    ConsolePrinter print_;
    std::string query_;
    std::shared_ptr<ConsoleScreenFactory> screens_;
    std::function<void(bool)> finished_;
    std::vector<rt::Ref<NSObject>> observers_;
    rt::Ref<NSString> songUID_;
    bool started_ = false, done_ = false, completed_ = false;
    // Tells the delayed steps whether the tour is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
