/*
 * Encodes a mono sine tone as constant-bitrate MP3 with LAME and puts an ID3 tag in front of it;
 * any LAME failure makes both functions return an empty string.
 */
#include "mockvk/Mp3Generator.h"

#include "mockvk/Id3Writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace mockvk {

namespace {
struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
}  // namespace

std::string Mp3Generator::encodeTone(const ToneSpec& spec) {
    // The deleter calls lame_close on every return path, the early failures included.
    std::unique_ptr<lame_global_flags, LameCloser> lame(lame_init());
    if (!lame) return {};
    lame_set_in_samplerate(lame.get(), spec.sampleRate);
    lame_set_out_samplerate(lame.get(), spec.sampleRate);
    lame_set_num_channels(lame.get(), 1);
    lame_set_mode(lame.get(), MONO);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_brate(lame.get(), spec.kbps);
    lame_set_quality(lame.get(), 7);
    // No Xing/Info frame: every frame of the file carries audio, so a byte offset maps to time.
    lame_set_bWriteVbrTag(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) return {};

    // Two seconds at 44100 Hz give 88200 samples and a fade of 441 samples at each end; the gain
    // of 0.3 keeps the peak well under full scale.
    const int total = static_cast<int>(std::lround(spec.seconds * spec.sampleRate));
    const int fade = spec.sampleRate / 100;  // 10 ms in and out, so the tone starts without a click
    std::vector<short> pcm(static_cast<std::size_t>(total));
    const double step = 2.0 * M_PI * spec.frequency / spec.sampleRate;
    for (int i = 0; i < total; ++i) {
        double gain = 0.3;
        if (i < fade) gain *= static_cast<double>(i) / fade;
        if (total - i < fade) gain *= static_cast<double>(total - i) / fade;
        pcm[static_cast<std::size_t>(i)] = static_cast<short>(std::lround(32767.0 * gain * std::sin(step * i)));
    }

    std::string out;
    // Room for 1.25 × 4608 + 7200 = 12960 bytes, one block's worst-case output, reused for the
    // flush.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(1.25 * 4608 + 7200));
    constexpr int kBlock = 4608;
    for (int offset = 0; offset < total; offset += kBlock) {
        int count = std::min(kBlock, total - offset);
        // The same samples are passed as both the left and the right input.
        int written = lame_encode_buffer(lame.get(), pcm.data() + offset, pcm.data() + offset, count, buffer.data(),
                                         static_cast<int>(buffer.size()));
        if (written < 0) return {};
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(written));
    }
    // Flushing writes the frames still held inside the encoder; without it the end of the tone
    // would be lost.
    int written = lame_encode_flush(lame.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (written < 0) return {};
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(written));
    return out;
}

std::string Mp3Generator::generate(const ToneSpec& spec) {
    std::string audio = encodeTone(spec);
    // No tag is written for a failed encode, so callers see the failure as an empty file.
    if (audio.empty()) return {};
    return Id3Writer::tag(spec.title, spec.artist, spec.album, std::lround(spec.seconds * 1000.0)) + audio;
}

}  // namespace mockvk
