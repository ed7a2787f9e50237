/*
 * Implements the message composer in the same shape as the mail one: a ComposerForm root titled
 * "New Message" shows a To line of comma-joined recipients and the body, rebuilt on each setter
 * once init has made the form. Send never delivers anything and finishes as failed; Cancel
 * finishes as cancelled. Only the first finish reaches the weakly held delegate, through the
 * runtime. The delegate accessors are runtime methods registered by the class definition, and the
 * delegate protocol is registered at load.
 */
#include "platform/uikit/MFMessageComposeViewController.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/ComposerForm.h"
#include "platform/uikit/UINavigationBar.h"

namespace MFMessageComposeViewControllerDelegate {
const rt::Sel<void(MFMessageComposeViewController*, MessageComposeResult)> messageComposeViewControllerDidFinishWithResult(
    "messageComposeViewController:didFinishWithResult:");

rt::Protocol* protocol() {
    // Built and registered once, on the first call; the registrar below makes that call at load.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("MFMessageComposeViewControllerDelegate");
        proto->addMethodDescription(messageComposeViewControllerDidFinishWithResult,
                                    messageComposeViewControllerDidFinishWithResult.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace MFMessageComposeViewControllerDelegate

namespace {

const rt::Sel<NSObject*()> messageComposeDelegateSel("messageComposeDelegate");
const rt::Sel<void(NSObject*)> setMessageComposeDelegateSel("setMessageComposeDelegate:");

}  // namespace

TN_DEFINE_CLASS(MFMessageComposeViewController) {
    b.method<&MFMessageComposeViewController::messageComposeDelegate_r>(messageComposeDelegateSel);
    b.method<&MFMessageComposeViewController::setMessageComposeDelegate_r>(setMessageComposeDelegateSel);
    b.property("messageComposeDelegate", "T@\"<MFMessageComposeViewControllerDelegate>\",N");
}

MFMessageComposeViewController::~MFMessageComposeViewController() = default;

MFMessageComposeViewController* MFMessageComposeViewController::init() {
    form_ = ComposerForm::alloc();
    form_->init();
    form_->setTitle("New Message");
    // Weak captures, because the composer owns the form and the form owns the closures.
    rt::Weak<MFMessageComposeViewController> weak(this);
    form_->setActions(
        [weak] {
            if (rt::Ref<MFMessageComposeViewController> c = weak.lock()) c->cancel();
        },
        [weak] {
            if (rt::Ref<MFMessageComposeViewController> c = weak.lock()) c->send();
        });
    initWithRootViewController(form_.get());
    showMessage();
    return this;
}

void MFMessageComposeViewController::showMessage() {
    // Before init there is no form; init calls this to show values stored earlier.
    if (!form_) return;
    std::string to;
    // Example: {"a", "b"} gives "a, b"; no recipients leave the To line empty.
    for (const std::string& r : recipients_) to += (to.empty() ? "" : ", ") + r;
    // The body goes last with an empty caption, so the form shows it without a caption and gives
    // it the remaining height.
    form_->setLines({{"To:", to}, {"", body_}});
}

void MFMessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    recipients_ = std::move(recipients);
    showMessage();
}

void MFMessageComposeViewController::setBody(const std::string& body) {
    body_ = body;
    showMessage();
}

// Both accessors go through the runtime selectors, so an implementation set on the selector is the
// one used.
NSObject* MFMessageComposeViewController::messageComposeDelegate() const { return rt::send(this, messageComposeDelegateSel); }

void MFMessageComposeViewController::setMessageComposeDelegate(NSObject* delegate) {
    rt::send(this, setMessageComposeDelegateSel, delegate);
}

NSObject* MFMessageComposeViewController::messageComposeDelegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    // The delegate is weak; once it is gone, this answers null.
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void MFMessageComposeViewController::setMessageComposeDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Nothing here sends text messages.
void MFMessageComposeViewController::send() { raiseFinishWithResult(MessageComposeResultFailed); }

// Cancel has no sending state to wait on, unlike the mail composer's.
void MFMessageComposeViewController::cancel() { raiseFinishWithResult(MessageComposeResultCancelled); }

void MFMessageComposeViewController::raiseFinishWithResult(MessageComposeResult result) {
    // finished_ is set before the delegate call, so a finish raised again from inside the delegate
    // is dropped.
    if (finished_) return;
    finished_ = true;
    // Keeps the composer alive during the delegate call, which may release it; the pool collects
    // what that call autoreleases.
    rt::Ref<MFMessageComposeViewController> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), MFMessageComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult,
                       this, result);
}
