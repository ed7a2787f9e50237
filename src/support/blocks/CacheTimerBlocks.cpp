/*
 * Gives caches a fill-on-miss lookup and timers closure-based constructors. The timer helpers box
 * the closure as a block and copy it into the timer's user info. They target the NSTimer class
 * with a selector whose class-side implementation a load hook installs. On each firing that
 * implementation takes the block back out of the user info and calls it with the timer's interval.
 */
#include "support/blocks/CacheTimerBlocks.h"

#include "support/blocks/DelegateCalls.h"
#include "support/blocks/ParameterCheck.h"

namespace {

const rt::Sel<void(NSObject*)> executeBlockFromTimerSel("_executeBlockFromTimer:");

void executeBlockFromTimer(NSObject*, rt::SEL, NSObject* timer) {
    // The timer arrives as the selector's argument; the receiver is the NSTimer class, so it is
    // ignored.
    auto* fired = static_cast<NSTimer*>(timer);
    rt::Ref<NSObject> block(fired->userInfo());
    // A timer whose user info is empty fires without calling anything.
    if (block) static_cast<rt::Block*>(block.get())->call<void, NSTimeInterval>(fired->timeInterval());
}

void installTimerMethod() {
    // Installed on the metaclass because the timer's target is the class itself, not an instance.
    NSTimer::staticClass()->metaclass()->replaceMethod(
        executeBlockFromTimerSel, reinterpret_cast<rt::IMP>(&executeBlockFromTimer), executeBlockFromTimerSel.types());
}

// Registers installTimerMethod with the runtime's load hooks under this name.
const rt::LoadHook timerHook(110, "BlockLib.NSTimer", &installTimerMethod);

}  // namespace

namespace BlockLib {

rt::Ref<NSObject> objectForKeyWithGetter(NSCache* cache, NSObject* key, const std::function<rt::Ref<NSObject>()>& getter) {
    rt::Ref<NSObject> cached(cache->objectForKey(key));
    // A null getter returns whatever the cache held, null on a miss.
    if (cached || !getter) return cached;
    rt::Ref<NSObject> made = getter();
    // A cache refuses nil: nothing is stored for a getter that found nothing.
    if (made) cache->setObjectForKey(made.get(), key);
    return made;
}

rt::Ref<NSTimer> scheduledTimerWithTimeIntervalBlockRepeats(NSTimeInterval seconds, TimerBlock block, bool repeats) {
    BL_CHECK_PARAMETER(block, "block");
    return NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
        seconds, NSTimer::staticClass(), executeBlockFromTimerSel, BlockLibDetail::blockOf(std::move(block))->copy().get(),
        repeats);
}

rt::Ref<NSTimer> timerWithTimeIntervalBlockRepeats(NSTimeInterval seconds, TimerBlock block, bool repeats) {
    BL_CHECK_PARAMETER(block, "block");
    return NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(
        seconds, NSTimer::staticClass(), executeBlockFromTimerSel, BlockLibDetail::blockOf(std::move(block))->copy().get(),
        repeats);
}

}  // namespace BlockLib
