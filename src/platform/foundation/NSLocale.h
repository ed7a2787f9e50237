// A locale by its identifier ("en_US", "en_US_POSIX", "ru_RU"), as date formatting reads it.
// The current locale is the process's (the environment's LANG and LC_* as ICU reads them)
// unless one was put in its place.
// Immutable; shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <optional>
#include <string>
#include <string_view>

class NSLocale : public NSObject {
    TN_DECLARE_CLASS(NSLocale, NSObject)
public:
    // Making locales
    static rt::Ref<NSLocale> localeWithLocaleIdentifier(std::string_view identifier);
    rt::Ref<NSLocale> initWithLocaleIdentifier(std::string_view identifier);
    static rt::Ref<NSLocale> currentLocale();
    // Puts another locale in place of the process's as the current one (nil: the process's
    // again), for a deployment that sets it apart from the environment and for tests.
    static void setCurrentLocaleIdentifier(const std::optional<std::string>& identifier);

    // Reading
    const std::string& identifier() const noexcept { return identifier_; }

    // Values
    std::string description() const override { return identifier_; }
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return std::hash<std::string>{}(identifier_); }
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSLocale*>(this)); }

    NSLocale() noexcept = default;

private:
    std::string identifier_;
};
