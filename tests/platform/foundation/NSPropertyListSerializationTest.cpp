#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSPropertyListSerialization.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

rt::Ref<NSData> bytes(const std::string& text) { return NSData::dataWithBytes(text); }

rt::Ref<NSObject> read(const std::string& text, rt::Ref<NSError>* error = nullptr,
                       NSPropertyListReadOptions options = NSPropertyListImmutable) {
    return NSPropertyListSerialization::propertyListWithDataOptionsFormatError(bytes(text).get(), options, nullptr, error);
}

std::string write(const NSObject* plist, rt::Ref<NSError>* error = nullptr) {
    rt::Ref<NSData> data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        plist, NSPropertyListXMLFormat_v1_0, 0, error);
    return data ? std::string(data->view()) : std::string();
}

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

}  // namespace

TEST(NSPropertyListSerializationTest, RoundTripKeepsEveryKindOfValue) {
    const char binary[] = {'\0', '\x01', '\xff', '<', '&', '\n', 'z'};
    auto song = NSDictionary::with({
        {"title", "Группа крови"},
        {"artist", "Кино & <друзья> \"live\"\r\n\ttab"},
        {"duration", 287},
        {"order", -3},
        {"size", NSNumber::numberWithUnsignedLongLong(ULLONG_MAX)},
        {"smallest", NSNumber::numberWithLongLong(LLONG_MIN)},
        {"rating", 4.25},
        {"tiny", 1e-300},
        {"isCached", true},
        {"favOnly", false},
        {"added", NSDate::dateWithTimeIntervalSince1970(1330837567)},
        {"artwork", NSData::dataWithBytes(binary, sizeof binary)},
        {"empty", ""},
        {"lyrics", NSArray::with({"Тёплое место", NSArray::array(), NSDictionary::dictionary(), 0})},
    });
    auto root = NSDictionary::with({{"LSResource_0_0", "8589934592"}, {"song", song}, {"", "empty key"}});
    rt::Ref<NSError> error;
    std::string xml = write(root.get(), &error);
    ASSERT_FALSE(xml.empty()) << error->description();
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
    EXPECT_NE(xml.find("<string>Группа крови</string>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<true/>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>18446744073709551615</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<date>2012-03-04T05:06:07Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<data>AAH/PCYKeg==</data>"), std::string::npos) << xml;
    NSPropertyListFormat format = 0;
    rt::Ref<NSObject> back = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        bytes(xml).get(), NSPropertyListImmutable, &format, &error);
    ASSERT_TRUE(back) << error->description();
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    EXPECT_TRUE(back->isEqual(root.get())) << back->description();
    auto* backSong = rt::as<NSDictionary>(rt::as<NSDictionary>(back)->objectForKey("song"_ns));
    ASSERT_TRUE(backSong);
    EXPECT_TRUE(rt::as<NSNumber>(backSong->objectForKey("isCached"_ns))->isBoolean());
    EXPECT_TRUE(rt::as<NSNumber>(backSong->objectForKey("rating"_ns))->isFloatingPoint());
    EXPECT_EQ(rt::as<NSNumber>(backSong->objectForKey("size"_ns))->unsignedLongLongValue(), ULLONG_MAX);
    EXPECT_EQ(rt::as<NSNumber>(backSong->objectForKey("smallest"_ns))->longLongValue(), LLONG_MIN);
    EXPECT_EQ(rt::as<NSDictionary>(back)->allKeys()->firstObject()->description(), "LSResource_0_0") << "order kept";
}

TEST(NSPropertyListSerializationTest, DatesAreWholeSecondsInUTC) {
    auto date = NSDate::dateWithTimeIntervalSinceReferenceDate(0.75);
    std::string xml = write(NSArray::with({date}).get());
    EXPECT_NE(xml.find("<date>2001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
    auto back = rt::as<NSArray>(read(plist("<array><date>1999-12-31T23:59:59.5Z</date></array>")));
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(rt::as<NSDate>(back->firstObject())->timeIntervalSince1970(), 946684799.5);
}

TEST(NSPropertyListSerializationTest, ReadsTextAsOtherWritersLayItOut) {
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<!-- counters -->\n<dict>\n"
        "  <key>hex</key>  <integer> 0x1F </integer>\n"
        "  <key>cdata</key><string><![CDATA[<b>жирный</b>]]></string>\n"
        "  <key>entities</key><string>a &lt; b &amp;&#x44b;</string>\n"
        "  <key>empty</key><string/>\n"
        "  <key>inf</key><real>-infinity</real>\n"
        "  <key>data</key><data>\n\tAAH/\n\tPCYKeg==\n</data>\n"
        "</dict>\n</plist>\n";
    rt::Ref<NSError> error;
    auto dict = rt::as<NSDictionary>(read(text, &error));
    ASSERT_TRUE(dict) << error->description();
    EXPECT_EQ(rt::as<NSNumber>(dict->objectForKey("hex"_ns))->longValue(), 31);
    EXPECT_EQ(dict->objectForKey("cdata"_ns)->description(), "<b>жирный</b>");
    EXPECT_EQ(dict->objectForKey("entities"_ns)->description(), "a < b &ы");
    EXPECT_EQ(dict->objectForKey("empty"_ns)->description(), "");
    EXPECT_LT(rt::as<NSNumber>(dict->objectForKey("inf"_ns))->doubleValue(), -1e308);
    EXPECT_EQ(rt::as<NSData>(dict->objectForKey("data"_ns))->length(), 7u);
}

TEST(NSPropertyListSerializationTest, MutabilityIsAsAsked) {
    std::string text = plist("<dict><key>list</key><array><string>a</string><data>AA==</data></array></dict>");
    auto immutable = read(text);
    EXPECT_FALSE(rt::as<NSMutableDictionary>(immutable));
    auto containers = read(text, nullptr, NSPropertyListMutableContainers);
    auto* dict = rt::as<NSMutableDictionary>(containers);
    ASSERT_TRUE(dict);
    auto* list = rt::as<NSMutableArray>(dict->objectForKey("list"_ns));
    ASSERT_TRUE(list);
    EXPECT_FALSE(rt::as<NSMutableString>(list->objectAtIndex(0)));
    auto leaves = read(text, nullptr, NSPropertyListMutableContainersAndLeaves);
    auto* leafList = rt::as<NSMutableArray>(rt::as<NSDictionary>(leaves)->objectForKey("list"_ns));
    ASSERT_TRUE(leafList);
    EXPECT_TRUE(rt::as<NSMutableString>(leafList->objectAtIndex(0)));
    EXPECT_TRUE(rt::as<NSMutableData>(leafList->objectAtIndex(1)));
}

TEST(NSPropertyListSerializationTest, MalformedTextGivesAnErrorNotACrash) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<array>";
    const std::pair<const char*, std::string> cases[] = {
        {"nothing", ""},
        {"not XML", "{\"json\": true}"},
        {"cut short", plist("<dict><key>a</key><string>b</str")},
        {"another root", "<?xml version=\"1.0\"?><dict></dict>"},
        {"two values", plist("<string>a</string><string>b</string>")},
        {"no value", plist("")},
        {"unknown element", plist("<set><string>a</string></set>")},
        {"entry without key", plist("<dict><string>a</string></dict>")},
        {"key without value", plist("<dict><key>a</key></dict>")},
        {"element inside a string", plist("<string>a<b/></string>")},
        {"text between elements", plist("<array>stray<string>a</string></array>")},
        {"not a number", plist("<integer>12abc</integer>")},
        {"empty integer", plist("<integer/>")},
        {"too large", plist("<integer>18446744073709551616</integer>")},
        {"too small", plist("<integer>-9223372036854775809</integer>")},
        {"bad real", plist("<real>1.2.3</real>")},
        {"bad date", plist("<date>yesterday</date>")},
        {"date without zone", plist("<date>2012-03-04T05:06:07</date>")},
        {"bad base64", plist("<data>A*A=</data>")},
        {"text in true", plist("<true>no</true>")},
        {"nested without end", plist(deep)},
    };
    for (const auto& [what, text] : cases) {
        rt::Ref<NSError> error;
        rt::Ref<NSObject> result = read(text, &error);
        EXPECT_FALSE(result) << what << ": " << result->description();
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError) << what;
        EXPECT_TRUE(error->domain()->equals("NSCocoaErrorDomain"));
        EXPECT_FALSE(error->localizedDescription()->utf8().empty());
    }
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(nullptr, 0, nullptr, nullptr));
}

TEST(NSPropertyListSerializationTest, ExternalEntitiesAreNeverLoaded) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>\n"
        "<plist version=\"1.0\"><string>[&secret;]</string></plist>";
    rt::Ref<NSObject> result = read(text);
    if (result) {
        EXPECT_EQ(result->description(), "[]");
    }
}

TEST(NSPropertyListSerializationTest, OnlyPropertyListValuesAreWritten) {
    const std::pair<const char*, rt::Ref<NSObject>> cases[] = {
        {"null", rt::Ref<NSObject>(NSNull::null())},
        {"URL inside an array", NSArray::with({NSURL::URLWithString("http://vk.com")})},
        {"number as key", NSDictionary::with({{1, "one"}})},
        {"control character", NSArray::with({"bell\x07"})},
        {"plain object", NSObject::alloc()},
    };
    for (const auto& [what, value] : cases) {
        rt::Ref<NSError> error;
        EXPECT_TRUE(write(value.get(), &error).empty()) << what;
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError) << what;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(value.get(), NSPropertyListXMLFormat_v1_0));
    }
    auto fine = NSArray::with({"ok"});
    EXPECT_TRUE(NSPropertyListSerialization::propertyListIsValidForFormat(fine.get(), NSPropertyListXMLFormat_v1_0));
    EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(fine.get(), NSPropertyListBinaryFormat_v1_0));
    rt::Ref<NSError> error;
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        fine.get(), NSPropertyListBinaryFormat_v1_0, 0, &error));
    EXPECT_TRUE(error);
}

TEST(NSPropertyListSerializationTest, StringsFilesAreReadAsTheirFormatSays) {
    namespace sp = NSExtendedStringPropertyListParsing;
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;  // empty and !ok: nil
        bool ok = true;
    };
    const Case cases[] = {
        {"one pair", "\"Cancel\" = \"Отмена\";", {{"Cancel", "Отмена"}}},
        {"comments and blank lines",
         "/* Settings screen */\n\"Settings\" = \"Настройки\"; // title\n\n/* a\n multi-line comment */\n\"Post\"=\"Отправить\";",
         {{"Settings", "Настройки"}, {"Post", "Отправить"}}},
        {"escapes", R"("a\"b" = "line\nnext\ttab \\ \' \U0436\u0044 \101";)", {{"a\"b", "line\nnext\ttab \\ ' жD A"}}},
        {"bare words", "key_1 = value.2;", {{"key_1", "value.2"}}},
        {"value equal to key", "\"Всего песен: %d\";", {{"Всего песен: %d", "Всего песен: %d"}}},
        {"braces", "{ \"From:\" = \"От:\"; }", {{"From:", "От:"}}},
        {"byte order mark", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
        {"later value wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
        {"empty file", "", {}},
        {"missing semicolon", "\"a\" = \"b\"", {}, false},
        {"missing value", "\"a\" = ;", {}, false},
        {"unterminated string", "\"a\" = \"b;", {}, false},
        {"unterminated comment", "\"a\" = \"b\"; /* no end", {}, false},
        {"garbage", "= = =", {}, false},
        {"unclosed brace", "{ \"a\" = \"b\";", {}, false},
    };
    for (const Case& c : cases) {
        rt::Ref<NSDictionary> table = sp::propertyListFromStringsFileFormat(NSString::with(c.text).get());
        if (!c.ok) {
            EXPECT_FALSE(table) << c.what;
            continue;
        }
        ASSERT_TRUE(table) << c.what;
        EXPECT_EQ(table->count(), c.entries.size()) << c.what;
        for (const auto& [key, value] : c.entries) {
            NSObject* v = table->objectForKey(NSString::with(key).get());
            ASSERT_TRUE(v) << c.what << ": " << key;
            EXPECT_EQ(v->description(), value) << c.what;
        }
    }
}
