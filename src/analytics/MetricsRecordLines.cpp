/*
 * Builds the JSON lines of the upload records: each record kind (session open, close, event, opt,
 * flow, header) becomes one object on its own line, closed by a newline. A line is grown by
 * appending "name":value members to a string; the integer, boolean and raw helpers always add a
 * leading comma, so each object opens with a member written without one. formatAttribute quotes
 * text as given, so text that may carry quotes or control characters goes through escapeString
 * first. Times are truncated to 32-bit whole seconds by wholeSeconds, and the dimension and
 * location members are added only when there is something to write.
 */
#include "analytics/MetricsRecordLines.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace MetricsRecordLines {

namespace {

// The close line's "ctl" member is written only for session lengths from 1 to this many seconds;
// outside that range it is left out.
constexpr int64_t kLongestSessionLength = 399999;

// Each append helper starts with a comma, so none of them can write an object's first member.
void appendInteger(std::string& line, std::string_view name, int64_t value) {
    line += ",\"";
    line += name;
    line += "\":";
    line += std::to_string(value);
}

void appendBool(std::string& line, std::string_view name, bool value) {
    line += ",\"";
    line += name;
    line += "\":";
    line += value ? "true" : "false";
}

void appendRaw(std::string& line, std::string_view name, std::string_view json) {
    line += ",\"";
    line += name;
    line += "\":";
    line += json;
}

// "%f" always prints six decimals, for example 51.5 becomes "51.500000".
std::string sixDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

std::string escapeString(std::string_view text) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        auto unit = static_cast<unsigned char>(c);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (unit < 0x20) {
                out += "\\u00";
                out += hex[unit >> 4];
                out += hex[unit & 15];
            } else {
                // UTF-8 bytes of characters from the space up: the text's own, unchanged.
                out += c;
            }
        }
    }
    return out;
}

// The name and the value are placed between quotes exactly as given, with no escaping; an empty
// optional writes the bare null, and first=false puts a comma before the member.
std::string formatAttribute(std::string_view name, const std::optional<std::string>& value, bool first) {
    std::string member = first ? "" : ",";
    member += '"';
    member += name;
    member += "\":";
    if (value) {
        member += '"';
        member += *value;
        member += '"';
    } else {
        member += "null";
    }
    return member;
}

// The cast truncates toward zero, so 12.9 gives 12 and -0.5 gives 0.
int32_t wholeSeconds(double seconds) {
    // Out of range (or not a number at all) would be undefined; such times stay at the bounds.
    if (std::isnan(seconds)) return 0;
    if (seconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (seconds <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(seconds);
}

// Each dimension becomes a member named "c" plus its index, for example index 3 with value x gives
// ,"c3":"x", in the map's iteration order.
std::string dimensionMembers(const Dimensions& dimensions) {
    std::string members;
    for (const auto& [index, value] : dimensions) {
        // Values come from the host application and from server and creative text: one quote
        // left bare would break the line and every line after it in the body.
        members += formatAttribute("c" + std::to_string(index), escapeString(value), false);
    }
    return members;
}

std::string locationMembers(const std::optional<Location>& location) {
    // A coordinate of exactly 0.0 on either axis counts as no location, so no lat or lng member is
    // written.
    if (!location || location->latitude == 0.0 || location->longitude == 0.0) return {};
    // "nan" and "inf" are not JSON numbers.
    if (!std::isfinite(location->latitude) || !std::isfinite(location->longitude)) return {};
    std::string members;
    appendRaw(members, "lat", sixDecimals(location->latitude));
    appendRaw(members, "lng", sixDecimals(location->longitude));
    return members;
}

std::string attributesObject(const Attributes& attributes) {
    std::string object = "{";
    bool first = true;
    // The first member gets no comma, and an empty map gives {}.
    for (const auto& [key, value] : attributes) {
        object += formatAttribute(escapeString(key), escapeString(value), first);
        first = false;
    }
    object += '}';
    return object;
}

// For example, type a and name Home give {"a":"Home"}; only the name is escaped.
std::string flowEntry(std::string_view type, std::string_view name) {
    return "{" + formatAttribute(type, escapeString(name), true) + "}";
}

// A quoted, escaped screen name, ready to be comma-joined into the "fl" array.
std::string screenEntry(std::string_view name) { return "\"" + escapeString(name) + "\""; }

std::string openLine(const OpenRecord& record, const Dimensions& dimensions, const std::optional<Location>& location) {
    std::string line = "{" + formatAttribute("dt", "s", true);
    line += formatAttribute("u", record.sessionUUID, false);
    appendInteger(line, "ct", wholeSeconds(record.start));
    appendInteger(line, "nth", record.number);
    // "sl" stays "0" for a first session; otherwise %.0f rounds the gap, so 1000.4 minus 400 gives
    // "600", and it is written as a quoted string.
    char since[64] = "0";
    if (record.previousStart > 0.0) std::snprintf(since, sizeof since, "%.0f", record.start - record.previousStart);
    line += formatAttribute("sl", std::string(since), false);
    line += dimensionMembers(dimensions);
    line += locationMembers(location);
    line += "}\n";
    return line;
}

std::string closeLine(const CloseRecord& record, const Dimensions& dimensions, const std::optional<Location>& location) {
    std::string line = "{" + formatAttribute("dt", "c", true);
    line += formatAttribute("su", record.sessionUUID, false);
    line += formatAttribute("u", record.recordUUID, false);
    appendInteger(line, "ss", wholeSeconds(record.start));
    appendInteger(line, "cta", wholeSeconds(record.activeSeconds));
    appendInteger(line, "ct", wholeSeconds(record.closeTime));
    // Both times are truncated before subtracting, so now 1000.9 and start 990.2 give 10. The
    // int64 widening keeps the difference of two int32 values from overflowing.
    int64_t length = static_cast<int64_t>(wholeSeconds(record.now)) - wholeSeconds(record.start);
    if (length >= 1 && length <= kLongestSessionLength) appendInteger(line, "ctl", length);
    // The screens text is placed raw inside the brackets, so it must already be comma-joined JSON
    // entries such as screenEntry produces.
    appendRaw(line, "fl", "[" + record.screens + "]");
    line += dimensionMembers(dimensions);
    line += locationMembers(location);
    line += "}\n";
    return line;
}

std::string eventLine(const EventRecord& record, const Dimensions& dimensions, const std::optional<Location>& location) {
    std::string line = "{" + formatAttribute("dt", "e", true);
    line += formatAttribute("u", record.recordUUID, false);
    line += formatAttribute("au", record.applicationKey, false);
    line += formatAttribute("su", record.sessionUUID, false);
    line += formatAttribute("n", escapeString(record.name), false);
    if (record.value) line += formatAttribute("v", *record.value, false);
    appendInteger(line, "ct", wholeSeconds(record.time));
    line += dimensionMembers(dimensions);
    line += locationMembers(location);
    // Each attributes object is written only when present; an empty one still writes {}.
    if (record.attributes) appendRaw(line, "attrs", attributesObject(*record.attributes));
    if (record.reportAttributes) appendRaw(line, "rattrs", attributesObject(*record.reportAttributes));
    line += "}\n";
    return line;
}

std::string optLine(const std::string& recordUUID, bool optedOut, double time) {
    std::string line = "{" + formatAttribute("dt", "o", true);
    line += formatAttribute("u", recordUUID, false);
    appendBool(line, "out", optedOut);
    appendInteger(line, "ct", wholeSeconds(time));
    line += "}\n";
    return line;
}

std::string flowLine(const FlowRecord& record) {
    std::string line = "{" + formatAttribute("dt", "f", true);
    line += formatAttribute("u", record.recordUUID, false);
    appendInteger(line, "ss", wholeSeconds(record.start));
    // The unstaged and staged texts go raw into the "nw" and "od" arrays, as comma-joined
    // flowEntry objects.
    appendRaw(line, "nw", "[" + record.unstaged + "]");
    appendRaw(line, "od", "[" + record.staged + "]");
    line += "}\n";
    return line;
}

std::string headerLine(const HeaderRecord& record) {
    const DeviceAttributes& d = record.device;
    std::string attrs = "{" + formatAttribute("dt", "a", true);
    attrs += formatAttribute("iu", d.installationId, false);
    attrs += formatAttribute("au", d.applicationKey, false);
    attrs += formatAttribute("av", d.applicationVersion, false);
    attrs += formatAttribute("lv", d.libraryVersion, false);
    if (d.deviceIdentifierDigest) attrs += formatAttribute("udid", *d.deviceIdentifierDigest, false);
    if (d.advertisingIdentifier) attrs += formatAttribute("adid", *d.advertisingIdentifier, false);
    attrs += formatAttribute("dp", d.devicePlatform, false);
    attrs += formatAttribute("dov", d.systemVersion, false);
    attrs += formatAttribute("dmo", d.machine, false);
    appendInteger(attrs, "dmem", d.freeMemory);
    attrs += formatAttribute("dll", d.languageName, false);
    attrs += formatAttribute("dlc", d.countryName, false);
    attrs += formatAttribute("dc", d.countryCode, false);
    appendBool(attrs, "j", d.jailbroken);
    appendInteger(attrs, "tz", d.timeZoneOffset);
    // Read from a pasteboard any application may write.
    if (d.attribution) attrs += formatAttribute("fbat", escapeString(*d.attribution), false);
    attrs += '}';

    // The header opens with "seq" written by hand, so "pa" follows it with a comma and "dt" is
    // written with first=false.
    std::string line = "{\"seq\":" + std::to_string(record.sequenceNumber);
    appendInteger(line, "pa", wholeSeconds(record.storeCreated));
    line += formatAttribute("dt", "h", false);
    line += formatAttribute("u", record.recordUUID, false);
    appendRaw(line, "attrs", attrs);
    if (record.identifiers) appendRaw(line, "ids", attributesObject(*record.identifiers));
    line += "}\n";
    return line;
}

}  // namespace MetricsRecordLines
