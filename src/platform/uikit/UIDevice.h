// The device the program runs on, as code written for the phone asks about it: the system's
// name and version (the version is the configuration's `systemVersion`, "6.1" unless set, so
// that code choosing between releases takes the path of the release it was last built for),
// the model ("iPhone"), the interface idiom (the phone's unless the configuration says otherwise)
// and the physical orientation. A desktop has
// no accelerometer: the orientation is unknown until the desktop bridge or a test reports one,
// and each change it reports is posted as UIDeviceOrientationDidChangeNotification with the
// device as object. One instance for the process; main thread.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/NSObject.h"

#include <string>

inline constinit rt::StringConstant UIDeviceOrientationDidChangeNotification{"UIDeviceOrientationDidChangeNotification"};

// The device's physical orientation, with the platform's values.
enum UIDeviceOrientation : NSInteger {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

enum UIUserInterfaceIdiom : NSInteger {
    UIUserInterfaceIdiomUnspecified = -1,
    UIUserInterfaceIdiomPhone = 0,
    UIUserInterfaceIdiomPad = 1,
};

class UIDevice : public NSObject {
    TN_DECLARE_CLASS(UIDevice, NSObject)
public:
    static UIDevice* currentDevice();

    // What the device is
    std::string systemName() const { return "iPhone OS"; }
    std::string systemVersion() const;
    std::string model() const { return "iPhone"; }
    // The phone's, unless the configuration says the tablet's (`tabletIdiom`).
    UIUserInterfaceIdiom userInterfaceIdiom() const;
    // The system version compared numerically with a dotted version ("6.0"): whether it is that
    // version or later, as the callers' `compare:options:NSNumericSearch` tests read.
    bool isSystemVersionAtLeast(const std::string& version) const;

    // The physical orientation
    UIDeviceOrientation orientation() const noexcept { return orientation_; }

    // The desktop bridge and tests: the device turned; posts the notification when the
    // orientation changes.
    void raiseOrientationChange(UIDeviceOrientation orientation);

    // Runtime methods under the platform's selectors, for callers that reach the device through
    // the runtime ("systemVersion", "model", "userInterfaceIdiom", "orientation").
    rt::Ref<NSString> systemVersion_r() const { return NSString::with(systemVersion()); }
    rt::Ref<NSString> model_r() const { return NSString::with(model()); }
    NSInteger userInterfaceIdiom_r() const { return userInterfaceIdiom(); }
    NSInteger orientation_r() const { return orientation_; }

    UIDevice() = default;

private:
    UIDeviceOrientation orientation_ = UIDeviceOrientationUnknown;
};
