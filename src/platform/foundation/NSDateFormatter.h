// Dates to text and back by a fixed pattern ("EEE, dd MMM yyyy HH:mm:ss z"), in a locale (month
// and weekday names) and a time zone, with ICU's formatter underneath. Parsing is strict: the
// whole text must match the pattern, or the answer is nil. Unset, the locale is the current one
// and the zone the default one.
//
// A formatter is used by one thread at a time, as on the platform (callers that share one lock
// around it); it rebuilds its ICU formatter after a setting changes.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <memory>
#include <string>
#include <string_view>

class NSDate;
class NSLocale;
class NSString;
class NSTimeZone;

class NSDateFormatter : public NSObject {
    TN_DECLARE_CLASS(NSDateFormatter, NSObject)
public:
    // Settings
    rt::Ref<NSString> dateFormat() const;
    void setDateFormat(const NSString* pattern);
    void setDateFormat(std::string_view pattern);
    void setLocale(NSLocale* locale);
    void setTimeZone(NSTimeZone* zone);

    // Converting
    // Nil unless the whole text is a date in the pattern.
    rt::Ref<NSDate> dateFromString(const NSString* text) const;
    // Nil for a nil date.
    rt::Ref<NSString> stringFromDate(const NSDate* date) const;

    NSDateFormatter() noexcept;
    ~NSDateFormatter() override;

private:
    struct Icu;
    Icu* icu() const;

    std::u16string pattern_;
    rt::Ref<NSLocale> locale_;
    rt::Ref<NSTimeZone> timeZone_;
    mutable std::unique_ptr<Icu> icu_;
};
