// The program's headless run with the local collector's in-app welcome message: the rule comes
// back with the first upload, its page shows in a real web view over the program's window, and
// the page's link tags the message's action and closes it.
#include "app/HeadlessProgram.h"

#include "HeadlessTesting.h"

#include "analytics/InAppView.h"
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsInAppSession.h"
#include "mockcollector/Collector.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class InAppWelcomeTest : public tn_test::HeadlessProgramFixture {
protected:
    // Matches whole lines only, not prefixes as the fixture's find() does; the lines are copied
    // under the fixture's lock first.
    bool printed(const std::string& line) {
        std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

TEST_F(InAppWelcomeTest, WelcomeMessageFromTheLocalCollectorShowsOverTheProgramAndTagsItsAction) {
    app::ProgramOptions programOptions = options();
    programOptions.inAppWelcome = true;
    app::HeadlessProgram program(programOptions);
    rt::Ref<TunorinAppDelegate> delegate;
    // launch() puts the shared store in the sandbox and makes `delegate` the application's
    // delegate; end() below lets go of both.
    ASSERT_TRUE(launch(program, &delegate));
    UIApplication* application = UIApplication::sharedApplication();
    EXPECT_TRUE(printed("tunorin: the local collector offers an in-app welcome message"));
    // The key window right after launch stands for the program's window: the message's view should
    // remember it, and it should be key again once the message closes.
    UIWindow* programWindow = application->keyWindow();
    ASSERT_NE(programWindow, nullptr);

    InAppView* view = InAppView::sharedView();
    // Each runUntil step moves the manual clock 0.05 s, so with 3000 steps the message gets up to
    // 150 s of program time to appear.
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

    // The page's 'listen' link should both tag the action and close the message, so the wait below
    // ends when the view stops showing.
    web->stringByEvaluatingJavaScriptFromString("document.getElementById('listen').click()");
    ASSERT_TRUE(runUntil([&] { return !view->isShowing(); }));
    EXPECT_EQ(application->keyWindow(), programWindow);

    MetricsSession* analytics = MetricsSession::sharedMetricsSession();
    std::string recorded;
    // The read goes through the analytics queue with dispatch_sync, so it runs after the work
    // already queued there.
    dispatch_sync(analytics->queue(), [&] { recorded = analytics->db()->uploadBlobString(); });
    EXPECT_NE(recorded.find(R"("inAppAction":"listen")"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(R"("inAppCampaign":"welcome")"), std::string::npos) << recorded;

    // Not reached when an ASSERT above fails, since those return from the test body.
    end(delegate.get());
}

}  // namespace
