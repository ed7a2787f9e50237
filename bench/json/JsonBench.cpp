// Decoding speed of the JSON decoder beside RapidJSON (DOM) and nlohmann::json on three inputs
// made here: a 10,000-song VK-like audio reply, a numbers-heavy file, and a strings-heavy file
// with escapes and Cyrillic. Each benchmark reports bytes per second of input.
#include "platform/runtime/Runtime.h"
#include "support/json/JSONDecoder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

const char* const kWords[] = {"Кино", "Звезда", "по", "имени", "Солнце", "Ночь", "Love", "Song", "Remix", "(feat.",
                              "DJ", "Группа", "крови", "Summer", "Мама", "Анархия", "Blue", "Moon", "Live", "2012"};

std::string words(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % std::size(kWords)];
    }
    return s;
}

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

std::string numbers() {
    std::mt19937_64 rng(2);
    std::string s = "[";
    char buf[64];
    for (int i = 0; i < 200000; ++i) {
        if (i) s += ',';
        switch (i % 4) {
        case 0: s += std::to_string(static_cast<long>(rng() % 2000000) - 1000000); break;
        case 1: s += std::to_string(rng()); break;
        case 2:
            std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(rng() % 1000000) / 997.0);
            s += buf;
            break;
        default:
            std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(rng() % 100000) * 1e-3 - 50);
            s += buf;
        }
    }
    return s + "]";
}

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
        case 3: s += " \\ud83c\\udfb5 "; break;
        default: s += " путь\\/к\\/файлу\\\\"; break;
        }
        s += "\"";
    }
    return s + "]";
}

const std::string& input(int which) {
    static const std::string inputs[] = {vkReply(), numbers(), strings()};
    return inputs[which];
}

void FleetJSON(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    auto decoder = JSONDecoder::decoder();
    for (auto _ : state) {
        auto value = decoder->objectWithUTF8StringLength(text.data(), text.size());
        if (!value) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RapidJSON(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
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

// 0: VK reply, 1: numbers, 2: strings.
BENCHMARK(FleetJSON)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    for (int i = 0; i < 3; ++i) std::printf("input %d: %zu bytes\n", i, input(i).size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
