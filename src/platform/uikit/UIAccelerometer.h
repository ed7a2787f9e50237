// The device's accelerometer: one for the process, telling its delegate (not retained) each
// reading through the runtime ("accelerometer:didAccelerate:"), on the main thread. A desktop has
// no accelerometer: it is unavailable, and reports nothing, until the desktop bridge or a test
// says one is there; readings are then the ones they raise. Callers that would wait for a reading
// ask `isAvailable` first. Main thread.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

class UIAccelerometer;

// One reading: the acceleration along each axis in g, and when it was taken (seconds of uptime).
class UIAcceleration : public NSObject {
    TN_DECLARE_CLASS(UIAcceleration, NSObject)
public:
    static rt::Ref<UIAcceleration> accelerationWith(double x, double y, double z, double timestamp);
    double x() const noexcept { return x_; }
    double y() const noexcept { return y_; }
    double z() const noexcept { return z_; }
    double timestamp() const noexcept { return timestamp_; }

    UIAcceleration() = default;

private:
    double x_{0}, y_{0}, z_{0}, timestamp_{0};
};

// The delegate's contract (optional).
namespace UIAccelerometerDelegate {
extern const rt::Sel<void(UIAccelerometer*, UIAcceleration*)> accelerometerDidAccelerate;  // "accelerometer:didAccelerate:"
rt::Protocol* protocol();
}  // namespace UIAccelerometerDelegate

class UIAccelerometer : public NSObject {
    TN_DECLARE_CLASS(UIAccelerometer, NSObject)
public:
    static UIAccelerometer* sharedAccelerometer();

    // The delegate
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);
    // Seconds between readings the delegate asks for; kept for the bridge.
    double updateInterval() const noexcept { return updateInterval_; }
    void setUpdateInterval(double seconds) { updateInterval_ = seconds; }

    // Whether there is an accelerometer to report readings.
    bool isAvailable() const noexcept { return available_; }

    // The desktop bridge and tests: an accelerometer came or went, and a reading it took (told
    // to the delegate at once; nothing without an accelerometer).
    void setAvailable(bool available) { available_ = available; }
    void raiseAcceleration(double x, double y, double z);

    UIAccelerometer() = default;

private:
    rt::Weak<NSObject> delegate_;
    double updateInterval_{0.1};
    bool available_{false};
};
