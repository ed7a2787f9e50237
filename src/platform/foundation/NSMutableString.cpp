/*
 * Keeps the text as UTF-16 code units in s_ and edits them with std::u16string operations; UTF-8
 * input is converted on the way in. Each edit checks nil arguments and ranges first, then calls
 * noteEdit. A range is checked as its location and then the length left after it, so no sum can
 * overflow. The copy is an immutable string of the same units.
 */
#include "platform/foundation/NSMutableString.h"

#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <vector>

namespace {
const rt::Sel<void(NSString*)> appendStringSel("appendString:");
const rt::Sel<void(NSString*)> setStringSel("setString:");
}  // namespace

// Registers appendString: and setString: with the runtime through the underscore wrappers.
TN_DEFINE_CLASS(NSMutableString) {
    b.method<&NSMutableString::appendString_>(appendStringSel);
    b.method<&NSMutableString::setString_>(setStringSel);
}

rt::Ref<NSMutableString> NSMutableString::string() { return alloc(); }

rt::Ref<NSMutableString> NSMutableString::stringWithCapacity(NSUInteger capacity) {
    auto s = alloc();
    s->s_.reserve(capacity);
    return s;
}

rt::Ref<NSMutableString> NSMutableString::with(std::string_view utf8) {
    auto s = alloc();
    rt::appendUTF8AsUTF16(s->s_, utf8);
    return s;
}

rt::Ref<NSMutableString> NSMutableString::withUTF16(std::u16string units) {
    auto s = alloc();
    s->s_ = std::move(units);
    return s;
}

rt::Ref<NSMutableString> NSMutableString::stringWithString(const NSString* other) {
    if (!other) rt::raise(rt::NSInvalidArgumentException, "*** -[NSPlaceholderMutableString initWithString:]: nil argument");
    auto s = alloc();
    s->s_ = other->view();
    return s;
}

void NSMutableString::appendString(const NSString* other) {
    if (!other) raiseNil("appendString:");
    s_.append(other->view());
    noteEdit();
}

void NSMutableString::appendUTF8(std::string_view utf8) {
    rt::appendUTF8AsUTF16(s_, utf8);
    noteEdit();
}

void NSMutableString::appendCharacters(const unichar* characters, NSUInteger length) {
    // A zero length appends nothing and never reads `characters`, which may then be null; noteEdit
    // runs either way.
    if (length) s_.append(characters, length);
    noteEdit();
}

void NSMutableString::appendFormatted(std::string_view format, const rt::FormatArg* args, size_t count) {
    rt::appendFormat(s_, format, args, count);
    noteEdit();
}

void NSMutableString::insertStringAtIndex(const NSString* other, NSUInteger index) {
    if (!other) raiseNil("insertString:atIndex:");
    // index == length is allowed and appends.
    if (index > s_.size())
        rt::raise(rt::NSRangeException, "-[" + isa()->name() + " insertString:atIndex:]: Range or index out of bounds");
    s_.insert(index, other->view());
    noteEdit();
}

void NSMutableString::deleteCharactersInRange(NSRange range) {
    if (range.location > s_.size() || range.length > s_.size() - range.location)
        rt::raise(rt::NSRangeException, "-[" + isa()->name() + " deleteCharactersInRange:]: Range or index out of bounds");
    s_.erase(range.location, range.length);
    noteEdit();
}

void NSMutableString::replaceCharactersInRangeWithString(NSRange range, const NSString* replacement) {
    if (!replacement) raiseNil("replaceCharactersInRange:withString:");
    if (range.location > s_.size() || range.length > s_.size() - range.location)
        rt::raise(rt::NSRangeException,
                  "-[" + isa()->name() + " replaceCharactersInRange:withString:]: Range or index out of bounds");
    s_.replace(range.location, range.length, replacement->view());
    noteEdit();
}

NSUInteger NSMutableString::replaceOccurrencesOfString(const NSString* target, const NSString* replacement,
                                                       NSStringCompareOptions options, NSRange searchRange) {
    if (!target || !replacement) raiseNil("replaceOccurrencesOfString:withString:options:range:");
    checkedRange("replaceOccurrencesOfString:withString:options:range:", searchRange);
    // Every match is found first, then the result is built in one pass. Forward searches resume
    // just past each match, so matches never overlap. Backward searches shrink the range to end at
    // the match's start. An anchored search stops at its first match.
    std::vector<NSRange> found;
    NSRange rest = searchRange;
    const auto notFound = static_cast<NSUInteger>(NSNotFound);
    while (rest.length) {
        NSRange r = rangeOfString(target, options, rest);
        if (r.location == notFound) break;
        found.push_back(r);
        if (options & NSAnchoredSearch) break;
        if (options & NSBackwardsSearch) rest.length = r.location - rest.location;
        else rest = NSMakeRange(NSMaxRange(r), NSMaxRange(rest) - NSMaxRange(r));
    }
    // With no match, 0 is returned, the string is left as it was and noteEdit is not called.
    if (found.empty()) return 0;
    // Backward matches are found last-first, and reversing puts them in string order for the
    // rebuild.
    if (options & NSBackwardsSearch) std::reverse(found.begin(), found.end());
    std::u16string out;
    // An upper bound, since matched text only leaves the string.
    out.reserve(s_.size() + found.size() * replacement->length());
    size_t at = 0;
    // Copies the text before each match and then the replacement: "aXaXa" with X replaced by YY
    // gives "a"+"YY"+"a"+"YY"+"a", and 2 is returned.
    for (const NSRange& r : found) {
        out.append(s_, at, r.location - at);
        out.append(replacement->view());
        at = NSMaxRange(r);
    }
    out.append(s_, at, std::u16string::npos);
    s_ = std::move(out);
    noteEdit();
    return found.size();
}

void NSMutableString::setString(const NSString* other) {
    if (!other) raiseNil("setString:");
    // Setting a string to itself skips the copy but still calls noteEdit.
    if (other != this) s_ = other->view();
    noteEdit();
}

rt::Ref<NSObject> NSMutableString::copy() const { return NSString::withUTF16(s_); }
