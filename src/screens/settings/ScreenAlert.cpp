/*
 * Builds alerts whose button taps reach a closure. show wraps the handler in a ScreenAlertDelegate
 * and passes it as the alert's delegate. It then ties that delegate to the alert with a retaining
 * association keyed by the address of kDelegateKey. showSimpleAlert is show with one OK button and
 * no handler, and localized turns each title, message and button key into user-visible text.
 */
#include "screens/settings/ScreenAlert.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Associations.h"
#include "platform/runtime/Runtime.h"

namespace {

// The associated delegate of one alert.
class ScreenAlertDelegate : public NSObject {
    TN_DECLARE_CLASS(ScreenAlertDelegate, NSObject)
public:
    ScreenAlert::Handler handler;
    void clicked(UIAlertView* alert, NSInteger index) {
        if (handler) handler(alert, index);
    }
    ScreenAlertDelegate() noexcept = default;
};

// Only the address of this constant is used, as the association key; its value plays no part.
const char kDelegateKey = 0;

}  // namespace

TN_DEFINE_CLASS(ScreenAlertDelegate) {
    b.adopt(UIAlertViewDelegate::protocol());
    b.method<&ScreenAlertDelegate::clicked>(UIAlertViewDelegate::alertViewClickedButtonAtIndex);
}

namespace ScreenAlert {

rt::Ref<UIAlertView> show(const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
                          const std::vector<std::string>& otherButtonTitles, Handler handler) {
    // With no handler the alert gets a null delegate and nothing is associated with it.
    rt::Ref<ScreenAlertDelegate> delegate;
    if (handler) {
        delegate = ScreenAlertDelegate::alloc();
        delegate->handler = std::move(handler);
    }
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(localized(title), localized(message),
                                                                          delegate.get(), localized(cancelButtonTitle),
                                                                          {});
    for (const std::string& other : otherButtonTitles) alert->addButtonWithTitle(localized(other));
    // The association keeps the delegate alive alongside the alert after the local Ref goes out of
    // scope.
    if (delegate) rt::setAssociatedObject(alert.get(), &kDelegateKey, delegate.get(), rt::AssociationPolicy::Retain);
    alert->show();
    return alert;
}

rt::Ref<UIAlertView> showSimpleAlert(const std::string& title, const std::string& message) {
    return show(title, message, "OK", {});
}

std::string localized(const std::string& key) {
    // An empty key is returned unchanged without a lookup.
    if (key.empty()) return key;
    rt::Ref<NSString> text = NSLocalizedString(key, "");
    // When the lookup yields nothing, the key itself is shown.
    return text ? text->utf8() : key;
}

}  // namespace ScreenAlert
