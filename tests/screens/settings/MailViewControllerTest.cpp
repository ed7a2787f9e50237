/*
 * Tests the mail composer wrapper and the helper that builds the feedback and job mails.
 * mailProgram() installs a launcher that records its arguments and reports success at once, and
 * the destructor removes it again. The tests check that the composer is dismissed before any
 * outcome block runs for each compose result, the subject, body, recipients and alert of the
 * helper's two mails, and the mailto fallback when no mail program can be found on PATH.
 */
#include "screens/settings/MailViewController.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSURL.h"
#include "screens/settings/SettingsTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using tn_test::runMainLoopUntil;

class MailViewControllerTest : public tn_test::SettingsScreenTest {
protected:
    // The launcher lambda captures this, so it is removed before the fixture is destroyed.
    ~MailViewControllerTest() override { MFMailComposeViewController::setMailLauncher(nullptr); }
    // A mail program that takes every message.
    void mailProgram() {
        MFMailComposeViewController::setMailLauncher(
            [this](const std::vector<std::string>& args, std::function<void(bool)> done) {
                launched.push_back(args);
                // Calls back synchronously with success, so sending finishes without a real mail
                // program.
                done(true);
            });
    }
    std::vector<std::vector<std::string>> launched;
};

TEST_F(MailViewControllerTest, TheComposerIsDismissedFirstThenTheOutcomeRuns) {
    mailProgram();
    struct Case {
        MFMailComposeResult result;
        std::vector<std::string> log;
    };
    // Cancelled and Saved run neither block, Sent runs the success block and Failed runs the
    // failure block.
    const Case cases[] = {
        {MFMailComposeResultCancelled, {"dismissed"}},
        {MFMailComposeResultSaved, {"dismissed"}},
        {MFMailComposeResultSent, {"dismissed", "success"}},
        {MFMailComposeResultFailed, {"dismissed", "failure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        // Each case waits for the previous composer to be gone before it presents a new one.
        ASSERT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0));
        std::vector<std::string> log;
        // Each callback first logs "dismissed" if, at the moment it runs, nothing is presented or
        // the composer is being dismissed, and only then logs its outcome. A log of ["dismissed",
        // outcome] therefore shows that dismissal came first.
        auto note = [&](const char* what) {
            return [&log, this, what] {
                if (app->content->presentedViewController() == nullptr || app->content->presentedViewController()->isBeingDismissed())
                    log.push_back("dismissed");
                log.push_back(what);
            };
        };
        rt::Ref<MailViewController> composer =
            MailViewController::presentModalOnControllerWithSubjectBodyRecipientsSuccessBlockFailureBlock(
                app->content.get(), "s", "b", {"a@example.org"}, note("success"), note("failure"));
        EXPECT_EQ(app->content->presentedViewController(), composer.get());
        composer->raiseFinishWithResult(c.result);
        // In the Cancelled and Saved cases no block runs, so the dismissal is recorded here
        // instead.
        if (log.empty() && (app->content->presentedViewController() == nullptr ||
                            app->content->presentedViewController()->isBeingDismissed()))
            log.push_back("dismissed");
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0));
    }
}

TEST_F(MailViewControllerTest, TheMakersMailsGoToTheComposerWithTheirAlerts) {
    mailProgram();
    TunorinMailHelper::presentFeedbackModalOnController(app->content.get());
    auto* composer = rt::as<MailViewController>(app->content->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Tunorin feedback");
    EXPECT_EQ(composer->messageBody(), TunorinMailHelper::feedbackBody());
    // rfind(..., 0) == 0 is a prefix check: the body starts with three blank lines followed by the
    // system version and device model lines.
    EXPECT_EQ(composer->messageBody().rfind("\n\n\niOS version: 6.1\nDevice model: ", 0), 0u);
    EXPECT_FALSE(composer->isMessageBodyHTML());
    EXPECT_EQ(composer->toRecipients(), (std::vector<std::string>{tn::Configuration::current().feedbackMail}));
    saveScreen(composer->view(), "MailViewController");
    // Sending goes through the recording launcher exactly once, and success is then shown as an
    // alert with an empty title.
    composer->send();
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_TRUE(runMainLoopUntil([] { return !UIAlertView::shownAlerts().empty(); }, 5.0));
    EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "");
    EXPECT_EQ(UIAlertView::shownAlerts()[0]->message(), "Письмо было успешно отправлено");
    dismissAlerts();

    ASSERT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0));
    TunorinMailHelper::presentResumeMailModalOnController(app->content.get());
    composer = rt::as<MailViewController>(app->content->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Developer for tunorin");
    EXPECT_EQ(composer->toRecipients(), (std::vector<std::string>{tn::Configuration::current().jobMail}));
    // A failed result shows the failure alert.
    composer->raiseFinishWithResult(MFMailComposeResultFailed);
    ASSERT_TRUE(runMainLoopUntil([] { return !UIAlertView::shownAlerts().empty(); }, 5.0));
    EXPECT_EQ(UIAlertView::shownAlerts()[0]->message(), "Письмо не может быть отправлено");
}

TEST_F(MailViewControllerTest, WithoutAMailProgramTheMessageGoesOutAsAMailtoAddress) {
    // Recipients are joined with commas and every reserved character is percent-encoded: "@"
    // becomes %40, a space %20, "&" %26, "#" %23, a newline %0A and "=" %3D.
    EXPECT_EQ(MailViewController::mailtoAddress("Q & A #1", "line 1\nline 2 = ok", {"a@x.org", "b@y.org"}),
              "mailto:a%40x.org,b%40y.org?subject=Q%20%26%20A%20%231&body=line%201%0Aline%202%20%3D%20ok");
    const char* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    // With PATH pointing at a missing directory no mail program can be found. PATH is restored
    // before any ASSERT, because a failing ASSERT returns early and would otherwise leave PATH
    // broken.
    setenv("PATH", "/nonexistent", 1);
    bool canSend = MailViewController::canSendMailFromApp();
    size_t opened = UIApplication::sharedApplication()->openedURLs().size();
    TunorinMailHelper::presentResumeMailModalOnController(app->content.get());
    setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(canSend);
    EXPECT_EQ(app->content->presentedViewController(), nullptr);
    // Instead of presenting a composer, the helper opens exactly one URL.
    ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened + 1);
    std::string address = UIApplication::sharedApplication()->openedURLs().back()->absoluteString()->utf8();
    EXPECT_EQ(address.rfind("mailto:jobs%40tunorin.invalid?subject=Developer%20for%20tunorin&body=", 0), 0u) << address;
    // The fallback path shows no alert.
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
}

}  // namespace
