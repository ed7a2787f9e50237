/*
 * Subclasses the platform's mail composer and makes it its own delegate. Outcome handling is
 * turned into three closures: dismiss, success and failure. The static present routine builds a
 * composer, gives it a dismiss closure that holds the presenter weakly, and presents it. The
 * delegate callback then dismisses it and runs the closure that fits the result. When the device
 * cannot send from inside the application, the same message becomes a "mailto:" URL opened in the
 * mail program. The helper namespace uses this path for the feedback and job mails.
 */
#include "screens/settings/MailViewController.h"

#include "core/device/UIDeviceHardware.h"
#include "core/net/NSStringExtensions.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIViewController.h"
#include "screens/settings/ScreenAlert.h"

namespace {

// Escapes one piece of text with Extensions::URLEncodedString so it can stand as a single URL
// component.
std::string component(const std::string& text) {
    return Extensions::URLEncodedString(NSString::with(text).get())->utf8();
}

// Chooses the in-app composer when it can send, and the mail program otherwise. Only the composer
// path shows the sent or failed alert.
void present(UIViewController* controller, const std::string& subject, const std::string& body,
             const std::vector<std::string>& recipients) {
    if (MailViewController::canSendMailFromApp()) {
        MailViewController::presentModalOnControllerWithSubjectBodyRecipientsSuccessBlockFailureBlock(
            controller, subject, body, recipients,
            [] { ScreenAlert::showSimpleAlert("", "Письмо было успешно отправлено"); },
            [] { ScreenAlert::showSimpleAlert("", "Письмо не может быть отправлено"); });
    } else {
        MailViewController::launchMailAppOnDeviceWithSubjectBodyRecipients(subject, body, recipients);
    }
}

}  // namespace

TN_DEFINE_CLASS(MailViewController) {
    b.adopt(MFMailComposeViewControllerDelegate::protocol());
    b.method<&MailViewController::mailComposeControllerDidFinishWithResultError>(
        MFMailComposeViewControllerDelegate::mailComposeControllerDidFinishWithResultError);
}

MailViewController::~MailViewController() = default;

bool MailViewController::canSendMailFromApp() { return MFMailComposeViewController::canSendMail(); }

std::string MailViewController::mailtoAddress(const std::string& subject, const std::string& body,
                                              const std::vector<std::string>& recipients) {
    std::string to;
    // Escaped recipients are joined with commas and no comma leads, so recipients R1 and R2 give
    // "R1,R2" in escaped form.
    for (const std::string& r : recipients) to += (to.empty() ? "" : ",") + component(r);
    // Each part escaped on its own: a "&" or "#" in the subject used to cut the body off.
    return "mailto:" + to + "?subject=" + component(subject) + "&body=" + component(body);
}

void MailViewController::launchMailAppOnDeviceWithSubjectBodyRecipients(const std::string& subject,
                                                                        const std::string& body,
                                                                        const std::vector<std::string>& recipients) {
    // When the string does not form a URL, URLWithString gives nothing and no program is opened.
    if (rt::Ref<NSURL> url = NSURL::URLWithString(mailtoAddress(subject, body, recipients)))
        UIApplication::sharedApplication()->openURL(url.get());
}

rt::Ref<MailViewController> MailViewController::presentModalOnControllerWithSubjectBodyRecipientsSuccessBlockFailureBlock(
    UIViewController* controller, const std::string& subject, const std::string& body,
    const std::vector<std::string>& recipients, Block successBlock, Block failureBlock) {
    rt::Ref<MailViewController> composer = MailViewController::alloc();
    composer->initWithSubjectBodyRecipients(subject, body, recipients);
    // Held weakly so the composer's closure does not keep the presenter alive. If the presenter is
    // already gone, dismissal is skipped.
    rt::Weak<UIViewController> presenter(controller);
    composer->setDismissBlock([presenter] {
        if (rt::Ref<UIViewController> p = presenter.lock()) p->dismissViewControllerAnimatedCompletion(true, nullptr);
    });
    composer->setSuccessBlock(std::move(successBlock));
    composer->setFailureBlock(std::move(failureBlock));
    // The presenter retains the presented composer while it is on screen, and the returned Ref
    // lets the caller hold it as well.
    controller->presentViewControllerAnimatedCompletion(composer.get(), true, nullptr);
    return composer;
}

MailViewController* MailViewController::initWithSubjectBodyRecipients(const std::string& subject, const std::string& body,
                                                                      const std::vector<std::string>& recipients) {
    init();
    // The composer receives its own finish callback, which
    // mailComposeControllerDidFinishWithResultError handles.
    setMailComposeDelegate(this);
    setSubject(subject);
    // The body is sent as plain text, not HTML.
    setMessageBodyIsHTML(body, false);
    setToRecipients(recipients);
    return this;
}

void MailViewController::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController*,
                                                                      MFMailComposeResult result, NSError*) {
    // Holds the composer across the calls below, since dismissal can drop the presenter's
    // reference while its closures are still running.
    rt::Ref<MailViewController> keep(this);
    if (dismissBlock_) dismissBlock_();
    // Any result other than sent or failed, such as cancelled or saved, runs neither closure.
    if (result == MFMailComposeResultSent && successBlock_) successBlock_();
    else if (result == MFMailComposeResultFailed && failureBlock_) failureBlock_();
}

namespace TunorinMailHelper {

std::string feedbackBody() {
    tn::Settings settings = tn::Configuration::current();
    // Three leading newlines leave room above the device details for the user to write the
    // message.
    return "\n\n\niOS version: " + UIDevice::currentDevice()->systemVersion() +
           "\nDevice model: " + UIDeviceHardware::platformString() + "\nTunorin version: " + settings.shortVersion;
}

void presentFeedbackModalOnController(UIViewController* controller) {
    // Feedback goes to the configured feedback address, with a body describing this device and
    // version.
    present(controller, "Tunorin feedback", feedbackBody(), {tn::Configuration::current().feedbackMail});
}

void presentResumeMailModalOnController(UIViewController* controller) {
    // The job mail carries a localized prompt as its body and goes to the configured job address.
    present(controller, "Developer for tunorin",
            ScreenAlert::localized("Пожалуйста напишите тут телефон, по которому наш HR может вам перезвонить."),
            {tn::Configuration::current().jobMail});
}

}  // namespace TunorinMailHelper
