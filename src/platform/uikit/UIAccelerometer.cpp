/*
 * Registers the optional delegate protocol and keeps one process-wide accelerometer. Readings
 * exist only when the bridge or a test raises them. Each reading is stamped with the monotonic
 * clock at the moment it is raised. It is sent to the delegate only while the accelerometer is
 * marked available.
 */
#include "platform/uikit/UIAccelerometer.h"

#include "platform/dispatch/Clock.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"

namespace UIAccelerometerDelegate {
const rt::Sel<void(UIAccelerometer*, UIAcceleration*)> accelerometerDidAccelerate("accelerometer:didAccelerate:");

// Created and registered once, on first use.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIAccelerometerDelegate");
        proto->addMethodDescription(accelerometerDidAccelerate, accelerometerDidAccelerate.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar accelerometerDelegateRegistrar(&protocol);
}  // namespace UIAccelerometerDelegate

TN_DEFINE_CLASS(UIAcceleration) {}
TN_DEFINE_CLASS(UIAccelerometer) {}

rt::Ref<UIAcceleration> UIAcceleration::accelerationWith(double x, double y, double z, double timestamp) {
    rt::Ref<UIAcceleration> a = alloc();
    a->x_ = x;
    a->y_ = y;
    a->z_ = z;
    a->timestamp_ = timestamp;
    return a;
}

UIAccelerometer* UIAccelerometer::sharedAccelerometer() {
    // Created on the first call, then leaked and marked immortal, so the returned pointer never
    // dangles.
    static UIAccelerometer* const shared = [] {
        UIAccelerometer* a = alloc().leak();
        a->makeImmortal();
        return a;
    }();
    return shared;
}

NSObject* UIAccelerometer::delegate() const { return delegate_.lock().get(); }

void UIAccelerometer::setDelegate(NSObject* delegate) { delegate_ = delegate; }

void UIAccelerometer::raiseAcceleration(double x, double y, double z) {
    ui::detail::assertMainThread("accelerometer reading");
    // Readings raised while unavailable are dropped, not queued.
    if (!available_) return;
    rt::Ref<NSObject> d = delegate_.lock();
    // Checked before building the reading, so nothing is allocated when no delegate listens.
    if (!d || !d->respondsToSelector(UIAccelerometerDelegate::accelerometerDidAccelerate)) return;
    // The timestamp is taken here, so a reading's time is when it was raised.
    rt::Ref<UIAcceleration> reading = UIAcceleration::accelerationWith(x, y, z, rt::Clock::monotonic());
    rt::send(d.get(), UIAccelerometerDelegate::accelerometerDidAccelerate, this, reading.get());
}
