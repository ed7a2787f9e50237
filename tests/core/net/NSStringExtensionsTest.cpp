/*
 * Checks the string and dictionary helpers in Extensions: percent-encoding, reading a named
 * parameter that follows a given link, reading a form input's value by name, empty checks, and
 * turning a dictionary into a query string or a criteria text. The helper s wraps a literal as an
 * NSString, and text turns a result back into UTF-8, writing "(nil)" for a null result. Most cases
 * are tables of input and expected output checked in a loop, with the input added to the failure
 * message.
 */
#include "core/net/NSDictionaryExtensions.h"
#include "core/net/NSStringExtensions.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

namespace {
rt::Ref<NSString> s(std::string_view text) { return NSString::with(text); }
std::string text(const rt::Ref<NSString>& value) { return value ? value->utf8() : std::string("(nil)"); }
}  // namespace

TEST(NSStringExtensionsTest, URLEncodedStringEscapesAllButUnreservedCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only letters, digits and -._~ pass through. Every other UTF-8 byte becomes an upper-case
    // %XX, so the two-byte Cyrillic letter gives two escapes.
    const Case cases[] = {
        {"a b", "a%20b"},
        {"&", "%26"},
        {"Я", "%D0%AF"},
        {"-._~", "-._~"},
        {"AZaz09", "AZaz09"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text(Extensions::URLEncodedString(s(c.in).get())), c.out) << c.in;
    // A null input gives a null result.
    EXPECT_EQ(Extensions::URLEncodedString(nullptr), nullptr);
}

TEST(NSStringExtensionsTest, ValueFromLinkReadsTheParameterAfterTheLink) {
    const auto link = s("https://oauth.vk.com/");
    struct Case {
        const char* page;
        const char* name;
        const char* value;
    };
    // The name matches without regard to case (Hash for hash), and the value ends at &. Only
    // parameters after the link count, and a page with no such link gives null.
    const Case cases[] = {
        {"https://oauth.vk.com/blank.html#access_token=abc&expires_in=0&user_id=42", "access_token", "abc"},
        {"https://oauth.vk.com/blank.html#access_token=abc&expires_in=0&user_id=42", "user_id", "42"},
        {"<a href=\"https://oauth.vk.com/grant?act=grant_access&hash=f00d\">", "hash", "f00d"},
        {"<a href=\"https://oauth.vk.com/grant?Hash=x&y=1\">", "hash", "x"},
        {"https://oauth.vk.com/grant?act=1", "hash", "(nil)"},
        {"https://other.host/?hash=1", "hash", "(nil)"},
        // Only what follows the link counts.
        {"?hash=before https://oauth.vk.com/x", "hash", "(nil)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(Extensions::valueFromLinkByName(s(c.page).get(), link.get(), s(c.name).get())), c.value)
            << c.page << " " << c.name;
    EXPECT_EQ(Extensions::valueFromLinkByName(nullptr, link.get(), s("hash").get()), nullptr);
}

TEST(NSStringExtensionsTest, ModifiedLinkAndFormValues) {
    const auto link = s("http://vk.com/");
    auto page = s("x=1&hash=no http://vk.com/a?b=1&HASH=v1&c=2\" tail");
    // HASH matches the name, and the value runs past & up to the quote, giving "v1&c=2". The next
    // case has no quote after the value, and the result is null.
    EXPECT_EQ(text(Extensions::valueFromLinkModifiedByName(page.get(), link.get(), s("hash").get())), "v1&c=2");
    EXPECT_EQ(Extensions::valueFromLinkModifiedByName(s("http://vk.com/a?hash=1").get(), link.get(), s("hash").get()),
              nullptr);

    // The upper-case VALUE attribute is still found. An empty value gives an empty string, while a
    // missing input or an input with no value attribute gives null.
    auto form = s("<input type=\"hidden\" name=\"ip_h\" VALUE=\"12ab\" /><input name=\"to\" value=\"\">");
    EXPECT_EQ(text(Extensions::formValueByName(form.get(), s("ip_h").get())), "12ab");
    EXPECT_EQ(text(Extensions::formValueByName(form.get(), s("to").get())), "");
    EXPECT_EQ(Extensions::formValueByName(form.get(), s("lg_h").get()), nullptr);
    EXPECT_EQ(Extensions::formValueByName(s("<input name=\"a\">").get(), s("a").get()), nullptr);
}

TEST(NSStringExtensionsTest, EmptyTexts) {
    // isEmpty is false for null, so null and "" differ. isNotNillOrEmpty is true only for a
    // non-null, non-empty string, and a single space counts as content.
    EXPECT_TRUE(Extensions::isEmpty(s("").get()));
    EXPECT_FALSE(Extensions::isEmpty(s(" ").get()));
    EXPECT_FALSE(Extensions::isEmpty(nullptr));
    EXPECT_FALSE(Extensions::isNotNillOrEmpty(nullptr));
    EXPECT_FALSE(Extensions::isNotNillOrEmpty(s("").get()));
    EXPECT_TRUE(Extensions::isNotNillOrEmpty(s(" ").get()));
}

TEST(NSDictionaryExtensionsTest, QueryAndCriteriaTextsKeepTheKeyOrder) {
    EXPECT_EQ(text(Extensions::toHttpRequestString(NSDictionary::dictionary().get())), "");
    // Each entry is written as &key=value in insertion order. Values are not encoded again, so
    // "a%20b" stays as written, and numbers appear as their text.
    EXPECT_EQ(text(Extensions::toHttpRequestString(NSDictionary::with({{"k", "v"}}).get())), "&k=v");
    auto query = NSDictionary::with({{"uid", "42"}, {"count", 100}, {"q", "a%20b"}});
    EXPECT_EQ(text(Extensions::toHttpRequestString(query.get())), "&uid=42&count=100&q=a%20b");

    // The criteria text always starts with an always-true clause, so each entry can be joined with
    // AND; an empty dictionary gives only that clause.
    EXPECT_EQ(text(Extensions::toCoreDataRequestString(NSDictionary::dictionary().get())), "(YES == YES)");
    auto criteria = NSDictionary::with({{"isTemp", "YES"}, {"favOrder", 3}});
    EXPECT_EQ(text(Extensions::toCoreDataRequestString(criteria.get())),
              "(YES == YES) AND (isTemp == YES) AND (favOrder == 3)");
}
