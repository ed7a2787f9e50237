// Immutable text as the platform keeps it: UTF-16 code units, unpaired surrogates allowed. Every
// length, index and range is in UTF-16 units. Typed C++ APIs pass UTF-8 `std::string`; the
// conversion happens at this edge (`with`, `utf8`). The units are reachable without a copy
// (`characters`, `view`) for libraries that work on UTF-16 directly (ICU).
//
// Strings are shared between threads freely; an immutable string never changes, and its copy is
// itself. `"text"_ns` gives an immortal constant (made once per literal).
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/StringFormat.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

class NSArray;
class NSCharacterSet;
class NSData;
class NSError;
class NSMutableString;

class NSString : public NSObject {
    TN_DECLARE_CLASS(NSString, NSObject)
public:
    // Making strings
    static rt::Ref<NSString> string();
    // The shared empty constant.
    static NSString* empty() noexcept;
    // From UTF-8; an ill-formed sequence becomes U+FFFD.
    static rt::Ref<NSString> with(std::string_view utf8);
    // From UTF-8 as the platform reads a C string: nil for null or ill-formed UTF-8.
    static rt::Ref<NSString> stringWithUTF8String(const char* utf8);
    static rt::Ref<NSString> stringWithCharacters(const unichar* characters, NSUInteger length);
    static rt::Ref<NSString> withUTF16(std::u16string units);
    // A string of `length` units that `fill(unichar* units)` writes in place; object and units
    // take one allocation. For a length of 0 the shared empty string, and `fill` is not called.
    template <class Fill>
    static rt::Ref<NSString> withUnitsWrittenBy(NSUInteger length, Fill&& fill) {
        if (!length) return string();
        unichar* units = nullptr;
        rt::Ref<NSString> s = rt::adopt(allocateWithUnits(length, &units));
        fill(units);
        return s;
    }
    static rt::Ref<NSString> stringWithString(const NSString* other);
    // Bytes in an encoding; nil when they are not valid in it.
    static rt::Ref<NSString> stringWithBytes(const void* bytes, NSUInteger length, NSStringEncoding encoding);
    static rt::Ref<NSString> stringWithData(const NSData* data, NSStringEncoding encoding);
    template <class... A>
    static rt::Ref<NSString> stringWithFormat(std::string_view format, const A&... args) {
        const rt::FormatArg list[] = {rt::formatArg(args)..., rt::FormatArg{}};
        return formatted(format, list, sizeof...(A));
    }
    template <class... A>
    static rt::Ref<NSString> stringWithFormat(const NSString* format, const A&... args) {
        const rt::FormatArg list[] = {rt::formatArg(args)..., rt::FormatArg{}};
        return formatted(format, list, sizeof...(A));
    }

    // Units
    NSUInteger length() const noexcept { return units_ ? unitCount_ : s_.size(); }
    // Raises NSRangeException past the end.
    unichar characterAtIndex(NSUInteger index) const;
    void getCharacters(unichar* buffer, NSRange range) const;
    // The units themselves, valid while the string lives and (for a mutable one) is not edited.
    const unichar* characters() const noexcept { return units_ ? units_ : s_.data(); }
    std::u16string_view view() const noexcept {
        return units_ ? std::u16string_view(units_, unitCount_) : std::u16string_view(s_);
    }
    // Changes with every edit of a mutable string; 0 for an immutable one.
    uint64_t mutationCount() const noexcept { return mutations_; }

    // Bytes
    std::string utf8() const;
    std::string UTF8String() const { return utf8(); }
    // Nil when a character cannot be converted and loss is not allowed; lossy conversion writes
    // "?" in its place.
    rt::Ref<NSData> dataUsingEncoding(NSStringEncoding encoding, bool allowLossyConversion = false) const;
    NSUInteger lengthOfBytesUsingEncoding(NSStringEncoding encoding) const;
    bool canBeConvertedToEncoding(NSStringEncoding encoding) const;

    // Comparing
    bool isEqualToString(const NSString* other) const noexcept;
    bool equals(std::string_view utf8) const noexcept;
    NSComparisonResult compare(const NSString* other, NSStringCompareOptions options = 0) const;
    NSComparisonResult compare(const NSString* other, NSStringCompareOptions options, NSRange range) const;
    NSComparisonResult caseInsensitiveCompare(const NSString* other) const;
    // Ordering of the root locale (ICU's collation), as lists shown to people are sorted.
    NSComparisonResult localizedCompare(const NSString* other) const;
    NSComparisonResult localizedCaseInsensitiveCompare(const NSString* other) const;
    bool hasPrefix(const NSString* prefix) const noexcept;
    bool hasSuffix(const NSString* suffix) const noexcept;

    // Searching ({NSNotFound, 0} when absent)
    NSRange rangeOfString(const NSString* target, NSStringCompareOptions options = 0) const;
    NSRange rangeOfString(const NSString* target, NSStringCompareOptions options, NSRange range) const;
    NSRange rangeOfCharacterFromSet(const NSCharacterSet* set, NSStringCompareOptions options = 0) const;
    NSRange rangeOfCharacterFromSet(const NSCharacterSet* set, NSStringCompareOptions options, NSRange range) const;
    bool containsString(const NSString* target) const;

    // Substrings (NSRangeException outside the string)
    rt::Ref<NSString> substringFromIndex(NSUInteger from) const;
    rt::Ref<NSString> substringToIndex(NSUInteger to) const;
    rt::Ref<NSString> substringWithRange(NSRange range) const;

    // New strings from this one
    rt::Ref<NSString> stringByAppendingString(const NSString* other) const;
    template <class... A>
    rt::Ref<NSString> stringByAppendingFormat(std::string_view format, const A&... args) const {
        const rt::FormatArg list[] = {rt::formatArg(args)..., rt::FormatArg{}};
        return appendingFormatted(format, list, sizeof...(A));
    }
    rt::Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement,
                                                           NSStringCompareOptions options = 0) const;
    rt::Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement,
                                                           NSStringCompareOptions options, NSRange range) const;
    rt::Ref<NSString> stringByReplacingCharactersInRange(NSRange range, const NSString* replacement) const;
    rt::Ref<NSString> stringByTrimmingCharactersInSet(const NSCharacterSet* set) const;
    rt::Ref<NSString> stringByPaddingToLength(NSUInteger length, const NSString* pad, NSUInteger padIndex) const;
    rt::Ref<NSArray> componentsSeparatedByString(const NSString* separator) const;
    rt::Ref<NSArray> componentsSeparatedByCharactersInSet(const NSCharacterSet* separators) const;
    // Case mapping of the root locale (not the user's), as the platform's unlocalized forms.
    rt::Ref<NSString> lowercaseString() const;
    rt::Ref<NSString> uppercaseString() const;
    rt::Ref<NSString> capitalizedString() const;

    // Numbers read from the start of the text (leading white space skipped, 0 when none)
    int intValue() const noexcept;
    NSInteger integerValue() const noexcept;
    long long longLongValue() const noexcept;
    double doubleValue() const noexcept;
    float floatValue() const noexcept;
    // YES for a leading Y, y, T, t or non-zero digit (after white space, a sign and zeros).
    bool boolValue() const noexcept;

    // Percent escapes (UTF-8 is the only encoding written)
    // Escapes what may not stand in a URL: controls, space, non-ASCII and "\"%<>\\^`{|}".
    rt::Ref<NSString> stringByAddingPercentEscapesUsingEncoding(NSStringEncoding encoding) const;
    // The general form: `leaveUnescaped` stays even when it would be escaped; `alsoEscape` is
    // escaped even when it is legal.
    rt::Ref<NSString> stringByAddingPercentEscapes(const NSString* leaveUnescaped, const NSString* alsoEscape,
                                                   NSStringEncoding encoding) const;
    // Nil when an escape is malformed or the bytes are not valid in the encoding.
    rt::Ref<NSString> stringByReplacingPercentEscapesUsingEncoding(NSStringEncoding encoding) const;

    // Files (FileContents.cpp): nil or NO on failure, with the platform's file error when asked.
    static rt::Ref<NSString> stringWithContentsOfFileEncodingError(const NSString* path, NSStringEncoding encoding,
                                                                   rt::Ref<NSError>* error);
    bool writeToFileAtomicallyEncodingError(const NSString* path, bool atomically, NSStringEncoding encoding,
                                            rt::Ref<NSError>* error) const;

    // Paths ("/"-separated file paths)
    rt::Ref<NSArray> pathComponents() const;
    static rt::Ref<NSString> pathWithComponents(const NSArray* components);
    rt::Ref<NSString> lastPathComponent() const;
    rt::Ref<NSString> pathExtension() const;
    rt::Ref<NSString> stringByAppendingPathComponent(const NSString* component) const;
    rt::Ref<NSString> stringByAppendingPathExtension(const NSString* extension) const;
    rt::Ref<NSString> stringByDeletingLastPathComponent() const;
    rt::Ref<NSString> stringByDeletingPathExtension() const;
    rt::Ref<NSString> stringByStandardizingPath() const;
    bool isAbsolutePath() const noexcept;

    // Values
    std::string description() const override { return utf8(); }
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;
    rt::Ref<NSMutableString> mutableStringCopy() const;

    NSString() noexcept = default;
    explicit NSString(std::u16string units) noexcept : s_(std::move(units)) {}
    // Strings made by withUnitsWrittenBy are larger than the class: a string gives its memory
    // back with the size it was made with. A subclass declares the ordinary sized form again
    // (as NSMutableString does), since its objects never carry units after them.
    static void operator delete(NSString* s, std::destroying_delete_t) noexcept;
    static void operator delete(void* p, size_t bytes) noexcept { rt::Object::operator delete(p, bytes); }

    // Runtime internals
    static rt::Ref<NSString> formatted(std::string_view format, const rt::FormatArg* args, size_t count);
    static rt::Ref<NSString> formatted(const NSString* format, const rt::FormatArg* args, size_t count);

protected:
    rt::Ref<NSString> appendingFormatted(std::string_view format, const rt::FormatArg* args, size_t count) const;
    [[noreturn]] void raiseRange(const char* selector, NSRange range) const;
    [[noreturn]] void raiseIndex(const char* selector, NSUInteger index) const;
    [[noreturn]] void raiseNil(const char* selector) const;
    NSRange checkedRange(const char* selector, NSRange range) const;
    // Edits of a mutable string: the cached hash goes and the mutation count moves on.
    void noteEdit() noexcept {
        hash_.store(0, std::memory_order_relaxed);
        ++mutations_;
    }

    // The units of a string that keeps them here: every mutable string, and the immutable ones
    // not made by withUnitsWrittenBy.
    std::u16string s_;

public:
    // Runtime methods: the members above in the selectors' exact shapes.
    // "description": the string itself.
    NSString* selfDescription() { return this; }
    NSComparisonResult compare_(NSString* other) { return compare(other); }
    NSComparisonResult caseInsensitiveCompare_(NSString* other) { return caseInsensitiveCompare(other); }
    NSComparisonResult localizedCompare_(NSString* other) { return localizedCompare(other); }
    NSComparisonResult localizedCaseInsensitiveCompare_(NSString* other) { return localizedCaseInsensitiveCompare(other); }
    const char* utf8String_();
    bool isEqualToString_(NSString* other) { return isEqualToString(other); }

private:
    // Raw +1 object whose `length` units follow it in the same block (or, past what the count
    // can hold, live in s_); `*units` receives them for writing.
    static NSString* allocateWithUnits(NSUInteger length, unichar** units);

    mutable std::atomic<uint32_t> hash_{0};
    // With units_: the units stored right after the object and their count; never edited.
    uint32_t unitCount_ = 0;
    uint64_t mutations_ = 0;
    const unichar* units_ = nullptr;
};

namespace rt {

// A string constant made on first use and never released: usable as a static (no set-up order
// to respect) and wherever an `NSString*` is expected.
struct StringConstant {
    const char* utf8;
    mutable std::atomic<NSString*> cached{nullptr};

    constexpr explicit StringConstant(const char* text) noexcept : utf8(text) {}
    NSString* get() const;
    operator NSString*() const { return get(); }
    NSString* operator->() const { return get(); }
};

// An immortal string for a literal; made once (thread safe), then shared.
NSString* makeConstantString(std::string_view utf8);

template <size_t N>
struct FixedText {
    char text[N]{};
    constexpr FixedText(const char (&s)[N]) noexcept {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

}  // namespace rt

template <rt::FixedText T>
NSString* operator""_ns() {
    static NSString* const s = rt::makeConstantString(std::string_view(T.text, sizeof(T.text) - 1));
    return s;
}
