// The private state of one closure enumeration: its own clone of the compiled expression, bound
// to an immutable copy of the subject, and its own scratch storage. The library's lock is held
// only while the clone is made, so the closures run without it and may use the library
// themselves. Made and owned by the enumeration that uses it, on that one thread.
#pragma once

#include "support/regex/RXLRegexEngine.h"

class RXLBlockEnumerationHelper : public NSObject {
    TN_DECLARE_CLASS(RXLBlockEnumerationHelper, NSObject)
public:
    // Setting up: `range` must already lie within the string (all ones resolved). Null when the
    // pattern does not compile (the error slot says why); raises when ICU fails otherwise.
    rt::Ref<RXLBlockEnumerationHelper> initWithRegexOptionsStringRangeError(const NSString* regex, RXLRegexOptions options,
                                                                          const NSString* string, NSRange range,
                                                                          rt::Ref<NSError>* error);

    // What the enumeration works on
    rxl::CachedRegex& cachedRegex() noexcept { return cachedRegex_; }
    const rxl::UTF16Buffer& buffer() const noexcept { return buffer_; }
    std::vector<NSRange>& scratchRanges() noexcept { return scratchRanges_; }

    RXLBlockEnumerationHelper() noexcept = default;
    ~RXLBlockEnumerationHelper() override;

private:
    rxl::CachedRegex cachedRegex_;
    rxl::UTF16Buffer buffer_;
    std::vector<NSRange> scratchRanges_;
};
