// The parts of a date in some calendar (year, month, day, hour, minute, second), each undefined
// until set. A plain value handed to NSCalendar; one thread at a time.
#pragma once

#include "platform/foundation/FoundationTypes.h"

// The value of a component that was never set.
inline constexpr NSInteger NSDateComponentUndefined = NSIntegerMax;

class NSDateComponents : public NSObject {
    TN_DECLARE_CLASS(NSDateComponents, NSObject)
public:
    // The components
    NSInteger year() const noexcept { return year_; }
    void setYear(NSInteger v) noexcept { year_ = v; }
    NSInteger month() const noexcept { return month_; }
    void setMonth(NSInteger v) noexcept { month_ = v; }
    NSInteger day() const noexcept { return day_; }
    void setDay(NSInteger v) noexcept { day_ = v; }
    NSInteger hour() const noexcept { return hour_; }
    void setHour(NSInteger v) noexcept { hour_ = v; }
    NSInteger minute() const noexcept { return minute_; }
    void setMinute(NSInteger v) noexcept { minute_ = v; }
    NSInteger second() const noexcept { return second_; }
    void setSecond(NSInteger v) noexcept { second_ = v; }

    NSDateComponents() noexcept = default;

private:
    NSInteger year_ = NSDateComponentUndefined;
    NSInteger month_ = NSDateComponentUndefined;
    NSInteger day_ = NSDateComponentUndefined;
    NSInteger hour_ = NSDateComponentUndefined;
    NSInteger minute_ = NSDateComponentUndefined;
    NSInteger second_ = NSDateComponentUndefined;
};
