// A time zone by its name ("GMT", "Europe/Moscow") or a fixed offset from GMT, as date
// formatting and calendars read it; the names are ICU's (the tz database). The default zone is
// the process's (TZ, else the system's). Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <string>
#include <string_view>

class NSString;

class NSTimeZone : public NSObject {
    TN_DECLARE_CLASS(NSTimeZone, NSObject)
public:
    // Making zones
    // Nil for a name the time-zone database does not know.
    static rt::Ref<NSTimeZone> timeZoneWithName(std::string_view name);
    // "GMT" for 0, else "GMT+hh:mm" or "GMT-hh:mm"; nil beyond 18 hours.
    static rt::Ref<NSTimeZone> timeZoneForSecondsFromGMT(NSInteger seconds);
    static rt::Ref<NSTimeZone> defaultTimeZone();

    // Reading
    rt::Ref<NSString> name() const;
    const std::string& identifier() const noexcept { return name_; }

    // Values
    std::string description() const override { return name_; }
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return std::hash<std::string>{}(name_); }
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSTimeZone*>(this)); }

    NSTimeZone() noexcept = default;

private:
    static rt::Ref<NSTimeZone> named(std::string name);

    std::string name_;
};
