// What the phone's NSLocale and NSTimeZone tell a report about the user's setting: the preferred
// languages, the current locale's country, names of languages and countries as a given locale
// writes them (ICU's data), and the local time zone's offset from GMT. On Linux the preferred
// languages are LANGUAGE's list, else the current locale's language; the current locale is the
// process's (LANG and LC_* as ICU reads them). Free functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace LocaleNames {

// Language codes, most preferred first ("ru", "en_GB"); never empty.
std::vector<std::string> preferredLanguages();
// The current locale's country code ("RU"); empty when the locale names none.
std::string currentCountryCode();
// "Russian" for "ru" in "en_US"; the code itself when ICU has no name for it.
std::string displayNameForLanguage(std::string_view language, std::string_view inLocale);
// "Russia" for "RU" in "en_US"; the code itself when ICU has no name for it.
std::string displayNameForCountry(std::string_view country, std::string_view inLocale);
// Seconds east of GMT of the local time zone at the given moment (seconds since 1970).
long secondsFromGMT(double at);

}  // namespace LocaleNames
