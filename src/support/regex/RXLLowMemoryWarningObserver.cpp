#include "support/regex/RXLLowMemoryWarningObserver.h"

#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "support/regex/RXLRegexEngine.h"

TN_DEFINE_CLASS(RXLLowMemoryWarningObserver) {
    b.classMethod<&RXLLowMemoryWarningObserver::lowMemoryWarning_>(RXLLowMemoryWarningObserver::lowMemoryWarningSelector());
}

namespace {

constexpr double kRetryDelay = 0.1;

// Every launch answers the platform's memory warnings, from any sender; the class itself is the
// observer, so nothing has to be kept alive for it.
void registerForMemoryWarnings() {
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        RXLLowMemoryWarningObserver::staticClass(), RXLLowMemoryWarningObserver::lowMemoryWarningSelector(),
        RXLMemoryWarningNotificationName, nullptr);
}

const rt::LoadHook hook(0, "RXLLowMemoryWarningObserver.register", &registerForMemoryWarnings);

}  // namespace

const rt::Sel<void(NSObject*)>& RXLLowMemoryWarningObserver::lowMemoryWarningSelector() {
    static const rt::Sel<void(NSObject*)> sel("lowMemoryWarning:");
    return sel;
}

bool RXLLowMemoryWarningObserver::lowMemoryWarning(NSObject* notification) {
    if (rxl::tryFlushAll()) return true;
    NSDelayedPerforming::performSelectorWithObjectAfterDelay(staticClass(), lowMemoryWarningSelector(), notification,
                                                              kRetryDelay);
    return false;
}
