// Reading speed of the ad library's JSON coder beside the support library's JSON decoder (its
// mutable form, which makes the same kinds of collections) on two inputs made here: a 1 MB
// mediation-shaped response and a strings-heavy array with escapes and Cyrillic. Each benchmark
// reports bytes per second of input; the aim is half the decoder's throughput or better.
#include "ads/util/AK_JSONCoder.h"
#include "platform/runtime/Runtime.h"
#include "support/json/JSONDecoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

const char* const kWords[] = {"Кино", "Звезда", "баннер", "реклама", "Summer", "Sale", "скидка", "Tunorin",
                              "музыка", "Live", "2013", "новинка", "ad", "network", "Мама", "Blue"};

std::string words(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % std::size(kWords)];
    }
    return s;
}

// A mediation response grown to about 1 MB: settings with ping templates, then networks with
// credentials, adapter lists and their own impression templates.
std::string mediation() {
    std::mt19937 rng(7);
    std::string s =
        R"({"ad_type":"banner","qdata":"q-7f3a9c","settings":{"refresh":"60","ad_network_timeout_millis":2500,)"
        R"("ad_transition_anim":3,"imp_urls":["https://ads.tunorin.invalid/mads/ping/mediation?kind=imp&nid=@gw_adnetid@&q=@gw_qdata@"],)"
        R"("click_urls":["https://ads.tunorin.invalid/mads/ping/mediation?kind=click&nid=@gw_adnetid@"],)"
        R"("nofill_urls":["https://ads.tunorin.invalid/mads/ping/mediation?kind=nofill&nid=@gw_adnetid@"]},"ad_networks":[)";
    for (int i = 0; s.size() < 1'000'000; ++i) {
        if (i) s += ',';
        s += R"({"id":)" + std::to_string(1000 + i) + R"(,"allocation_id":"alloc-)" + std::to_string(rng() % 100000) +
             R"(","adapters":["AKMAdapterAdKitAds","AKMAdapterCustomEvents"],"data":{"pubid":"pub-)" +
             std::to_string(rng()) + R"(","gwhirl_share_location":")" + std::to_string(rng() % 2) +
             R"(","mad_hac":"1","label":")" + words(rng, 2) + R"(","parameter":"p-)" + std::to_string(i) +
             R"(","weight":)" + std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) +
             R"(,"enabled":)" + (rng() % 2 ? "true" : "false") + R"(},"imp_urls":["https:\/\/t.example.test\/imp?n=)" +
             std::to_string(i) + R"(&q=@gw_qdata@"]})";
    }
    return s + "]}";
}

std::string strings() {
    std::mt19937 rng(3);
    std::string s = "[";
    for (int i = 0; i < 30000; ++i) {
        if (i) s += ',';
        s += "\"" + words(rng, 3 + static_cast<int>(rng() % 6));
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
    static const std::string inputs[] = {mediation(), strings()};
    return inputs[which];
}

void AdCoder(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto value = AK_JSONCoder::alloc()->init()->objectWithUTF8AllowScalarError(text, false, nullptr);
        if (!value) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void SupportDecoder(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    auto decoder = JSONDecoder::decoder();
    for (auto _ : state) {
        auto value = decoder->mutableObjectWithUTF8StringLength(text.data(), text.size());
        if (!value) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(value.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// 0: mediation-shaped, 1: strings-heavy.
BENCHMARK(AdCoder)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(SupportDecoder)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    for (int i = 0; i < 2; ++i) std::printf("input %d: %zu bytes\n", i, input(i).size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
