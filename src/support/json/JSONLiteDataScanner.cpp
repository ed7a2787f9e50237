/*
 * Wraps an NSData's bytes in a cursor that the scan methods move forward only when they match.
 * setData records the start, length and end and puts the cursor at the start. Matching and
 * character-set tests work one byte at a time, never on decoded code points. A scan that does not
 * match returns false and leaves the cursor where it was. The one exception is the C style comment
 * scan, which raises on an unclosed or nested comment. Numbers are read as doubles in the C
 * locale, whatever the process locale is.
 */
#include "support/json/JSONLiteDataScanner.h"

#include "platform/runtime/Runtime.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

TN_DEFINE_CLASS(JSONLiteDataScanner) {}

namespace {

rt::Ref<NSString> decoded(const uint8_t* p, size_t n) {
    return NSString::with(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Returns the first place in [from, end) where needle starts, or nullptr if there is none. An
// empty needle matches at from.
const uint8_t* findBytes(const uint8_t* from, const uint8_t* end, const std::string& needle) {
    if (needle.empty()) return from;
    std::string_view hay(reinterpret_cast<const char*>(from), static_cast<size_t>(end - from));
    size_t at = hay.find(needle);
    return at == std::string_view::npos ? nullptr : from + at;
}

// Made once and kept for the life of the process, so strtod_l always reads '.' as the decimal
// point.
locale_t scannerCLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

namespace NSCharacterSet_JSONLite {
// Built once and made immortal, so every caller shares the same set and it is never freed.
NSCharacterSet* linebreaksCharacterSet() {
    static NSCharacterSet* const set = [] {
        NSCharacterSet* s = NSCharacterSet::characterSetWithCharactersInString("\n\f\r\u0085\u2028\u2029").leak();
        s->makeImmortal();
        return s;
    }();
    return set;
}
}  // namespace NSCharacterSet_JSONLite

rt::Ref<JSONLiteDataScanner> JSONLiteDataScanner::scannerWithData(NSData* data) {
    auto s = alloc()->init();
    s->setData(data);
    return s;
}

rt::Ref<JSONLiteDataScanner> JSONLiteDataScanner::init() {
    doubleCharacters_ = NSCharacterSet::characterSetWithCharactersInString("0123456789eE-.");
    return rt::Ref<JSONLiteDataScanner>(this);
}

// Clamps to the data length. For example, location 50 on 10 bytes puts the cursor at the end.
void JSONLiteDataScanner::setScanLocation(NSUInteger location) noexcept {
    current_ = start_ + std::min<NSUInteger>(location, length_);
}

// Setting the same data again returns early and keeps the cursor where it is. Nil data gives an
// empty range.
void JSONLiteDataScanner::setData(NSData* data) {
    if (data == data_.get()) return;
    data_ = rt::Ref<NSData>(data);
    start_ = data ? static_cast<const uint8_t*>(data->bytes()) : nullptr;
    length_ = data ? static_cast<uint32_t>(data->length()) : 0;
    end_ = start_ + length_;
    current_ = start_;
}

bool JSONLiteDataScanner::scanCharacter(uint8_t character) noexcept {
    if (current_ < end_ && *current_ == character) {
        ++current_;
        return true;
    }
    return false;
}

bool JSONLiteDataScanner::scanUTF8StringIntoString(const char* text, rt::Ref<NSString>* into) {
    size_t n = std::strlen(text);
    if (static_cast<size_t>(end_ - current_) < n || std::memcmp(current_, text, n) != 0) return false;
    current_ += n;
    if (into) *into = NSString::with(std::string_view(text, n));
    return true;
}

// On a match, into gets the given text object itself, not a string newly decoded from the scanned
// bytes.
bool JSONLiteDataScanner::scanStringIntoString(const NSString* text, rt::Ref<NSString>* into) {
    if (!text) return false;
    std::string bytes = text->utf8();
    if (static_cast<size_t>(end_ - current_) < bytes.size() || std::memcmp(current_, bytes.data(), bytes.size()) != 0)
        return false;
    current_ += bytes.size();
    if (into) *into = rt::Ref<NSString>(const_cast<NSString*>(text));
    return true;
}

// Takes the longest run of member bytes and fails on an empty run. For example, with digits on
// "42,", into gets "42" and the cursor stops on ','.
bool JSONLiteDataScanner::scanCharactersFromSetIntoString(const NSCharacterSet* set, rt::Ref<NSString>* into) {
    const uint8_t* p = current_;
    while (p < end_ && set->characterIsMember(*p)) ++p;
    if (p == current_) return false;
    if (into) *into = decoded(current_, static_cast<size_t>(p - current_));
    current_ = p;
    return true;
}

// If the text is not found, the scan fails and the cursor stays put. A match at the cursor
// succeeds with an empty string.
bool JSONLiteDataScanner::scanUpToStringIntoString(const NSString* text, rt::Ref<NSString>* into) {
    if (!text) return false;
    const uint8_t* at = findBytes(current_, end_, text->utf8());
    if (!at) return false;
    if (into) *into = decoded(current_, static_cast<size_t>(at - current_));
    current_ = at;
    return true;
}

bool JSONLiteDataScanner::scanUpToCharactersFromSetIntoString(const NSCharacterSet* set, rt::Ref<NSString>* into) {
    const uint8_t* p = current_;
    while (p < end_ && !set->characterIsMember(*p)) ++p;
    if (p == current_) return false;
    if (into) *into = decoded(current_, static_cast<size_t>(p - current_));
    current_ = p;
    return true;
}

// Takes the longest run of digits, 'e', 'E', '-' and '.', then parses it. For example, "-1.5e3]"
// gives -1500 and the cursor stops on ']'.
bool JSONLiteDataScanner::scanNumber(rt::Ref<NSNumber>* into) {
    const uint8_t* p = current_;
    while (p < end_ && doubleCharacters_ && doubleCharacters_->characterIsMember(*p)) ++p;
    if (p == current_) return false;
    std::string run(reinterpret_cast<const char*>(current_), static_cast<size_t>(p - current_));
    char* stop = nullptr;
    double d = strtod_l(run.c_str(), &stop, scannerCLocale());
    // The whole run must be the number ("1-2" is not 1), and it must be one JSON can hold.
    if (stop != run.c_str() + run.size() || !std::isfinite(d)) return false;
    if (into) *into = NSNumber::numberWithDouble(d);
    current_ = p;
    return true;
}

// Skips spaces and the bytes 9 to 13: tab, LF, VT, FF and CR.
void JSONLiteDataScanner::skipWhitespace() noexcept {
    while (current_ < end_ && (*current_ == ' ' || (*current_ >= '\t' && *current_ <= '\r'))) ++current_;
}

rt::Ref<NSString> JSONLiteDataScanner::remainingString() const {
    return decoded(current_, static_cast<size_t>(end_ - current_));
}

bool JSONLiteDataScanner::scanCStyleComment(rt::Ref<NSString>* into) {
    if (static_cast<size_t>(end_ - current_) < 2 || current_[0] != '/' || current_[1] != '*') return false;
    const uint8_t* body = current_ + 2;
    const uint8_t* close = findBytes(body, end_, "*/");
    if (!close) rt::raise(rt::NSGenericException, "Started to scan a C style comment but it wasn't terminated.");
    if (findBytes(body, close, "/*")) rt::raise(rt::NSGenericException, "C style comments should not be nested.");
    if (into) *into = decoded(body, static_cast<size_t>(close - body));
    current_ = close + 2;
    return true;
}

// Once "//" is seen this always succeeds, even with no line break before the end. It also eats
// every line-break byte that follows, so blank lines after the comment are skipped too.
bool JSONLiteDataScanner::scanCPlusPlusStyleComment(rt::Ref<NSString>* into) {
    if (static_cast<size_t>(end_ - current_) < 2 || current_[0] != '/' || current_[1] != '/') return false;
    const uint8_t* body = current_ + 2;
    const uint8_t* p = body;
    while (p < end_ && *p != '\n' && *p != '\f' && *p != '\r') ++p;
    if (into) *into = decoded(body, static_cast<size_t>(p - body));
    while (p < end_ && (*p == '\n' || *p == '\f' || *p == '\r')) ++p;
    current_ = p;
    return true;
}
