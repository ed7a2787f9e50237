/*
 * Adds byte-scanner-style helpers to NSScanner. Each works on the UTF-16 view from the scan
 * location onward, which rest gives, and moves the location by UTF-16 units.
 */
#include "support/json/NSScanner_JSONLite.h"

#include "platform/runtime/Exception.h"
#include "support/json/JSONLiteDataScanner.h"

#include <string_view>

namespace NSScanner_JSONLite {

namespace {

std::u16string_view rest(const NSScanner* scanner) {
    // A scanner with no string acts as empty text, and a location past the end is clamped, so in
    // both cases rest is empty.
    std::u16string_view text = scanner->string() ? scanner->string()->view() : std::u16string_view();
    return text.substr(std::min<size_t>(scanner->scanLocation(), text.size()));
}

}  // namespace

rt::Ref<NSString> remainingString(const NSScanner* scanner) { return NSString::withUTF16(std::u16string(rest(scanner))); }

unichar currentCharacter(const NSScanner* scanner) {
    std::u16string_view r = rest(scanner);
    return r.empty() ? 0 : r.front();
}

unichar scanCharacter(NSScanner* scanner) {
    unichar c = currentCharacter(scanner);
    // Advances whenever text remains, even over a real U+0000, which returns the same 0 as the end
    // does.
    if (c || !rest(scanner).empty()) scanner->setScanLocation(scanner->scanLocation() + 1);
    return c;
}

bool scanCharacter(NSScanner* scanner, unichar character) {
    std::u16string_view r = rest(scanner);
    if (r.empty() || r.front() != character) return false;
    scanner->setScanLocation(scanner->scanLocation() + 1);
    return true;
}

void backtrack(NSScanner* scanner, NSUInteger count) {
    // Moving back past the start raises rather than wrapping the unsigned location.
    if (scanner->scanLocation() < count) rt::raise(rt::NSGenericException, "Backtracked too far.");
    scanner->setScanLocation(scanner->scanLocation() - count);
}

bool scanCStyleComment(NSScanner* scanner, rt::Ref<NSString>* into) {
    std::u16string_view r = rest(scanner);
    if (r.substr(0, 2) != u"/*") return false;
    size_t close = r.find(u"*/", 2);
    if (close == std::u16string_view::npos)
        rt::raise(rt::NSGenericException, "Started to scan a C style comment but it wasn't terminated.");
    std::u16string_view body = r.substr(2, close - 2);
    if (body.find(u"/*") != std::u16string_view::npos) rt::raise(rt::NSGenericException, "C style comments should not be nested.");
    if (into) *into = NSString::withUTF16(std::u16string(body));
    scanner->setScanLocation(scanner->scanLocation() + close + 2);
    return true;
}

bool scanCPlusPlusStyleComment(NSScanner* scanner, rt::Ref<NSString>* into) {
    std::u16string_view r = rest(scanner);
    if (r.substr(0, 2) != u"//") return false;
    NSCharacterSet* breaks = NSCharacterSet_JSONLite::linebreaksCharacterSet();
    size_t end = 2;
    while (end < r.size() && !breaks->characterIsMember(r[end])) ++end;
    if (into) *into = NSString::withUTF16(std::u16string(r.substr(2, end - 2)));
    while (end < r.size() && breaks->characterIsMember(r[end])) ++end;
    scanner->setScanLocation(scanner->scanLocation() + end);
    return true;
}

}  // namespace NSScanner_JSONLite
