// The mail composer: a screen, presented by the caller, that shows a message made ready by the
// caller (recipients, subject, body, attachments) with Cancel and Send. On the desktop, Send
// hands the message to the user's mail program (MailProgram.h: xdg-email, attachments as files
// under the sandbox's tmp/) and the result is whether it got there: sent (2), or failed (3) with
// an error of MFMailComposeErrorDomain; Cancel gives cancelled (0). Drafts are not kept here, so
// saved (1) comes only from the hook below. The mail-compose delegate hears
// mailComposeController:didFinishWithResult:error: once, through the runtime; the composer does
// not dismiss itself (its presenter does, as on the platform).
//
// canSendMail answers whether there is a mail program to hand messages to. The delegate
// accessors are runtime methods ("mailComposeDelegate", "setMailComposeDelegate:"), so a library
// wiring delegates at load time can stand in for them; the finish goes to the value the setter
// stored, never to what the getter answers. The delegate is not retained. Main thread only.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/uikit/ComposerForm.h"
#include "platform/uikit/UINavigationController.h"

#include <functional>
#include <string>
#include <vector>

class MFMailComposeViewController;
class NSData;
class NSError;

enum MFMailComposeResult : NSInteger {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

inline constinit rt::StringConstant MFMailComposeErrorDomain{"MFMailComposeErrorDomain"};
enum MFMailComposeErrorCode : NSInteger {
    MFMailComposeErrorCodeSaveFailed = 0,
    MFMailComposeErrorCodeSendFailed = 1,
};

namespace MFMailComposeViewControllerDelegate {
// "mailComposeController:didFinishWithResult:error:"
extern const rt::Sel<void(MFMailComposeViewController*, MFMailComposeResult, NSError*)>
    mailComposeControllerDidFinishWithResultError;
rt::Protocol* protocol();
}  // namespace MFMailComposeViewControllerDelegate

class MFMailComposeViewController : public UINavigationController {
    TN_DECLARE_CLASS(MFMailComposeViewController, UINavigationController)
public:
    static bool canSendMail();

    MFMailComposeViewController* init() override;

    // The message
    void setToRecipients(std::vector<std::string> recipients);
    void setCcRecipients(std::vector<std::string> recipients);
    void setBccRecipients(std::vector<std::string> recipients);
    void setSubject(const std::string& subject);
    void setMessageBodyIsHTML(const std::string& body, bool isHTML);
    void addAttachmentDataMimeTypeFileName(const NSData* data, const std::string& mimeType, const std::string& fileName);
    const std::vector<std::string>& toRecipients() const noexcept { return to_; }
    const std::vector<std::string>& ccRecipients() const noexcept { return cc_; }
    const std::vector<std::string>& bccRecipients() const noexcept { return bcc_; }
    const std::string& subject() const noexcept { return subject_; }
    const std::string& messageBody() const noexcept { return body_; }
    bool isMessageBodyHTML() const noexcept { return bodyIsHTML_; }

    // The delegate, through the runtime
    NSObject* mailComposeDelegate() const;
    void setMailComposeDelegate(NSObject* delegate);

    // The buttons: Send hands the message to the mail program; Cancel gives up.
    void send();
    void cancel();
    bool isFinished() const noexcept { return finished_; }

    // Hooks for the desktop bridge and tests: the composer finishes with a result (the first
    // finish only is told).
    void raiseFinishWithResult(MFMailComposeResult result, NSError* error = nullptr);
    // Tests: the program that takes the messages, in place of starting xdg-email; it gets the
    // argument list and answers whether the message got there (null: xdg-email again).
    using MailLauncher = std::function<void(const std::vector<std::string>& arguments, std::function<void(bool)> done)>;
    static void setMailLauncher(MailLauncher launcher);

    // Runtime methods: the delegate's storage.
    NSObject* mailComposeDelegate_r();
    void setMailComposeDelegate_r(NSObject* delegate);

    MFMailComposeViewController() = default;
    ~MFMailComposeViewController() override;

private:
    struct Attachment {
        std::vector<uint8_t> bytes;
        std::string mimeType, fileName;
    };
    void showMessage();

    std::vector<std::string> to_, cc_, bcc_;
    std::string subject_, body_;
    bool bodyIsHTML_ = false;
    std::vector<Attachment> attachments_;
    rt::Ref<ComposerForm> form_;
    bool sending_ = false, finished_ = false;
    rt::Weak<NSObject> delegate_;
};
