// A point in time: seconds since the reference date (2001-01-01 00:00:00 UTC), as the platform
// keeps it. "Now" is the process's one clock (rt::Clock), so a test's manual time moves dates
// too. Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

// Seconds from 1970-01-01 to the reference date.
inline constexpr NSTimeInterval NSTimeIntervalSince1970 = 978307200.0;

class NSDate : public NSObject {
    TN_DECLARE_CLASS(NSDate, NSObject)
public:
    // Making dates
    static rt::Ref<NSDate> date();
    static rt::Ref<NSDate> dateWithTimeIntervalSinceNow(NSTimeInterval seconds);
    static rt::Ref<NSDate> dateWithTimeIntervalSince1970(NSTimeInterval seconds);
    static rt::Ref<NSDate> dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds);
    static NSDate* distantFuture();
    static NSDate* distantPast();
    // Now, as seconds since the reference date.
    static NSTimeInterval timeIntervalSinceReferenceDateNow();

    // Reading
    NSTimeInterval timeIntervalSinceReferenceDate() const noexcept { return seconds_; }
    NSTimeInterval timeIntervalSince1970() const noexcept { return seconds_ + NSTimeIntervalSince1970; }
    NSTimeInterval timeIntervalSinceNow() const;
    NSTimeInterval timeIntervalSinceDate(const NSDate* other) const;
    rt::Ref<NSDate> dateByAddingTimeInterval(NSTimeInterval seconds) const;

    // Comparing
    NSComparisonResult compare(const NSDate* other) const;
    bool isEqualToDate(const NSDate* other) const noexcept;
    // The earlier (later) of the two; this one when they are equal.
    NSDate* earlierDate(NSDate* other) const;
    NSDate* laterDate(NSDate* other) const;

    // Values
    // "2001-01-01 00:00:00 +0000", in UTC.
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSDate*>(this)); }

    NSDate() noexcept;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSComparisonResult compare_(NSDate* other) { return compare(other); }
    NSTimeInterval timeIntervalSince1970_r() { return timeIntervalSince1970(); }

private:
    NSTimeInterval seconds_ = 0;
};
