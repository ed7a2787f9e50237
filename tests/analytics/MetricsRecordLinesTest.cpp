/*
 * Checks the MetricsRecordLines builders of single upload lines. Each line must be exactly one
 * newline-terminated JSON object with its members in a fixed order. Names and values are escaped
 * so that quotes, control characters and newlines cannot split or break a line. Optional members
 * are left out when unset or out of range. ordered_json keeps keys in text order, so member order
 * can be compared directly.
 */
#include "analytics/MetricsRecordLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace MetricsRecordLines;
using json = nlohmann::ordered_json;

// Parses without exceptions: bad JSON yields a discarded value, which fails the check. The check
// on the first newline means any raw newline inside a value also fails.
json parse(const std::string& line) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n') << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only: " << line;
    json parsed = json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    return parsed;
}

// Lists keys in the order they were written, which ordered_json preserves.
std::vector<std::string> names(const json& line) {
    std::vector<std::string> out;
    for (auto it = line.begin(); it != line.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(MetricsRecordLinesTest, EscapesNamesAndKeepsEveryOtherCharacter) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"tab\there\bform\f", "tab\\there\\bform\\f"},
        {"vertical\x0Btab", "vertical\\u000btab"},
        {"unit\x1Fsep", "unit\\u001fsep"},
        {std::string("nul\0end", 7), "nul\\u0000end"},
        {"café", "café"},
        {"Песня про снег", "Песня про снег"},
        {"slash / stays", "slash / stays"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeString(c.name), c.escaped) << c.name;
        EventRecord record{"u-1", "abc", "s-1", c.name, std::nullopt, 1300000000.5, {}, {}};
        // Each name must also read back intact from a whole event line.
        json line = parse(eventLine(record, {}, std::nullopt));
        ASSERT_TRUE(line.is_object()) << c.name;
        EXPECT_EQ(line["n"], c.name);
    }
}

TEST(MetricsRecordLinesTest, EventLineMembersInOrder) {
    EventRecord record{"rec", "0f-1e", "sess", "Lyrics store opened", "12.5", 1300000009.9,
                       Attributes{{"user_id", "12345"}, {"quote\"key", "value\nwith line"}}, Attributes{}};
    // Dimensions 0 and 3 become c0 and c3 after ct. The location is written with six decimals.
    std::string text = eventLine(record, {{0, "first"}, {3, "Say \"cheese\""}}, Location{55.75, 37.61});
    json line = parse(text);
    EXPECT_EQ(names(line), (std::vector<std::string>{"dt", "u", "au", "su", "n", "v", "ct", "c0", "c3", "lat", "lng",
                                                     "attrs", "rattrs"}));
    EXPECT_EQ(line["dt"], "e");
    EXPECT_EQ(line["v"], "12.5");
    // 1300000009.9 is truncated to 1300000009.
    EXPECT_EQ(line["ct"], 1300000009);
    // A dimension value with a quote is escaped, so the line (and every later one) still reads.
    EXPECT_EQ(line["c3"], "Say \"cheese\"");
    EXPECT_NE(text.find("\"lat\":55.750000,\"lng\":37.610000"), std::string::npos) << text;
    EXPECT_EQ(line["attrs"], (json{{"user_id", "12345"}, {"quote\"key", "value\nwith line"}}));
    EXPECT_TRUE(line["rattrs"].is_object());
    EXPECT_TRUE(line["rattrs"].empty());
    // No space is written after ':' or ','.
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find(", \""), std::string::npos);

    // With nullopt value and attribute sets, v, attrs and rattrs are omitted, while an empty
    // Attributes{} still writes an empty object.
    EventRecord bare{"rec", "0f", "sess", "x", std::nullopt, 1.0, std::nullopt, std::nullopt};
    EXPECT_EQ(names(parse(eventLine(bare, {}, std::nullopt))), (std::vector<std::string>{"dt", "u", "au", "su", "n", "ct"}));
}

TEST(MetricsRecordLinesTest, LocationOnlyWhenBothCoordinatesAreSet) {
    struct Case {
        std::optional<Location> location;
        bool written;
    };
    const std::vector<Case> cases = {{std::nullopt, false},         {Location{0.0, 37.6}, false},
                                     {Location{55.7, 0.0}, false},  {Location{-33.9, 151.2}, true},
                                     {Location{1e300 * 1e300, 1.0}, false}};
    for (const Case& c : cases) {
        json line = parse(openLine({"sess", 1300000000.0, 1, 0.0}, {}, c.location));
        EXPECT_EQ(line.contains("lat") && line.contains("lng"), c.written);
        EXPECT_EQ(line.contains("lat"), c.written);
    }
}

TEST(MetricsRecordLinesTest, CloseLineCarriesTheLengthOnlyWithinItsRange) {
    struct Case {
        double length;
        bool written;
    };
    // ctl is written only for lengths from 1 to 399999 s, so 0, 400000 and negative lengths drop
    // it.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{399999, true}, Case{400000, false}, Case{-5, false}}) {
        CloseRecord record{"sess", "rec", 1300000000.0, 42.7, 1300000000.0 + c.length, 1300000000.0 + c.length,
                           screenEntry("Songs") + "," + screenEntry("Say \"hi\"")};
        json line = parse(closeLine(record, {{9, "nine"}}, std::nullopt));
        EXPECT_EQ(line.contains("ctl"), c.written) << c.length;
        if (c.written) {
            EXPECT_EQ(line["ctl"], static_cast<int64_t>(c.length));
        }
        std::vector<std::string> expected = {"dt", "su", "u", "ss", "cta", "ct"};
        if (c.written) expected.push_back("ctl");
        expected.insert(expected.end(), {"fl", "c9"});
        EXPECT_EQ(names(line), expected);
        // 42.7 is truncated to 42.
        EXPECT_EQ(line["cta"], 42);
        // Screen entries joined with commas become the fl array.
        EXPECT_EQ(line["fl"], (json{"Songs", "Say \"hi\""}));
    }
}

TEST(MetricsRecordLinesTest, OpenOptFlowAndHeaderLines) {
    json open = parse(openLine({"sess", 1300000016.0, 2, 1300000000.0}, {}, std::nullopt));
    EXPECT_EQ(names(open), (std::vector<std::string>{"dt", "u", "ct", "nth", "sl"}));
    // sl is text: 1300000016 minus 1300000000 gives "16". A previous time of 0.0 gives "0".
    EXPECT_EQ(open["sl"], "16");
    EXPECT_EQ(open["nth"], 2);
    EXPECT_EQ(parse(openLine({"sess", 1300000016.0, 1, 0.0}, {}, std::nullopt))["sl"], "0");

    json opt = parse(optLine("rec", true, 1300000001.0));
    EXPECT_EQ(names(opt), (std::vector<std::string>{"dt", "u", "out", "ct"}));
    EXPECT_EQ(opt["out"], true);
    EXPECT_EQ(parse(optLine("rec", false, 1.0))["out"], false);

    std::string entries = flowEntry("e", "Tap \"here\"") + "," + flowEntry("s", "Songs");
    json flow = parse(flowLine({"rec", 1300000000.0, entries, flowEntry("e", "Earlier")}));
    EXPECT_EQ(names(flow), (std::vector<std::string>{"dt", "u", "ss", "nw", "od"}));
    // Flow entries joined with commas become an array of one-member objects.
    EXPECT_EQ(flow["nw"], (json{{{"e", "Tap \"here\""}}, {{"s", "Songs"}}}));
    EXPECT_EQ(flow["od"], (json{{{"e", "Earlier"}}}));

    HeaderRecord header;
    header.sequenceNumber = 3;
    header.storeCreated = 1299999999.7;
    header.recordUUID = "rec";
    header.device.installationId = "install";
    header.device.applicationKey = "0f";
    header.device.applicationVersion = "1.0";
    header.device.libraryVersion = "iOS_2.18.5";
    header.device.advertisingIdentifier = "ADID";
    header.device.freeMemory = 8'000'000'000;
    header.device.timeZoneOffset = -18000;
    header.device.attribution = "campaign \"spring\"\n";
    header.identifiers = Attributes{{"email", "a\"b@example.org"}};
    json h = parse(headerLine(header));
    EXPECT_EQ(names(h), (std::vector<std::string>{"seq", "pa", "dt", "u", "attrs", "ids"}));
    EXPECT_EQ(h["seq"], 3);
    // storeCreated 1299999999.7 is truncated to 1299999999.
    EXPECT_EQ(h["pa"], 1299999999);
    EXPECT_EQ(names(h["attrs"]), (std::vector<std::string>{"dt", "iu", "au", "av", "lv", "adid", "dp", "dov", "dmo",
                                                           "dmem", "dll", "dlc", "dc", "j", "tz", "fbat"}));
    // Free memory of 8'000'000'000 is written whole, beyond 32 bits, unlike the clamped seconds.
    EXPECT_EQ(h["attrs"]["dmem"], 8'000'000'000);
    EXPECT_EQ(h["attrs"]["tz"], -18000);
    EXPECT_EQ(h["attrs"]["j"], false);
    // The attribution comes from a pasteboard anyone may write: escaped like the names.
    EXPECT_EQ(h["attrs"]["fbat"], "campaign \"spring\"\n");
    EXPECT_EQ(h["ids"]["email"], "a\"b@example.org");

    // Unset advertising id, attribution and identifiers drop adid, fbat and ids.
    header.device.advertisingIdentifier.reset();
    header.device.attribution.reset();
    header.identifiers.reset();
    json plain = parse(headerLine(header));
    EXPECT_EQ(names(plain), (std::vector<std::string>{"seq", "pa", "dt", "u", "attrs"}));
    EXPECT_FALSE(plain["attrs"].contains("adid"));
    EXPECT_FALSE(plain["attrs"].contains("udid"));
}

TEST(MetricsRecordLinesTest, SecondsAreTruncatedIntoThirtyTwoBits) {
    EXPECT_EQ(wholeSeconds(1300000000.99), 1300000000);
    EXPECT_EQ(wholeSeconds(-1.9), -1);
    // Truncates toward zero, then clamps to the 32-bit range: 1e12 gives 2147483647 and -1e12
    // gives -2147483648.
    EXPECT_EQ(wholeSeconds(1e12), 2147483647);
    EXPECT_EQ(wholeSeconds(-1e12), -2147483647 - 1);
    // With the third argument false, a leading comma is written; true omits it. A nullopt value is
    // written as null.
    EXPECT_EQ(formatAttribute("k", std::nullopt, false), ",\"k\":null");
    EXPECT_EQ(formatAttribute("k", "v", true), "\"k\":\"v\"");
}

}  // namespace
