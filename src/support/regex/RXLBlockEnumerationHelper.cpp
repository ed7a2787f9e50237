/*
 * Runs the closure forms of matching (enumerate and replace) on a private clone of the cached
 * compiled expression, so the closures run without the library's lock held. The helper's init
 * takes the lock only inside cloneCachedRegex, then binds the clone to an immutable copy of the
 * subject whose UTF-16 units it holds itself. performEnumerationUsingBlock checks arguments and
 * options, makes the helper, and asks findRanges for one match per pass. For each match it builds
 * the ranges and strings the options ask for and calls the closure. When replacing, it joins the
 * untouched text and the closure's answers into the result, or turns a failure into an error in
 * the library's domain.
 */
#include "support/regex/RXLBlockEnumerationHelper.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSError.h"

#include <unicode/uregex.h>

// Registers the class with the runtime; it adds no runtime methods.
TN_DEFINE_CLASS(RXLBlockEnumerationHelper) {}

namespace {

const char* const kInitSelector = "initWithRegex:options:string:range:error:";

}  // namespace

// Returns null when the pattern does not compile; any other failure raises. On success the helper
// owns the clone, which the destructor closes.
rt::Ref<RXLBlockEnumerationHelper> RXLBlockEnumerationHelper::initWithRegexOptionsStringRangeError(
    const NSString* regex, RXLRegexOptions options, const NSString* string, NSRange range, rt::Ref<NSError>* error) {
    const rxl::Caller caller{this, false, kInitSelector};
    std::optional<rxl::Pending> pending;
    int32_t captureCount = -1;
    NSUInteger hash = 0;
    // The only step that takes the library's lock. It fills captureCount and hash from the shared
    // entry and hands back a clone that is independent of that entry.
    URegularExpression* clone =
        rxl::cloneCachedRegex(regex, options, error, string, range, captureCount, hash, pending);
    // A pending exception, such as a pattern too long or a clone ICU refused, is raised before the
    // null check, so those cases raise instead of returning null.
    if (pending) rxl::raise(caller, std::move(*pending));
    if (!clone) return nullptr;
    cachedRegex_.icu = clone;
    // The pattern is copied so the helper does not depend on a pattern string the caller might
    // change.
    rt::Ref<NSObject> pattern = regex->copy();
    cachedRegex_.regexString = rt::Ref<NSString>(static_cast<NSString*>(pattern.get()));
    cachedRegex_.regexHash = hash;
    cachedRegex_.options = options;
    cachedRegex_.captureCount = captureCount;

    // The closures may edit the caller's string; the enumeration reads a copy that cannot change.
    rt::Ref<NSObject> copy = string->copy();
    buffer_.string = rt::Ref<NSString>(static_cast<NSString*>(copy.get()));
    buffer_.hash = buffer_.string->hash();
    buffer_.length = buffer_.string->length();
    // Without direct units, the copy's units go into the helper's own storage, sized length + 1.
    // setToNeedsConversion then records that this storage is in use.
    buffer_.uniChar = rxl::directUnits(buffer_.string.get());
    if (!buffer_.uniChar) {
        buffer_.storage.resize(buffer_.length + 1);
        buffer_.string->getCharacters(buffer_.storage.data(), NSMakeRange(0, buffer_.length));
        buffer_.uniChar = buffer_.storage.data();
    }

    cachedRegex_.setToString = buffer_.string;
    cachedRegex_.setToHash = buffer_.hash;
    cachedRegex_.setToLength = buffer_.length;
    cachedRegex_.setToNeedsConversion = !buffer_.storage.empty();
    cachedRegex_.setToUniChar = buffer_.uniChar;
    // The entry points at the helper's own buffer, not at one of the engine's shared ones.
    cachedRegex_.buffer = &buffer_;
    int status = 0;
    // Binds the clone to just the requested range. If ICU refuses, the exception carries ICU's
    // numbered reason.
    if (!rxl::setRange(cachedRegex_, range, status)) rxl::raise(caller, RXLICURegexException, rxl::icuErrorReason(status));
    return rt::Ref<RXLBlockEnumerationHelper>(this);
}

// Closes only the clone. The shared cached entry it came from stays with the engine.
RXLBlockEnumerationHelper::~RXLBlockEnumerationHelper() {
    if (cachedRegex_.icu) uregex_close(cachedRegex_.icu);
}

namespace rxl {

namespace {

constexpr RXLRegexEnumerationOptions kKnownEnumerationOptions =
    RXLRegexEnumerationRangesOnly | RXLRegexEnumerationReleaseReplacement | RXLRegexEnumerationReusableStrings;

// Refuses any bit outside the three known ones. RangesOnly and ReusableStrings together are
// refused, because one asks for no strings and the other for reused strings. ReleaseReplacement is
// accepted only for replacement.
bool validEnumerationOptions(RXLRegexEnumerationOptions o, BlockEnumerationOp blockOp) {
    if (o & ~kKnownEnumerationOptions) return false;
    if ((o & RXLRegexEnumerationRangesOnly) && (o & RXLRegexEnumerationReusableStrings)) return false;
    if ((o & RXLRegexEnumerationReleaseReplacement) && blockOp != BlockReplace) return false;
    return true;
}

// Empties the reused mutable string and refills it from the range. A capture that took no part, or
// an empty range, leaves it as "".
void setUnits(NSMutableString* s, const unichar* units, NSRange r) {
    s->deleteCharactersInRange(NSMakeRange(0, s->length()));
    if (r.location != RXLNotFoundRange.location && r.length > 0) s->appendCharacters(units + r.location, r.length);
}

}  // namespace

EnumerationOutcome performEnumerationUsingBlock(const EnumerationRequest& r) {
    const Caller& caller = r.caller;
    if (r.error) *r.error = nullptr;
    if (!r.regex) raise(caller, rt::NSInvalidArgumentException, "The regular expression argument is NULL.");
    if (!r.subject) raise(caller, rt::NSInternalInconsistencyException, "The match string argument is NULL.");
    const RXLRegexEnumerationOptions options = r.enumerationOptions;
    if (!validEnumerationOptions(options, r.blockOp))
        raise(caller, rt::NSInvalidArgumentException, "The RXLRegexEnumerationOptions argument is not valid.");
    if (r.blockOp != BlockEnumerate && r.blockOp != BlockReplace)
        assertionFailure(__func__, __FILE__, __LINE__, "Unknown blockEnumerationOp code.");
    EnumerationOutcome out;
    NSRange range = r.range;
    // Resolves an all-ones length before checking. For example, {3, NSUIntegerMax} on a 10-unit
    // subject becomes {3, 7}, and that resolved range is what out.range reports.
    if (auto p = checkRange(range, r.subject->length())) raise(caller, std::move(*p));
    out.range = range;

    auto helper = RXLBlockEnumerationHelper::alloc()->initWithRegexOptionsStringRangeError(r.regex, r.options, r.subject,
                                                                                         range, r.error);
    int status = 0;
    NSInteger calls = 0;
    if (helper) {
        CachedRegex& e = helper->cachedRegex();
        const unichar* units = e.setToUniChar;
        // One slot for the whole match (or split piece) plus one per capture group. For example, 2
        // groups give 3 slots.
        const size_t slots = static_cast<size_t>(e.captureCount) + 1;
        const bool rangesOnly = options & RXLRegexEnumerationRangesOnly;
        const bool reusable = options & RXLRegexEnumerationReusableStrings;
        std::vector<NSRange> ranges(slots, RXLNotFoundRange);
        std::vector<NSString*> strings(slots, nullptr);
        std::vector<rt::Ref<NSString>> held(slots);
        std::vector<rt::Ref<NSMutableString>> reused;
        if (reusable)
            for (size_t i = 0; i < slots; ++i) reused.push_back(NSMutableString::string());
        rt::Ref<NSMutableString> output;
        if (r.blockOp == BlockReplace) output = NSMutableString::string();

        const NSUInteger end = NSMaxRange(range);
        NSRange remaining = range;
        NSUInteger previousEnd = range.location;
        std::vector<NSRange>& found = helper->scratchRanges();
        found.reserve((slots + 5) * 5);
        bool stop = false;
        bool last = false;
        while (!stop && !last) {
            FindAll pass;
            pass.ranges = &found;
            pass.searched = remaining;
            // One match per pass, so a closure that sets stop ends the search before the next
            // match is looked for.
            pass.matchLimit = 1;
            if (!findRanges(e, r.op, pass, status) || found.empty()) break;
            // For split, the trailing piece after the last separator is not part of this match.
            // When that piece is all that is found, it is passed alone and the loop ends after it.
            size_t count = found.size() - pass.addedAfterLastSplitMatch;
            if (count == 0) {
                count = found.size();
                last = true;
            }
            if (count > slots)
                assertionFailure(__func__, __FILE__, __LINE__,
                                 "Invalid parameter not satisfying: passCaptureCountBlockArgument <= "
                                 "captureCountBlockArgument");

            // Copies the untouched text between the previous match's end and this match's start
            // into the output, ahead of the closure's replacement.
            if (output) output->appendCharacters(units + previousEnd, found[0].location - previousEnd);
            for (size_t i = 0; i < slots; ++i) {
                // Slots beyond this pass's count are reported as RXLNotFoundRange with a null
                // string.
                ranges[i] = i < count ? found[i] : RXLNotFoundRange;
                if (rangesOnly || i >= count) {
                    strings[i] = nullptr;
                } else if (reusable) {
                    setUnits(reused[i].get(), units, found[i]);
                    strings[i] = reused[i].get();
                } else {
                    const NSRange c = found[i];
                    // A capture that took no part, or an empty one, becomes the empty string
                    // rather than null.
                    held[i] = (c.location == RXLNotFoundRange.location || c.length == 0)
                                  ? rt::Ref<NSString>(NSString::empty())
                                  : NSString::stringWithCharacters(units + c.location, c.length);
                    strings[i] = held[i].get();
                }
            }
            // RangesOnly passes a null strings argument; the other modes pass the array, which
            // stays valid until the next call.
            NSString* const* passed = rangesOnly ? nullptr : strings.data();
            const auto n = static_cast<NSInteger>(count);
            if (r.blockOp == BlockEnumerate) {
                (*r.enumerationBlock)(n, passed, ranges.data(), &stop);
            } else {
                rt::Ref<NSString> replacement = (*r.replacementBlock)(n, passed, ranges.data(), &stop);
                if (replacement) output->appendString(replacement.get());
            }
            ++calls;

            // Split resumes from the end of the separator.
            if (r.op == RegexOpSplit) {
                remaining = NSMakeRange(pass.position, end - pass.position);
            } else {
                // Other operations note where the match ended, so the next pass copies the text
                // from there into the output.
                previousEnd = pass.position;
                // After an empty match the next search starts one unit further, so the same empty
                // match is never found again; past the end nothing more can match.
                if (pass.nextSearch > end) last = true;
                else remaining = NSMakeRange(pass.nextSearch, end - pass.nextSearch);
            }
        }
        // ICU warnings are negative and success is zero, so only a positive status counts as
        // failure here.
        if (status <= 0 && output) {
            if (calls > 0) {
                // Adds the text after the last match up to the end of the range, then takes an
                // immutable copy.
                output->appendCharacters(units + previousEnd, end - previousEnd);
                rt::Ref<NSObject> copy = output->copy();
                out.replaced = rt::Ref<NSString>(static_cast<NSString*>(copy.get()));
            } else {
                // With no match, the result is just the requested range of the subject, unchanged.
                out.replaced = NSString::stringWithCharacters(units + range.location, range.length);
            }
        }
    }
    out.success = helper && status <= 0;
    // A count of -1 marks failure. On success it is the number of closure calls, including a call
    // that set stop.
    out.count = out.success ? calls : -1;
    // An error already set, such as a compile error from init, is kept. Otherwise a generic one is
    // built from the failing status.
    if (!out.success && r.error && !*r.error) {
        ErrorFacts f;
        f.regex = r.regex;
        f.options = r.options;
        f.status = status;
        f.subject = r.subject;
        f.range = range;
        f.enumerationOptions = options;
        if (r.blockOp == BlockReplace) f.replacedCount = out.count;
        f.extraKey = NSLocalizedDescriptionKey;
        f.extraValue = "An unexpected error occurred."_ns;
        *r.error = NSError::errorWithDomain(RXLICURegexErrorDomain, status, errorDictionary(f).get());
    }
    return out;
}

}  // namespace rxl
