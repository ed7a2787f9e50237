/*
 * Parses locale-formatted decimal text into numbers through ICU's decimal formatter. decimalValue
 * opens a formatter for the locale, converts the UTF-8 text to UTF-16 and accepts the result only
 * when ICU consumes every unit. numberFromString chooses the locale, calls decimalValue and boxes
 * the value as an integer or a double.
 */
#include "platform/foundation/NSNumberFormatter.h"

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <memory>
#include <vector>

TN_DEFINE_CLASS(NSNumberFormatter) {}

void NSNumberFormatter::setLocale(const NSLocale* locale) {
    if (locale) locale_ = locale->identifier();
    else locale_.reset();
}

std::optional<double> NSNumberFormatter::decimalValue(const std::string& text, const std::string& localeIdentifier) {
    if (text.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, localeIdentifier.c_str(), nullptr, &status), &unum_close);
    if (U_FAILURE(status) || !format) return std::nullopt;
    // UTF-8 never takes fewer bytes than the UTF-16 units it converts to, so text.size() + 1 units
    // always hold the whole conversion plus a terminator.
    std::vector<UChar> units(text.size() + 1);
    int32_t length = 0;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    int32_t position = 0;
    double value = unum_parseDouble(format.get(), units.data(), length, &position, &status);
    // The whole string or nothing: "9.99" read as 9 in a locale with a decimal comma would be a
    // silently wrong price.
    if (U_FAILURE(status) || position != length || !std::isfinite(value)) return std::nullopt;
    return value;
}

rt::Ref<NSNumber> NSNumberFormatter::numberFromString(const NSString* string) const {
    if (!string) return nullptr;
    // With no locale set, the current locale is looked up again on every call rather than being
    // fixed at the first one.
    std::string locale = locale_ ? *locale_ : NSLocale::currentLocale()->identifier();
    std::optional<double> value = decimalValue(string->utf8(), locale);
    if (!value) return nullptr;
    // Whole values under 9.2e18, which is below 2^63, fit a long long, so the cast is defined:
    // 42.0 becomes the integer 42, while 2.5 or 1e19 stay doubles.
    if (*value == std::floor(*value) && std::fabs(*value) < 9.2e18) {
        return NSNumber::numberWithLongLong(static_cast<long long>(*value));
    }
    return NSNumber::numberWithDouble(*value);
}
