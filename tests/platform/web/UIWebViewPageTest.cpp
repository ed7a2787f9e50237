// Pages that nobody sees: a hidden page that only runs a script, snapshots of view trees that
// hold web views, and what twenty web views leave behind.
#include "WebTesting.h"

#include "platform/graphics/GraphicsTesting.h"
#include "platform/graphics/UIImage.h"
#include "platform/web/detail/WebPage.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer run-time's count of live heap bytes (its public interface; GCC ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tn_test::waitForWeb;
using tn_test::WebViewRecorder;

// The ad library's way: a script file put into a page of its own that is never on screen,
// called by evaluation, answering by navigating to its command scheme (on its own timers too).
TEST_F(UIWebViewTest, HiddenPageRunsAScriptFileAndAnswersEvaluations) {
    std::string scriptPath = config.sandboxRoot() + "/Library/Caches/build.js";
    std::ofstream(scriptPath) << "var built = 0;\n"
                                 "function ADKIT_buildAdURL(p) {\n"
                                 "  built++;\n"
                                 "  window.location = 'akmsg://host/loadAdURL?request_id=' + p.request_id +\n"
                                 "      '&url=' + encodeURIComponent('http://ads.invalid/ad?w=' + p.w);\n"
                                 "}\n"
                                 "function later() { setTimeout(function() { window.location = 'akmsg://host/later'; }, 20); }\n"
                                 "function describe() { return 'built ' + built + ' ' + navigator.userAgent.length; }\n";
    std::stringstream script;
    script << std::ifstream(scriptPath).rdbuf();

    auto view = makeWebView(CGRectZero);
    view->setHidden(true);
    recorder->answer = [](const WebViewRecorder::Question& q) { return q.url.rfind("akmsg:", 0) != 0; };
    ASSERT_TRUE(loadHTML(view.get(), "<html><head><script>" + script.str() + "</script></head><body></body></html>",
                         server.url("/")));
    EXPECT_EQ(view->window(), nullptr);

    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("ADKIT_buildAdURL({\"request_id\": 7, \"w\": 320});"), "");
    ASSERT_TRUE(waitForWeb([&] { return recorder->questions.size() == 2; }));
    EXPECT_EQ(recorder->questions[1].url, "akmsg://host/loadAdURL?request_id=7&url=http%3A%2F%2Fads.invalid%2Fad%3Fw%3D320");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("describe()").rfind("built 1 ", 0), 0u);

    view->stringByEvaluatingJavaScriptFromString("later()");
    ASSERT_TRUE(waitForWeb([&] { return recorder->questions.size() == 3; }));
    EXPECT_EQ(recorder->questions[2].url, "akmsg://host/later");
    // The commands loaded nothing and failed nothing.
    EXPECT_EQ(recorder->reports(), (std::vector<std::string>{"start", "finish"}));
}

// A snapshot of a tree holding a web view shows the page at the web view's frame.
TEST_F(UIWebViewTest, SnapshotShowsThePageWhereTheFrameSays) {
    using tn_test::RGBA;
    const RGBA kBlue{0, 0, 255, 255}, kRed{255, 0, 0, 255}, kWhite{255, 255, 255, 255};
    struct Case {
        const char* name;
        const char* page;
        bool opaque;
        bool hidden;
        RGBA inside;
    };
    const Case cases[] = {
        {"page with a background", "<body style='margin:0;background:#ff0000'></body>", true, false, kRed},
        {"page without one, opaque view", "<body style='margin:0'></body>", true, false, kWhite},
        {"page without one, clear view", "<body style='margin:0'></body>", false, false, kBlue},
        {"hidden web view", "<body style='margin:0;background:#ff0000'></body>", true, true, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Ref<UIView> container = UIView::make(CGRectMake(0, 0, 200, 160));
        container->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0, 0, 1, 1).get());
        auto view = makeWebView(CGRectMake(20, 30, 100, 50));
        view->setOpaque(c.opaque);
        if (!c.opaque) view->setBackgroundColor(UIColor::clearColor());
        container->addSubview(view.get());
        ASSERT_TRUE(loadHTML(view.get(), c.page, server.url("/")));
        view->setHidden(c.hidden);

        rt::Ref<UIImage> shot = container->snapshotImage();
        ASSERT_TRUE(shot);
        EXPECT_TRUE(container->writeSnapshotPNG(tn_test::outputDirectory() + "/web-snapshot-" + std::to_string(&c - cases) + ".png"));
        CGFloat scale = shot->scale();
        auto at = [&](CGFloat x, CGFloat y) { return tn_test::pixel(shot->CGImage(), size_t(x * scale), size_t(y * scale)); };
        for (auto [x, y] : {std::pair{70.0, 55.0}, {21.0, 31.0}, {118.5, 78.5}}) EXPECT_TRUE(tn_test::near(at(x, y), c.inside)) << at(x, y) << " at " << x << "," << y;
        for (auto [x, y] : {std::pair{10.0, 10.0}, {122.0, 55.0}, {70.0, 82.0}, {150.0, 150.0}})
            EXPECT_TRUE(tn_test::near(at(x, y), kBlue)) << at(x, y) << " at " << x << "," << y;
    }
}

// A file of /proc/<pid>, empty when the process has gone: a process that ends while it is read
// fails the read with ESRCH, which the standard streams turn into an exception.
std::string procFile(int pid, const char* name) {
    std::string text;
    int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// The web processes that are this process's descendants.
int webProcesses() {
    auto parentOf = [](int pid) {
        std::string text = procFile(pid, "stat");
        size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        return ppid;
    };
    int self = getpid(), count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string command = procFile(pid, "cmdline");
        // The process itself, not the sandbox launchers around it (whose arguments name it).
        if (command.rfind("/usr/bin/bwrap", 0) == 0 || command.find("WebKitWebProcess") == std::string::npos) continue;
        for (int p = parentOf(pid), hops = 0; p > 1 && hops < 8; p = parentOf(p), ++hops) {
            if (p == self) {
                ++count;
                break;
            }
        }
    }
    closedir(proc);
    return count;
}

// What this process's heap holds now (live blocks; the sanitizer's quarantine of freed blocks
// does not count).
long heapKilobytes() {
#if defined(__SANITIZE_ADDRESS__)
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return long(mallinfo2().uordblks / 1024);
#endif
}

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(UIWebViewTest, TwentyWebViewsLeaveNoWebProcessBehind) {
    server.setPage("/small.html", "<html><head><title>small</title></head><body><p>page</p><script>var a = [];"
                                  "for (var i = 0; i < 1000; i++) a.push({i: i});</script></body></html>");
    auto makeAndRelease = [&](int count) {
        std::vector<rt::Ref<UIWebView>> views;
        for (int i = 0; i < count; ++i) {
            views.push_back(makeWebView());
            loadURL(views.back().get(), server.url("/small.html"));
            EXPECT_EQ(views.back()->stringByEvaluatingJavaScriptFromString("document.title"), "small");
        }
        EXPECT_GE(webProcesses(), 1);
    };
    // A first view settles what WebKit keeps for the process.
    makeAndRelease(1);
    ASSERT_TRUE(waitForWeb([] { return webProcesses() == 0; }, 60)) << webProcesses() << " web processes left";
    long residentBefore = residentKilobytes(), heapBefore = heapKilobytes();

    for (int round = 0; round < 4; ++round) makeAndRelease(5);
    EXPECT_TRUE(waitForWeb([] { return webProcesses() == 0; }, 60)) << webProcesses() << " web processes left";
    long resident = residentKilobytes() - residentBefore, heap = heapKilobytes() - heapBefore;
    RecordProperty("resident_growth_kb", std::to_string(resident));
    RecordProperty("heap_growth_kb", std::to_string(heap));
    // Nothing per page stays in the heap; the resident size may carry WebKit's process-wide
    // caches and the sanitizer's quarantine (bounded for this test in CMakeLists.txt).
    EXPECT_LT(heap, 8 * 1024) << heap << " kB";
    EXPECT_LT(resident, 128 * 1024) << resident << " kB";
}

// A script that never answers: the synchronous wait gives up at its bound with nothing (the
// view's own bound is the same wait at 10 s), and the other pages go on answering.
TEST_F(UIWebViewTest, ScriptThatNeverAnswersGivesNothingAfterTheBound) {
    auto stuck = makeWebView();
    ASSERT_TRUE(loadHTML(stuck.get(), "<title>busy</title>", server.url("/")));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stuck->page()->evaluateScript("for (;;) {}", 1.0), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    stuck = nullptr;
    auto other = makeWebView();
    ASSERT_TRUE(loadHTML(other.get(), "<title>free</title>", server.url("/")));
    EXPECT_EQ(other->stringByEvaluatingJavaScriptFromString("1+2"), "3");
}

}  // namespace

namespace {

// Writes down where its main frame went.
class MainFrameWatcher : public UIWebView {
    TN_DECLARE_CLASS(MainFrameWatcher, UIWebView)
public:
    std::vector<std::string> loads;
    MainFrameWatcher() noexcept = default;

protected:
    void mainFrameWillLoadURL(NSURL* url) override {
        UIWebView::mainFrameWillLoadURL(url);
        loads.push_back(url ? url->absoluteString()->utf8() : "nil");
    }
};

TN_DEFINE_CLASS(MainFrameWatcher) {}

TEST_F(UIWebViewTest, MainFrameLoadsAndRedirectsAreToldFramesInsideThePageAreNot) {
    server.setPage("/framed", "<html><body><iframe src='/inner'></iframe><p>outer</p></body></html>");
    server.setPage("/inner", "<p>inner</p>");
    server.setPage("/moved", tn_test::PageServer::Page{"", "text/html", 302, {{"Location", "/framed"}}});
    rt::Ref<MainFrameWatcher> view = UIView::make<MainFrameWatcher>(CGRectMake(0, 0, 320, 460));
    view->setDelegate(recorder.get());
    loadURL(view.get(), server.url("/moved"));
    ASSERT_TRUE(waitForWeb([&] { return server.requestsFor("/inner") == 1; }));
    settle(view.get());
    EXPECT_EQ(view->loads, (std::vector<std::string>{server.url("/moved"), server.url("/framed")}));
    // The frame inside the page was decided too, without being the page.
    bool askedForFrame = false;
    for (const auto& q : recorder->questions) askedForFrame = askedForFrame || q.url == server.url("/inner");
    EXPECT_TRUE(askedForFrame);
}

}  // namespace
