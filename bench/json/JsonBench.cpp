// Decoding speed of the JSON decoder beside RapidJSON (DOM) and nlohmann::json on three inputs
// made here: a 10,000-song VK-like audio reply, a numbers-heavy file, and a strings-heavy file
// with escapes and Cyrillic; simdjson's DOM parser runs beside them as the ceiling. Each
// benchmark reports bytes per second of input; at the end a table gives every parser's speed
// per input (medians when repeated, CPU time) and the decoder's ratio to RapidJSON.
#include "platform/runtime/Runtime.h"
#include "support/json/JSONDecoder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <simdjson.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace {

// Cyrillic and Latin words are mixed so that the generated strings carry multi-byte UTF-8 as well
// as ASCII.
const char* const kWords[] = {"Кино", "Звезда", "по", "имени", "Солнце", "Ночь", "Love", "Song", "Remix", "(feat.",
                              "DJ", "Группа", "крови", "Summer", "Мама", "Анархия", "Blue", "Moon", "Live", "2012"};

// Joins n words drawn from kWords with single spaces, with no leading or trailing space; n of 0
// gives an empty string.
std::string words(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % std::size(kWords)];
    }
    return s;
}

// The fixed seed makes the reply identical on every run. Item ids run from 456239000 to 456248999,
// and each url escapes its slashes as \/ so that decoders must unescape them.
std::string vkReply() {
    std::mt19937 rng(1);
    std::string s = "{\"response\":{\"count\":10000,\"items\":[";
    for (int i = 0; i < 10000; ++i) {
        if (i) s += ',';
        long id = 456239000L + i;
        s += "{\"id\":" + std::to_string(id) + ",\"owner_id\":" + std::to_string(1000 + rng() % 50000) +
             ",\"artist\":\"" + words(rng, 1 + rng() % 3) + "\",\"title\":\"" + words(rng, 2 + rng() % 4) +
             "\",\"duration\":" + std::to_string(120 + rng() % 300) +
             ",\"url\":\"https:\\/\\/cs1-" + std::to_string(rng() % 90) + "v4.vk-cdn.net\\/p" +
             std::to_string(rng() % 20) + "\\/" + std::to_string(rng()) + ".mp3?extra=" + std::to_string(rng()) +
             "\",\"lyrics_id\":" + std::to_string(rng() % 9000000) + ",\"album_id\":" + std::to_string(rng() % 100) +
             ",\"genre_id\":" + std::to_string(1 + rng() % 20) + ",\"date\":" + std::to_string(1300000000 + rng() % 100000000) +
             ",\"no_search\":0,\"is_hq\":" + (rng() % 2 ? "true" : "false") + "}";
    }
    return s + "]}}";
}

// Makes 200,000 values, cycling by i % 4 through small signed integers, full 64-bit unsigned
// integers, 17-digit decimals and exponent forms.
std::string numbers() {
    std::mt19937_64 rng(2);
    std::string s = "[";
    char buf[64];
    for (int i = 0; i < 200000; ++i) {
        if (i) s += ',';
        switch (i % 4) {
        // The range is -1000000 to 999999: a draw of 0 gives -1000000, and a draw of 1999999 gives
        // 999999.
        case 0: s += std::to_string(static_cast<long>(rng() % 2000000) - 1000000); break;
        // Many of these values lie above the largest signed 64-bit integer, so a parser must keep
        // them unsigned or fall back to double.
        case 1: s += std::to_string(rng()); break;
        case 2:
            // %.17g prints enough digits to round-trip a double; a draw of 997 gives 1.0 and
            // prints as "1".
            std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(rng() % 1000000) / 997.0);
            s += buf;
            break;
        default:
            // A draw of 0 gives -50, printed as "-5.000000e+01".
            std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(rng() % 100000) * 1e-3 - 50);
            s += buf;
        }
    }
    return s + "]";
}

// Makes 30,000 strings of 3 to 8 words each, followed by an escape-laden tail chosen by i % 5.
std::string strings() {
    std::mt19937 rng(3);
    std::string s = "[";
    for (int i = 0; i < 30000; ++i) {
        if (i) s += ',';
        s += "\"" + words(rng, 3 + rng() % 6);
        switch (i % 5) {
        case 0: s += " \\\"в кавычках\\\""; break;
        case 1: s += "\\nвторая строка\\t"; break;
        case 2: s += " \\u041f\\u0440\\u0438\\u0432\\u0435\\u0442"; break;
        // This is a surrogate pair, which a decoder has to join into one four-byte UTF-8
        // character.
        case 3: s += " \\ud83c\\udfb5 "; break;
        default: s += " путь\\/к\\/файлу\\\\"; break;
        }
        s += "\"";
    }
    return s + "]";
}

// The function-local static builds all three inputs once, on first use. Later calls return
// references to those strings, so no benchmark copies or regenerates them. which must be one of
// the DenseRange arguments 0, 1 or 2.
const std::string& input(int which) {
    static const std::string inputs[] = {vkReply(), numbers(), strings()};
    return inputs[which];
}

// The decoder is made once, outside the loop; each iteration decodes the whole text, and a null
// result marks the run as errored.
void FleetJSON(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    auto decoder = JSONDecoder::decoder();
    for (auto _ : state) {
        auto value = decoder->objectWithUTF8StringLength(text.data(), text.size());
        if (!value) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(value.get());
    }
    // Iterations times input size makes the reported rate bytes of input per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RapidJSON(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh Document is made each iteration, so building the DOM is timed just as it is for
        // the other parsers.
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(&d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Nlohmann(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(&j);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Simdjson(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    // The parser keeps its buffers between documents, as its documentation advises; the
    // padded copy is made once, outside the timing.
    simdjson::dom::parser parser;
    simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(&doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// 0: VK reply, 1: numbers, 2: strings.
BENCHMARK(FleetJSON)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// The function names registered here are the keys that main looks up through parsers[], so a
// renamed benchmark must be renamed there too.
BENCHMARK(RapidJSON)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Simdjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration (the median when repeated) for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Hands the runs to the console first, then records them. The key is the function name and the
    // single argument parsed from its text. A median replaces any plain run, and the medians set
    // stops later plain runs from overwriting it. GetAdjustedCPUTime is in the benchmark's unit,
    // milliseconds here, so 12.5 becomes 0.0125 s.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Errored runs are left out, so a failed parser shows 0.0 in the table.
            if (run.error_occurred) continue;
            auto key = std::make_pair(run.run_name.function_name, std::stoi(run.run_name.args));
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds[key] = run.GetAdjustedCPUTime() / 1e3;
                medians.insert(key);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(key)) {
                seconds[key] = run.GetAdjustedCPUTime() / 1e3;
            }
        }
    }
    std::map<std::pair<std::string, int>, double> seconds;
    std::set<std::pair<std::string, int>> medians;
};

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    // Printing the sizes builds the inputs before any benchmark starts.
    for (int i = 0; i < 3; ++i) std::printf("input %d: %zu bytes\n", i, input(i).size());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* const names[] = {"VK reply", "numbers", "strings"};
    const char* const parsers[] = {"FleetJSON", "RapidJSON", "Nlohmann", "Simdjson"};
    std::printf("\n%-10s", "MB/s");
    for (const char* p : parsers) std::printf(" %10s", p);
    std::printf(" %16s\n", "Fleet/RapidJSON");
    for (int i = 0; i < 3; ++i) {
        std::printf("%-10s", names[i]);
        double speed[4] = {};
        for (int k = 0; k < 4; ++k) {
            auto it = reporter.seconds.find({parsers[k], i});
            // Speed is bytes / seconds / 1e6: a 2,000,000-byte input at 0.01 s gives 200.0 MB/s. A
            // missing or zero time leaves 0.
            if (it != reporter.seconds.end() && it->second > 0) speed[k] = input(i).size() / it->second / 1e6;
            std::printf(" %10.1f", speed[k]);
        }
        // This is the FleetJSON speed over the RapidJSON speed; for example, 150 against 300
        // prints 0.50. The ratio is 0.00 when RapidJSON has no speed.
        std::printf(" %16.2f\n", speed[1] > 0 ? speed[0] / speed[1] : 0.0);
    }
    return 0;
}
