/*
 * Answers the LocaleNames questions from the environment and ICU, keeping no state between calls.
 * preferredLanguages splits LANGUAGE and falls back to the language of ICU's default locale, then
 * to "en". Both display-name functions go through one helper: it calls an ICU naming function into
 * a fixed buffer, converts the result to UTF-8, and falls back to the code itself. The GMT offset
 * comes from localtime_r's tm_gmtoff.
 */
#include "platform/foundation/LocaleNames.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace LocaleNames {

namespace {

using DisplayName = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// A result longer than the 512-byte buffer gives an empty string, never a cut one.
std::string utf8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    char out[512];
    int32_t written = 0;
    u_strToUTF8(out, sizeof out, &written, text, length, &status);
    if (U_FAILURE(status) || written > static_cast<int32_t>(sizeof out)) return {};
    return std::string(out, static_cast<size_t>(written));
}

std::string displayName(DisplayName name, const std::string& locale, std::string_view inLocale, std::string_view code) {
    UChar text[256];
    UErrorCode status = U_ZERO_ERROR;
    // The buffer holds 256 UTF-16 units, so a reported length above 256 means the name did not
    // fit.
    int32_t length = name(locale.c_str(), std::string(inLocale).c_str(), text, 256, &status);
    // ICU answers the code itself, with a warning, when it has no name.
    if (U_FAILURE(status) || length <= 0 || length > 256) return std::string(code);
    return utf8(text, length);
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    // LANGUAGE="ru_RU.UTF-8:en" yields {"ru_RU", "en"}; empty items, "C" and "POSIX" are dropped.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest = list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view item = rest.substr(0, colon);
            // "ru_RU.UTF-8@euro" reads as "ru_RU".
            item = item.substr(0, item.find_first_of(".@"));
            if (!item.empty() && item != "C" && item != "POSIX") languages.emplace_back(item);
            // The last item has no colon after it. A trailing colon leaves rest empty, which also
            // ends the loop.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (languages.empty()) {
        char language[ULOC_LANG_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLanguage(uloc_getDefault(), language, sizeof language, &status);
        // An empty or failed ICU answer still yields "en", so the list is never empty.
        languages.emplace_back(U_SUCCESS(status) && language[0] ? language : "en");
    }
    return languages;
}

std::string currentCountryCode() {
    char country[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getCountry(uloc_getDefault(), country, sizeof country, &status);
    return U_SUCCESS(status) ? std::string(country) : std::string();
}

std::string displayNameForLanguage(std::string_view language, std::string_view inLocale) {
    if (language.empty()) return {};
    return displayName(&uloc_getDisplayName, std::string(language), inLocale, language);
}

std::string displayNameForCountry(std::string_view country, std::string_view inLocale) {
    if (country.empty()) return {};
    // The leading underscore makes ICU read "RU" as a locale with a country and no language.
    return displayName(&uloc_getDisplayCountry, "_" + std::string(country), inLocale, country);
}

long secondsFromGMT(double at) {
    // floor makes -0.5 read as -1 rather than 0; a moment localtime_r cannot convert gives an
    // offset of 0.
    time_t moment = static_cast<time_t>(std::floor(at));
    tm local{};
    if (!localtime_r(&moment, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace LocaleNames
