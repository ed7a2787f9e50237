// The store's product sheet, as far as a desktop has one: a screen that would show a product of
// the store. There is no store here, so loading a product answers NO with an error on the next
// turn of the main run loop, and callers fall back to their web address as they do when the
// store fails. The delegate (not retained) hears productViewControllerDidFinish: when the sheet's
// Done is pressed (the hook below). Main thread only.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/uikit/UIViewController.h"

#include <functional>

class NSDictionary;
class NSError;
class SKStoreProductViewController;

inline constinit rt::StringConstant SKStoreProductParameterITunesItemIdentifier{"id"};
inline constinit rt::StringConstant SKErrorDomain{"SKErrorDomain"};
// The store's error for "cannot do that here".
inline constexpr NSInteger SKErrorStoreProductNotAvailable = 5;

namespace SKStoreProductViewControllerDelegate {
extern const rt::Sel<void(SKStoreProductViewController*)> productViewControllerDidFinish;  // "productViewControllerDidFinish:"
rt::Protocol* protocol();
}  // namespace SKStoreProductViewControllerDelegate

class SKStoreProductViewController : public UIViewController {
    TN_DECLARE_CLASS(SKStoreProductViewController, UIViewController)
public:
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // Always fails here (see above).
    void loadProductWithParametersCompletionBlock(NSDictionary* parameters,
                                                  std::function<void(bool result, NSError* error)> completion);

    // The sheet's Done (the desktop bridge and tests).
    void raiseFinish();

    SKStoreProductViewController() = default;

private:
    rt::Weak<NSObject> delegate_;
};
