#include "support/blocks/DelayedBlocks.h"

#include "platform/dispatch/Dispatch.h"
#include "support/blocks/ParameterCheck.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace BlockLib {

namespace {

// Seconds to a nanosecond offset; out-of-range delays are clamped instead of overflowing the
// conversion (an endless delay never runs, a NaN one runs at once).
int64_t delayNanoseconds(NSTimeInterval seconds) {
    const double ns = seconds * 1e9;
    if (std::isnan(ns)) return 0;
    if (ns >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (ns <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ns);
}

// What a scheduled run needs, dropped as soon as it has run or been cancelled.
struct Pending {
    std::mutex lock;
    bool cancelled = false;
    std::function<void()> run;
};

rt::Ref<rt::Block> schedule(std::function<void()> run, NSTimeInterval delay) {
    auto pending = std::make_shared<Pending>();
    pending->run = std::move(run);
    auto cancellation = rt::makeBlock<void(bool)>([pending](bool cancel) {
        std::function<void()> taken;
        {
            std::lock_guard g(pending->lock);
            if (cancel) pending->cancelled = true;
            if (pending->cancelled && !cancel) return;
            taken = std::move(pending->run);
            pending->run = nullptr;
        }
        if (!cancel && taken) taken();
    });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, delayNanoseconds(delay)), dispatch_get_main_queue(),
                   [cancellation] { cancellation->call<void, bool>(false); });
    return cancellation;
}

}  // namespace

rt::Ref<rt::Block> performBlockAfterDelay(NSObject* object, std::function<void(NSObject* object)> block, NSTimeInterval delay) {
    if (!object) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    return schedule([keep = rt::Ref<NSObject>(object), block = std::move(block)] { block(keep.get()); }, delay);
}

rt::Ref<rt::Block> performBlockAfterDelay(std::function<void()> block, NSTimeInterval delay) {
    BL_CHECK_PARAMETER(block, "block != nil");
    return schedule(std::move(block), delay);
}

void cancelBlock(rt::Block* cancellation) {
    BL_CHECK_PARAMETER(cancellation, "block != nil");
    cancellation->call<void, bool>(true);
}

}  // namespace BlockLib
