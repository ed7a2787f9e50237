/*
 * Answers questions about the device from the configuration, on one shared instance that lives for
 * the whole process. The orientation starts unknown, and each reported change of it is posted as a
 * notification.
 */
#include "platform/uikit/UIDevice.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIKitInternals.h"

TN_DEFINE_CLASS(UIDevice) {
    b.method<&UIDevice::systemVersion_r>(rt::Sel<NSString*()>("systemVersion"));
    b.method<&UIDevice::model_r>(rt::Sel<NSString*()>("model"));
    b.method<&UIDevice::userInterfaceIdiom_r>(rt::Sel<NSInteger()>("userInterfaceIdiom"));
    b.method<&UIDevice::orientation_r>(rt::Sel<NSInteger()>("orientation"));
}

UIDevice* UIDevice::currentDevice() {
    // Built once, on first call. The instance is leaked and made immortal, so it is never freed.
    static UIDevice* const device = [] {
        UIDevice* d = alloc().leak();
        d->makeImmortal();
        return d;
    }();
    return device;
}

std::string UIDevice::systemVersion() const { return tn::Configuration::current().systemVersion; }

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const {
    return tn::Configuration::current().tabletIdiom ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone;
}

bool UIDevice::isSystemVersionAtLeast(const std::string& version) const {
    rt::Ref<NSString> mine = NSString::with(systemVersion());
    // Compared numerically: "6.1" against "6.0" answers true, while "6.1" against "6.10" answers
    // false, since 1 < 10.
    return mine->compare(NSString::with(version).get(), NSNumericSearch) != NSOrderedAscending;
}

void UIDevice::raiseOrientationChange(UIDeviceOrientation orientation) {
    ui::detail::assertMainThread("device orientation change");
    // Reporting the current orientation again posts nothing.
    if (orientation == orientation_) return;
    orientation_ = orientation;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIDeviceOrientationDidChangeNotification, this);
}
