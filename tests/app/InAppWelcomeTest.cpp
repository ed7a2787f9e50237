// The program's headless run with the local collector's in-app welcome message: the rule comes
// back with the first upload, its page shows in a real web view over the program's window, and
// the page's link tags the message's action and closes it.
#include "app/HeadlessProgram.h"

#include "analytics/InAppView.h"
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsInAppSession.h"
#include "core/store/CoreDataStack.h"
#include "mockcollector/Collector.h"
#include "platform/foundation/Configuration.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

class InAppWelcomeTest : public testing::Test {
protected:
    // Steps the program on the manual clock, giving the loopback peers and WebKit real time.
    bool runUntil(const std::function<bool()>& done, int steps = 3000) {
        for (int i = 0; i < steps; ++i) {
            if (done()) return true;
            tn_test::runMainLoopUntil([] { return false; }, 0.01);
            clock_.advance(0.05);
        }
        return done();
    }
    bool printed(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

    tn::ScopedConfiguration sandbox_;
    tn_test::ManualClock clock_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_F(InAppWelcomeTest, WelcomeMessageFromTheLocalCollectorShowsOverTheProgramAndTagsItsAction) {
    app::ProgramOptions options;
    options.fileKeychain = false;
    options.inAppWelcome = true;
    options.print = [this](const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
    };
    app::HeadlessProgram program(options);
    std::string store = sandbox_.sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
    CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
    rt::Ref<TunorinAppDelegate> delegate = program.makeDelegate();
    UIApplication* application = UIApplication::sharedApplication();
    application->setDelegate(delegate.get());
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(application, nullptr));
    program.launched(delegate.get());
    EXPECT_TRUE(printed("tunorin: the local collector offers an in-app welcome message"));
    UIWindow* programWindow = application->keyWindow();
    ASSERT_NE(programWindow, nullptr);

    InAppView* view = InAppView::sharedView();
    ASSERT_TRUE(runUntil([&] { return view->isVisible(); }));
    EXPECT_EQ(view->previousKeyWindow(), programWindow);
    ASSERT_NE(view->window(), nullptr);
    EXPECT_TRUE(view->window()->isKeyWindow());
    EXPECT_GT(view->window()->windowLevel(), programWindow->windowLevel());
    UIWebView* web = view->currentWebView();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.querySelector('h3').textContent"),
              "Добро пожаловать в Tunorin");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("typeof metrics.tagEvent"), "function");

    web->stringByEvaluatingJavaScriptFromString("document.getElementById('listen').click()");
    ASSERT_TRUE(runUntil([&] { return !view->isShowing(); }));
    EXPECT_EQ(application->keyWindow(), programWindow);

    MetricsSession* analytics = MetricsSession::sharedMetricsSession();
    std::string recorded;
    dispatch_sync(analytics->queue(), [&] { recorded = analytics->db()->uploadBlobString(); });
    EXPECT_NE(recorded.find(R"("inAppAction":"listen")"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(R"("inAppCampaign":"welcome")"), std::string::npos) << recorded;

    delegate->applicationWillTerminate(application);
    CoreDataStack::setSharedInstance(nullptr);
}

}  // namespace
