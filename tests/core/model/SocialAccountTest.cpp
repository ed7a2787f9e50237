/*
 * Checks the social account, friend and album models against user-shaped XML and the store. Each
 * test builds XML with the fixture's elements helper, feeds each element to a model object, then
 * reads back its fields or runs its finders. Birth dates come from birthDate and thisYear, which
 * read a pinned ManualClock, so the age expectations hold whatever the real date is. The album
 * finders run on saved rows, including a quoted value that must match nothing.
 */
#include "ModelFakes.h"

#include "core/model/Album.h"
#include "core/model/Friend.h"
#include "core/model/SocialAccount.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSArray.h"
#include "support/RunLoopTesting.h"

#include <ctime>

namespace {

using tn_test::ModelFixture;

// "d.m.yyyy" of the local day `days` from now on the clock, with the year replaced.
std::string birthDate(int days, int year) {
    // Adds whole days as seconds to the clock's time before converting to local time, then swaps
    // in the given year. For example, on a clock day of 15 June, days 1 and year 1990 give
    // "16.6.1990".
    std::time_t t = static_cast<std::time_t>(rt::Clock::now()) + days * 86400;
    std::tm day{};
    localtime_r(&t, &day);
    // tm_mon counts from 0, hence the +1. Neither field is zero-padded, so 5 March 1990 reads
    // "5.3.1990".
    return std::to_string(day.tm_mday) + "." + std::to_string(day.tm_mon + 1) + "." + std::to_string(year);
}

// Uses the same clock and local conversion as birthDate, so the two agree under a ManualClock.
int thisYear() {
    std::time_t t = static_cast<std::time_t>(rt::Clock::now());
    std::tm day{};
    localtime_r(&t, &day);
    return day.tm_year + 1900;
}

class SocialAccountTest : public ModelFixture {};

TEST_F(SocialAccountTest, UserElementsFillTheAccount) {
    // Pinning the clock keeps "today" and "tomorrow" fixed while the test builds and checks the
    // dates.
    tn_test::ManualClock clock(1'623'758'400.0);  // mid-June, noon UTC
    const int year = thisYear();
    auto users = elements(
        "<response>"
        "<user><uid>42</uid><first_name>Иван</first_name><last_name>Петров</last_name>"
        "<photo_medium>http://cs.example/p.jpg</photo_medium><sex>1</sex><bdate>" + birthDate(0, year - 30) +
            "</bdate></user>"
            "<user><uid>43</uid><sex>2</sex><bdate>" + birthDate(1, year - 30) + "</bdate></user>"
            "<user><uid>44</uid><sex>0</sex><bdate>3.7</bdate></user>"
            "<user><uid>45</uid></user>"
            "</response>",
        "user");
    ASSERT_EQ(users.size(), 4u);
    struct Expect {
        const char* gender;
        std::optional<int> age;
    };
    // User 42 was born today 30 years back, so is 30. User 43's birthday is tomorrow, so 43 is
    // still 29. User 44 has no year and 45 has no bdate, so neither has an age. Sex 1 gives "f",
    // while 2, 0 and a missing sex all give "m".
    const Expect expected[] = {{"f", 30}, {"m", 29}, {"m", std::nullopt}, {"m", std::nullopt}};
    for (size_t i = 0; i < users.size(); ++i) {
        rt::Ref<SocialAccount> account = SocialAccount::createOne();
        account->setupWithXMLElement(users[i].get());
        EXPECT_EQ(account->gender()->utf8(), expected[i].gender) << i;
        if (expected[i].age) {
            ASSERT_TRUE(account->age()) << i;
            EXPECT_EQ(account->ageValue(), *expected[i].age) << i;
        } else {
            // With no age, the scalar accessor reads 0.
            EXPECT_EQ(account->ageValue(), 0) << i;
        }
        EXPECT_FALSE(account->email());
    }
    rt::Ref<NSArray> all = SocialAccount::findAll();
    ASSERT_EQ(all->count(), 4u);
    // Index 0 is expected to be uid 42, the first account created.
    auto* first = static_cast<SocialAccount*>(all->objectAtIndex(0));
    EXPECT_EQ(first->uid()->utf8(), "42");
    EXPECT_EQ(first->firstName()->utf8(), "Иван");
    EXPECT_EQ(first->lastName()->utf8(), "Петров");
    EXPECT_EQ(first->photo()->utf8(), "http://cs.example/p.jpg");
    // The account keeps no password at all.
    EXPECT_FALSE(first->entity()->propertyNamed("password"));

    // After deleteAll, findAll returns null rather than an empty array.
    SocialAccount::deleteAll();
    EXPECT_FALSE(SocialAccount::findAll());
}

TEST_F(SocialAccountTest, AgeReadsDayMonthYearOnly) {
    tn_test::ManualClock clock(1'623'758'400.0);
    const int year = thisYear();
    // The full age counts from the birthday itself: today or yesterday gives 18, and tomorrow
    // still gives 17.
    EXPECT_EQ(SocialAccount::age(str(birthDate(0, year - 18).c_str()).get()), 18);
    EXPECT_EQ(SocialAccount::age(str(birthDate(-1, year - 18).c_str()).get()), 18);
    EXPECT_EQ(SocialAccount::age(str(birthDate(1, year - 18).c_str()).get()), 17);
    // Each string breaks the d.m.yyyy form: empty, no year, an impossible day or month, a
    // two-digit year, letters, trailing text, or a sign.
    for (const char* bad : {"", "3.7", "31.02.1990", "1.13.1990", "01.01.90", "a.b.cccc", "1.1.1990x", "-1.1.1990"})
        EXPECT_FALSE(SocialAccount::age(str(bad).get())) << bad;
    EXPECT_FALSE(SocialAccount::age(nullptr));
    // 29 February of a leap year is a real date, so it is accepted.
    EXPECT_TRUE(SocialAccount::age(str("29.02.2000").get()));
}

class FriendTest : public ModelFixture {};

TEST_F(FriendTest, UserElementsFillTheFriend) {
    auto users = elements(
        "<response><user><uid>7</uid><first_name>A</first_name><last_name>B</last_name>"
        "<photo_medium>http://cs.example/7.jpg</photo_medium><online>1</online></user>"
        "<user><uid>8</uid><online>0</online></user><user><uid>9</uid></user></response>",
        "user");
    ASSERT_EQ(users.size(), 3u);
    // Only online 1 sets the flag; online 0 and a missing element both read false.
    const bool online[] = {true, false, false};
    for (size_t i = 0; i < users.size(); ++i) {
        auto f = Friend::alloc();
        f->updateWithXMLElement(users[i].get());
        EXPECT_EQ(f->online(), online[i]) << i;
    }
    // A fresh Friend reads user 7 again to check the remaining fields.
    auto f = Friend::alloc();
    f->updateWithXMLElement(users[0].get());
    EXPECT_EQ(f->uid()->utf8(), "7");
    EXPECT_EQ(f->imageURL()->utf8(), "http://cs.example/7.jpg");
    EXPECT_EQ(f->firstName()->utf8(), "A");
    EXPECT_EQ(f->lastName()->utf8(), "B");
}

class AlbumTest : public ModelFixture {};

TEST_F(AlbumTest, AlbumsOfAUser) {
    // Owner 10 gets albums "1" and "3", and owner 20 gets album "2".
    for (auto [uid, owner] : {std::pair{"1", "10"}, {"2", "20"}, {"3", "10"}}) {
        rt::Ref<Album> a = Album::createOne();
        a->setUid(str(uid).get());
        a->setOwnerID(str(owner).get());
        a->setTitle(str("t").get());
    }
    // Saved first, so the finders below query stored rows.
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    EXPECT_FALSE(Album::findAllWithUserId(nullptr));
    EXPECT_FALSE(Album::findAllWithUserId(str("").get()));
    EXPECT_FALSE(Album::findAllWithUserId(str("30").get()));
    // The quoted text must be taken as a literal owner ID and match nothing, rather than returning
    // all three albums.
    EXPECT_FALSE(Album::findAllWithUserId(str("10' OR '1'='1").get()));
    rt::Ref<NSArray> mine = Album::findAllWithUserId(str("10").get());
    ASSERT_EQ(mine->count(), 2u);
    // Owner 10's albums come back as "1" then "3", so index 1 is "3".
    EXPECT_EQ(static_cast<Album*>(mine->objectAtIndex(1))->uid()->utf8(), "3");
    EXPECT_EQ(Album::findOneWithUID(str("2").get())->ownerID()->utf8(), "20");
    EXPECT_EQ(Album::findAll()->count(), 3u);
}

}  // namespace
