/*
 * Tests the XML and binary readers and writers of NSPropertyListSerialization, as well as the
 * strings-file parser. Small helpers wrap the serialization calls so a test passes text or bytes
 * and gets back an object or a string, with failures reported through an optional NSError.
 * binaryPlist builds binary property lists byte by byte, and withTrailerField changes one trailer
 * field of such a list, so malformed-input tests can damage a single part of an otherwise valid
 * file. The tests cover round trips of every value kind, layouts produced by other writers,
 * mutability options, and rejection of values that cannot be written. They also check that corrupt
 * or deeply nested input ends in an error instead of a crash.
 */
#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSPropertyListSerialization.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

rt::Ref<NSData> bytes(const std::string& text) { return NSData::dataWithBytes(text); }

// Reads XML or binary bytes with the given options and no format out-parameter; it returns nil and
// fills error on failure.
rt::Ref<NSObject> read(const std::string& text, rt::Ref<NSError>* error = nullptr,
                       NSPropertyListReadOptions options = NSPropertyListImmutable) {
    return NSPropertyListSerialization::propertyListWithDataOptionsFormatError(bytes(text).get(), options, nullptr, error);
}

// Writes as XML and returns an empty string on failure, which tests use as the failure signal
// alongside error.
std::string write(const NSObject* plist, rt::Ref<NSError>* error = nullptr) {
    rt::Ref<NSData> data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        plist, NSPropertyListXMLFormat_v1_0, 0, error);
    return data ? std::string(data->view()) : std::string();
}

// Wraps a body in the XML prolog and plist element, without a DOCTYPE, for tests that only care
// about the content.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

}  // namespace

TEST(NSPropertyListSerializationTest, RoundTripKeepsEveryKindOfValue) {
    // These bytes include a zero, a high byte and XML-special characters, all of which a data
    // element must carry through base64 unchanged.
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
    // The root mixes in a string that looks like a large integer and must stay a string, and an
    // empty key.
    auto root = NSDictionary::with({{"LSResource_0_0", "8589934592"}, {"song", song}, {"", "empty key"}});
    rt::Ref<NSError> error;
    std::string xml = write(root.get(), &error);
    ASSERT_FALSE(xml.empty()) << error->description();
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
    EXPECT_NE(xml.find("<string>Группа крови</string>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<true/>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>18446744073709551615</integer>"), std::string::npos);
    // The seconds since 1970 are written as an ISO 8601 timestamp in UTC.
    EXPECT_NE(xml.find("<date>2012-03-04T05:06:07Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<data>AAH/PCYKeg==</data>"), std::string::npos) << xml;
    NSPropertyListFormat format = 0;
    rt::Ref<NSObject> back = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        bytes(xml).get(), NSPropertyListImmutable, &format, &error);
    ASSERT_TRUE(back) << error->description();
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    // Equality after reading back could hide type changes, so the checks below confirm that
    // booleans, reals and the 64-bit unsigned and signed extremes keep their kinds.
    EXPECT_TRUE(back->isEqual(root.get())) << back->description();
    auto* backSong = rt::as<NSDictionary>(rt::as<NSDictionary>(back)->objectForKey("song"_ns));
    ASSERT_TRUE(backSong);
    EXPECT_TRUE(rt::as<NSNumber>(backSong->objectForKey("isCached"_ns))->isBoolean());
    EXPECT_TRUE(rt::as<NSNumber>(backSong->objectForKey("rating"_ns))->isFloatingPoint());
    EXPECT_EQ(rt::as<NSNumber>(backSong->objectForKey("size"_ns))->unsignedLongLongValue(), ULLONG_MAX);
    EXPECT_EQ(rt::as<NSNumber>(backSong->objectForKey("smallest"_ns))->longLongValue(), LLONG_MIN);
    // Keys come back in the order they were written, with the first-inserted key first.
    EXPECT_EQ(rt::as<NSDictionary>(back)->allKeys()->firstObject()->description(), "LSResource_0_0") << "order kept";
}

TEST(NSPropertyListSerializationTest, DatesAreWholeSecondsInUTC) {
    auto date = NSDate::dateWithTimeIntervalSinceReferenceDate(0.75);
    std::string xml = write(NSArray::with({date}).get());
    // The writer drops the 0.75 seconds and writes the whole second, while the reader below keeps
    // the fractional .5 it finds in the text.
    EXPECT_NE(xml.find("<date>2001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
    auto back = rt::as<NSArray>(read(plist("<array><date>1999-12-31T23:59:59.5Z</date></array>")));
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(rt::as<NSDate>(back->firstObject())->timeIntervalSince1970(), 946684799.5);
}

TEST(NSPropertyListSerializationTest, ReadsTextAsOtherWritersLayItOut) {
    // This input is laid out as other writers produce it: a UTF-8 byte order mark, a DOCTYPE with
    // a public identifier, an XML comment and whitespace around and inside elements. It also holds
    // a hex integer, CDATA, named and numeric character references, a self-closing empty string, a
    // spelled-out infinity and base64 broken over lines.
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
    // -infinity parses as negative infinity, which lies below any finite double such as -1e308.
    EXPECT_LT(rt::as<NSNumber>(dict->objectForKey("inf"_ns))->doubleValue(), -1e308);
    // Whitespace inside base64 is skipped, so the data decodes to the same 7 bytes as the one-line
    // form in the round-trip test.
    EXPECT_EQ(rt::as<NSData>(dict->objectForKey("data"_ns))->length(), 7u);
}

TEST(NSPropertyListSerializationTest, MutabilityIsAsAsked) {
    std::string text = plist("<dict><key>list</key><array><string>a</string><data>AA==</data></array></dict>");
    auto immutable = read(text);
    // The default immutable option must not produce a mutable dictionary.
    EXPECT_FALSE(rt::as<NSMutableDictionary>(immutable));
    auto containers = read(text, nullptr, NSPropertyListMutableContainers);
    auto* dict = rt::as<NSMutableDictionary>(containers);
    ASSERT_TRUE(dict);
    auto* list = rt::as<NSMutableArray>(dict->objectForKey("list"_ns));
    ASSERT_TRUE(list);
    // Mutable containers alone leave the strings inside them immutable.
    EXPECT_FALSE(rt::as<NSMutableString>(list->objectAtIndex(0)));
    auto leaves = read(text, nullptr, NSPropertyListMutableContainersAndLeaves);
    auto* leafList = rt::as<NSMutableArray>(rt::as<NSDictionary>(leaves)->objectForKey("list"_ns));
    ASSERT_TRUE(leafList);
    // With leaves also mutable, strings and data come back as their mutable subclasses.
    EXPECT_TRUE(rt::as<NSMutableString>(leafList->objectAtIndex(0)));
    EXPECT_TRUE(rt::as<NSMutableData>(leafList->objectAtIndex(1)));
}

TEST(NSPropertyListSerializationTest, MalformedTextGivesAnErrorNotACrash) {
    std::string deep;
    // 20000 unclosed array openings check that deep nesting ends in an error, not a crash.
    for (int i = 0; i < 20000; ++i) deep += "<array>";
    // Each case is malformed in one way, and every one must yield nil plus a corrupt-read error in
    // NSCocoaErrorDomain with a non-empty localized description.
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
        // The streamed message, with its description call, is only evaluated when the result is
        // unexpectedly non-nil.
        EXPECT_FALSE(result) << what << ": " << result->description();
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError) << what;
        EXPECT_TRUE(error->domain()->equals("NSCocoaErrorDomain"));
        EXPECT_FALSE(error->localizedDescription()->utf8().empty());
    }
    // Nil data with no error out-parameter must also give nil.
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(nullptr, 0, nullptr, nullptr));
}

TEST(NSPropertyListSerializationTest, ExternalEntitiesAreNeverLoaded) {
    // The DOCTYPE declares an external entity that names a local file, and the string uses that
    // entity.
    std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>\n"
        "<plist version=\"1.0\"><string>[&secret;]</string></plist>";
    rt::Ref<NSObject> result = read(text);
    // The test passes whether the document is rejected or read with the entity expanded to
    // nothing; only the file's contents appearing between the brackets fails it.
    if (result) {
        EXPECT_EQ(result->description(), "[]");
    }
}

TEST(NSPropertyListSerializationTest, OnlyPropertyListValuesAreWritten) {
    // Each value holds something with no XML property list form: null, a URL, a non-string key, an
    // ASCII control character in a string, or a plain object.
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
        // The validity check must agree with the writer on every case.
        EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(value.get(), NSPropertyListXMLFormat_v1_0));
    }
    auto fine = NSArray::with({"ok"});
    EXPECT_TRUE(NSPropertyListSerialization::propertyListIsValidForFormat(fine.get(), NSPropertyListXMLFormat_v1_0));
    EXPECT_TRUE(NSPropertyListSerialization::propertyListIsValidForFormat(fine.get(), NSPropertyListBinaryFormat_v1_0));
    rt::Ref<NSError> error;
    // Writing in the OpenStep format is refused even for a valid list.
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        fine.get(), NSPropertyListOpenStepFormat, 0, &error));
    EXPECT_TRUE(error);

    // The archive's references have a binary form only; a container holding itself has none.
    auto reference = NSArray::with({CFKeyedArchiverUID::withValue(3)});
    EXPECT_TRUE(NSPropertyListSerialization::propertyListIsValidForFormat(reference.get(), NSPropertyListBinaryFormat_v1_0));
    EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(reference.get(), NSPropertyListXMLFormat_v1_0));
    auto loop = NSMutableArray::array();
    loop->addObject(NSArray::with({"inner"}).get());
    loop->addObject(loop.get());
    // Cleared so the check below sees only the error from this write.
    error = nullptr;
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(loop.get(), NSPropertyListBinaryFormat_v1_0,
                                                                                   0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
    // Emptying the array drops its reference to itself, so the cycle does not outlive the test.
    loop->removeAllObjects();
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
        // Failing cases must return nil rather than a partial table.
        if (!c.ok) {
            EXPECT_FALSE(table) << c.what;
            continue;
        }
        ASSERT_TRUE(table) << c.what;
        // Checking the count catches extra entries from misparsing, not just missing ones.
        EXPECT_EQ(table->count(), c.entries.size()) << c.what;
        for (const auto& [key, value] : c.entries) {
            NSObject* v = table->objectForKey(NSString::with(key).get());
            ASSERT_TRUE(v) << c.what << ": " << key;
            EXPECT_EQ(v->description(), value) << c.what;
        }
    }
}

namespace {

// Writes in the binary format and returns nil with error set on failure.
rt::Ref<NSData> writeBinary(const NSObject* plist, rt::Ref<NSError>* error = nullptr) {
    return NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(plist, NSPropertyListBinaryFormat_v1_0, 0,
                                                                               error);
}

// Like read, but takes raw bytes and can report the format it detected.
rt::Ref<NSObject> readBytes(const std::string& bytes, rt::Ref<NSError>* error = nullptr,
                            NSPropertyListReadOptions options = NSPropertyListImmutable,
                            NSPropertyListFormat* format = nullptr) {
    return NSPropertyListSerialization::propertyListWithDataOptionsFormatError(NSData::dataWithBytes(bytes).get(), options,
                                                                               format, error);
}

// Emits the low size bytes of value, most significant first; bigEndian(256, 2) gives the bytes
// 0x01 0x00.
std::string bigEndian(uint64_t value, unsigned size) {
    std::string out;
    for (unsigned i = size; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// A binary property list put together by hand: each object's bytes as given (references one byte
// wide), the offset table and the trailer worked out, so that a test can break any part of it.
std::string binaryPlist(const std::vector<std::string>& objects, uint64_t top = 0, unsigned refSize = 1) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    // The 8-byte header comes first; for valid below, objects of 3, 2 and 2 bytes sit at offsets
    // 8, 11 and 13, so the table starts at 15.
    const uint64_t table = out.size();
    // Offsets are only as wide as the table's position needs: 1 byte up to 255, 2 up to 65535,
    // otherwise 4; valid uses 1.
    const unsigned offsetSize = table > 0xFFFF ? 4 : table > 0xFF ? 2 : 1;
    for (uint64_t offset : offsets) out += bigEndian(offset, offsetSize);
    // The trailer is six unused zero bytes, the offset and reference sizes, then the object count,
    // top object index and table offset as 8-byte fields, 32 bytes in all.
    out += std::string(6, '\0');
    out.push_back(static_cast<char>(offsetSize));
    out.push_back(static_cast<char>(refSize));
    out += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
    return out;
}

// The same with one trailer field (at its offset from the trailer's start) replaced.
std::string withTrailerField(std::string plist, size_t at, uint64_t value, unsigned size) {
    // The trailer is always the last 32 bytes, so at 6 lies the offset size, at 7 the reference
    // size, at 8 the object count, at 16 the top object and at 24 the table offset.
    plist.replace(plist.size() - 32 + at, size, bigEndian(value, size));
    return plist;
}

}  // namespace

TEST(NSPropertyListSerializationTest, BinaryRoundTripKeepsValuesExactly) {
    // A 40-character string, an integer above 65535, 300 bytes of data and a 20-element array vary
    // the sizes alongside small values.
    std::string longText(40, 'x');
    std::vector<rt::Ref<NSObject>> many;
    for (int i = 0; i < 20; ++i) many.push_back(NSNumber::numberWithInt(i * 1000));
    // The same array object appears twice in one parent, to check how shared objects are written
    // and read back.
    auto shared = NSArray::with({"shared"});
    auto root = NSDictionary::with({
        {"title", "Группа крови 🎸"},
        {"ascii", "plain"},
        {"long", longText},
        {"empty", ""},
        {"small", 7},
        {"wide", 70000},
        {"negative", -3},
        {"smallest", NSNumber::numberWithLongLong(LLONG_MIN)},
        {"largest", NSNumber::numberWithUnsignedLongLong(ULLONG_MAX)},
        {"rating", 4.25},
        {"nan", NAN},
        {"yes", true},
        {"no", false},
        {"added", NSDate::dateWithTimeIntervalSinceReferenceDate(353632567.125)},
        {"artwork", NSData::dataWithBytes(std::string(300, '\xAB'))},
        {"many", NSArray::arrayWithVector(many)},
        {"twice", NSArray::with({shared, shared})},
        {"reference", CFKeyedArchiverUID::withValue(70000)},
        {"nested", NSDictionary::with({{"list", NSArray::array()}, {"dict", NSDictionary::dictionary()}})},
    });
    rt::Ref<NSError> error;
    rt::Ref<NSData> data = writeBinary(root.get(), &error);
    ASSERT_TRUE(data) << error->description();
    EXPECT_TRUE(data->view().starts_with("bplist00"));
    NSPropertyListFormat format = 0;
    rt::Ref<NSObject> back = readBytes(std::string(data->view()), &error, NSPropertyListImmutable, &format);
    ASSERT_TRUE(back) << error->description();
    EXPECT_EQ(format, NSPropertyListBinaryFormat_v1_0);
    auto* dict = rt::as<NSDictionary>(back);
    ASSERT_TRUE(dict);
    EXPECT_FALSE(rt::as<NSMutableDictionary>(back));
    // added and nan are left out here, because the date is checked exactly below and NaN never
    // equals itself.
    for (const char* key : {"title", "ascii", "long", "empty", "small", "wide", "negative", "smallest", "largest",
                            "rating", "yes", "no", "artwork", "many", "twice", "reference", "nested"}) {
        rt::Ref<NSString> k = NSString::with(key);
        EXPECT_TRUE(rt::ObjectEqual()(dict->objectForKey(k.get()), root->objectForKey(k.get()))) << key;
    }
    // Binary dates keep the fraction of a second, unlike the XML writer.
    EXPECT_EQ(rt::as<NSDate>(dict->objectForKey("added"_ns))->timeIntervalSinceReferenceDate(), 353632567.125)
        << "to the fraction of a second";
    EXPECT_TRUE(std::isnan(rt::as<NSNumber>(dict->objectForKey("nan"_ns))->doubleValue()));
    EXPECT_TRUE(rt::as<NSNumber>(dict->objectForKey("yes"_ns))->isBoolean());
    EXPECT_EQ(rt::as<NSNumber>(dict->objectForKey("largest"_ns))->unsignedLongLongValue(), ULLONG_MAX);
    EXPECT_EQ(rt::as<CFKeyedArchiverUID>(dict->objectForKey("reference"_ns))->value(), 70000u);
    EXPECT_EQ(rt::as<NSDictionary>(back)->allKeys()->firstObject()->description(), "title") << "order kept";

    auto leaves = rt::as<NSMutableDictionary>(
        readBytes(std::string(data->view()), &error, NSPropertyListMutableContainersAndLeaves));
    ASSERT_TRUE(leaves) << "mutable as asked";
    EXPECT_TRUE(rt::as<NSMutableArray>(leaves->objectForKey("many"_ns)));
    EXPECT_TRUE(rt::as<NSMutableString>(leaves->objectForKey("title"_ns)));
    auto* twice = rt::as<NSArray>(leaves->objectForKey("twice"_ns));
    // With mutable containers, each reference to the shared array gets its own object, so changing
    // one cannot change the other.
    EXPECT_NE(twice->objectAtIndex(0), twice->objectAtIndex(1)) << "a shared container is made for each parent";
}

TEST(NSPropertyListSerializationTest, BinaryFormsOfOtherWritersAreRead) {
    // Object 0 is an array of six one-byte references to objects 1 through 6, so each result's
    // index in it is one less than its object number.
    std::string plist = binaryPlist({
        "\xA6\x01\x02\x03\x04\x05\x06",                                                // the array of all
        std::string("\x14", 1) + bigEndian(0, 8) + bigEndian(0xFFFFFFFFFFFFFFF0ull, 8),  // 16-byte integer
        std::string("\x22\x40\x20\x00\x00", 5),                                         // 2.5 as a float
        std::string("\x62\x04\x16\x00\x41", 5),                                         // "ЖA" in UTF-16
        std::string("\x81\x01\x00", 3),                                                 // reference 256
        std::string("\x4F\x10\x03", 3) + "abc",                                         // data, count after
        std::string("\x12\xFF\xFF\xFF\xFF", 5),                                         // 4 bytes: unsigned
    });
    rt::Ref<NSError> error;
    auto all = rt::as<NSArray>(readBytes(plist, &error));
    ASSERT_TRUE(all) << error->description();
    ASSERT_EQ(all->count(), 6u);
    // The 16-byte integer's high half is zero, so it fits and reads as the unsigned value in its
    // low half.
    EXPECT_EQ(rt::as<NSNumber>(all->objectAtIndex(0))->unsignedLongLongValue(), 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(rt::as<NSNumber>(all->objectAtIndex(1))->doubleValue(), 2.5);
    EXPECT_EQ(all->objectAtIndex(2)->description(), "ЖA");
    EXPECT_EQ(rt::as<CFKeyedArchiverUID>(all->objectAtIndex(3))->value(), 256u);
    EXPECT_EQ(rt::as<NSData>(all->objectAtIndex(4))->view(), "abc");
    // A 4-byte integer is read as unsigned, so all-ones gives 0xFFFFFFFF rather than -1.
    EXPECT_EQ(rt::as<NSNumber>(all->objectAtIndex(5))->longLongValue(), 0xFFFFFFFFll);
}

TEST(NSPropertyListSerializationTest, MalformedBinaryGivesAnErrorNotACrash) {
    // An array referring to the other two objects, 8 + 7 + 3 + 32 = 50 bytes long; it must read
    // cleanly so each case below fails only for its own change.
    const std::string valid = binaryPlist({"\xA2\x01\x02", "\x51z", "\x10\x05"});
    ASSERT_TRUE(readBytes(valid));
    std::vector<std::string> deep;
    // 600 arrays each refer to the next through a 2-byte reference and end at a string; 601
    // objects need references wider than one byte.
    for (int i = 0; i < 600; ++i) deep.push_back(std::string("\xA1", 1) + bigEndian(i + 1, 2));
    deep.push_back("\x51z");
    // A marker followed by an 8-byte count near the signed 64-bit maximum, far past the end of the
    // input.
    std::string huge = "\x5F\x13" + bigEndian(0x7FFFFFFFFFFFFFFFull, 8);
    // Each case changes one thing. In "cut short", dropping 5 bytes cuts into the trailer. In
    // "offset into the table", byte 10 of a one-object list is its only offset entry, which
    // pointed at the object's bytes at 8 and now reads 11.
    const std::pair<const char*, std::string> cases[] = {
        {"header only", "bplist00"},
        {"cut short", valid.substr(0, valid.size() - 5)},
        {"unknown version", "bplist15" + valid.substr(8)},
        {"no object size", withTrailerField(valid, 6, 0, 1)},
        {"reference size past eight", withTrailerField(valid, 7, 9, 1)},
        {"no objects", withTrailerField(valid, 8, 0, 8)},
        {"more objects than the table holds", withTrailerField(valid, 8, 1ull << 40, 8)},
        {"top object out of range", withTrailerField(valid, 16, 3, 8)},
        {"table outside the data", withTrailerField(valid, 24, 1ull << 50, 8)},
        {"table inside the header", withTrailerField(valid, 24, 2, 8)},
        {"offset into the table", binaryPlist({"\x10\x05"}).replace(10, 1, "\x0B")},
        {"reference out of range", binaryPlist({"\xA1\x07", "\x10\x05"})},
        {"array holding itself", binaryPlist({"\xA1\x00"})},
        {"arrays holding each other", binaryPlist({"\xA1\x01", "\xA1\x00"})},
        {"key that is no string", binaryPlist({"\xD1\x01\x02", "\x10\x01", "\x10\x02"})},
        {"unknown marker", binaryPlist({"\x70"})},
        {"null", binaryPlist({std::string(1, '\0')})},
        {"count past the data", binaryPlist({huge})},
        {"count that is no integer", binaryPlist({"\x5F\x51z"})},
        {"integer wider than sixteen bytes", binaryPlist({"\x15" + std::string(32, '\1')})},
        {"sixteen-byte integer out of range", binaryPlist({"\x14" + bigEndian(1, 8) + bigEndian(0, 8)})},
        {"real of three bytes", binaryPlist({"\x21\x00\x00"})},
        {"reference wider than eight bytes", binaryPlist({"\x88" + std::string(9, '\1')})},
        {"string cut short", binaryPlist({"\x55" "ab"})},
        {"nested without end", binaryPlist(deep, 0, 2)},
    };
    // Every case must produce nil and a corrupt-read error whose description names the binary
    // property list.
    for (const auto& [what, bytes] : cases) {
        rt::Ref<NSError> error;
        rt::Ref<NSObject> result = readBytes(bytes, &error);
        EXPECT_FALSE(result) << what << ": " << result->description();
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError) << what;
        EXPECT_NE(error->localizedDescription()->utf8().find("binary property list"), std::string::npos)
            << what << ": " << error->localizedDescription()->utf8();
    }
}

TEST(NSPropertyListSerializationTest, ASharedContainerIsReadOnceUnlessMadeMutable) {
    // Each array holds the next one twice: forty levels would be a trillion arrays made one by one.
    std::vector<std::string> levels;
    // Level i is an array of two one-byte references to level i + 1, and the final entry is a
    // string.
    for (int i = 0; i < 40; ++i) levels.push_back(std::string("\xA2", 1) + char(i + 1) + char(i + 1));
    levels.push_back("\x51z");
    const std::string plist = binaryPlist(levels);
    rt::Ref<NSError> error;
    auto top = rt::as<NSArray>(readBytes(plist, &error));
    ASSERT_TRUE(top) << error->description();
    // Immutable reading reuses one object for every reference to a shared container, so the 40
    // levels cost 41 objects instead of 2^40.
    EXPECT_EQ(top->objectAtIndex(0), top->objectAtIndex(1)) << "one immutable array stands for both references";
    // Mutable containers need a separate object per reference, so the reader gives up with an
    // error saying an object is referenced too many times rather than building them.
    EXPECT_FALSE(readBytes(plist, &error, NSPropertyListMutableContainers));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription()->utf8().find("too many times"), std::string::npos)
        << error->localizedDescription()->utf8();
}
