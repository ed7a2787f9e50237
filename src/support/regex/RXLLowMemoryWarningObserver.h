// Empties the regular-expression library's caches when the system runs low on memory. The
// platform posts "UIApplicationDidReceiveMemoryWarningNotification" on the main thread; the class
// itself observes it in the default notification centre from start-up on (a load hook registers
// it once) and answers with the class method `lowMemoryWarning:`. It never waits
// for the library's lock: while another thread holds it, the current run loop is asked to try
// again 0.1 s later, until the lock is had.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/Selector.h"

// The platform's name of the notification the observer answers.
inline constinit rt::StringConstant RXLMemoryWarningNotificationName{"UIApplicationDidReceiveMemoryWarningNotification"};

class RXLLowMemoryWarningObserver : public NSObject {
    TN_DECLARE_CLASS(RXLLowMemoryWarningObserver, NSObject)
public:
    // "lowMemoryWarning:", sent to the class with the notification.
    static const rt::Sel<void(NSObject*)>& lowMemoryWarningSelector();

    // Flushes every cache now, or schedules a retry with the same notification when the lock is
    // busy; answers whether it flushed.
    static bool lowMemoryWarning(NSObject* notification);

    RXLLowMemoryWarningObserver() noexcept = default;

    // Runtime methods: the class method in the selector's exact shape.
    static void lowMemoryWarning_(rt::Class* cls, NSObject* notification) { lowMemoryWarning(notification); }
};
