/*
 * Implements the mail composer over a ComposerForm root. Each setter stores its part of the
 * message and calls showMessage, which rebuilds the form's title and lines once init has made the
 * form. Send writes each attachment to a file through MailProgram, launches the mail program with
 * the resulting arguments and finishes from the launcher's callback; Cancel finishes at once
 * unless a send is under way. raiseFinishWithResult lets only the first finish through and sends
 * the delegate selector to the weakly held delegate when it responds.
 */
#include "platform/uikit/MFMailComposeViewController.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/ComposerForm.h"
#include "platform/uikit/MailProgram.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIKitInternals.h"

namespace MFMailComposeViewControllerDelegate {
const rt::Sel<void(MFMailComposeViewController*, MFMailComposeResult, NSError*)>
    mailComposeControllerDidFinishWithResultError("mailComposeController:didFinishWithResult:error:");

rt::Protocol* protocol() {
    // The static local builds and registers the protocol on the first call only; the registrar
    // below makes that call at load.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("MFMailComposeViewControllerDelegate");
        proto->addMethodDescription(mailComposeControllerDidFinishWithResultError,
                                    mailComposeControllerDidFinishWithResultError.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace MFMailComposeViewControllerDelegate

namespace {

const rt::Sel<NSObject*()> mailComposeDelegateSel("mailComposeDelegate");
const rt::Sel<void(NSObject*)> setMailComposeDelegateSel("setMailComposeDelegate:");

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    // Example: {"a", "b"} gives "a, b"; an empty list gives an empty string.
    for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

TN_DEFINE_CLASS(MFMailComposeViewController) {
    b.method<&MFMailComposeViewController::mailComposeDelegate_r>(mailComposeDelegateSel);
    b.method<&MFMailComposeViewController::setMailComposeDelegate_r>(setMailComposeDelegateSel);
    b.property("mailComposeDelegate", "T@\"<MFMailComposeViewControllerDelegate>\",N");
}

MFMailComposeViewController::~MFMailComposeViewController() = default;

bool MFMailComposeViewController::canSendMail() { return ui::detail::MailProgram::isAvailable(); }

void MFMailComposeViewController::setMailLauncher(MailLauncher launcher) {
    ui::detail::MailProgram::setLauncher(std::move(launcher));
}

MFMailComposeViewController* MFMailComposeViewController::init() {
    form_ = ComposerForm::alloc();
    form_->init();
    // The form's closures capture the composer weakly: the composer holds the form through form_,
    // so strong captures would keep both alive.
    rt::Weak<MFMailComposeViewController> weak(this);
    form_->setActions(
        [weak] {
            if (rt::Ref<MFMailComposeViewController> c = weak.lock()) c->cancel();
        },
        [weak] {
            if (rt::Ref<MFMailComposeViewController> c = weak.lock()) c->send();
        });
    initWithRootViewController(form_.get());
    // Setters called before init find no form and only store their values; this call shows them.
    showMessage();
    return this;
}

// The message

void MFMailComposeViewController::showMessage() {
    if (!form_) return;
    // An empty subject shows "New Message" as the title.
    form_->setTitle(subject_.empty() ? "New Message" : subject_);
    // The To line is always shown, even when empty. Cc and Bcc appear only when set. The body goes
    // last with an empty caption, so the form gives it the remaining height and no caption.
    std::vector<std::pair<std::string, std::string>> lines{{"To:", joined(to_)}};
    if (!cc_.empty()) lines.emplace_back("Cc:", joined(cc_));
    if (!bcc_.empty()) lines.emplace_back("Bcc:", joined(bcc_));
    lines.emplace_back("Subject:", subject_);
    for (const Attachment& a : attachments_) lines.emplace_back("Attachment:", a.fileName);
    lines.emplace_back("", body_);
    form_->setLines(std::move(lines));
}

void MFMailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    to_ = std::move(recipients);
    showMessage();
}

void MFMailComposeViewController::setCcRecipients(std::vector<std::string> recipients) {
    cc_ = std::move(recipients);
    showMessage();
}

void MFMailComposeViewController::setBccRecipients(std::vector<std::string> recipients) {
    bcc_ = std::move(recipients);
    showMessage();
}

void MFMailComposeViewController::setSubject(const std::string& subject) {
    subject_ = subject;
    showMessage();
}

void MFMailComposeViewController::setMessageBodyIsHTML(const std::string& body, bool isHTML) {
    body_ = body;
    bodyIsHTML_ = isHTML;
    showMessage();
}

void MFMailComposeViewController::addAttachmentDataMimeTypeFileName(const NSData* data, const std::string& mimeType,
                                                                    const std::string& fileName) {
    // Null data is ignored without a finish or an error.
    if (!data) return;
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    // The bytes are copied now, so later changes to the NSData do not reach the message.
    attachments_.push_back({std::vector<uint8_t>(bytes, bytes + data->length()), mimeType, fileName});
    showMessage();
}

// The delegate

NSObject* MFMailComposeViewController::mailComposeDelegate() const { return rt::send(this, mailComposeDelegateSel); }

// Both accessors go through the runtime, so an implementation set on the selector is the one used.
void MFMailComposeViewController::setMailComposeDelegate(NSObject* delegate) { rt::send(this, setMailComposeDelegateSel, delegate); }

NSObject* MFMailComposeViewController::mailComposeDelegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    // The delegate is held only weakly; once it is gone, the getter answers null.
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void MFMailComposeViewController::setMailComposeDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Sending

void MFMailComposeViewController::send() {
    ui::detail::assertMainThread("MFMailComposeViewController send");
    // Presses during a send or after the finish do nothing.
    if (finished_ || sending_) return;
    sending_ = true;
    ui::detail::MailProgram::Message message{to_, cc_, bcc_, subject_, body_, {}};
    for (const Attachment& a : attachments_) {
        std::string path = ui::detail::MailProgram::writeAttachment(a.bytes, a.fileName);
        // An empty path means the attachment could not be written: the send stops with a failure
        // before the mail program starts.
        if (path.empty()) {
            sending_ = false;
            raiseFinishWithResult(MFMailComposeResultFailed,
                                  NSError::errorWithDomain(MFMailComposeErrorDomain.get()->utf8(),
                                                           MFMailComposeErrorCodeSendFailed,
                                                           "The attachment could not be written").get());
            return;
        }
        message.attachmentPaths.push_back(path);
    }
    // The strong reference keeps the composer alive until the launcher calls back.
    rt::Ref<MFMailComposeViewController> self(this);
    ui::detail::MailProgram::launch(ui::detail::MailProgram::arguments(message), [self](bool ok) {
        // Cleared before finishing, so a delegate reacting to the finish sees no send in progress.
        self->sending_ = false;
        if (ok) {
            self->raiseFinishWithResult(MFMailComposeResultSent);
            return;
        }
        self->raiseFinishWithResult(MFMailComposeResultFailed,
                                    NSError::errorWithDomain(MFMailComposeErrorDomain.get()->utf8(),
                                                             MFMailComposeErrorCodeSendFailed,
                                                             "The mail program did not take the message")
                                        .get());
    });
}

void MFMailComposeViewController::cancel() {
    // Cancel is ignored while the mail program has not answered.
    if (sending_) return;
    raiseFinishWithResult(MFMailComposeResultCancelled);
}

void MFMailComposeViewController::raiseFinishWithResult(MFMailComposeResult result, NSError* error) {
    // finished_ is set before the delegate is called, so a finish raised again from inside the
    // delegate is dropped.
    if (finished_) return;
    finished_ = true;
    // Keeps the composer alive through the delegate call, which may release it, such as by
    // dismissing it; the pool collects what the call autoreleases.
    rt::Ref<MFMailComposeViewController> self(this);
    rt::AutoreleasePool pool;
    // The finish goes to the delegate the setter stored, locked for the call, and not to what the
    // runtime getter answers.
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError, this,
                       result, error);
}
