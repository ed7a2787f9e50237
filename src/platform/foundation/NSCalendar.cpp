/*
 * Turns date components into dates with ICU's Gregorian calendar in the calendar's time zone,
 * opening a fresh UCalendar for each conversion and closing it before returning.
 * initWithCalendarIdentifier accepts only the Gregorian identifier and starts in the default zone.
 */
#include "platform/foundation/NSCalendar.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/runtime/Runtime.h"

#include <unicode/ucal.h>

#include <string>

TN_DEFINE_CLASS(NSCalendar) {}
TN_DEFINE_CLASS(NSDateComponents) {}

NSCalendar::NSCalendar() noexcept = default;
NSCalendar::~NSCalendar() = default;

rt::Ref<NSCalendar> NSCalendar::initWithCalendarIdentifier(std::string_view identifier) {
    if (identifier != NSGregorianCalendar) return nullptr;
    timeZone_ = NSTimeZone::defaultTimeZone();
    return rt::Ref<NSCalendar>(this);
}

void NSCalendar::setTimeZone(NSTimeZone* zone) {
    // Nil restores the default zone instead of leaving the calendar without one.
    timeZone_ = zone ? rt::Ref<NSTimeZone>(zone) : NSTimeZone::defaultTimeZone();
}

rt::Ref<NSDate> NSCalendar::dateFromComponents(const NSDateComponents* components) const {
    if (!components) return nullptr;
    std::u16string zone(timeZone_->name()->view());
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal = ucal_open(reinterpret_cast<const UChar*>(zone.data()), static_cast<int32_t>(zone.size()),
                               "@calendar=gregorian", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) return nullptr;
    ucal_clear(cal);
    // Lenient mode lets out-of-range fields roll over, so month 13 becomes January of the next
    // year instead of failing.
    ucal_setAttribute(cal, UCAL_LENIENT, 1);
    auto field = [](NSInteger v, NSInteger unset) { return static_cast<int32_t>(v == NSDateComponentUndefined ? unset : v); };
    // ICU counts months from 0, hence the minus one: component month 1 becomes field 0.
    ucal_setDateTime(cal, field(components->year(), 1), field(components->month(), 1) - 1, field(components->day(), 1),
                     field(components->hour(), 0), field(components->minute(), 0), field(components->second(), 0),
                     &status);
    UDate ms = ucal_getMillis(cal, &status);
    ucal_close(cal);
    if (U_FAILURE(status)) return nullptr;
    // ICU answers milliseconds since 1970; dividing by 1000 gives the seconds the date takes.
    return NSDate::dateWithTimeIntervalSince1970(ms / 1000.0);
}
