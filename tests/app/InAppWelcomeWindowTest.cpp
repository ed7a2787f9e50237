// The program's run in its window with the local collector's in-app welcome message: the page
// shows over the program's window, its link tags the message's action and closes it, and the
// window then closes as the desktop's close button does. One run per process.
#include "app/HeadlessProgram.h"

#include "analytics/InAppView.h"
#include "analytics/MetricsInAppSession.h"
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsSession.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Configuration.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"
#include "platform/window/WindowHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

namespace {

// What the run saw of the message, checked after it ended.
struct Seen {
    double shownAt{0};
    bool shown{false};
    bool overProgram{false};
    std::string heading;
    bool hidden{false};
    bool keyBack{false};
    std::string recorded;
    std::string png;
};

// Steps through the message on the main loop: waits for it to show, looks, follows the page's
// link, waits for it to go, then closes the window. Bounded: after 60 s the window closes anyway.
void watch(Seen* seen) {
    auto started = std::make_shared<double>(g_get_monotonic_time() / 1e6);
    auto programWindow = std::make_shared<rt::Weak<UIWindow>>();
    rt::Ref<NSTimer> timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.05, true, [seen, started, programWindow](NSTimer* t) {
        desktop::WindowHost* host = desktop::WindowHost::running();
        InAppView* view = InAppView::sharedView();
        bool late = g_get_monotonic_time() / 1e6 - *started > 60;
        double now = g_get_monotonic_time() / 1e6;
        // The message slides in over 0.35 s: it is looked at a second after it came.
        if (!seen->shown && view->isVisible() && host && seen->shownAt == 0) seen->shownAt = now;
        if (!seen->shown && seen->shownAt > 0 && now - seen->shownAt > 1.0) {
            seen->shown = true;
            UIWindow* previous = view->previousKeyWindow();
            *programWindow = previous;
            seen->overProgram = previous && view->window() && view->window()->isKeyWindow() &&
                                view->window()->windowLevel() > previous->windowLevel();
            seen->heading = view->currentWebView()->stringByEvaluatingJavaScriptFromString(
                "document.querySelector('h3').textContent");
            host->composeFrame();
            GdkWindow* window = gtk_widget_get_window(host->window());
            int w = gdk_window_get_width(window), h = gdk_window_get_height(window);
            if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, w, h)) {
                std::filesystem::path dir = std::filesystem::path(TN_APP_TEST_OUTPUT) / "png";
                std::filesystem::create_directories(dir);
                seen->png = (dir / "inapp-welcome-window.png").string();
                gdk_pixbuf_save(shot, seen->png.c_str(), "png", nullptr, nullptr);
                g_object_unref(shot);
            }
            view->currentWebView()->stringByEvaluatingJavaScriptFromString("document.getElementById('listen').click()");
            return;
        }
        if ((seen->shown && !view->isShowing()) || late) {
            seen->hidden = seen->shown && !view->isShowing();
            rt::Ref<UIWindow> program = programWindow->lock();
            seen->keyBack = program && program->isKeyWindow();
            MetricsSession* analytics = MetricsSession::sharedMetricsSession();
            dispatch_sync(analytics->queue(), [&] { seen->recorded = analytics->db()->uploadBlobString(); });
            t->invalidate();
            if (host) gtk_window_close(GTK_WINDOW(host->window()));
        }
    });
    (void)timer;
}

TEST(InAppWelcomeWindowTest, WelcomeMessageShowsOverTheProgramsWindowAndTagsItsAction) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "the window needs a display: run under xvfb-run (scripts/test does)";
    tn::ScopedConfiguration config;
    setenv("TUNORIN_HOME", config.sandboxRoot().c_str(), 1);
    Seen seen;
    NSRunLoop::mainRunLoop()->performBlock([&] { watch(&seen); });
    char name[] = "tunorin";
    char option[] = "--in-app-welcome";
    char* argv[] = {name, option, nullptr};
    EXPECT_EQ(app::runProgram(2, argv), 0);
    unsetenv("TUNORIN_HOME");

    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.overProgram);
    EXPECT_EQ(seen.heading, "Добро пожаловать в Tunorin");
    EXPECT_FALSE(seen.png.empty());
    EXPECT_TRUE(seen.hidden);
    EXPECT_TRUE(seen.keyBack);
    EXPECT_NE(seen.recorded.find(R"("inAppAction":"listen")"), std::string::npos) << seen.recorded;
}

}  // namespace
