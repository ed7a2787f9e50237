// Reads decimal numbers written for a locale, as the platform's number formatter does in its
// decimal style: the locale decides the decimal and grouping separators ("9,99" in "ru_RU",
// "9.99" in "en_US"). The whole string must be a number: text left over makes the reading fail.
// Only the decimal style and reading are built; writing numbers has no caller.
//
// Not shared between threads while it is being configured; reading is safe from any thread once
// configured. The locale defaults to the current one at the time of the first read.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <mutex>
#include <optional>
#include <string>

class NSLocale;
class NSNumber;
class NSString;

enum NSNumberFormatterStyle : NSUInteger {
    NSNumberFormatterNoStyle = 0,
    NSNumberFormatterDecimalStyle = 1,
};

class NSNumberFormatter : public NSObject {
    TN_DECLARE_CLASS(NSNumberFormatter, NSObject)
public:
    rt::Ref<NSNumberFormatter> init() { return rt::Ref<NSNumberFormatter>(this); }

    NSNumberFormatterStyle numberStyle() const noexcept { return style_; }
    void setNumberStyle(NSNumberFormatterStyle style) noexcept { style_ = style; }
    // Nil: the current locale.
    void setLocale(const NSLocale* locale);

    // An integer number when the value is whole and fits 64 bits, else a double; nil when the
    // string is not entirely a number in the locale.
    rt::Ref<NSNumber> numberFromString(const NSString* string) const;
    // The same reading on UTF-8 text.
    static std::optional<double> decimalValue(const std::string& text, const std::string& localeIdentifier);

    NSNumberFormatter() noexcept = default;

private:
    NSNumberFormatterStyle style_{NSNumberFormatterNoStyle};
    std::optional<std::string> locale_;
};
