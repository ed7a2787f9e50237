#include "platform/media/Mp3Decoder.h"

#include "platform/foundation/Unicode.h"
#include "platform/media/MpegSync.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace media {

namespace {

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

std::string latin1ToUtf8(const char* s, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && s[i]; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    return out;
}

std::optional<std::string> fromV2(const mpg123_string* s) {
    if (!s || !s->p || s->fill == 0) return std::nullopt;
    std::string v(s->p, strnlen(s->p, s->fill));
    if (v.empty()) return std::nullopt;
    // A UTF-16 frame holding a lone surrogate comes out of the library as ill-formed UTF-8.
    if (!rt::isValidUTF8(v)) v = rt::utf8FromUTF16(rt::utf16FromUTF8(v));
    return v;
}

std::optional<std::string> fromV1(const char* field) {
    std::string v = latin1ToUtf8(field, 30);
    if (v.empty()) return std::nullopt;
    return v;
}

}  // namespace

struct Mp3Decoder::Impl {
    SampleFormat sample;
    mpg123_handle* mh = nullptr;
    AudioFormat format;
    std::string error;
    bool feedMode = false;
    bool synced = false;
    bool inputEnded = false;
    bool failed = false;
    // Feed mode: the input held back until MPEG sync is found; where the tags held in it end;
    // how many tag bytes it holds; what is left to drop of a tag over the limit; how many bytes
    // were dropped in all (the decoder's input offsets are that much behind the stream's).
    std::vector<uint8_t> head;
    size_t tagsEnd = 0;
    size_t heldTagBytes = 0;
    uint64_t tagBytesToDrop = 0;
    int64_t droppedBytes = 0;
    std::optional<int64_t> totalBytes;
    // Where the sync search of the held input goes on from.
    size_t syncResume = 0;
    // Feed mode after sync: small pieces gathered until there are enough to be worth a pass of
    // the decoder. Every pass over a piece costs the library a walk of its input chain and a
    // frame-header parse, so a stream arriving a few bytes at a time cost as much per byte as
    // per frame (seconds of CPU for a few hundred kilobytes).
    std::vector<uint8_t> pending;
    // The library answered that it needs more and has been given nothing since: asking again
    // would only make it walk its buffered input once more (in junk, all of it).
    bool starved = false;

    explicit Impl(SampleFormat s) : sample(s) {}
    ~Impl() { close(); }

    void close() {
        if (mh) {
            mpg123_close(mh);
            mpg123_delete(mh);
            mh = nullptr;
        }
    }

    bool create() {
        initLibrary();
        close();
        int err = MPG123_OK;
        mh = mpg123_new(nullptr, &err);
        if (!mh) return fail(mpg123_plain_strerror(err));
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        // Junk before the first frame is bounded by our own sync check, not by the decoder's.
        mpg123_param(mh, MPG123_RESYNC_LIMIT, long(kMpegSyncSearchLimit + 8192), 0.0);
        mpg123_format_none(mh);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        const int enc = sample == SampleFormat::S16 ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32;
        for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, enc);
        return true;
    }

    bool fail(std::string message) {
        error = std::move(message);
        failed = true;
        return false;
    }

    bool readFormat() {
        long rate = 0;
        int channels = 0, enc = 0;
        if (mpg123_getformat(mh, &rate, &channels, &enc) != MPG123_OK) return false;
        format = AudioFormat{rate, channels, sample};
        return true;
    }

    // Holds input that comes before sync, leaving out tags that would pass the limit.
    void hold(const uint8_t* data, size_t size) {
        const int64_t droppedBefore = droppedBytes;
        const uint64_t skipped = std::min<uint64_t>(tagBytesToDrop, size);
        tagBytesToDrop -= skipped;
        droppedBytes += int64_t(skipped);
        head.insert(head.end(), data + skipped, data + size);
        while (tagBytesToDrop == 0 && tagsEnd <= head.size() && head.size() - tagsEnd >= 10) {
            const size_t tag = id3v2TagLength(head.data() + tagsEnd, head.size() - tagsEnd);
            if (tag == 0) break;
            if (tag <= kMaxHeldTagBytes - heldTagBytes) {
                heldTagBytes += tag;
                tagsEnd += tag;
                continue;
            }
            const size_t present = std::min(tag, head.size() - tagsEnd);
            head.erase(head.begin() + std::ptrdiff_t(tagsEnd), head.begin() + std::ptrdiff_t(tagsEnd + present));
            droppedBytes += int64_t(present);
            tagBytesToDrop = tag - present;
        }
        if (droppedBytes != droppedBefore) {
            // What follows the dropped tag moved: the search starts again.
            syncResume = 0;
            applyFileSize();
        }
    }

    // The decoder sees the stream without the dropped tags.
    void applyFileSize() {
        if (mh && totalBytes && *totalBytes - droppedBytes > 0) mpg123_set_filesize(mh, off_t(*totalBytes - droppedBytes));
    }

    bool pushToDecoder(const uint8_t* data, size_t size) {
        if (size == 0) return true;
        if (mpg123_feed(mh, data, size) != MPG123_OK) return fail(mpg123_strerror(mh));
        starved = false;
        return true;
    }

    bool pushPending() {
        std::vector<uint8_t> piece;
        piece.swap(pending);
        return pushToDecoder(piece.data(), piece.size());
    }
};

Mp3Decoder::Mp3Decoder(SampleFormat sample) : impl_(std::make_unique<Impl>(sample)) {}
Mp3Decoder::~Mp3Decoder() = default;

bool Mp3Decoder::openFile(const std::string& path) {
    Impl& d = *impl_;
    d.feedMode = false;
    d.failed = false;
    // The decoder would take almost any bytes for audio; the head of the file must hold real
    // MPEG frames first.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d.fail("cannot open " + path);
    size_t start = 0;
    uint8_t header[10];
    for (;;) {
        if (std::fseek(f, long(start), SEEK_SET) != 0 || std::fread(header, 1, 10, f) != 10) break;
        const size_t tag = id3v2TagLength(header, 10);
        if (tag == 0) break;
        start += tag;
    }
    std::vector<uint8_t> probe(kMpegSyncSearchLimit + 8192);
    size_t got = 0;
    if (std::fseek(f, long(start), SEEK_SET) == 0) got = std::fread(probe.data(), 1, probe.size(), f);
    std::fclose(f);
    if (findMpegSync(probe.data(), got, got < probe.size()).kind != MpegSyncResult::Found)
        return d.fail("no MPEG audio in " + path);

    if (!d.create()) return false;
    if (mpg123_open(d.mh, path.c_str()) != MPG123_OK) return d.fail(mpg123_strerror(d.mh));
    if (mpg123_scan(d.mh) != MPG123_OK) return d.fail(mpg123_strerror(d.mh));
    if (!d.readFormat()) return d.fail(mpg123_strerror(d.mh));
    // A file counts as playable only once a frame has actually decoded.
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int r = mpg123_decode_frame(d.mh, &num, &audio, &bytes);
    while (r == MPG123_NEW_FORMAT) r = mpg123_decode_frame(d.mh, &num, &audio, &bytes);
    if (r != MPG123_OK) return d.fail(r == MPG123_DONE ? "no audio frames" : mpg123_strerror(d.mh));
    if (mpg123_seek(d.mh, 0, SEEK_SET) < 0) return d.fail(mpg123_strerror(d.mh));
    d.readFormat();
    return true;
}

int64_t Mp3Decoder::seekToFrame(int64_t frame) {
    Impl& d = *impl_;
    if (!d.mh) return 0;
    if (frame < 0) frame = 0;
    if (auto len = lengthInFrames(); len && frame > *len) frame = *len;
    const off_t r = mpg123_seek(d.mh, off_t(frame), SEEK_SET);
    if (r < 0) return tellFrame();
    return int64_t(r);
}

int64_t Mp3Decoder::seekToTime(double seconds) {
    const long rate = impl_->format.rate;
    if (rate <= 0 || !std::isfinite(seconds)) return tellFrame();
    return seekToFrame(int64_t(std::llround(seconds * double(rate))));
}

Mp3Tags Mp3Decoder::tags() {
    Impl& d = *impl_;
    Mp3Tags t;
    if (!d.mh) return t;
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(d.mh, &v1, &v2) != MPG123_OK) return t;
    if (v2) {
        t.title = fromV2(v2->title);
        t.artist = fromV2(v2->artist);
        t.album = fromV2(v2->album);
    }
    if (v1) {
        if (!t.title) t.title = fromV1(v1->title);
        if (!t.artist) t.artist = fromV1(v1->artist);
        if (!t.album) t.album = fromV1(v1->album);
    }
    return t;
}

bool Mp3Decoder::openFeed(std::optional<int64_t> totalBytes) {
    Impl& d = *impl_;
    d.feedMode = true;
    d.failed = false;
    d.synced = false;
    d.inputEnded = false;
    d.head.clear();
    d.tagsEnd = 0;
    d.heldTagBytes = 0;
    d.tagBytesToDrop = 0;
    d.droppedBytes = 0;
    d.totalBytes.reset();
    d.syncResume = 0;
    if (!d.create()) return false;
    // A stream's tags are never read, and a tag met after sync (it may claim 256 MB) would be
    // held whole by the library before it is parsed: it is skipped as it passes instead.
    mpg123_param(d.mh, MPG123_ADD_FLAGS, MPG123_SKIP_ID3V2, 0.0);
    if (mpg123_open_feed(d.mh) != MPG123_OK) return d.fail(mpg123_strerror(d.mh));
    if (totalBytes && *totalBytes > 0) d.totalBytes = totalBytes;
    d.applyFileSize();
    return true;
}

bool Mp3Decoder::feed(const uint8_t* data, size_t size) {
    Impl& d = *impl_;
    if (d.failed || !d.mh) return false;
    if (d.synced) {
        if (d.pending.empty() && size >= kMinFeedPiece) return d.pushToDecoder(data, size);
        d.pending.insert(d.pending.end(), data, data + size);
        return d.pending.size() < kMinFeedPiece || d.pushPending();
    }
    d.hold(data, size);
    const MpegSyncResult r = findMpegSync(d.head.data(), d.head.size(), false, &d.syncResume);
    if (r.kind == MpegSyncResult::NotMpeg) return d.fail("no MPEG audio in the first 64 KiB");
    if (r.kind == MpegSyncResult::NeedMore) return true;
    d.synced = true;
    std::vector<uint8_t> held;
    held.swap(d.head);
    return d.pushToDecoder(held.data(), held.size());
}

void Mp3Decoder::setTotalBytes(int64_t totalBytes) {
    if (totalBytes <= 0) return;
    impl_->totalBytes = totalBytes;
    impl_->applyFileSize();
}

bool Mp3Decoder::hasSync() const { return !impl_->feedMode || impl_->synced; }

size_t Mp3Decoder::heldInputBytes() const { return impl_->head.size(); }

void Mp3Decoder::endOfInput() {
    Impl& d = *impl_;
    d.inputEnded = true;
    if (d.failed || !d.mh) return;
    if (d.synced) {
        d.pushPending();
        return;
    }
    if (findMpegSync(d.head.data(), d.head.size(), true, &d.syncResume).kind != MpegSyncResult::Found) {
        d.fail("no MPEG audio in the stream");
        return;
    }
    d.synced = true;
    std::vector<uint8_t> held;
    held.swap(d.head);
    d.pushToDecoder(held.data(), held.size());
}

std::optional<int64_t> Mp3Decoder::prepareFeedSeek(int64_t frame, int64_t* frameReached) {
    Impl& d = *impl_;
    if (!d.mh || !d.feedMode || !d.synced || d.failed) return std::nullopt;
    if (frame < 0) frame = 0;
    off_t input = 0;
    const off_t reached = mpg123_feedseek(d.mh, off_t(frame), SEEK_SET, &input);
    if (reached < 0) return std::nullopt;
    // Feeding starts again at the answered offset; what was gathered belongs before it.
    d.pending.clear();
    d.starved = false;
    d.inputEnded = false;
    if (frameReached) *frameReached = int64_t(reached);
    return int64_t(input) + d.droppedBytes;
}

Mp3Decoder::Status Mp3Decoder::decode(uint8_t* out, size_t capacity, size_t* produced) {
    Impl& d = *impl_;
    *produced = 0;
    if (d.failed || !d.mh) return Status::Error;
    if (d.feedMode && !d.synced) return d.inputEnded ? Status::Error : Status::NeedMore;
    if (d.starved && !d.inputEnded) return Status::NeedMore;
    size_t done = 0;
    const int r = mpg123_read(d.mh, out, capacity, &done);
    *produced = done;
    switch (r) {
    case MPG123_OK:
        return Status::Ok;
    case MPG123_NEW_FORMAT:
        d.readFormat();
        return Status::NewFormat;
    case MPG123_NEED_MORE:
        if (done > 0) return Status::Ok;
        if (d.inputEnded) return Status::Done;
        if (d.feedMode) d.starved = true;
        return Status::NeedMore;
    case MPG123_DONE:
        return done > 0 ? Status::Ok : Status::Done;
    default:
        d.fail(mpg123_strerror(d.mh));
        return Status::Error;
    }
}

AudioFormat Mp3Decoder::format() const { return impl_->format; }

std::optional<int64_t> Mp3Decoder::lengthInFrames() {
    Impl& d = *impl_;
    if (!d.mh) return std::nullopt;
    const off_t len = mpg123_length(d.mh);
    if (len < 0) return std::nullopt;
    return int64_t(len);
}

std::optional<double> Mp3Decoder::durationSeconds() {
    auto len = lengthInFrames();
    if (!len || impl_->format.rate <= 0) return std::nullopt;
    return double(*len) / double(impl_->format.rate);
}

int64_t Mp3Decoder::tellFrame() {
    Impl& d = *impl_;
    if (!d.mh) return 0;
    const off_t t = mpg123_tell(d.mh);
    return t < 0 ? 0 : int64_t(t);
}

const std::string& Mp3Decoder::error() const { return impl_->error; }

}  // namespace media
