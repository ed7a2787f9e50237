#include "support/regex/RXLLowMemoryWarningObserver.h"

#include "platform/dispatch/NSDelayedPerforming.h"
#include "support/regex/RXLRegexEngine.h"

TN_DEFINE_CLASS(RXLLowMemoryWarningObserver) {
    b.classMethod<&RXLLowMemoryWarningObserver::lowMemoryWarning_>(RXLLowMemoryWarningObserver::lowMemoryWarningSelector());
}

namespace {

constexpr double kRetryDelay = 0.1;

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
