/*
 * Keeps a date as one double, seconds since the reference date, and derives every other reading
 * from it. Each factory calls alloc(), whose default constructor sets the value to now, and then
 * shifts or overwrites it. Comparisons, equality and hashing look only at that stored value. The
 * text form turns it into Unix seconds and formats them in UTC. Two members are registered with
 * the runtime so that dynamic sends of those selectors reach their wrappers.
 */
#include "platform/foundation/NSDate.h"

#include "platform/dispatch/Clock.h"
#include "platform/runtime/Runtime.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

TN_DEFINE_CLASS(NSDate) {
    // The selector shapes must match the wrappers' signatures, which take a non-const NSDate and
    // are non-const themselves.
    b.method<&NSDate::compare_>(rt::Sel<NSComparisonResult(NSDate*)>("compare:"));
    b.method<&NSDate::timeIntervalSince1970_r>(rt::Sel<NSTimeInterval()>("timeIntervalSince1970"));
}

// A plain new date is now, as on the platform.
NSDate::NSDate() noexcept : seconds_(rt::Clock::now() - NSTimeIntervalSince1970) {}

// rt::Clock::now() counts from 1970, as the constructor's subtraction shows, so subtracting the
// offset moves it onto the reference date.
NSTimeInterval NSDate::timeIntervalSinceReferenceDateNow() { return rt::Clock::now() - NSTimeIntervalSince1970; }

rt::Ref<NSDate> NSDate::date() { return alloc(); }

// alloc() already holds now, so adding gives now plus the interval; passing -60 gives a minute
// ago.
rt::Ref<NSDate> NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval seconds) {
    auto d = alloc();
    d->seconds_ += seconds;
    return d;
}

rt::Ref<NSDate> NSDate::dateWithTimeIntervalSince1970(NSTimeInterval seconds) {
    auto d = alloc();
    // Converts from the 1970 epoch; 978307200 gives 0, the reference date itself.
    d->seconds_ = seconds - NSTimeIntervalSince1970;
    return d;
}

rt::Ref<NSDate> NSDate::dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds) {
    auto d = alloc();
    d->seconds_ = seconds;
    return d;
}

NSDate* NSDate::distantFuture() {
    // The platform's distant dates: the years 4001 and 0001.
    static NSDate* const d = [] {
        // The leaked reference stays with the function-local static, which is built once, so every
        // call answers the same object.
        NSDate* p = dateWithTimeIntervalSinceReferenceDate(63113904000.0).leak();
        p->makeImmortal();
        return p;
    }();
    return d;
}

NSDate* NSDate::distantPast() {
    static NSDate* const d = [] {
        NSDate* p = dateWithTimeIntervalSinceReferenceDate(-63114076800.0).leak();
        p->makeImmortal();
        return p;
    }();
    return d;
}

// Negative when the date lies in the past.
NSTimeInterval NSDate::timeIntervalSinceNow() const { return seconds_ - timeIntervalSinceReferenceDateNow(); }

NSTimeInterval NSDate::timeIntervalSinceDate(const NSDate* other) const {
    if (!other) rt::raise(rt::NSInvalidArgumentException, "*** -[NSDate timeIntervalSinceDate:]: nil argument");
    // Positive when this date is later than the other.
    return seconds_ - other->seconds_;
}

rt::Ref<NSDate> NSDate::dateByAddingTimeInterval(NSTimeInterval seconds) const {
    return dateWithTimeIntervalSinceReferenceDate(seconds_ + seconds);
}

NSComparisonResult NSDate::compare(const NSDate* other) const {
    if (!other) rt::raise(rt::NSInvalidArgumentException, "*** -[NSDate compare:]: nil argument");
    if (seconds_ < other->seconds_) return NSOrderedAscending;
    if (seconds_ > other->seconds_) return NSOrderedDescending;
    return NSOrderedSame;
}

// Unlike compare, a nil argument answers false instead of raising.
bool NSDate::isEqualToDate(const NSDate* other) const noexcept { return other && other->seconds_ == seconds_; }

NSDate* NSDate::earlierDate(NSDate* other) const {
    auto* self = const_cast<NSDate*>(this);
    if (!other) return self;
    // The test is strict, so equal seconds return this date.
    return other->seconds_ < seconds_ ? other : self;
}

NSDate* NSDate::laterDate(NSDate* other) const {
    auto* self = const_cast<NSDate*>(this);
    if (!other) return self;
    return other->seconds_ > seconds_ ? other : self;
}

std::string NSDate::description() const {
    // floor rounds toward negative infinity, so -0.5 Unix seconds becomes -1 and prints as
    // 1969-12-31 23:59:59.
    double unix = std::floor(timeIntervalSince1970());
    // Not a number, infinite or past what time_t holds: the conversion would be undefined.
    if (!(std::fabs(unix) < 9.2e18)) return "(invalid date)";
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    // gmtime_r can still fail for years that its struct tm cannot hold.
    if (!gmtime_r(&t, &tm)) return "(invalid date)";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool NSDate::isEqual(const NSObject* other) const { return isEqualToDate(rt::as<NSDate>(other)); }

NSUInteger NSDate::hash() const {
    // Dates that are equal have the same seconds, so the same whole part.
    double whole = std::trunc(seconds_);
    // Non-finite and out-of-range values all hash to 0; trunc maps both 1.7 and 1.9 to 1.
    if (!(std::fabs(whole) < 9.2e18)) return 0;
    return static_cast<NSUInteger>(static_cast<long long>(whole));
}
