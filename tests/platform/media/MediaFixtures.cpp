/*
 * Builds what the media tests feed to the players and watch. encodeSineMp3 makes MP3 bytes through
 * LAME, and decodeMp3File turns a file back into samples through the players' own decoder. The
 * rest drives and measures a run: main-loop helpers, CPU readings from getrusage and /proc, and
 * local sockets. LocalHttpServer binds in its constructor, so its port and url are known at once,
 * and it serves only after start(), which runs the listen loop on its own thread until the
 * destructor stops and joins it. heardRouteChanges keeps one record for the whole process, filled
 * by a listener registered on its first call.
 */
#include "MediaFixtures.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/Mp3Decoder.h"
#include "platform/runtime/ClassBuilder.h"
#include "support/RunLoopTesting.h"

#include <lame/lame.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

// Registers the class under the name InterruptionCounter as adopting the session delegate
// protocol. Its two counting methods are bound to the protocol's begin and end interruption
// entries.
TN_DEFINE_CLASS_NAMED(tn_test::InterruptionCounter, "InterruptionCounter") {
    b.adopt(AVAudioSessionDelegate::protocol());
    b.method<&tn_test::InterruptionCounter::beginInterruption>(AVAudioSessionDelegate::beginInterruption);
    b.method<&tn_test::InterruptionCounter::endInterruption>(AVAudioSessionDelegate::endInterruption);
}

namespace tn_test {

HeardRouteChanges& heardRouteChanges() {
    static HeardRouteChanges heard;
    // The lambda runs once, on the first call, even when several threads call at once. The
    // listener's client data is the static record itself, so each route change updates it in
    // place.
    static const bool registered = [] {
        heard.registration = AudioSessionAddPropertyListener(
            kAudioSessionProperty_AudioRouteChange,
            [](void* clientData, AudioSessionPropertyID property, uint32_t, const void* data) {
                EXPECT_EQ(property, kAudioSessionProperty_AudioRouteChange);
                auto* h = static_cast<HeardRouteChanges*>(clientData);
                // A route-change listener's data is read as a dictionary that holds the reason as
                // a number and the old route as a string.
                const auto* info = static_cast<const NSDictionary*>(data);
                ++h->calls;
                h->reason = static_cast<NSNumber*>(info->objectForKey(kAudioSession_AudioRouteChangeKey_Reason))->intValue();
                h->oldRoute = static_cast<NSString*>(info->objectForKey(kAudioSession_AudioRouteChangeKey_OldRoute))->utf8();
            },
            &heard);
        return true;
    }();
    (void)registered;
    return heard;
}

std::vector<uint8_t> encodeSineMp3(const ToneOptions& tone) {
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, tone.rate);
    lame_set_out_samplerate(lame, tone.rate);
    lame_set_num_channels(lame, tone.channels);
    lame_set_mode(lame, tone.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, tone.kbps);
    lame_set_quality(lame, 7);
    // With the info tag on, LAME leaves a placeholder frame at the start of the audio, and the
    // info frame is later copied over it.
    lame_set_bWriteVbrTag(lame, 1);
    // Automatic tags are off, so tags appear only where this function places them.
    lame_set_write_id3tag_automatic(lame, 0);
    // Any of the three fields asks for a tag. With none, no ID3 is written, whatever id3v2 and
    // id3v1 say.
    const bool tagged = tone.title || tone.artist || tone.album;
    if (tagged) {
        id3tag_init(lame);
        // With both flags set, id3tag_add_v2 adds a v2 tag alongside the v1 one. Otherwise only
        // one kind is written.
        if (tone.id3v2 && tone.id3v1) id3tag_add_v2(lame);
        else if (tone.id3v2) id3tag_v2_only(lame);
        else id3tag_v1_only(lame);
        if (tone.title) id3tag_set_title(lame, tone.title->c_str());
        if (tone.artist) id3tag_set_artist(lame, tone.artist->c_str());
        if (tone.album) id3tag_set_album(lame, tone.album->c_str());
    }
    EXPECT_EQ(lame_init_params(lame), 0);

    std::vector<uint8_t> out;
    if (tagged && tone.id3v2) {
        // With no buffer, the call answers the size the tag needs, and the second call fills it.
        std::vector<uint8_t> tag(lame_get_id3v2_tag(lame, nullptr, 0));
        lame_get_id3v2_tag(lame, tag.data(), tag.size());
        out.insert(out.end(), tag.begin(), tag.end());
    }
    // The placeholder frame begins here, right after any v2 tag, and the info frame is copied to
    // this offset later.
    const size_t audioStart = out.size();
    // Frames per channel, rounded: 185.6 s at 44100 Hz gives 8184960.
    const auto frames = size_t(std::llround(tone.seconds * tone.rate));
    const size_t block = 4096;
    std::vector<short> pcm(block * size_t(tone.channels));
    // Room for the worst-case output of 4096 samples per channel: 4096 × 5/4 + 7200 = 12320 bytes.
    std::vector<unsigned char> mp3(block * 5 / 4 + 7200);
    // A fixed seed makes the noise the same on every run, so a noisy file comes out byte for byte
    // the same each time.
    std::mt19937 noise(20261214);
    std::uniform_int_distribution<int> level(-8000, 8000);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(block, frames - done);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(done + i) / tone.rate;
            // A 440 Hz sine at amplitude 8000, or uniform noise within ±8000. The same value goes
            // to every channel.
            const auto v = tone.noise ? short(level(noise)) : short(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * t)));
            for (int c = 0; c < tone.channels; ++c) pcm[i * size_t(tone.channels) + size_t(c)] = v;
        }
        // Mono uses the planar call with no right channel; stereo hands over the interleaved
        // buffer.
        const int bytes = tone.channels == 1
                              ? lame_encode_buffer(lame, pcm.data(), nullptr, int(n), mp3.data(), int(mp3.size()))
                              : lame_encode_buffer_interleaved(lame, pcm.data(), int(n), mp3.data(), int(mp3.size()));
        EXPECT_GE(bytes, 0);
        // A negative result adds nothing; the expectation above has already recorded the failure.
        out.insert(out.end(), mp3.begin(), mp3.begin() + std::max(bytes, 0));
        done += n;
    }
    const int tail = lame_encode_flush(lame, mp3.data(), int(mp3.size()));
    out.insert(out.end(), mp3.begin(), mp3.begin() + std::max(tail, 0));
    // The info frame replaces the placeholder frame the encoder left at the start of the audio.
    std::vector<unsigned char> info(lame_get_lametag_frame(lame, nullptr, 0));
    const size_t infoSize = lame_get_lametag_frame(lame, info.data(), info.size());
    // Overwrites instead of inserting, so the audio after the placeholder keeps its offsets.
    std::copy(info.begin(), info.begin() + long(infoSize), out.begin() + long(audioStart));
    if (tagged && tone.id3v1) {
        // An ID3v1 tag is 128 bytes.
        std::vector<uint8_t> tag(128);
        const size_t n = lame_get_id3v1_tag(lame, tag.data(), tag.size());
        out.insert(out.end(), tag.begin(), tag.begin() + long(n));
    }
    lame_close(lame);
    return out;
}

// Reads 64 KiB at a time and appends whole 16-bit samples. It stops at the first status other than
// Ok or NewFormat, after keeping what that last call produced.
std::vector<int16_t> decodeMp3File(const std::string& path) {
    media::Mp3Decoder decoder;
    std::vector<int16_t> samples;
    EXPECT_TRUE(decoder.openFile(path)) << path;
    std::vector<uint8_t> piece(64 * 1024);
    for (;;) {
        size_t got = 0;
        const media::Mp3Decoder::Status status = decoder.decode(piece.data(), piece.size(), &got);
        const size_t start = samples.size();
        // got counts bytes, so an odd trailing byte would be dropped.
        samples.resize(start + got / 2);
        std::memcpy(samples.data() + start, piece.data(), got / 2 * 2);
        if (status != media::Mp3Decoder::Status::Ok && status != media::Mp3Decoder::Status::NewFormat) break;
    }
    return samples;
}

void deliverQueuedEvents() {
    bool reached = false;
    // The block is queued behind what is already on the main run loop, so once it has run, what
    // came before it has run too.
    NSRunLoop::mainRunLoop()->performBlock([&reached] { reached = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return reached; }));
}

bool playUntil(ManualClock& clock, const std::function<bool()>& done) {
    // Checks before advancing, so a song that has already ended moves the clock no further. Each
    // other poll moves the clock 50 ms and checks again.
    return runMainLoopUntil([&] {
        if (done()) return true;
        clock.advance(0.05);
        return done();
    });
}

double threadCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double namedThreadsCpuSeconds(const std::string& name) {
    // Clock ticks per second, to turn the tick counts of utime and stime into seconds.
    const double tick = double(::sysconf(_SC_CLK_TCK));
    double seconds = 0;
    std::error_code ec;
    // In the error_code form, a failure to open /proc/self/task ends the loop without throwing,
    // and the answer is 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        // comm holds the thread's name; threads with any other name are skipped.
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // The fields after the name, which may hold spaces: state is the third; utime and stime
        // are the fourteenth and fifteenth.
        const size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        // end + 2 skips the ')' and the space after it, so the first field read is the state,
        // counted as field 3.
        std::istringstream fields(stat.substr(end + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // Reads fields only up to the fifteenth, stime.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        seconds += double(utime + stime) / tick;
    }
    return seconds;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    // Polls every millisecond. The condition is checked before the deadline, so one that holds
    // when the bound passes still counts as met.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

LocalHttpServer::LocalHttpServer() {
    // Binding to any free port in the constructor makes port() and url() usable before start().
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Written down on arrival, before any handler answers: the logger runs only after the answer
    // has gone out, by which time the client may already have read it.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ranges_.push_back(req.get_header_value("Range"));
        // Unhandled lets routing go on to the handler registered for the path.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

void LocalHttpServer::start() {
    // One exchange per connection: stopping would otherwise wait out the keep-alive time (five
    // seconds) of a connection the client keeps open.
    server_.set_keep_alive_max_count(1);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Returns once the server reports that it is running, so a client that connects right after
    // finds it listening.
    waitFor([this] { return server_.is_running(); });
}

LocalHttpServer::~LocalHttpServer() {
    // stop ends listen_after_bind on the server thread, which is then joined.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::serveBytes(const std::string& path, std::vector<uint8_t> body) {
    // The handler holds the body as a shared string, so it outlives this call and serves every
    // request to the path.
    auto shared = std::make_shared<std::string>(body.begin(), body.end());
    server_.Get(path, [shared](const httplib::Request&, httplib::Response& res) {
        res.set_content(*shared, "audio/mpeg");
    });
}

std::vector<std::string> LocalHttpServer::ranges() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies under the lock, because the server thread may be appending.
    return ranges_;
}

RefusingPort::RefusingPort() {
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back.
    // listen() is never called, so connections to the port are refused.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace tn_test
