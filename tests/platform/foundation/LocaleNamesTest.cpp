/*
 * Checks LocaleNames: language and country codes named in a given locale, preferred languages read
 * from the LANGUAGE variable, and the local zone's offset from GMT at a given time under several
 * TZ values. ScopedEnvironment sets one variable for a scope and puts back what was there.
 */
#include "platform/foundation/LocaleNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // The old value is copied, since the string getenv returns can change when the variable is
        // set.
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value, 1);
        // The C library caches the zone, so tzset is called after each change for TZ to take
        // effect.
        tzset();
    }
    ~ScopedEnvironment() {
        // A variable that was absent is unset again, not left as an empty string.
        if (previous_) setenv(name_, previous_->c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    // Not copied: the name must outlive the object, as the string literals passed here do.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(LocaleNamesTest, NamesAsEnglishWritesThem) {
    struct Case {
        const char* code;
        const char* language;
        const char* country;
    };
    for (const Case& c : {Case{"ru", "Russian", "RU"}, Case{"en_GB", "English (United Kingdom)", "GB"},
                          Case{"de", "German", "DE"}}) {
        // A code with a region, such as en_GB, names the region in parentheses.
        EXPECT_EQ(LocaleNames::displayNameForLanguage(c.code, "en_US"), c.language);
    }
    EXPECT_EQ(LocaleNames::displayNameForCountry("RU", "en_US"), "Russia");
    EXPECT_EQ(LocaleNames::displayNameForCountry("US", "en_US"), "United States");
    EXPECT_EQ(LocaleNames::displayNameForCountry("RU", "ru"), "Россия");
    EXPECT_EQ(LocaleNames::displayNameForCountry("", "en_US"), "");
}

TEST(LocaleNamesTest, PreferredLanguagesFollowTheEnvironment) {
    {
        ScopedEnvironment languages("LANGUAGE", "ru_RU.UTF-8:en_GB:C");
        // The encoding suffix is dropped, and so is the C entry.
        EXPECT_EQ(LocaleNames::preferredLanguages(), (std::vector<std::string>{"ru_RU", "en_GB"}));
    }
    ScopedEnvironment none("LANGUAGE", "");
    std::vector<std::string> fallback = LocaleNames::preferredLanguages();
    // An empty LANGUAGE still gives exactly one non-empty language.
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_FALSE(fallback[0].empty());
}

TEST(LocaleNamesTest, OffsetOfTheLocalZone) {
    {
        ScopedEnvironment zone("TZ", "UTC");
        // The time is in seconds since 1970, and the result is in seconds east of GMT.
        EXPECT_EQ(LocaleNames::secondsFromGMT(1300000000.0), 0);
    }
    {
        // POSIX writes the offset west of GMT: this is three hours east.
        ScopedEnvironment zone("TZ", "MSK-3");
        EXPECT_EQ(LocaleNames::secondsFromGMT(1300000000.0), 3 * 3600);
    }
    ScopedEnvironment zone("TZ", "America/New_York");
    EXPECT_EQ(LocaleNames::secondsFromGMT(1300000000.0), -4 * 3600);  // March 2011: daylight time
    EXPECT_EQ(LocaleNames::secondsFromGMT(1290000000.0), -5 * 3600);  // November 2010
}

}  // namespace
