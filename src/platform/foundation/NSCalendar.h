// A calendar that turns date components into dates: the Gregorian one (ICU's "gregorian"), in
// a time zone (the default zone unless set). Components left undefined count from the start of
// the calendar's era at midnight (year 1, January, day 1). One thread at a time.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <string_view>

class NSDate;
class NSDateComponents;
class NSTimeZone;

inline constexpr std::string_view NSGregorianCalendar = "gregorian";

class NSCalendar : public NSObject {
    TN_DECLARE_CLASS(NSCalendar, NSObject)
public:
    // Making calendars: nil for an identifier other than the Gregorian one.
    rt::Ref<NSCalendar> initWithCalendarIdentifier(std::string_view identifier);

    NSTimeZone* timeZone() const noexcept { return timeZone_.get(); }
    void setTimeZone(NSTimeZone* zone);

    // The date the components name; nil when ICU refuses them.
    rt::Ref<NSDate> dateFromComponents(const NSDateComponents* components) const;

    NSCalendar() noexcept;
    ~NSCalendar() override;

private:
    rt::Ref<NSTimeZone> timeZone_;
};
