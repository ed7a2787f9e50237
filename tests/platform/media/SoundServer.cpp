/*
 * Runs a pulseaudio server of the tests' own as a child process, on a socket in a temporary folder
 * that every client of the process is pointed at before main runs. It also gives tests connections
 * of their own: SoundServerClient queries streams, clients and the sink's volume and plays a
 * silent call stream, and SinkRecorder records the default sink's monitor. Each query takes its
 * connection's loop lock, starts an operation whose callback fills a local struct and signals, and
 * waits until the operation ends. SoundServer::start waits for the server's ready line, and stop
 * kills the server. Once the program has followed a server, stop also waits until the program's
 * shared PulseServer no longer counts that server present.
 */
#include "SoundServer.h"

#include "PulseConnection.h"

#include "platform/media/PulseServer.h"
#include "support/RunLoopTesting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tn_test {

namespace {

using Locker = PulseConnection::Locker;

// The server's folder: its socket, home, runtime and state, and the clients' cookie. Made, and
// named to every client of the process, before main runs; a socket path must stay short.
struct SoundServerFolder {
    // Stays empty when mkdtemp fails; start then reports that there is no folder.
    std::filesystem::path path;
    SoundServerFolder() {
        // mkdtemp replaces the XXXXXX in the buffer itself, so on success the pattern holds the
        // folder's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "tn-sound-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
        ::setenv("PULSE_SERVER", ("unix:" + socket()).c_str(), 1);
        ::setenv("PULSE_COOKIE", (path / "cookie").c_str(), 1);
    }
    ~SoundServerFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    // The one socket path, given both to clients through PULSE_SERVER and to the server's native
    // protocol module.
    std::string socket() const { return (path / "native").string(); }
};

// A namespace-scope object, built during static initialization, so the variables are set before
// main and the folder is removed at exit.
const SoundServerFolder soundServerFolder;

// Set once a test has had the program's connection reach its server: from then on it
// follows each server the tests start, and sees each one stopped go.
std::atomic<bool> programFollows{false};

// The server says this once it serves.
constexpr const char* kReadyLine = "Daemon startup complete.";
// How long start waits for the ready line or for the server's end.
constexpr auto kStartBound = std::chrono::seconds(60);

// Waits, under the loop's lock, until an operation has run.
void waitForOperation(pa_threaded_mainloop* loop, pa_operation* op) {
    // A request that could not be started gives a null operation, and there is nothing to wait
    // for.
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

// Waits, under the loop's lock, until a stream is ready; false when it failed.
bool waitUntilStreamReady(pa_threaded_mainloop* loop, pa_stream* stream) {
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) return false;
        pa_threaded_mainloop_wait(loop);
    }
}

// Under the loop's lock: disconnects the stream, with none of its callbacks called again.
void closeTestStream(pa_stream*& stream) {
    // Sets the caller's pointer to null, so a second call (endCall, then the destructor) returns
    // here.
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// The program on the PATH, found before forking (the child only calls what is safe there).
std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Each colon-separated entry is tried in turn; the end > start check skips empty entries. For
    // "/usr/bin::/bin", the entries are "/usr/bin", "" and "/bin". After the last entry, start is
    // past the end and the loop stops.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool SoundServer::start() {
    // A running server is replaced, not doubled.
    stop();
    const std::filesystem::path& dir = soundServerFolder.path;
    const std::string program = programOnPath("pulseaudio");
    if (dir.empty() || program.empty()) {
        log_ = "no folder for the server, or no pulseaudio on the PATH (scripts/setup installs it)";
        return false;
    }
    std::error_code ec;
    // Errors are ignored here; a missing folder shows up as a server that fails to start.
    for (const char* sub : {"home", "run", "state"}) std::filesystem::create_directories(dir / sub, ec);
    // A socket file left by a killed server is removed, so the new server can bind the same path.
    std::filesystem::remove(soundServerFolder.socket(), ec);
    const std::string home = (dir / "home").string();
    const std::string run = (dir / "run").string();
    // The server stays in the foreground, so the forked pid is the server itself, and never exits
    // when idle. Its only sink is a null sink, anonymous clients are accepted on the folder's
    // socket, and module-role-cork reacts to streams with the phone role.
    std::vector<std::string> arguments = {
        "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--system=no", "--exit-idle-time=-1",
        "--disable-shm=yes", "--enable-memfd=no", "--realtime=no", "--high-priority=no", "--no-cpu-limit=yes",
        "--log-target=stderr", "--log-level=info", "-L", "module-null-sink", "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + soundServerFolder.socket(), "-L", "module-role-cork"};
    const char* path = std::getenv("PATH");
    // Nothing of the test's desktop (display, session bus) reaches the server.
    std::vector<std::string> environment = {
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_RUNTIME_DIR=" + run, "PULSE_RUNTIME_PATH=" + run + "/pulse", "PULSE_STATE_PATH=" + (dir / "state").string(),
        "LANG=C"};
    // The pointers point into the strings above, which stay alive until execve has run.
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // O_CLOEXEC closes the read end in the child at exec; dup2 makes copies without the flag, so
    // the server keeps its stdout and stderr.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    // Taken before the fork, so the child can tell whether its parent is already gone.
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (child == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, the death signal will never come, so the child
        // exits.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reset under the mutex, because the reader thread reads and writes these fields.
        pid_ = child;
        log_.clear();
        ready_ = ended_ = false;
    }
    // The log is read for as long as the server runs, so that its writes never block.
    reader_ = std::thread([this, fd = out[0]] {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried; any other error counts as the end, like
            // end of file.
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            // End of file comes once the server, the only holder of the write end, has exited.
            if (n <= 0) {
                ended_ = true;
                changed_.notify_all();
                break;
            }
            log_.append(buffer, size_t(n));
            // The whole log is searched each time, so a ready line split across two reads is still
            // found.
            if (!ready_ && log_.find(kReadyLine) != std::string::npos) {
                ready_ = true;
                changed_.notify_all();
            }
        }
        ::close(fd);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives up after kStartBound even when neither happened; start then returns false.
    changed_.wait_for(lock, kStartBound, [this] { return ready_ || ended_; });
    // A server that printed the line but has already ended does not count as started.
    return ready_ && !ended_;
}

void SoundServer::stop() {
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The pid is taken and cleared under the lock, so a second stop or a later hang or wake
        // does nothing.
        pid = pid_;
        pid_ = -1;
    }
    if (pid > 0) {
        // Tests compare this time with when their recorder caught up and when the program noticed
        // the loss.
        killedAt_ = std::chrono::steady_clock::now();
        ::kill(pid, SIGKILL);
        int status = 0;
        // Reaps the child, retrying when a signal interrupts the wait.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The program has seen the server go before this returns: the news of the loss belongs
        // to the test that stopped it, and a server started next, on the same socket, is one the
        // program reaches anew rather than one it still takes for the old.
        if (programFollows) {
            using Presence = media::detail::PulseServer::Presence;
            // The result of the poll is not checked; stop goes on either way.
            pollUntil([] { return media::detail::PulseServer::shared().presence() != Presence::Present; }, 30);
        }
    }
    // The reader ends once the dead server's pipe reaches end of file.
    if (reader_.joinable()) reader_.join();
}

void SoundServer::hang() { sendSignal(SIGSTOP); }

void SoundServer::wake() { sendSignal(SIGCONT); }

void SoundServer::sendSignal(int signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Does nothing before a start or after a stop.
    if (pid_ > 0) ::kill(pid_, signal);
}

std::string SoundServer::log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// The client

SoundServerClient::SoundServerClient() : pulse_(std::make_unique<PulseConnection>()) {}

SoundServerClient::~SoundServerClient() {
    // The call stream is closed while the context still exists, before the connection goes.
    endCall();
    pulse_->disconnect();
}

bool SoundServerClient::connect() { return pulse_->connect("Sound server test"); }

std::vector<std::map<std::string, std::string>> SoundServerClient::playbackStreams() {
    struct Query {
        PulseConnection* pulse;
        std::vector<std::map<std::string, std::string>> streams;
    } query{pulse_.get(), {}};
    Locker lock(pulse_->loop());
    if (!pulse_->context()) return {};
    // Called once per sink input and then once with a null info at the end of the list. Each call
    // signals, and waitForOperation checks the operation's state again.
    auto onInput = [](pa_context*, const pa_sink_input_info* info, int, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info) {
            std::map<std::string, std::string>& properties = q->streams.emplace_back();
            void* state = nullptr;
            // Only properties that read as strings are kept; other values give null and are
            // skipped.
            while (const char* key = pa_proplist_iterate(info->proplist, &state))
                if (const char* value = pa_proplist_gets(info->proplist, key)) properties[key] = value;
        }
        q->pulse->signal();
    };
    waitForOperation(pulse_->loop(), pa_context_get_sink_input_info_list(pulse_->context(), onInput, &query));
    return query.streams;
}

size_t SoundServerClient::playingStreams() {
    struct Query {
        PulseConnection* pulse;
        size_t playing = 0;
    } query{pulse_.get()};
    Locker lock(pulse_->loop());
    if (!pulse_->context()) return 0;
    auto onInput = [](pa_context*, const pa_sink_input_info* info, int, void* data) {
        auto* q = static_cast<Query*>(data);
        // Counts only sink inputs that are not corked.
        if (info && !info->corked) ++q->playing;
        q->pulse->signal();
    };
    waitForOperation(pulse_->loop(), pa_context_get_sink_input_info_list(pulse_->context(), onInput, &query));
    return query.playing;
}

std::vector<std::string> SoundServerClient::clientNames() {
    struct Query {
        PulseConnection* pulse;
        std::vector<std::string> names;
    } query{pulse_.get(), {}};
    Locker lock(pulse_->loop());
    if (!pulse_->context()) return {};
    auto onClient = [](pa_context*, const pa_client_info* info, int, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info && info->name) q->names.emplace_back(info->name);
        q->pulse->signal();
    };
    waitForOperation(pulse_->loop(), pa_context_get_client_info_list(pulse_->context(), onClient, &query));
    return query.names;
}

float SoundServerClient::sinkVolume() {
    struct Query {
        PulseConnection* pulse;
        float volume = -1;
    } query{pulse_.get()};
    Locker lock(pulse_->loop());
    if (!pulse_->context()) return -1;
    auto onSink = [](pa_context*, const pa_sink_info* info, int, void* data) {
        auto* q = static_cast<Query*>(data);
        // The average over the channels, as a fraction of the normal volume; -1 stays when no sink
        // answered.
        if (info) q->volume = float(pa_cvolume_avg(&info->volume)) / float(PA_VOLUME_NORM);
        q->pulse->signal();
    };
    waitForOperation(pulse_->loop(), pa_context_get_sink_info_by_name(pulse_->context(), "@DEFAULT_SINK@", onSink, &query));
    return query.volume;
}

bool SoundServerClient::setSinkVolume(float volume) {
    struct Query {
        PulseConnection* pulse;
        bool done = false;
    } query{pulse_.get()};
    Locker lock(pulse_->loop());
    if (!pulse_->context()) return false;
    pa_cvolume level;
    // The test server's null sink is stereo.
    pa_cvolume_set(&level, 2, pa_volume_t(volume * float(PA_VOLUME_NORM) + 0.5f));
    auto onDone = [](pa_context*, int success, void* data) {
        auto* q = static_cast<Query*>(data);
        q->done = success != 0;
        q->pulse->signal();
    };
    waitForOperation(pulse_->loop(), pa_context_set_sink_volume_by_name(pulse_->context(), "@DEFAULT_SINK@", &level, onDone, &query));
    return query.done;
}

bool SoundServerClient::startCall() {
    Locker lock(pulse_->loop());
    // Only one call stream at a time; a second start fails.
    if (!pulse_->context() || call_) return false;
    // 8 kHz mono 16-bit samples.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
    pa_proplist* properties = pa_proplist_new();
    // The phone role is what module-role-cork reacts to, interrupting other streams.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    call_ = pa_stream_new_with_proplist(pulse_->context(), "Call", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!call_) return false;
    pa_stream_set_state_callback(call_, &SoundServerClient::onStreamState, this);
    pa_stream_set_write_callback(call_, &SoundServerClient::onWritable, this);
    if (pa_stream_connect_playback(call_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) return false;
    return waitUntilStreamReady(pulse_->loop(), call_);
}

void SoundServerClient::endCall() {
    Locker lock(pulse_->loop());
    closeTestStream(call_);
}

void SoundServerClient::onWritable(pa_stream* stream, size_t bytes, void*) {
    void* data = nullptr;
    // pa_stream_begin_write supplies the buffer and may lower bytes to what it holds.
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
    // The call plays only silence.
    std::memset(data, 0, bytes);
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

// Each state change wakes waitUntilStreamReady.
void SoundServerClient::onStreamState(pa_stream*, void* self) { static_cast<SoundServerClient*>(self)->pulse_->signal(); }

// The recorder

SinkRecorder::SinkRecorder() : pulse_(std::make_unique<PulseConnection>()) {}

SinkRecorder::~SinkRecorder() {
    // The record stream is closed under the lock, before the context disconnects.
    pulse_->disconnect([this] { closeTestStream(stream_); });
}

bool SinkRecorder::start() {
    if (!pulse_->connect("Sound server test recorder")) return false;
    struct Query {
        PulseConnection* pulse;
        pa_sample_spec spec{};
        std::string monitor;
    } query{pulse_.get()};
    Locker lock(pulse_->loop());
    auto onSink = [](pa_context*, const pa_sink_info* info, int, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info) {
            q->spec = info->sample_spec;
            if (info->monitor_source_name) q->monitor = info->monitor_source_name;
        }
        q->pulse->signal();
    };
    waitForOperation(pulse_->loop(),
                     pa_context_get_sink_info_by_name(pulse_->context(), "@DEFAULT_SINK@", onSink, &query));
    // Without a monitor there is nothing to record; the destructor still disconnects.
    if (query.monitor.empty()) return false;
    // The sink's own rate and channels, so that nothing is resampled on the way.
    spec_ = {PA_SAMPLE_S16NE, query.spec.rate, query.spec.channels};
    stream_ = pa_stream_new(pulse_->context(), "Sink recorder", &spec_, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &SinkRecorder::onStreamState, this);
    pa_stream_set_read_callback(stream_, &SinkRecorder::onRead, this);
    pa_buffer_attr attr{};
    // Lets the server choose the largest buffer.
    attr.maxlength = uint32_t(-1);
    // Fragments of 2 ms, so recorded pieces arrive with little delay; PA_STREAM_ADJUST_LATENCY
    // asks the server to keep to that size.
    attr.fragsize = uint32_t(pa_usec_to_bytes(2'000, &spec_));
    if (pa_stream_connect_record(stream_, query.monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) return false;
    return waitUntilStreamReady(pulse_->loop(), stream_);
}

std::chrono::steady_clock::time_point SinkRecorder::catchUp() {
    Locker lock(pulse_->loop());
    // The server answers after the pieces it sent before, which the loop's thread records first.
    auto onInfo = [](pa_context*, const pa_server_info*, void* pulse) { static_cast<PulseConnection*>(pulse)->signal(); };
    waitForOperation(pulse_->loop(), pa_context_get_server_info(pulse_->context(), onInfo, pulse_.get()));
    // Taken after the answer, so every piece sent before this time has been recorded.
    return std::chrono::steady_clock::now();
}

std::vector<int16_t> SinkRecorder::samples() {
    Locker lock(pulse_->loop());
    // A copy taken under the lock, because onRead appends on the loop's thread.
    return samples_;
}

void SinkRecorder::onRead(pa_stream* stream, size_t, void* self) {
    auto* recorder = static_cast<SinkRecorder*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    // Drains every pending fragment, not just one.
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        const size_t start = recorder->samples_.size();
        // A null data pointer marks a hole; resize fills it with zeros. An odd trailing byte is
        // dropped.
        recorder->samples_.resize(start + bytes / 2, 0);
        if (data) std::memcpy(recorder->samples_.data() + start, data, bytes / 2 * 2);
        // Every peeked fragment, holes included, must be dropped before the next one can be
        // peeked.
        pa_stream_drop(stream);
    }
}

void SinkRecorder::onStreamState(pa_stream*, void* self) { static_cast<SinkRecorder*>(self)->pulse_->signal(); }

bool programReachesTheServer() {
    media::detail::PulseServer& program = media::detail::PulseServer::shared();
    // Set before the first try, so every stop from now on waits for the program to see its server
    // go.
    programFollows = true;
    program.tryNow();
    // Waits until the program has no attempts counted or finds the server present.
    if (!pollUntil([&] { return program.attempts() == 0 || program.presence() == media::detail::PulseServer::Presence::Present; },
                   30))
        return false;
    // The listeners are told under the loop's lock, right after the presence changes.
    media::detail::PulseServer::Lock told(program);
    return true;
}

bool serverHasTheProgramsRequests() {
    media::detail::PulseServer& program = media::detail::PulseServer::shared();
    media::detail::PulseServer::Lock lock(program);
    pa_context* context = program.context();
    if (!context) return false;
    struct Reply {
        media::detail::PulseServer* program;
        // Stays false if the operation ends without the callback running.
        bool answered = false;
    } reply{&program};
    auto onInfo = [](pa_context*, const pa_server_info*, void* data) {
        auto* r = static_cast<Reply*>(data);
        r->answered = true;
        r->program->signal();
    };
    pa_operation* op = pa_context_get_server_info(context, onInfo, &reply);
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) program.wait();
    pa_operation_unref(op);
    return reply.answered;
}

// Sink descriptions

SinkDescription::SinkDescription(std::string name, std::vector<Port> ports, int active)
    : name_(std::move(name)), ports_(std::move(ports)), active_(active) {
    for (const Port& p : ports_) {
        // Each port name serves as both its name and its description.
        pa_sink_port_info info{};
        info.name = p.name.c_str();
        info.description = p.name.c_str();
        info.available = p.available;
        info.type = p.type;
        portInfos_.push_back(info);
    }
    // The pointers are taken only after every push_back, because growing portInfos_ could move its
    // elements.
    for (pa_sink_port_info& p : portInfos_) portList_.push_back(&p);
    // The port list ends with a null entry.
    portList_.push_back(nullptr);
    info_.name = name_.c_str();
    info_.description = name_.c_str();
    info_.n_ports = uint32_t(portInfos_.size());
    // A sink without ports gets a null port list.
    info_.ports = portInfos_.empty() ? nullptr : portList_.data();
    // An index outside the ports, such as -1, leaves the sink without an active port.
    info_.active_port = active_ >= 0 && size_t(active_) < portInfos_.size() ? &portInfos_[size_t(active_)] : nullptr;
}

}  // namespace tn_test
