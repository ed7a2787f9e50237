// The cost of the library's cache: one pattern object over many short subjects, through the
// string operations, against ICU called directly with the same pattern compiled once. Each
// iteration matches one subject; the subjects cycle so that every call binds a new one.
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Bootstrap.h"
#include "support/regex/RegexLibAdditions.h"

#include <benchmark/benchmark.h>
#include <unicode/uregex.h>

#include <string>
#include <vector>

namespace {

// The pattern has three groups: digits, a word, and digits. For the subject "Artist 14 - Title 2
// (live)", the match is "14 - Title 2", group 1 is "14", group 2 is "Title" and group 3 is "2".
const char* const kPattern = "(\\d+) - (\\w+) (\\d+)";

// The 4096 subjects are built once and shared. For i = 2 the subject is "Artist 14 - Title 2
// (live)", because 2 % 3 is non-zero. For i = 3 it is "Artist 21 - Title 3", with no suffix. Every
// subject contains a match.
const std::vector<rt::Ref<NSString>>& subjects() {
    static const std::vector<rt::Ref<NSString>> all = [] {
        std::vector<rt::Ref<NSString>> out;
        for (int i = 0; i < 4096; ++i)
            out.push_back(NSString::with("Artist " + std::to_string(i * 7) + " - Title " + std::to_string(i % 97) +
                                         (i % 3 ? " (live)" : "")));
        return out;
    }();
    return all;
}

// The string is made once, so every library call receives the very same pattern object.
NSString* pattern() {
    static NSString* const p = rt::makeConstantString(kPattern);
    return p;
}

// ICU with the pattern compiled once.
class DirectICU {
public:
    DirectICU() {
        UErrorCode st = U_ZERO_ERROR;
        // The pattern is compiled once, from the string's UTF-16 characters. Each find()
        // afterwards only binds new text.
        re_ = uregex_open(pattern()->characters(), static_cast<int32_t>(pattern()->length()), 0, nullptr, &st);
    }
    ~DirectICU() { uregex_close(re_); }
    // The range of group `g` of the first match, or {NSNotFound, 0}.
    NSRange find(const NSString* s, int32_t g) {
        // ICU functions do nothing when handed a failure status, so st has to start at
        // U_ZERO_ERROR on every call.
        UErrorCode st = U_ZERO_ERROR;
        // Setting the text resets the match state, so every search starts fresh on the new
        // subject.
        uregex_setText(re_, s->characters(), static_cast<int32_t>(s->length()), &st);
        if (!uregex_find(re_, 0, &st)) return RXLNotFoundRange;
        const int32_t start = uregex_start(re_, g, &st);
        const int32_t end = uregex_end(re_, g, &st);
        // ICU returns -1 for a group that took no part in the match. This is reported as not
        // found, the same as no match at all.
        if (start < 0) return RXLNotFoundRange;
        // The length is end - start. For group 3 of "Artist 14 - Title 2", start is 18 and end is
        // 19, which gives {18, 1}.
        return NSMakeRange(static_cast<NSUInteger>(start), static_cast<NSUInteger>(end - start));
    }

private:
    URegularExpression* re_ = nullptr;
};

// The index wraps with the modulo, so consecutive iterations bind different subjects. After 4096
// iterations it cycles back to the first one.
void BM_LibraryIsMatched(benchmark::State& state) {
    const auto& all = subjects();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RegexLibAdditions::isMatchedByRegex(all[i++ % all.size()].get(), pattern()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryIsMatched);

void BM_DirectICUIsMatched(benchmark::State& state) {
    const auto& all = subjects();
    DirectICU icu;
    size_t i = 0;
    for (auto _ : state) {
        // Group 0 is the whole match. It is the direct counterpart of asking only whether the
        // subject matches.
        benchmark::DoNotOptimize(icu.find(all[i++ % all.size()].get(), 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectICUIsMatched);

void BM_LibraryRangeOfCapture(benchmark::State& state) {
    const auto& all = subjects();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RegexLibAdditions::rangeOfRegexCapture(all[i++ % all.size()].get(), pattern(), 3));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryRangeOfCapture);

void BM_DirectICURangeOfCapture(benchmark::State& state) {
    const auto& all = subjects();
    DirectICU icu;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(icu.find(all[i++ % all.size()].get(), 3));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectICURangeOfCapture);

void BM_LibraryStringByMatching(benchmark::State& state) {
    const auto& all = subjects();
    size_t i = 0;
    for (auto _ : state) {
        auto s = RegexLibAdditions::stringByMatchingCapture(all[i++ % all.size()].get(), pattern(), 2);
        benchmark::DoNotOptimize(s.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryStringByMatching);

void BM_DirectICUStringByMatching(benchmark::State& state) {
    const auto& all = subjects();
    DirectICU icu;
    size_t i = 0;
    for (auto _ : state) {
        const NSString* subject = all[i++ % all.size()].get();
        const NSRange r = icu.find(subject, 2);
        rt::Ref<NSString> s;
        // Not found is told apart from a real range by its location alone.
        if (r.location != RXLNotFoundRange.location) s = subject->substringWithRange(r);
        benchmark::DoNotOptimize(s.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectICUStringByMatching);

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
