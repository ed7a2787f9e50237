/*
 * Parses text in the strings-file form into an immutable dictionary. The form is a series of `key
 * = value;` or `key;` entries, optionally wrapped in one pair of braces.
 * propertyListFromStringsFileFormat hands the string's UTF-16 units to a StringsParser. Its parse
 * method walks them with a single cursor, calling skip between tokens to pass white space and
 * comments, and token or quoted to read each key and value. Any malformed input makes the whole
 * parse answer nil rather than a partial table: an unterminated comment or string, a missing '='
 * or ';', or trailing text.
 */
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

// Borrows the text as a view, so the string must outlive the parser; the cursor i_ is its only
// state and only moves forward.
class StringsParser {
public:
    explicit StringsParser(std::u16string_view text) : s_(text) {}

    rt::Ref<NSDictionary> parse() {
        // A leading byte-order mark is stepped over so it does not become part of the first key.
        if (!s_.empty() && s_[0] == 0xFEFF) i_ = 1;
        rt::Ref<NSMutableDictionary> table = NSMutableDictionary::dictionary();
        if (!skip()) return nullptr;
        bool braced = peek('{');
        if (braced) {
            ++i_;
            if (!skip()) return nullptr;
        }
        // An unbraced file that meets '}' fails in token, since '}' is neither a quote nor a bare
        // character.
        while (i_ < s_.size() && !(braced && peek('}'))) {
            std::optional<std::u16string> key = token();
            if (!key || !skip()) return nullptr;
            std::u16string value;
            // A key with no value maps to itself, so `"Hello";` stores "Hello" under "Hello".
            if (peek(';')) {
                value = *key;
            } else {
                if (!peek('=')) return nullptr;
                ++i_;
                if (!skip()) return nullptr;
                std::optional<std::u16string> v = token();
                if (!v || !skip() || !peek(';')) return nullptr;
                value = std::move(*v);
            }
            // Steps over the ';' that both branches have already checked.
            ++i_;
            table->setObjectForKey(NSString::withUTF16(std::move(value)).get(), NSString::withUTF16(std::move(*key)).get());
            if (!skip()) return nullptr;
        }
        if (braced) {
            if (!peek('}')) return nullptr;
            ++i_;
            if (!skip()) return nullptr;
        }
        // Past the entries and any closing brace, only white space and comments may remain.
        if (i_ != s_.size()) return nullptr;
        // Answers a copy of the table, cast to NSDictionary, rather than the mutable table itself.
        return rt::static_ref_cast<NSDictionary>(table->copy());
    }

private:
    bool peek(char16_t c) const { return i_ < s_.size() && s_[i_] == c; }

    // Skips white space and comments; false for a comment that never ends.
    bool skip() {
        while (i_ < s_.size()) {
            char16_t c = s_[i_];
            // The Unicode line and paragraph separators U+2028 and U+2029 count as white space
            // too.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x2028 || c == 0x2029) {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                size_t end = s_.find(u"*/", i_ + 2);
                if (end == std::u16string_view::npos) return false;
                i_ = end + 2;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            } else {
                break;
            }
        }
        return true;
    }

    // '/' is bare so that paths read unquoted, which is why token must stop a bare word at a
    // comment opener.
    static bool isBare(char16_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char16_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Answers nullopt at the end of the text, or when the next character can start no token, such
    // as '=' where a key is expected.
    std::optional<std::u16string> token() {
        if (i_ >= s_.size()) return std::nullopt;
        if (s_[i_] == '"' || s_[i_] == '\'') return quoted(s_[i_]);
        size_t start = i_;
        // A comment opener ends a bare word.
        while (i_ < s_.size() && isBare(s_[i_]) && !(s_[i_] == '/' && i_ + 1 < s_.size() && (s_[i_ + 1] == '/' || s_[i_ + 1] == '*')))
            ++i_;
        if (i_ == start) return std::nullopt;
        return std::u16string(s_.substr(start, i_ - start));
    }

    // Either quote kind opens a string, and the other kind is literal inside it; reaching the end
    // of the text before the closing quote answers nullopt.
    std::optional<std::u16string> quoted(char16_t quote) {
        std::u16string out;
        ++i_;
        while (i_ < s_.size()) {
            char16_t c = s_[i_++];
            if (c == quote) return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char16_t e = s_[i_++];
            switch (e) {
                case 'a': out.push_back(u'\a'); break;
                case 'b': out.push_back(u'\b'); break;
                case 'f': out.push_back(u'\f'); break;
                case 'n': out.push_back(u'\n'); break;
                case 'r': out.push_back(u'\r'); break;
                case 't': out.push_back(u'\t'); break;
                case 'v': out.push_back(u'\v'); break;
                case 'U':
                case 'u': {
                    unsigned v = 0;
                    int digits = 0;
                    while (digits < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0) v = v * 16 + unsigned(hexValue(s_[i_++])), ++digits;
                    if (digits == 0) return std::nullopt;
                    out.push_back(static_cast<char16_t>(v));
                    break;
                }
                default:
                    // Up to three octal digits: "\101" gives 1, then 8, then 65, which is 'A'.
                    if (e >= '0' && e <= '7') {
                        unsigned v = e - '0';
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) v = v * 8 + (s_[i_++] - '0');
                        out.push_back(static_cast<char16_t>(v));
                    } else {
                        // Any other escaped character stands for itself, covering \", \' and \\.
                        out.push_back(e);
                    }
            }
        }
        return std::nullopt;
    }

    std::u16string_view s_;
    size_t i_ = 0;
};

}  // namespace

namespace NSExtendedStringPropertyListParsing {

rt::Ref<NSDictionary> propertyListFromStringsFileFormat(const NSString* text) {
    // Nil text answers nil.
    if (!text) return nullptr;
    return StringsParser(text->view()).parse();
}

}  // namespace NSExtendedStringPropertyListParsing
