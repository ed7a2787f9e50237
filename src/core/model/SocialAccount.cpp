/*
 * Implements the signed-in account entity. It registers the int16 age accessors under their
 * selectors and finds, creates and deletes rows through a DAO built per call. It also fills the
 * profile from a VK user element. setupWithXMLElement copies the child texts in turn and turns
 * bdate into whole years through age(). age() parses day.month.year by hand and measures against
 * today's local date from rt::Clock::now().
 */
#include "core/model/SocialAccount.h"

#include "core/store/EntityDAO.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"

#include <ctime>
#include <string>

TN_DEFINE_CLASS(SocialAccount) {
    // The scalar accessors under their keys, for key-value coding and observing.
    static const rt::Sel<int16_t()> ageValue("ageValue");
    static const rt::Sel<void(int16_t)> setAgeValue("setAgeValue:");
    b.method<&SocialAccount::ageValue>(ageValue).method<&SocialAccount::setAgeValue>(setAgeValue);
    b.classMethod<&SocialAccount::keyPathsForValuesAffectingValueForKey>(
        NSKeyValueObserving::keyPathsForValuesAffectingValueForKeySel);
}

rt::Ref<NSSet> SocialAccount::keyPathsForValuesAffectingValueForKey(rt::Class* cls, NSString* key) {
    return keyPathsAffectingScalarKeys(staticClass(), cls, key, {"age"});
}

NSEntityDescription* SocialAccount::entityInManagedObjectContext(NSManagedObjectContext* context) {
    return NSEntityDescription::entityForNameInManagedObjectContext(entityName(), context);
}

rt::Ref<SocialAccount> SocialAccount::insertInManagedObjectContext(NSManagedObjectContext* context) {
    return rt::static_ref_cast<SocialAccount>(
        NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(entityName(), context));
}

rt::Ref<EntityDAO> SocialAccount::dao() { return EntityDAO::alloc()->initWithEntityClass(staticClass()); }

rt::Ref<SocialAccount> SocialAccount::createOne() { return rt::static_ref_cast<SocialAccount>(dao()->createOne()); }

rt::Ref<NSArray> SocialAccount::findAll() { return dao()->findAll(); }

void SocialAccount::deleteAll() { dao()->deleteAll(); }

void SocialAccount::setupWithXMLElement(XMLElement* element) {
    setUid(model::childText(element, "uid").get());
    setFirstName(model::childText(element, "first_name").get());
    setLastName(model::childText(element, "last_name").get());
    setPhoto(model::childText(element, "photo_medium").get());
    rt::Ref<NSString> sex = model::childText(element, "sex");
    // Only the exact text "1" gives "f". A missing sex child, "2" or "0" all give "m".
    setGender(NSString::with(sex && sex->equals("1") ? "f" : "m").get());
    rt::Ref<NSString> birthDate = model::childText(element, "bdate");
    // A missing or empty bdate, or one age() rejects such as "12.5" with no year, leaves the
    // stored age as it was.
    if (birthDate && birthDate->length())
        if (std::optional<int16_t> years = age(birthDate.get())) setAgeValue(*years);
}

namespace {

// A run of 1 to `most` decimal digits, and where it ends.
bool readNumber(const std::string& s, size_t& i, size_t least, size_t most, int& out) {
    // Reads digits until a non-digit, the end, or `most` digits have been taken. With most 2,
    // "123" reads 12 and leaves i on the 3. It fails when fewer than `least` digits were read, and
    // i still moves past the digits it did read.
    size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < most) out = out * 10 + (s[i++] - '0');
    return i - start >= least;
}

// Gregorian rule: 2000 is a leap year, 1900 is not, 2024 is.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<int16_t> SocialAccount::age(const NSString* birthDate) {
    if (!birthDate) return std::nullopt;
    std::string s = birthDate->utf8();
    size_t i = 0;
    int day = 0, month = 0, year = 0;
    // Day and month each take one or two digits followed by a dot, so "5.3.1990" and "05.03.1990"
    // both pass. "5-3-1990" fails here.
    if (!readNumber(s, i, 1, 2, day) || i >= s.size() || s[i++] != '.') return std::nullopt;
    if (!readNumber(s, i, 1, 2, month) || i >= s.size() || s[i++] != '.') return std::nullopt;
    // Exactly four year digits with nothing after them. "1.1.90" fails, and so does a date with a
    // trailing space.
    if (!readNumber(s, i, 4, 4, year) || i != s.size()) return std::nullopt;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    // Checks the day against the month's length, adding one day for February in a leap year. So
    // "29.02.2000" passes, while "29.02.2001" and "31.04.1990" give none.
    if (day > days[month - 1] + (month == 2 && isLeap(year) ? 1 : 0)) return std::nullopt;

    // Today is taken in local time, so the birthday boundary follows the device's time zone.
    std::time_t now = static_cast<std::time_t>(rt::Clock::now());
    std::tm today{};
    localtime_r(&now, &today);
    int thisYear = today.tm_year + 1900, thisMonth = today.tm_mon + 1, thisDay = today.tm_mday;
    int years = thisYear - year;
    // Subtracts one year when this year's birthday is still ahead. Born 15.06.1990 and today
    // 10.06.2024: 2024 − 1990 = 34, same month, day 10 < 15, so 33. On 15.06.2024 the result is
    // 34.
    if (thisMonth < month || (thisMonth == month && thisDay < day)) --years;
    return static_cast<int16_t>(years);
}
