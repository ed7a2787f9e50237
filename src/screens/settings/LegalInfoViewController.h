// The legal information page: the application's own "LegalInfo.html", read as UTF-8 and shown
// without a base address, so it loads without network and cannot reach anything relative.
// Presented modally inside a navigation controller by the settings screen; "Готово" tells the
// delegate (not retained), which dismisses it. Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UITextView.h"
#include "platform/web/UIWebView.h"

class LegalInfoViewController : public UIViewController {
    TN_DECLARE_CLASS(LegalInfoViewController, UIViewController)
public:
    LegalInfoViewController* initWithDelegate(NSObject* delegate);
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    void doneButtonTapped(NSObject* sender);

    // The page text of the bundled resource ("" when it is missing).
    static std::string legalPage();

    UIWebView* webView() const noexcept { return webView_.get(); }
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    // Declared with the page; nothing uses it.
    UITextView* textString() const noexcept { return textString_.get(); }

    LegalInfoViewController() = default;
    ~LegalInfoViewController() override;

private:
    rt::Ref<UIWebView> webView_;
    rt::Weak<NSObject> delegate_;
    rt::Ref<UITextView> textString_;
};

// Told when "Готово" is tapped.
namespace LegalInfoViewControllerDelegate {
extern const rt::Sel<void(UIViewController*)> legalInfoViewControllerDidFinished;  // "legalInfoViewControllerDidFinished:"
}  // namespace LegalInfoViewControllerDelegate
