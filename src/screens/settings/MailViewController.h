// The application's mail: the platform's composer with closures for its outcome (it is its own
// delegate), the two mails the settings screen offers on systems before 5.0 (feedback to the
// maker and a job application), and the hand-over to the user's mail program through a "mailto:"
// address when the composer cannot send. Main thread only.
#pragma once

#include "platform/uikit/MFMailComposeViewController.h"
#include "platform/uikit/UINavigationBar.h"

#include <functional>
#include <string>
#include <vector>

class UIViewController;

class MailViewController : public MFMailComposeViewController {
    TN_DECLARE_CLASS(MailViewController, MFMailComposeViewController)
public:
    using Block = std::function<void()>;

    // Whether the composer can send from inside the application.
    static bool canSendMailFromApp();
    // The "mailto:" address of the message: the recipients joined by ",", the subject and the
    // body each escaped as a query value.
    static std::string mailtoAddress(const std::string& subject, const std::string& body,
                                     const std::vector<std::string>& recipients);
    // Opens the message in the user's mail program.
    static void launchMailAppOnDeviceWithSubjectBodyRecipients(const std::string& subject, const std::string& body,
                                                              const std::vector<std::string>& recipients);
    // Presents a composer with the message on the controller; its end dismisses it first, then
    // runs the success or failure closure. Answers the composer.
    static rt::Ref<MailViewController> presentModalOnControllerWithSubjectBodyRecipientsSuccessBlockFailureBlock(
        UIViewController* controller, const std::string& subject, const std::string& body,
        const std::vector<std::string>& recipients, Block successBlock, Block failureBlock);

    MailViewController* initWithSubjectBodyRecipients(const std::string& subject, const std::string& body,
                                                      const std::vector<std::string>& recipients);
    // The composer's end: dismiss, then sent (2) success, failed (3) failure; cancelled and saved
    // nothing more.
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController* controller,
                                                       MFMailComposeResult result, NSError* error);

    // The closures
    void setDismissBlock(Block block) { dismissBlock_ = std::move(block); }
    void setSuccessBlock(Block block) { successBlock_ = std::move(block); }
    void setFailureBlock(Block block) { failureBlock_ = std::move(block); }

    MailViewController() = default;
    ~MailViewController() override;

private:
    Block dismissBlock_, successBlock_, failureBlock_;
};

// The two mails to the maker.
namespace TunorinMailHelper {
void presentFeedbackModalOnController(UIViewController* controller);
void presentResumeMailModalOnController(UIViewController* controller);
// The feedback mail's body for this device and version.
std::string feedbackBody();
}  // namespace TunorinMailHelper
