// Text that can be edited in place. Every edit moves the mutation count on (caches keyed by a
// string, such as the regular-expression library's, compare it). Not thread safe: one thread
// edits at a time, and no other thread reads meanwhile. Its copy is a new immutable string.
#pragma once

#include "platform/foundation/NSString.h"

class NSMutableString : public NSString {
    TN_DECLARE_CLASS(NSMutableString, NSString)
public:
    // Freed with the size of the C++ type, not through NSString's units-aware form.
    static void operator delete(void* p, size_t bytes) noexcept { rt::Object::operator delete(p, bytes); }

    // Making strings
    static rt::Ref<NSMutableString> string();
    static rt::Ref<NSMutableString> stringWithCapacity(NSUInteger capacity);
    static rt::Ref<NSMutableString> with(std::string_view utf8);
    // Takes the units as they are (unpaired surrogates included).
    static rt::Ref<NSMutableString> withUTF16(std::u16string units);
    static rt::Ref<NSMutableString> stringWithString(const NSString* other);
    template <class... A>
    static rt::Ref<NSMutableString> stringWithFormat(std::string_view format, const A&... args) {
        auto s = string();
        s->appendFormat(format, args...);
        return s;
    }

    // Editing (NSRangeException outside the string)
    void appendString(const NSString* other);
    void appendUTF8(std::string_view utf8);
    void appendCharacters(const unichar* characters, NSUInteger length);
    template <class... A>
    void appendFormat(std::string_view format, const A&... args) {
        const rt::FormatArg list[] = {rt::formatArg(args)..., rt::FormatArg{}};
        appendFormatted(format, list, sizeof...(A));
    }
    void insertStringAtIndex(const NSString* other, NSUInteger index);
    void deleteCharactersInRange(NSRange range);
    void replaceCharactersInRangeWithString(NSRange range, const NSString* replacement);
    // Answers the number of replacements.
    NSUInteger replaceOccurrencesOfString(const NSString* target, const NSString* replacement,
                                          NSStringCompareOptions options, NSRange searchRange);
    void setString(const NSString* other);

    // Values
    rt::Ref<NSObject> copy() const override;

    NSMutableString() noexcept = default;

    // Runtime methods: the members above in the selectors' exact shapes.
    void appendString_(NSString* other) { appendString(other); }
    void setString_(NSString* other) { setString(other); }

private:
    void appendFormatted(std::string_view format, const rt::FormatArg* args, size_t count);
};
