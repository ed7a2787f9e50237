// One named duration of the ad library ("prl", "pcl", ...) on the library's clock, with extra
// values reported beside it. A timing is idle (never started), running or ended; one started
// with an explicit end reads 0 until it is ended, one without reads the time so far. Its
// dictionary form ("category", "start", "end", "userData") is what the timing manager keeps in
// the user defaults, so a timing may come back in a later process, where the clock has started
// again: a start ahead of the clock then reads 0.
//
// The clock (`counter`) is the program's monotonic clock (rt::Clock), so tests step it with
// the manual clock. Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSDictionary;
class NSMutableDictionary;
class NSString;

class AKTiming : public NSObject {
    TN_DECLARE_CLASS(AKTiming, NSObject)
public:
    // The library's clock: monotonic seconds.
    static double counter();

    // Making timings: nil for a nil category. A dictionary form without a text category is
    // nil too (the manager skips such entries).
    rt::Ref<AKTiming> initWithCategory(const NSString* category);
    rt::Ref<AKTiming> initWithDictionaryRepresentation(const NSDictionary* dictionary);

    // Measuring
    // Starts (or restarts) now; the end is cleared.
    void start();
    // Ends now, when started.
    void end();
    // Back to idle.
    void reset();
    bool isActive() const noexcept { return startSeconds_ > 0 && endSeconds_ == 0; }
    unsigned elapsedMilliseconds() const;
    // "%u" of the milliseconds.
    rt::Ref<NSString> elapsedMillisecondsString() const;

    // Values reported with the timing (a nil value is ignored)
    void setValueForKey(NSObject* value, const NSString* key);
    NSObject* valueForKey(const NSString* key) const;
    void removeValueForKey(const NSString* key);
    // A copy; nil when no value was ever set.
    rt::Ref<NSDictionary> keysAndValues() const;

    // Fields
    NSString* category() const noexcept { return category_.get(); }
    double startSeconds() const noexcept { return startSeconds_; }
    double endSeconds() const noexcept { return endSeconds_; }
    void setEndSeconds(double seconds) noexcept { endSeconds_ = seconds; }
    bool explicitEnd() const noexcept { return explicitEnd_; }
    void setExplicitEnd(bool explicitEnd) noexcept { explicitEnd_ = explicitEnd; }

    // The persisted form, and values
    rt::Ref<NSDictionary> dictionaryRepresentation() const;
    std::string description() const override;
    // A new timing from the dictionary form.
    rt::Ref<NSObject> copy() const override;

    AKTiming() noexcept = default;

private:
    rt::Ref<NSMutableDictionary> userData_;
    rt::Ref<NSString> category_;
    double startSeconds_{0};
    double endSeconds_{0};
    bool explicitEnd_{false};
};
