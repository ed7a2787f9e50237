/*
 * Shows the bundled legal page in a web view and passes the done tap on to a weakly held delegate.
 */
#include "screens/settings/LegalInfoViewController.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"
#include "screens/account/ModalBar.h"

namespace LegalInfoViewControllerDelegate {
const rt::Sel<void(UIViewController*)> legalInfoViewControllerDidFinished("legalInfoViewControllerDidFinished:");
}  // namespace LegalInfoViewControllerDelegate

namespace {

const rt::Sel<void(NSObject*)> legalDoneSel("doneButtonTapped:");

}  // namespace

// Binds `doneButtonTapped` to the selector that `viewDidLoad` also hands to the modal bar's
// button.
TN_DEFINE_CLASS(LegalInfoViewController) {
    b.method<&LegalInfoViewController::doneButtonTapped>(legalDoneSel);
}

LegalInfoViewController::~LegalInfoViewController() {
    delegate_ = nullptr;
    webView_ = nullptr;
}

LegalInfoViewController* LegalInfoViewController::initWithDelegate(NSObject* delegate) {
    initWithNibNameBundle("LegalInfoViewController", nullptr);
    delegate_ = delegate;
    return this;
}

void LegalInfoViewController::loadView() {
    webView_ = UIView::make<UIWebView>(CGRectMake(0, 0, 320, 416));
    setView(webView_.get());
}

std::string LegalInfoViewController::legalPage() {
    // A missing resource, or a file that cannot be read as UTF-8, gives an empty string; no error
    // is collected.
    rt::Ref<NSString> path = NSBundle::mainBundle()->pathForResourceOfType(NSString::with("LegalInfo").get(),
                                                                           NSString::with("html").get());
    rt::Ref<NSString> text =
        path ? NSString::stringWithContentsOfFileEncodingError(path.get(), NSUTF8StringEncoding, nullptr) : nullptr;
    return text ? text->utf8() : std::string();
}

void LegalInfoViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    ModalBar::setUp(this, "Легальная информация", this, legalDoneSel);
    // The page is loaded with no base address.
    webView_->loadHTMLStringBaseURL(legalPage(), nullptr);
}

void LegalInfoViewController::doneButtonTapped(NSObject*) {
    // The delegate is taken from its weak reference at the moment of the tap.
    rt::send(delegate_.lock(), LegalInfoViewControllerDelegate::legalInfoViewControllerDidFinished, this);
}
