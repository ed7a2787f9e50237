// The program in its window on a real display (run under `xvfb-run -a` without one), composed as
// its main composes it (the windowed screens, the bundled local VK server in this process) on the
// real clock, the demo account signed in: what each screen costs while nobody touches it, and
// what a frame costs when one label changes.
//  - BM_Idle/<screen>: the sign-in form, then the songs, favourites, friends and extras tabs, each
//    left alone for a fixed span once its loads have ended: the frames composed (aim: none but the
//    status bar's clock, once a minute) and the CPU time of the main thread and of the process.
//  - BM_SongsTabLabelFrame against BM_SongsTabWholeFrame (the anchor): one song's title changed
//    and its frame composed (the label's part of the screen), against the same change with the
//    whole screen composed again.
// The screens follow one another (the songs tab signs in): run them together.
#include "app/HeadlessProgram.h"

#include "core/store/CoreDataStack.h"
#include "mockvk/Server.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/window/WindowHost.h"
#include "screens/account/IntroViewController.h"
#include "screens/account/LoginViewController.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongsViewController.h"
#include "screens/tabs/TunorinTabsViewController.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

// The span each screen is left alone for, in seconds of the real clock.
constexpr double kIdleSpan = 10;

desktop::WindowHost* host = nullptr;
rt::Ref<TunorinAppDelegate> delegate;

// Runs the main loop until the condition holds or the real seconds have passed.
bool runUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        rt::AutoreleasePool pool;
        NSRunLoop::mainRunLoop()->runOnce(0.05);
    }
    return true;
}

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

UIViewController* presented() {
    UINavigationController* content = delegate->contentNavigationController();
    return content ? content->presentedViewController() : nullptr;
}

TunorinTabsViewController* tabs() { return rt::as<TunorinTabsViewController>(delegate->tabsViewController()); }

UIViewController* top(NSUInteger tab) {
    return rt::as<UINavigationController>(tabs()->controllers()->objectAtIndex(tab))->topViewController();
}

bool shown(UIViewController* c) { return c && c->view()->window() != nullptr; }

// A screen: how to bring it up, and when its loads have ended.
struct Screen {
    std::string name;
    std::function<void()> open;
    std::function<bool()> loaded;
};

// Brings the screen up, waits for its loads to end, then leaves it alone for the span.
void BM_Idle(benchmark::State& state, const Screen& screen) {
    for (auto _ : state) {
        if (screen.open) screen.open();
        if (!runUntil([&] { return screen.loaded() && !NetworkActivityIndicator::isVisible(); }, 60)) {
            state.SkipWithError(("the " + screen.name + " screen did not load").c_str());
            return;
        }
        runUntil([] { return false; }, 2);
        runUntil([] { return !host->isFrameRequested(); }, 10);
        uint64_t frames = host->framesComposed();
        double thread = seconds(CLOCK_THREAD_CPUTIME_ID), process = processSeconds();
        double start = seconds(CLOCK_MONOTONIC);
        // The main loop waits for its sources as the program's does, for as long as they let it.
        for (double left = kIdleSpan; left > 0; left = kIdleSpan - (seconds(CLOCK_MONOTONIC) - start)) {
            rt::AutoreleasePool pool;
            NSRunLoop::mainRunLoop()->runOnce(left);
        }
        double span = seconds(CLOCK_MONOTONIC) - start;
        state.counters["frames"] = double(host->framesComposed() - frames);
        state.counters["main_cpu_ms"] = (seconds(CLOCK_THREAD_CPUTIME_ID) - thread) * 1e3;
        state.counters["main_cpu_percent"] = (seconds(CLOCK_THREAD_CPUTIME_ID) - thread) / span * 100;
        state.counters["process_cpu_percent"] = (processSeconds() - process) / span * 100;
    }
}

UILabel* visibleSongTitle() {
    for (const rt::Ref<UITableViewCell>& cell : rt::as<SongsViewController>(top(0))->tableView()->visibleCells())
        if (auto* song = rt::as<SongCell>(cell.get())) return song->titleLabel();
    return nullptr;
}

// One song's title changed (as a playing song's time changes) and the frame composed: only what
// changed, or (`whole`, the anchor) the whole screen again.
void songsTabLabelFrame(benchmark::State& state, bool whole) {
    UILabel* title = visibleSongTitle();
    if (!title) return state.SkipWithError("no song on the songs tab");
    std::string text = title->text();
    int tick = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        title->setText(text + " 0:" + std::to_string(10 + tick++ % 50));
        host->composeFrame(whole);
    }
    title->setText(text);
    host->composeFrame();
}

void BM_SongsTabLabelFrame(benchmark::State& state) { songsTabLabelFrame(state, false); }
void BM_SongsTabWholeFrame(benchmark::State& state) { songsTabLabelFrame(state, true); }

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    tn::ScopedConfiguration config;
    UIApplication* application = UIApplication::sharedApplication();
    auto owned = std::make_unique<desktop::WindowHost>();
    if (!owned->start(application)) {
        std::fprintf(stderr, "window_idle_bench needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    host = owned.get();
    int status = 0;
    {
        app::ProgramOptions options;
        options.fileKeychain = false;
        options.hasWindow = [] { return true; };
        app::HeadlessProgram program(options);
        std::string store = config.sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
        CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
        delegate = program.makeDelegate();
        application->setDelegate(delegate.get());
        application->finishLaunchingWithOptions(nullptr);
        program.launched(delegate.get());

        auto signIn = [application] {
            auto* login = rt::as<LoginViewController>(presented());
            login->emailTextField()->becomeFirstResponder();
            application->raiseInsertText(mockvk::State::kDemoEmail);
            application->raiseReturnKey();
            application->raiseInsertText(mockvk::State::kDemoPassword);
            application->raiseReturnKey();
            runUntil(
                [] {
                    auto* nav = rt::as<UINavigationController>(presented());
                    return nav && rt::as<IntroViewController>(nav->topViewController()) &&
                           !UIScreen::mainScreen()->hasRunningAnimations();
                },
                120);
            if (auto* nav = rt::as<UINavigationController>(presented()))
                if (auto* intro = rt::as<IntroViewController>(nav->topViewController())) intro->doneButtonTapped(nullptr);
            runUntil([] { return tabs() && !presented(); }, 60);
        };
        auto tab = [](int i) {
            return [i] {
                UIButton* buttons[4] = {tabs()->songsTabButton(), tabs()->playlistsTabButton(), tabs()->friendsTabButton(),
                                        tabs()->settingsTabButton()};
                tn_test::tapControl(buttons[i]);
            };
        };
        static const Screen screens[] = {
            {"sign-in", nullptr, [] { return shown(rt::as<LoginViewController>(presented())); }},
            {"songs", signIn,
             [] {
                 auto* songs = rt::as<SongsViewController>(top(0));
                 return shown(songs) && songs->tableView()->numberOfRowsInSection(0) > 3;
             }},
            {"favourites", tab(1), [] { return shown(top(1)); }},
            {"friends", tab(2),
             [] {
                 auto* friends = rt::as<FriendsViewController>(top(2));
                 return shown(friends) && friends->friendsArray()->count() > 0;
             }},
            {"extras", tab(3), [] { return shown(top(3)); }},
        };
        for (const Screen& screen : screens)
            benchmark::RegisterBenchmark(("BM_Idle/" + screen.name).c_str(), BM_Idle, screen)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        // Back on the songs tab for the frames of one label.
        benchmark::RegisterBenchmark("BM_SongsTabLabelFrame", [tab](benchmark::State& state) {
            tab(0)();
            runUntil([] { return shown(top(0)) && !host->isFrameRequested(); }, 10);
            BM_SongsTabLabelFrame(state);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SongsTabWholeFrame", BM_SongsTabWholeFrame)->Unit(benchmark::kMillisecond);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        application->setDelegate(nullptr);
        delegate->window()->setRootViewController(nullptr);
        delegate->window()->setHidden(true);
        delegate = nullptr;
    }
    owned->stop();
    CoreDataStack::setSharedInstance(nullptr);
    return status;
}
