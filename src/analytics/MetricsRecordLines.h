// The analytics library's record lines: one JSON object per line, written as text without
// spaces and ended by a line feed, typed by its "dt" member (open "s", close "c", event "e",
// opt "o", flow "f", and the upload header "h"). The session builds them from what it knows and
// the store keeps one per row; an upload body is the stored lines one after another.
//
// Pure functions on plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MetricsRecordLines {

// Custom dimensions as the store holds them: (index 0 to 9, value), in index order.
using Dimensions = std::vector<std::pair<int, std::string>>;
// Attributes as (key, value) descriptions, in the dictionary's order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Location {
    double latitude{0.0};
    double longitude{0.0};
};

// Members

// JSON escaping of a UTF-8 text: \b \t \n \f \r, \" and \\, other control characters as \u00xx;
// everything from the space up, non-ASCII included, unchanged.
std::string escapeString(std::string_view text);
// One string member: "," unless first, then "name":"value", or "name":null without a value.
std::string formatAttribute(std::string_view name, const std::optional<std::string>& value, bool first);
// Seconds since 1970 as the lines write them: truncated toward zero into a 32-bit integer.
int32_t wholeSeconds(double seconds);
// The custom-dimension members (",\"c3\":\"..\"" for each) and the location members (",\"lat\":..,
// \"lng\":.." when both are non-zero, else nothing).
std::string dimensionMembers(const Dimensions& dimensions);
std::string locationMembers(const std::optional<Location>& location);
// An object of string members, keys and values escaped ("{}" when empty).
std::string attributesObject(const Attributes& attributes);

// Lines

struct OpenRecord {
    std::string sessionUUID;
    double start{0.0};
    int32_t number{0};
    double previousStart{0.0};  // 0: none stored
};

struct CloseRecord {
    std::string sessionUUID;
    std::string recordUUID;
    double start{0.0};
    double activeSeconds{0.0};
    double closeTime{0.0};
    double now{0.0};
    // The session's screens: comma-separated, each escaped and in double quotes.
    std::string screens;
};

struct EventRecord {
    std::string recordUUID;
    std::string applicationKey;
    std::string sessionUUID;
    std::string name;
    std::optional<std::string> value;  // a customer-value increase, as text
    double time{0.0};
    std::optional<Attributes> attributes;
    std::optional<Attributes> reportAttributes;
};

struct FlowRecord {
    std::string recordUUID;
    double start{0.0};
    // Comma-separated flow entries ({"e":"name"} or {"s":"name"}), as the session keeps them.
    std::string unstaged;
    std::string staged;
};

// The device and application attributes of an upload header.
struct DeviceAttributes {
    std::string installationId;
    std::string applicationKey;
    std::string applicationVersion;
    std::string libraryVersion;
    std::optional<std::string> deviceIdentifierDigest;  // "udid"
    std::optional<std::string> advertisingIdentifier;   // "adid"
    std::string devicePlatform;                         // "dp"
    std::string systemVersion;                          // "dov"
    std::string machine;                                // "dmo"
    int64_t freeMemory{0};                              // "dmem"
    std::string languageName;                           // "dll"
    std::string countryName;                            // "dlc"
    std::string countryCode;                            // "dc"
    bool jailbroken{false};                             // "j"
    int64_t timeZoneOffset{0};                          // "tz", seconds east of GMT
    std::optional<std::string> attribution;             // "fbat"
};

struct HeaderRecord {
    int32_t sequenceNumber{0};
    double storeCreated{0.0};  // "pa"
    std::string recordUUID;
    DeviceAttributes device;
    std::optional<Attributes> identifiers;  // "ids", when the store holds any
};

std::string openLine(const OpenRecord& record, const Dimensions& dimensions, const std::optional<Location>& location);
std::string closeLine(const CloseRecord& record, const Dimensions& dimensions, const std::optional<Location>& location);
std::string eventLine(const EventRecord& record, const Dimensions& dimensions, const std::optional<Location>& location);
std::string optLine(const std::string& recordUUID, bool optedOut, double time);
std::string flowLine(const FlowRecord& record);
std::string headerLine(const HeaderRecord& record);

// A flow entry ({"e":"name"} for an event, {"s":"name"} for a screen) and a screen of the close
// line's "fl" ("name" in double quotes), both escaped.
std::string flowEntry(std::string_view type, std::string_view name);
std::string screenEntry(std::string_view name);

}  // namespace MetricsRecordLines
