// Decoding cost of the media layer: a few minutes of 320 kbit/s MP3 decoded by the playback
// engine into the null sink on a clock that never makes it wait, and by the bare decoder. The
// "core_percent" counter is the process CPU time spent per second of audio, in percent of one
// core: the share of a core that playing that song in real time takes.
#include "platform/media/MediaClock.h"
#include "platform/media/NullAudioSink.h"
#include "platform/media/PlaybackEngine.h"

#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

constexpr double kSeconds = 180.0;

// A clock that jumps a minute at every reading, so the null sink never holds the writer back.
class FreeRunningClock final : public media::MediaClock {
public:
    media::Nanos now() const override { return media::Nanos(t_.fetch_add(60'000'000'000LL)); }
    bool isManual() const override { return false; }
    void attach(media::ClockClient*) override {}
    void detach(media::ClockClient*) override {}

private:
    mutable std::atomic<int64_t> t_{0};
};

const std::string& songPath() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / ("tn-media-bench-" + std::to_string(::getpid()) + ".mp3");
        lame_t lame = lame_init();
        lame_set_in_samplerate(lame, 44100);
        lame_set_num_channels(lame, 2);
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, 320);
        lame_set_quality(lame, 7);
        lame_init_params(lame);
        std::ofstream out(p, std::ios::binary);
        std::vector<short> pcm(2 * 4096);
        std::vector<unsigned char> mp3(4096 * 5 / 4 + 7200);
        const auto frames = size_t(kSeconds * 44100);
        for (size_t done = 0; done < frames; done += 4096) {
            for (size_t i = 0; i < 4096; ++i) {
                const double t = double(done + i) / 44100;
                pcm[2 * i] = short(8000 * std::sin(2 * M_PI * 440 * t));
                pcm[2 * i + 1] = short(6000 * std::sin(2 * M_PI * 660 * t));
            }
            const int n = lame_encode_buffer_interleaved(lame, pcm.data(), 4096, mp3.data(), int(mp3.size()));
            out.write(reinterpret_cast<char*>(mp3.data()), n);
        }
        const int n = lame_encode_flush(lame, mp3.data(), int(mp3.size()));
        out.write(reinterpret_cast<char*>(mp3.data()), n);
        lame_close(lame);
        return p.string();
    }();
    return path;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_EngineToNullSink(benchmark::State& state) {
    FreeRunningClock clock;
    const std::string& path = songPath();
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        media::PlaybackEngine::Listener l;
        l.onFinished = [&] {
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        };
        std::string error;
        const double before = processCpuSeconds();
        auto engine = media::PlaybackEngine::openFile(path, &error, l,
                                                      [&] { return std::make_unique<media::NullAudioSink>(clock); });
        if (!engine) {
            state.SkipWithError(error.c_str());
            return;
        }
        audio += engine->duration().value_or(0);
        engine->play();
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
        lock.unlock();
        engine->stop();
        cpu += processCpuSeconds() - before;
    }
    state.counters["core_percent"] = 100.0 * cpu / audio;
    state.counters["audio_s"] = audio / double(state.iterations());
}
BENCHMARK(BM_EngineToNullSink)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_DecodeOnly(benchmark::State& state) {
    const std::string& path = songPath();
    std::vector<uint8_t> pcm(16384);
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        media::Mp3Decoder d;
        if (!d.openFile(path)) {
            state.SkipWithError(d.error().c_str());
            return;
        }
        size_t got = 0;
        for (;;) {
            const auto st = d.decode(pcm.data(), pcm.size(), &got);
            if (st == media::Mp3Decoder::Status::Done || st == media::Mp3Decoder::Status::Error) break;
        }
        audio += d.durationSeconds().value_or(0);
        cpu += processCpuSeconds() - before;
    }
    state.counters["core_percent"] = 100.0 * cpu / audio;
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A stream that a server dribbles a few bytes at a time: the first frames of a song, then again
// and again a tag that claims 256 MB followed by runs of 0xff (sync bytes that never make a
// valid frame header), as a fuzzed stream had it. Fed byte by byte it cost seconds of CPU when
// every piece made the decoder walk all it held once more. "us_per_kib" is the CPU time per KiB
// of stream; it should stay near that of the large pieces.
void BM_DribbledStreamWithJunk(benchmark::State& state) {
    const size_t piece = size_t(state.range(0));
    std::vector<uint8_t> stream;
    {
        std::ifstream in(songPath(), std::ios::binary);
        std::vector<uint8_t> song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        stream.assign(song.begin(), song.begin() + 8192);
        for (int r = 0; r < 32; ++r) {
            stream.insert(stream.end(), {'I', 'D', '3', 3, 0x0f, 0, 0x7f, 0x7f, 0x7f, 0x7f});
            stream.insert(stream.end(), 0x110, 0);
            stream.insert(stream.end(), 4096, 0xff);
        }
    }
    std::vector<uint8_t> pcm(16384);
    double cpu = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        media::Mp3Decoder d;
        if (!d.openFeed()) {
            state.SkipWithError(d.error().c_str());
            return;
        }
        size_t fed = 0;
        for (bool ended = false;;) {
            size_t got = 0;
            const auto st = d.decode(pcm.data(), pcm.size(), &got);
            if (st == media::Mp3Decoder::Status::Done || st == media::Mp3Decoder::Status::Error) break;
            if (st != media::Mp3Decoder::Status::NeedMore) continue;
            if (fed == stream.size()) {
                if (ended) break;
                d.endOfInput();
                ended = true;
                continue;
            }
            const size_t n = std::min(piece, stream.size() - fed);
            if (!d.feed(stream.data() + fed, n)) break;
            fed += n;
        }
        bytes += fed;
        cpu += processCpuSeconds() - before;
    }
    state.counters["us_per_kib"] = 1e6 * cpu / (double(bytes) / 1024);
}
BENCHMARK(BM_DribbledStreamWithJunk)->Arg(1)->Arg(7)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(songPath());
    return 0;
}
