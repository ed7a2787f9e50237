// What the web view adds to WebKitGTK: a small page from loadHTMLString to webViewDidFinishLoad,
// and one synchronous script round trip, each beside the same done with WebKitGTK's own API in
// the same process (a WebKitWebView in an offscreen window, GLib's main context iterated
// directly). Needs a display (run under xvfb-run). At the end the ratios to WebKit alone are
// printed (medians with --benchmark_repetitions); the aim is under 1.10.
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIView.h"
#include "platform/web/UIWebView.h"
#include "platform/web/WebDataStore.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const char* const kPage =
    "<html><head><title>bench</title></head><body><h1>Тунорин</h1><p>A small page with a few elements.</p>"
    "<ul><li>one</li><li>two</li><li>three</li></ul></body></html>";
const char* const kBase = "http://127.0.0.1:9/bench/";

// Counts finished loads.
class FinishCounter : public NSObject {
    TN_DECLARE_CLASS(FinishCounter, NSObject)
public:
    void didFinish(UIWebView*) { ++finished; }
    int finished = 0;
};

}  // namespace

TN_DEFINE_CLASS(FinishCounter) { b.method<&FinishCounter::didFinish>(UIWebViewDelegate::webViewDidFinishLoad); }

namespace {

// WebKit alone: one view in an offscreen window, driven by GLib's own iteration.
struct PlainWebKit {
    PlainWebKit() {
        context = webkit_web_context_new_ephemeral();
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
        window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(view), 320, 460);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                             if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &finished);
    }
    ~PlainWebKit() {
        gtk_widget_destroy(window);
        g_object_unref(view);
        g_object_unref(context);
    }
    void load() {
        int before = finished;
        webkit_web_view_load_html(view, kPage, kBase);
        while (finished == before) g_main_context_iteration(nullptr, TRUE);
    }
    std::string evaluate(const char* script) {
        struct Result {
            bool done = false;
            std::string text;
        } result;
        webkit_web_view_evaluate_javascript(
            view, script, -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* r, gpointer data) {
                auto* out = static_cast<Result*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), r, nullptr);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    out->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &result);
        while (!result.done) g_main_context_iteration(nullptr, TRUE);
        return result.text;
    }

    WebKitWebContext* context;
    WebKitWebView* view;
    GtkWidget* window;
    int finished = 0;
};

struct PlatformView {
    PlatformView() {
        view = UIView::make<UIWebView>(CGRectMake(0, 0, 320, 460));
        counter = FinishCounter::alloc();
        view->setDelegate(counter.get());
        baseURL = NSURL::URLWithString(std::string_view(kBase));
    }
    void load() {
        int before = counter->finished;
        view->loadHTMLStringBaseURL(kPage, baseURL.get());
        while (counter->finished == before) NSRunLoop::mainRunLoop()->runOnce(10.0);
    }
    rt::Ref<UIWebView> view;
    rt::Ref<FinishCounter> counter;
    rt::Ref<NSURL> baseURL;
};

PlainWebKit& plain() {
    static PlainWebKit* p = new PlainWebKit;
    return *p;
}

PlatformView& platform() {
    static PlatformView* p = new PlatformView;
    return *p;
}

void BM_LoadString_WebKit(benchmark::State& state) {
    for (auto _ : state) plain().load();
}
BENCHMARK(BM_LoadString_WebKit)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LoadString_UIWebView(benchmark::State& state) {
    for (auto _ : state) platform().load();
}
BENCHMARK(BM_LoadString_UIWebView)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Evaluate_WebKit(benchmark::State& state) {
    plain().load();
    for (auto _ : state) benchmark::DoNotOptimize(plain().evaluate("1+2"));
}
BENCHMARK(BM_Evaluate_WebKit)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_Evaluate_UIWebView(benchmark::State& state) {
    platform().load();
    for (auto _ : state) benchmark::DoNotOptimize(platform().view->stringByEvaluatingJavaScriptFromString("1+2"));
}
BENCHMARK(BM_Evaluate_UIWebView)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// Keeps each benchmark's real time per iteration (the median when repeated, as the shared
// machine's load makes single runs noisy), to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations <= 0 || run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("load string to finish", "BM_LoadString_UIWebView", "BM_LoadString_WebKit");
        ratio("script round trip", "BM_Evaluate_UIWebView", "BM_Evaluate_WebKit");
    }

private:
    void ratio(const char* what, const std::string& ours, const std::string& plain) {
        if (!times_.count(ours) || !times_.count(plain) || times_[plain] <= 0) return;
        std::printf("%-24s UIWebView / WebKit alone: %.3f\n", what, times_[ours] / times_[plain]);
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    tn::ScopedConfiguration sandbox;
    WebDataStore::setEphemeral(true);
    // The web view starts GTK (and GLib's main context on the main loop) with its first page.
    platform();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
