// The desktop window's frames, on a real display (run under `xvfb-run -a` without one): composing
// a screen of 12 labelled rows under the status bar and presenting it to the X server, with one
// row's text changed each frame as a playing song's time does (the row's part composed, against
// the whole screen composed again); and how many frames an
// animation of one view's frame gets a second from GTK's frame clock on the real clock; and a frame
// with a page shown over part of the rows and a panel in front of the page. Aim: a
// frame under 4 ms, and the animation at the display's refresh rate.
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/UIWebView.h"
#include "platform/window/WindowHost.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 12;
constexpr CGFloat kRowHeight = 44;

desktop::WindowHost* host = nullptr;
rt::Ref<UIWindow> screenWindow;
std::vector<rt::Ref<UILabel>> rows;

void buildScreen() {
    screenWindow = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    screenWindow->setBackgroundColor(UIColor::whiteColor());
    for (int i = 0; i < kRows; ++i) {
        rt::Ref<UILabel> row = UIView::make<UILabel>(CGRectMake(0, 20 + i * kRowHeight, 320, kRowHeight - 1));
        row->setText("Песня номер " + std::to_string(i + 1) + " — исполнитель");
        row->setBackgroundColor(i % 2 ? UIColor::whiteColor() : UIColor::lightGrayColor());
        screenWindow->addSubview(row.get());
        rows.push_back(row);
    }
    screenWindow->makeKeyAndVisible();
}

// Runs the main loop until the condition holds or the real seconds have passed.
template <class F>
bool runUntil(F done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        NSRunLoop::mainRunLoop()->runOnce(0.05);
    }
    return true;
}

// Shows what the last frame drew: GTK paints the window and the X server has the pixels.
void present() {
    GdkWindow* w = gtk_widget_get_window(host->window());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(w, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_display_sync(gdk_display_get_default());
}

void BM_ComposeAndPresentFrame(benchmark::State& state) {
    int tick = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        rows[0]->setText("0:" + std::to_string(10 + tick++ % 50) + " — играет");
        host->composeFrame();
        present();
    }
}
BENCHMARK(BM_ComposeAndPresentFrame)->Unit(benchmark::kMillisecond);

// Composing alone, without GTK's painting and the X server: the changed row's part of the
// screen.
void BM_ComposeFrame(benchmark::State& state) {
    int tick = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        rows[0]->setText("0:" + std::to_string(10 + tick++ % 50) + " — играет");
        host->composeFrame();
    }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond);

// The anchor: the same change with the whole screen composed again.
void BM_ComposeWholeFrame(benchmark::State& state) {
    int tick = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        rows[0]->setText("0:" + std::to_string(10 + tick++ % 50) + " — играет");
        host->composeFrame(true);
    }
}
BENCHMARK(BM_ComposeWholeFrame)->Unit(benchmark::kMillisecond);

// The same, with a page shown over the lower rows (a legal page, a sign-in page) and a progress
// panel in front of it whose text changes each frame: the host also draws what lies in front of
// the page over it.
void BM_ComposeAndPresentFrameOverPage(benchmark::State& state) {
    rt::Ref<UIWebView> page = UIView::make<UIWebView>(CGRectMake(0, 20 + 4 * kRowHeight, 320, 8 * kRowHeight));
    page->loadHTMLStringBaseURL("<html><body style='background:#eee'><p>Условия использования</p></body></html>",
                                NSURL::URLWithString("http://127.0.0.1/").get());
    screenWindow->addSubview(page.get());
    rt::Ref<UILabel> panel = UIView::make<UILabel>(CGRectMake(80, 260, 160, 80));
    panel->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.7).get());
    panel->setTextColor(UIColor::whiteColor());
    screenWindow->addSubview(panel.get());
    runUntil([&] { return !page->isLoading(); }, 20);
    int tick = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        panel->setText("Загрузка " + std::to_string(tick++ % 100) + "%");
        host->composeFrame();
        present();
    }
    panel->removeFromSuperview();
    page->removeFromSuperview();
    host->composeFrame();
}
BENCHMARK(BM_ComposeAndPresentFrameOverPage)->Unit(benchmark::kMillisecond);

// One view's frame animated across the screen for a second of the real clock: the frames the
// host composes meanwhile, per second.
void BM_AnimationFrameRate(benchmark::State& state) {
    UIView* moving = rows[5].get();
    for (auto _ : state) {
        moving->setFrame(CGRectMake(0, 20 + 5 * kRowHeight, 320, kRowHeight - 1));
        runUntil([] { return !host->isFrameRequested(); }, 2);
        uint64_t before = host->framesComposed();
        auto start = std::chrono::steady_clock::now();
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            1.0, 0, UIViewAnimationOptionCurveLinear, [&] { moving->setFrame(CGRectMake(200, 20 + 5 * kRowHeight, 320, kRowHeight - 1)); },
            nullptr);
        runUntil([] { return !UIScreen::mainScreen()->hasRunningAnimations(); }, 5);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["frames_per_second"] = double(host->framesComposed() - before) / seconds;
    }
}
BENCHMARK(BM_AnimationFrameRate)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    UIApplication* app = UIApplication::sharedApplication();
    app->finishLaunchingWithOptions(nullptr);
    auto owned = std::make_unique<desktop::WindowHost>();
    if (!owned->start(app)) {
        std::fprintf(stderr, "window_bench needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    host = owned.get();
    buildScreen();
    runUntil([] { return host->framesComposed() > 0 && !host->isFrameRequested(); }, 10);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(host->window()));
    int refresh = monitor ? gdk_monitor_get_refresh_rate(monitor) : 0;
    std::printf("display refresh rate: %.1f Hz, scale %g\n", refresh / 1000.0, double(host->scale()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rows.clear();
    screenWindow->setHidden(true);
    screenWindow = nullptr;
    owned->stop();
    return 0;
}
