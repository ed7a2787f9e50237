// The text-message composer: a screen showing the recipients and the body with Cancel and Send.
// A desktop has no program that sends text messages, so canSendText answers NO and callers (who
// ask first, as the platform requires) never present one; a composer made anyway fails on Send
// (2) and cancels on Cancel (0). The message-compose delegate hears
// messageComposeViewController:didFinishWithResult: once, through the runtime; the composer does
// not dismiss itself. The delegate accessors are runtime methods ("messageComposeDelegate",
// "setMessageComposeDelegate:"); the finish goes to the value the setter stored. The delegate is
// not retained. Main thread only.
#pragma once

#include "platform/uikit/ComposerForm.h"
#include "platform/uikit/UINavigationController.h"

#include <string>
#include <vector>

class MFMessageComposeViewController;

enum MessageComposeResult : NSInteger {
    MessageComposeResultCancelled = 0,
    MessageComposeResultSent = 1,
    MessageComposeResultFailed = 2,
};

namespace MFMessageComposeViewControllerDelegate {
// "messageComposeViewController:didFinishWithResult:"
extern const rt::Sel<void(MFMessageComposeViewController*, MessageComposeResult)>
    messageComposeViewControllerDidFinishWithResult;
rt::Protocol* protocol();
}  // namespace MFMessageComposeViewControllerDelegate

class MFMessageComposeViewController : public UINavigationController {
    TN_DECLARE_CLASS(MFMessageComposeViewController, UINavigationController)
public:
    static bool canSendText() { return false; }

    MFMessageComposeViewController* init() override;

    // The message
    const std::vector<std::string>& recipients() const noexcept { return recipients_; }
    void setRecipients(std::vector<std::string> recipients);
    const std::string& body() const noexcept { return body_; }
    void setBody(const std::string& body);

    // The delegate, through the runtime
    NSObject* messageComposeDelegate() const;
    void setMessageComposeDelegate(NSObject* delegate);

    // The buttons; and the hook for the desktop bridge and tests (the first finish only is told).
    void send();
    void cancel();
    void raiseFinishWithResult(MessageComposeResult result);
    bool isFinished() const noexcept { return finished_; }

    // Runtime methods: the delegate's storage.
    NSObject* messageComposeDelegate_r();
    void setMessageComposeDelegate_r(NSObject* delegate);

    MFMessageComposeViewController() = default;
    ~MFMessageComposeViewController() override;

private:
    void showMessage();

    std::vector<std::string> recipients_;
    std::string body_;
    rt::Ref<ComposerForm> form_;
    bool finished_ = false;
    rt::Weak<NSObject> delegate_;
};
