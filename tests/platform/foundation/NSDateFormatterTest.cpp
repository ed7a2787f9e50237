/*
 * Tests date formatting and parsing with fixed patterns, locales and zones, along with named and
 * offset time zones and Gregorian dates built from components. formatter() sets the pattern, then
 * the locale, then the zone on one NSDateFormatter, so each test states all three in a single
 * call.
 */
#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

rt::Ref<NSDateFormatter> formatter(const char* pattern, const char* locale, rt::Ref<NSTimeZone> zone) {
    rt::Ref<NSDateFormatter> f = NSDateFormatter::alloc();
    f->setDateFormat(pattern);
    f->setLocale(NSLocale::localeWithLocaleIdentifier(locale).get());
    f->setTimeZone(zone.get());
    return f;
}

TEST(NSDateFormatterTest, FixedPatternsInALocaleAndZone) {
    rt::Ref<NSDateFormatter> rfc = formatter("EEE, dd MMM yyyy HH:mm:ss z", "en_US", NSTimeZone::timeZoneWithName("GMT"));
    rt::Ref<NSDate> date = rfc->dateFromString("Sun, 06 Nov 1994 08:49:37 GMT"_ns);
    ASSERT_TRUE(date);
    // The expected seconds are the parsed text read in GMT, and formatting the date gives the same
    // text back.
    EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), 784111777.0);
    EXPECT_EQ(rfc->stringFromDate(date.get())->utf8(), "Sun, 06 Nov 1994 08:49:37 GMT");
    // Parsing needs the whole string to match the pattern. Trailing text or missing fields give
    // nil, as does a nil string.
    EXPECT_FALSE(rfc->dateFromString("Sun, 06 Nov 1994 08:49:37 GMT and more"_ns)) << "the whole text must match";
    EXPECT_FALSE(rfc->dateFromString("Sun, 06 Nov 1994"_ns));
    EXPECT_FALSE(rfc->dateFromString(nullptr));

    rt::Ref<NSDateFormatter> zoneless =
        formatter("EEE, dd MMM yyyy HH:mm:ss", "en_US_POSIX", NSTimeZone::timeZoneForSecondsFromGMT(0));
    // Without z in the pattern the zone comes only from the formatter, here an offset of 0.
    EXPECT_EQ(zoneless->stringFromDate(date.get())->utf8(), "Sun, 06 Nov 1994 08:49:37");
    EXPECT_DOUBLE_EQ(zoneless->dateFromString("Sun, 06 Nov 1994 08:49:37"_ns)->timeIntervalSince1970(), 784111777.0);

    rt::Ref<NSDateFormatter> moscow =
        formatter("yyyy-MM-dd HH:mm", "ru_RU", NSTimeZone::timeZoneForSecondsFromGMT(3 * 3600));
    // At an offset of 3 hours, 08:49 GMT reads as 11:49 on the same day.
    EXPECT_EQ(moscow->stringFromDate(date.get())->utf8(), "1994-11-06 11:49");
    rt::Ref<NSDateFormatter> russian = formatter("d MMMM", "ru_RU", NSTimeZone::timeZoneWithName("GMT"));
    // MMMM gives the full month name in the locale's language, and d prints the day without a
    // leading zero.
    EXPECT_EQ(russian->stringFromDate(date.get())->utf8(), "6 ноября");
    EXPECT_TRUE(moscow->dateFormat()->equals("yyyy-MM-dd HH:mm"));
}

TEST(NSDateFormatterTest, ZonesByNameAndOffset) {
    EXPECT_TRUE(NSTimeZone::timeZoneWithName("Europe/Moscow"));
    EXPECT_FALSE(NSTimeZone::timeZoneWithName("Nowhere/Atlantis"));
    EXPECT_FALSE(NSTimeZone::timeZoneWithName(""));
    EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(0)->name()->utf8(), "GMT");
    // An offset of -(5*3600 + 1800) = -19800 seconds is named GMT-05:30, while an offset of 19
    // hours gives nil.
    EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(-(5 * 3600 + 1800))->name()->utf8(), "GMT-05:30");
    EXPECT_FALSE(NSTimeZone::timeZoneForSecondsFromGMT(19 * 3600));
    EXPECT_TRUE(NSLocale::localeWithLocaleIdentifier("en_US")->isEqual(NSLocale::localeWithLocaleIdentifier("en_US").get()));
}

TEST(NSCalendarTest, GregorianDatesFromComponents) {
    rt::Ref<NSCalendar> calendar = NSCalendar::alloc()->initWithCalendarIdentifier(NSGregorianCalendar);
    ASSERT_TRUE(calendar);
    // Only known calendar identifiers make a calendar; hebrew is refused.
    EXPECT_FALSE(NSCalendar::alloc()->initWithCalendarIdentifier("hebrew"));
    calendar->setTimeZone(NSTimeZone::timeZoneWithName("GMT").get());
    rt::Ref<NSDateComponents> parts = NSDateComponents::alloc();
    parts->setYear(1980);
    parts->setMonth(3);
    parts->setDay(5);
    rt::Ref<NSDate> birthday = calendar->dateFromComponents(parts.get());
    ASSERT_TRUE(birthday);
    // Hour, minute and second left unset count as 0, so this is midnight GMT.
    EXPECT_DOUBLE_EQ(birthday->timeIntervalSince1970(), 321062400.0);
    parts->setHour(23);
    parts->setMinute(59);
    parts->setSecond(30);
    // 23:59:30 adds 23*3600 + 59*60 + 30 = 86370 seconds.
    EXPECT_DOUBLE_EQ(calendar->dateFromComponents(parts.get())->timeIntervalSince1970(), 321062400.0 + 86370);
    // Out-of-range parts roll over, as the platform's calendar does.
    parts->setMonth(13);
    parts->setDay(1);
    parts->setHour(0);
    parts->setMinute(0);
    parts->setSecond(0);
    rt::Ref<NSDateFormatter> day = formatter("yyyyMMdd", "en_US_POSIX", NSTimeZone::timeZoneWithName("GMT"));
    // Month 13 rolls into month 1 of the next year, so the formatter prints the first of January
    // of that year.
    EXPECT_EQ(day->stringFromDate(calendar->dateFromComponents(parts.get()).get())->utf8(), "19810101");
}

}  // namespace
