/*
 * Tests the mail and message composers against a launcher that can be swapped out, and in one test
 * against a real program found on PATH. Every composer reports to one shared ComposeListener, so
 * results from several composers pile up in one vector. recordLaunches installs a launcher that
 * stores the argument list and answers at once, so the delegate hears before send or the tap
 * returns. The real-program test instead waits on the main run loop. TearDown clears the launcher
 * because the recorder captures the fixture, and ScopedEnv swaps PATH and the script's variables
 * for one scope only.
 */
#include "UIKitTesting.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// A composers' delegate that records every result it is told.
class ComposeListener : public NSObject {
    TN_DECLARE_CLASS(ComposeListener, NSObject)
public:
    // Result and error are pushed together, so for mail results[i] and errors[i] belong to the
    // same finish. messageFinished pushes only a result, so errors can be shorter than results.
    void mailFinished(MFMailComposeViewController*, MFMailComposeResult result, NSError* error) {
        results.push_back(result);
        errors.emplace_back(error);
    }
    void messageFinished(MFMessageComposeViewController*, MessageComposeResult result) { results.push_back(result); }
    // Both result enums are kept as NSInteger, so one vector compares against either kind of
    // expected list.
    std::vector<NSInteger> results;
    std::vector<rt::Ref<NSError>> errors;
};

}  // namespace

TN_DEFINE_CLASS(ComposeListener) {
    // Only these two selectors are bound; unlike the other listeners in these tests, no protocol
    // is adopted.
    b.method<&ComposeListener::mailFinished>(MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError);
    b.method<&ComposeListener::messageFinished>(
        MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult);
}

namespace {

// An environment variable set (or unset) for the life of the object.
class ScopedEnv {
public:
    // The old value is saved before it is overwritten so the destructor can put it back; an empty
    // optional unsets the variable. Only the pointer to name is kept, so the name must outlive the
    // object, as the string literals used here do.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    // Nested objects for the same name, such as PATH set twice in the last test, are destroyed in
    // reverse order. Each one restores what it saw, so the variable ends as it was before the
    // test.
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Reads the whole file as raw bytes, so embedded NULs survive. A file that cannot be opened gives
// an empty string, which makes the comparisons fail instead of throwing.
std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MFMailComposeViewControllerTest : public tn_test::WindowTest {
protected:
    // The base set-up runs first because window is used right after it. Attaching a root
    // controller gives the composer something to be presented from.
    void SetUp() override {
        WindowTest::SetUp();
        root = UIViewController::alloc();
        root->init();
        window->setRootViewController(root.get());
        listener = ComposeListener::alloc();
    }
    void TearDown() override {
        // The launcher lambda captures this, so it is cleared before the fixture goes away.
        MFMailComposeViewController::setMailLauncher(nullptr);
        WindowTest::TearDown();
    }
    // Each composer gets the fixture's listener, so the second test reads one failed send and then
    // one cancel from the same results vector.
    rt::Ref<MFMailComposeViewController> composer() {
        rt::Ref<MFMailComposeViewController> c = MFMailComposeViewController::alloc();
        c->init();
        c->setMailComposeDelegate(listener.get());
        return c;
    }
    // Records what the mail program is given and answers as told.
    void recordLaunches(bool answer) {
        // done is called inline, so the result reaches the delegate during the send. An answer of
        // false turns into the Failed result.
        MFMailComposeViewController::setMailLauncher([this, answer](const Args& args, std::function<void(bool)> done) {
            launched.push_back(args);
            done(answer);
        });
    }

    // Gives the composer a sandbox whose tmp folder the first test expects attachments to be
    // written under.
    tn::ScopedConfiguration sandbox;
    rt::Ref<UIViewController> root;
    rt::Ref<ComposeListener> listener;
    std::vector<Args> launched;
};

TEST_F(MFMailComposeViewControllerTest, SendHandsTheMessageToTheMailProgramAsAnArgumentList) {
    recordLaunches(true);
    EXPECT_TRUE(MFMailComposeViewController::canSendMail());
    auto c = composer();
    // The middle recipient begins with a dash; the expected argument list at the end holds only
    // the other two.
    c->setToRecipients({"feedback@tunorin.example", "--attach=/etc/passwd", "hr@tunorin.example"});
    c->setCcRecipients({"copy@tunorin.example"});
    c->setSubject("Tunorin feedback");
    c->setMessageBodyIsHTML("\n\n\niOS version: 6.1\nDevice model: \"iPhone\" & more", false);
    // The length comes from sizeof minus the terminator, so the embedded NUL is kept; a C-string
    // constructor would stop there.
    const std::string bytes("отчёт\0bytes", sizeof("отчёт\0bytes") - 1);
    c->addAttachmentDataMimeTypeFileName(NSData::dataWithBytes(bytes).get(), "text/plain", "мой отчёт 1.txt");
    // An attachment name with parent folders checks that only the last path part is used.
    c->addAttachmentDataMimeTypeFileName(NSData::dataWithBytes("x").get(), "text/plain", "../../escape.txt");
    root->presentViewControllerAnimatedCompletion(c.get(), false, nullptr);

    EXPECT_NE(window->raiseTapOnAccessibilityLabel("Send"), nullptr);
    ASSERT_EQ(launched.size(), 1u);
    const Args& args = launched.front();
    // 14 = the program and 7 fixed arguments (--utf8, --cc and its value, --subject and its value,
    // --body and its value), 2 × "--attach path" for the attachments, and 2 recipients once the
    // dash entry is dropped.
    ASSERT_EQ(args.size(), 14u);
    EXPECT_EQ(Args(args.begin(), args.begin() + 8),
              (Args{"xdg-email", "--utf8", "--cc", "copy@tunorin.example", "--subject", "Tunorin feedback", "--body",
                    "\n\n\niOS version: 6.1\nDevice model: \"iPhone\" & more"}));
    EXPECT_EQ(args[8], "--attach");
    EXPECT_EQ(args[10], "--attach");
    EXPECT_EQ(Args(args.begin() + 12, args.end()), (Args{"feedback@tunorin.example", "hr@tunorin.example"}))
        << "what begins with a dash is no address and never reaches the program as an option";

    // Each attachment file sits one folder below the sandbox tmp, which is why the parent's parent
    // is compared with tmp.
    std::filesystem::path first(args[9]), second(args[11]);
    std::filesystem::path tmp = std::filesystem::path(sandbox.sandboxRoot()) / "tmp";
    EXPECT_EQ(first.filename().string(), "мой отчёт 1.txt") << "the name kept as given";
    EXPECT_EQ(fileContents(first.string()), bytes);
    EXPECT_EQ(first.parent_path().parent_path(), tmp);
    EXPECT_EQ(second.filename().string(), "escape.txt") << "a name with folders keeps its last part";
    EXPECT_EQ(second.parent_path().parent_path(), tmp) << "and stays in the sandbox's tmp";

    ASSERT_EQ(listener->results, std::vector<NSInteger>{MFMailComposeResultSent});
    EXPECT_FALSE(listener->errors.front());
    // Once a result has been reported, a further send, cancel or forced finish must neither tell
    // the delegate again nor launch again.
    c->send();
    c->cancel();
    c->raiseFinishWithResult(MFMailComposeResultSaved);
    EXPECT_EQ(listener->results.size(), 1u) << "the result is told once";
    EXPECT_EQ(launched.size(), 1u);
    // The composer never dismisses itself; the presenter still shows it after the result.
    EXPECT_EQ(root->presentedViewController(), c.get()) << "the composer leaves it to its presenter to dismiss it";
}

TEST_F(MFMailComposeViewControllerTest, AProgramThatFailsAndCancelGiveTheirResults) {
    recordLaunches(false);
    auto failing = composer();
    failing->setToRecipients({"a@example.com"});
    // Sending works without presenting the composer; a launcher that answers false gives Failed
    // and an error in the mail compose domain.
    failing->send();
    ASSERT_EQ(listener->results, std::vector<NSInteger>{MFMailComposeResultFailed});
    ASSERT_TRUE(listener->errors.back());
    EXPECT_EQ(listener->errors.back()->domain()->utf8(), "MFMailComposeErrorDomain");
    EXPECT_EQ(listener->errors.back()->code(), MFMailComposeErrorCodeSendFailed);

    auto cancelled = composer();
    root->presentViewControllerAnimatedCompletion(cancelled.get(), false, nullptr);
    EXPECT_NE(window->raiseTapOnAccessibilityLabel("Cancel"), nullptr);
    // back() is used because results already holds the Failed from the first composer.
    EXPECT_EQ(listener->results.back(), MFMailComposeResultCancelled);
    EXPECT_EQ(launched.size(), 1u) << "cancelling starts nothing";
}

TEST_F(MFMailComposeViewControllerTest, TheRealProgramGetsEveryArgumentIntactWithoutAShell) {
    // A stand-in for xdg-email on the PATH: it writes its arguments, one per NUL, and exits with
    // the status it is told.
    tn_test::TempDir bin;
    std::string script = bin.path() + "/xdg-email";
    std::string record = bin.path() + "/arguments";
    {
        std::ofstream s(script);
        // The script writes each argument followed by a NUL into the file named in TN_MAIL_RECORD
        // and exits with TN_MAIL_STATUS. NUL separators keep newlines and quotes inside arguments
        // unambiguous.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$TN_MAIL_RECORD\"\nexit \"$TN_MAIL_STATUS\"\n";
    }
    // Sets the permissions to owner read, write and execute so the file can run as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The temporary folder comes first on PATH, so its script is the program that is found.
    ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
    ScopedEnv out("TN_MAIL_RECORD", record);
    ScopedEnv status("TN_MAIL_STATUS", std::string("0"));
    ASSERT_TRUE(MFMailComposeViewController::canSendMail());

    auto c = composer();
    c->setToRecipients({"feedback@tunorin.example"});
    // The subject is full of shell syntax. The recorded arguments hold it byte for byte only if
    // the program is started directly, not through a shell.
    c->setSubject("$(touch /tmp/never) `id` ; rm -rf ~");
    c->setMessageBodyIsHTML("line one\nline 'two' \"three\"", false);
    c->send();
    // The real launch answers later, so the main loop runs for up to 20 seconds until a result
    // arrives.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !listener->results.empty(); }, 20.0));
    EXPECT_EQ(listener->results, std::vector<NSInteger>{MFMailComposeResultSent});
    std::string expected;
    // The expected list has no program name because "$@" leaves out $0. It has no --cc and no
    // --attach because none were set.
    for (const std::string& a : Args{"--utf8", "--subject", "$(touch /tmp/never) `id` ; rm -rf ~", "--body",
                                     "line one\nline 'two' \"three\"", "feedback@tunorin.example"})
        expected += a + '\0';
    EXPECT_EQ(fileContents(record), expected);

    // Sets the status to 4 for the second send only; when this object goes out of scope it puts
    // back "0", and the earlier objects restore the rest.
    ScopedEnv failing("TN_MAIL_STATUS", std::string("4"));
    auto second = composer();
    second->setToRecipients({"feedback@tunorin.example"});
    second->send();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return listener->results.size() == 2; }, 20.0));
    EXPECT_EQ(listener->results.back(), MFMailComposeResultFailed) << "a status other than 0 is a failure";

    // With PATH pointing at a folder that does not exist, the program cannot be found and
    // canSendMail turns false.
    ScopedEnv empty("PATH", bin.path() + "/nowhere");
    EXPECT_FALSE(MFMailComposeViewController::canSendMail()) << "no program, no mail";
}

// The message composer cannot send text: send reports Failed once, and the following cancel adds
// nothing.
TEST(MFMessageComposeViewControllerTest, NothingSendsTextHere) {
    EXPECT_FALSE(MFMessageComposeViewController::canSendText());
    auto listener = ComposeListener::alloc();
    rt::Ref<MFMessageComposeViewController> c = MFMessageComposeViewController::alloc();
    c->init();
    c->setRecipients({"+70000000000"});
    c->setBody("Привет");
    c->setMessageComposeDelegate(listener.get());
    EXPECT_EQ(c->messageComposeDelegate(), listener.get());
    c->send();
    c->cancel();
    EXPECT_EQ(listener->results, std::vector<NSInteger>{MessageComposeResultFailed}) << "told once";
}

}  // namespace
