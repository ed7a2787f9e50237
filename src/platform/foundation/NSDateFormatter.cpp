/*
 * Converts between NSDate and text through a lazily built ICU UDateFormat. The pattern, locale and
 * time zone are plain settings. Each setter discards the cached ICU object, and the next
 * conversion rebuilds it from the current settings. Conversions pass ICU's milliseconds since 1970
 * to and from NSDate's seconds.
 */
#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/runtime/Runtime.h"

#include <unicode/udat.h>

// Owns the ICU handle and closes it when the cache is reset or the formatter is destroyed.
struct NSDateFormatter::Icu {
    UDateFormat* format = nullptr;
    ~Icu() {
        if (format) udat_close(format);
    }
};

TN_DEFINE_CLASS(NSDateFormatter) {}

NSDateFormatter::NSDateFormatter() noexcept = default;
NSDateFormatter::~NSDateFormatter() = default;

rt::Ref<NSString> NSDateFormatter::dateFormat() const { return NSString::withUTF16(pattern_); }

void NSDateFormatter::setDateFormat(const NSString* pattern) {
    // A nil pattern becomes empty; the reset forces a rebuild on the next conversion.
    pattern_ = pattern ? std::u16string(pattern->view()) : std::u16string();
    icu_.reset();
}

void NSDateFormatter::setDateFormat(std::string_view pattern) { setDateFormat(NSString::with(pattern).get()); }

void NSDateFormatter::setLocale(NSLocale* locale) {
    locale_ = rt::Ref<NSLocale>(locale);
    icu_.reset();
}

void NSDateFormatter::setTimeZone(NSTimeZone* zone) {
    timeZone_ = rt::Ref<NSTimeZone>(zone);
    icu_.reset();
}

// Const because the cache is mutable. When udat_open fails, the cached Icu keeps a null format, so
// later calls return nil or empty at once without retrying until a setter clears the cache.
NSDateFormatter::Icu* NSDateFormatter::icu() const {
    if (icu_) return icu_.get();
    auto made = std::make_unique<Icu>();
    std::string locale = locale_ ? locale_->identifier() : NSLocale::currentLocale()->identifier();
    rt::Ref<NSTimeZone> zone = timeZone_ ? timeZone_ : NSTimeZone::defaultTimeZone();
    // ICU takes the zone identifier as UTF-16, so the name is copied into a u16string that
    // outlives the call.
    std::u16string zoneId(zone->name()->view());
    UErrorCode status = U_ZERO_ERROR;
    // UDAT_PATTERN for both styles makes the pattern string alone decide the layout.
    made->format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), reinterpret_cast<const UChar*>(zoneId.data()),
                             static_cast<int32_t>(zoneId.size()), reinterpret_cast<const UChar*>(pattern_.data()),
                             static_cast<int32_t>(pattern_.size()), &status);
    if (U_FAILURE(status)) {
        if (made->format) udat_close(made->format);
        made->format = nullptr;
    } else {
        // The platform's formatters are strict unless asked otherwise.
        udat_setLenient(made->format, false);
    }
    icu_ = std::move(made);
    return icu_.get();
}

rt::Ref<NSDate> NSDateFormatter::dateFromString(const NSString* text) const {
    if (!text) return nullptr;
    UDateFormat* f = icu()->format;
    if (!f) return nullptr;
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = udat_parse(f, reinterpret_cast<const UChar*>(text->characters()), static_cast<int32_t>(text->length()),
                          &position, &status);
    // The parse position must reach the end of the text, so a valid date followed by extra
    // characters gives nil.
    if (U_FAILURE(status) || static_cast<NSUInteger>(position) != text->length()) return nullptr;
    // UDate is milliseconds since 1970; 1500 ms becomes 1.5 seconds.
    return NSDate::dateWithTimeIntervalSince1970(ms / 1000.0);
}

rt::Ref<NSString> NSDateFormatter::stringFromDate(const NSDate* date) const {
    if (!date) return nullptr;
    UDateFormat* f = icu()->format;
    // A formatter that could not be opened answers an empty string, so nil comes only from a nil
    // date.
    if (!f) return NSString::string();
    UDate ms = date->timeIntervalSince1970() * 1000.0;
    UChar buf[256];
    UErrorCode status = U_ZERO_ERROR;
    // The first attempt uses a 256-unit stack buffer; on overflow ICU still returns the full
    // length needed in n.
    int32_t n = udat_format(f, ms, buf, 256, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // Second pass into a string sized exactly to n units, so the text fits without a
        // terminator.
        std::u16string big(static_cast<size_t>(n), u'\0');
        status = U_ZERO_ERROR;
        udat_format(f, ms, reinterpret_cast<UChar*>(big.data()), n, nullptr, &status);
        return U_FAILURE(status) ? NSString::string() : NSString::withUTF16(std::move(big));
    }
    if (U_FAILURE(status)) return NSString::string();
    return NSString::stringWithCharacters(reinterpret_cast<const unichar*>(buf), static_cast<NSUInteger>(n));
}
