// Character references in HTML text, on the platform's UTF-16 strings: the entity tables and the
// escaping and unescaping that use them. VK sends titles with entities; the song model decodes
// them. Pure functions on immutable inputs: any thread.
#pragma once

#include "platform/foundation/NSString.h"

#include <span>

// One entity: its text with ampersand and semicolon, and the UTF-16 unit it stands for.
struct HTMLEscapeMap {
    const char* escapeSequence;
    unichar uchar;
};

namespace HTMLAdditions {

// Sorted by unit, ascending. Every character entity reference of HTML 4.01 and "&apos;" (253).
std::span<const HTMLEscapeMap> fullEntityTable() noexcept;
// The special-characters set of HTML 4.01 ("&quot;" to "&euro;") and "&apos;" (33).
std::span<const HTMLEscapeMap> specialEntityTable() noexcept;

// The string with units found in the table (sorted by unit) replaced by their entities and, when
// `escapingUnicode`, every other character of 128 or more by one decimal reference per code point
// (a lone surrogate, which stands for no character, as U+FFFD's). Nil gives nil; an empty string
// itself.
rt::Ref<NSString> stringByEscapingHTMLUsingTableOfSizeEscapingUnicode(const NSString* string,
                                                                     const HTMLEscapeMap* table, NSUInteger size,
                                                                     bool escapingUnicode);
// The special table, no numeric references.
rt::Ref<NSString> stringByEscapingForHTML(const NSString* string);
// The full table and numeric references: the result is pure ASCII.
rt::Ref<NSString> stringByEscapingForAsciiHTML(const NSString* string);
// Named (case-sensitive, full table) and numeric references of 4 to 10 characters replaced by
// their characters; anything else stays as written. A string without "&" comes back itself.
rt::Ref<NSString> stringByUnescapingFromHTML(const NSString* string);

}  // namespace HTMLAdditions
