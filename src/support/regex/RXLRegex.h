// The vocabulary of the regular-expression library: pattern options (ICU's flags), the ranges
// that mean "none" and "the whole string", the enumeration options and closures, the error
// domain with its user-information keys, and the exception that carries an error dictionary.
// Ranges are UTF-16 units of the subject string, as everywhere in NSString.
#pragma once

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cstdint>
#include <functional>

// Pattern options: ICU's pattern flags, handed to the compiler unchanged. 0 means none.
using RXLRegexOptions = uint32_t;
inline constexpr RXLRegexOptions RXLNoOptions = 0;
inline constexpr RXLRegexOptions RXLUnixLines = 1;
inline constexpr RXLRegexOptions RXLCaseless = 2;
inline constexpr RXLRegexOptions RXLComments = 4;
inline constexpr RXLRegexOptions RXLMultiline = 8;
inline constexpr RXLRegexOptions RXLLiteral = 16;
inline constexpr RXLRegexOptions RXLDotAll = 32;
inline constexpr RXLRegexOptions RXLUnicodeWordBoundaries = 256;

// The answer "no match" and the request "the whole string": a length of all ones reaches to
// the end of the subject (so it is meant for location 0).
inline constexpr NSRange RXLNotFoundRange{static_cast<NSUInteger>(NSNotFound), 0};
inline constexpr NSRange RXLWholeStringRange{0, NSUIntegerMax};

// Options of the closure operations; every other bit is refused.
using RXLRegexEnumerationOptions = NSUInteger;
inline constexpr RXLRegexEnumerationOptions RXLRegexEnumerationNoOptions = 0;
// The closure gets ranges only: its strings argument is null.
inline constexpr RXLRegexEnumerationOptions RXLRegexEnumerationRangesOnly = 0x200;
// Replacement only. The closure's string is owned through its returned reference, so this
// asks for nothing more than the default; it is accepted where the platform accepts it.
inline constexpr RXLRegexEnumerationOptions RXLRegexEnumerationReleaseReplacement = 0x400;
// The strings are mutable strings reused from call to call: valid only during the call.
inline constexpr RXLRegexEnumerationOptions RXLRegexEnumerationReusableStrings = 0x800;

// The closures. `captureCount` strings and ranges: index 0 is the whole match (or, when
// splitting, the piece before the separator), then one per capture group. A capture that took
// no part has the range RXLNotFoundRange and the string "". Setting `*stop` ends the
// enumeration after this call. The replacement closure answers the text for this match (null
// adds nothing).
using RXLEnumerationBlock = std::function<void(NSInteger captureCount, NSString* const* capturedStrings,
                                               const NSRange* capturedRanges, bool* stop)>;
using RXLReplacementBlock = std::function<rt::Ref<NSString>(NSInteger captureCount, NSString* const* capturedStrings,
                                                            const NSRange* capturedRanges, bool* stop)>;

// Errors: the domain, whose codes are ICU's status values, and the exception raised when ICU
// fails while matching.
inline constinit rt::StringConstant RXLICURegexErrorDomain{"RXLICURegexErrorDomain"};
inline constexpr const char* RXLICURegexException = "RXLICURegexException";

// User-information keys of the errors and of the exception, in the order they are written.
inline constinit rt::StringConstant RXLICURegexRegexErrorKey{"RXLICURegexRegex"};
inline constinit rt::StringConstant RXLICURegexRegexOptionsErrorKey{"RXLICURegexRegexOptions"};
inline constinit rt::StringConstant RXLICURegexErrorCodeErrorKey{"RXLICURegexErrorCode"};
inline constinit rt::StringConstant RXLICURegexErrorNameErrorKey{"RXLICURegexErrorName"};
inline constinit rt::StringConstant RXLICURegexSubjectStringErrorKey{"RXLICURegexSubjectString"};
inline constinit rt::StringConstant RXLICURegexSubjectRangeErrorKey{"RXLICURegexSubjectRange"};
inline constinit rt::StringConstant RXLICURegexReplacementStringErrorKey{"RXLICURegexReplacementString"};
inline constinit rt::StringConstant RXLICURegexReplacedStringErrorKey{"RXLICURegexReplacedString"};
inline constinit rt::StringConstant RXLICURegexReplacedCountErrorKey{"RXLICURegexReplacedCount"};
inline constinit rt::StringConstant RXLICURegexEnumerationOptionsErrorKey{"RXLICURegexEnumerationOptions"};
inline constinit rt::StringConstant RXLICURegexLineErrorKey{"RXLICURegexLine"};
inline constinit rt::StringConstant RXLICURegexOffsetErrorKey{"RXLICURegexOffset"};
inline constinit rt::StringConstant RXLICURegexPreContextErrorKey{"RXLICURegexPreContext"};
inline constinit rt::StringConstant RXLICURegexPostContextErrorKey{"RXLICURegexPostContext"};

namespace rxl {

// Every exception the library raises: a name and a reason like any, and for
// "RXLICURegexException" the error dictionary as its user information.
class RegexException : public rt::Exception {
public:
    RegexException(std::string name, std::string reason, rt::Ref<NSDictionary> userInfo = nullptr)
        : rt::Exception(std::move(name), std::move(reason)), userInfo_(std::move(userInfo)) {}
    // Null when the exception carries none.
    NSDictionary* userInfo() const noexcept { return userInfo_.get(); }

private:
    rt::Ref<NSDictionary> userInfo_;
};

}  // namespace rxl
