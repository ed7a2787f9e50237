/*
 * Records the analytics uploads and rule downloads that reach the listeners and answers them from
 * scripted state. The constructor registers receive, amp and creative, then any extra routes, and
 * then starts the listeners. All of them share one Impl, whose mutex guards the recorded requests,
 * the reply queue, the standing reply, the responder, the observer, the creatives and the hold and
 * stop flags. The condition variable arrived serves two waits: waitForUploads wakes when an upload
 * is recorded, and a held receive wakes when holdReplies or stop changes the flags, so each change
 * is followed by notify_all.
 */
#include "mockcollector/Collector.h"

#include "localserver/Exchange.h"
#include "localserver/Listeners.h"

#include <nlohmann/json.hpp>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

namespace mockcollector {

// Linear scan; when a header name repeats, the first match wins.
std::optional<std::string> Upload::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

// Declaration order matters: faults and log are built before router, whose constructor takes both.
struct Collector::Impl {
    Impl() : router{log, faults} {}

    localserver::Faults faults;
    localserver::RequestLog log;
    localserver::Router router;
    std::unique_ptr<localserver::Listeners> listeners;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Upload> uploads;
    std::deque<Reply> queued;
    Reply standing;
    Responder responder;
    std::function<void(const Upload&)> observer;
    bool holding{false};
    bool stopping{false};
    Reply ampReply{200, "{\"amp\":[]}", "application/json"};
    std::vector<Upload> ampRequests;
    struct Creative {
        std::string body;
        std::string contentType;
    };
    std::map<std::string, Creative> creatives;
    // State of one endless creative, shared by the map and by each stream under way. The counters
    // are atomic because stream callbacks update them on listener threads without the mutex.
    struct Endless {
        std::size_t piece{0};
        std::chrono::milliseconds pace{0};
        std::atomic<std::uint64_t> bytesSent{0};
        std::atomic<std::size_t> ended{0};
    };
    std::map<std::string, std::shared_ptr<Endless>> endless;

    localserver::Answer receive(const localserver::Exchange& exchange);
    localserver::Answer amp(const localserver::Exchange& exchange);
    localserver::Answer creative(const localserver::Exchange& exchange);
};

namespace {

// The body's lines as they came: split at each line feed; a last piece without one is a line too.
std::vector<Line> splitLines(const std::string& body) {
    // Examples: "" gives no lines, "a\n" gives one, and "a\n\nb" gives three, the middle one
    // empty. parse with exceptions off marks bad text as discarded, and only an object counts as
    // valid, so "[1]" and "5" are invalid lines.
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        Line line;
        line.text = body.substr(start, end - start);
        nlohmann::json parsed = nlohmann::json::parse(line.text, nullptr, false);
        line.validJson = !parsed.is_discarded() && parsed.is_object();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

localserver::Answer Collector::Impl::receive(const localserver::Exchange& exchange) {
    Upload upload;
    upload.tls = exchange.origin.tls;
    // The HTTP library hands the path over decoded already.
    if (!exchange.captures.empty()) upload.applicationKey = exchange.captures[0];
    upload.target = exchange.target;
    upload.headers = exchange.headers;
    upload.body = exchange.body;
    upload.lines = splitLines(upload.body);
    upload.endsWithLineFeed = !upload.body.empty() && upload.body.back() == '\n';

    // The observer and the responder are copied under the lock and called after it is released, so
    // they may call the collector's own methods without blocking on the mutex.
    std::function<void(const Upload&)> notify;
    std::optional<Reply> reply;
    Responder respond;
    {
        std::lock_guard lock(mutex);
        notify = observer;
        if (!queued.empty()) {
            reply = queued.front();
            queued.pop_front();
        } else {
            respond = responder;
        }
    }
    // A queued reply is taken before the observer runs, and the responder is asked only when the
    // queue was empty. A responder that returns nullopt falls through to the standing reply, which
    // is read under the second lock.
    if (notify) notify(upload);
    if (respond) reply = respond(upload);

    std::unique_lock lock(mutex);
    if (!reply) reply = standing;
    // The upload is recorded and waiters are woken before the hold, so a test sees a held upload
    // while its reply still waits.
    uploads.push_back(std::move(upload));
    arrived.notify_all();
    // A held reply waits until it is let go, or until the collector stops.
    arrived.wait(lock, [this] { return !holding || stopping; });
    lock.unlock();

    localserver::Answer answer = localserver::Answer::bytes(reply->body, reply->contentType);
    answer.status = reply->status;
    return answer;
}

localserver::Answer Collector::Impl::amp(const localserver::Exchange& exchange) {
    Upload request;
    request.tls = exchange.origin.tls;
    if (!exchange.captures.empty()) request.applicationKey = exchange.captures[0];
    request.target = exchange.target;
    request.headers = exchange.headers;
    Reply reply;
    {
        std::lock_guard lock(mutex);
        // Recorded without a body, in its own list apart from the uploads.
        ampRequests.push_back(std::move(request));
        reply = ampReply;
        arrived.notify_all();
    }
    localserver::Answer answer = localserver::Answer::bytes(reply.body, reply.contentType);
    answer.status = reply.status;
    return answer;
}

localserver::Answer Collector::Impl::creative(const localserver::Exchange& exchange) {
    std::string name = exchange.captures.empty() ? std::string() : exchange.captures[0];
    std::unique_lock lock(mutex);
    // An endless creative wins over a fixed one of the same name. The shared_ptr copy keeps its
    // state alive after unlocking, even if setEndlessCreative replaces the entry mid-stream; the
    // counts then go to the replaced state.
    if (auto stream = endless.find(name); stream != endless.end()) {
        std::shared_ptr<Endless> state = stream->second;
        lock.unlock();
        localserver::Answer answer;
        answer.contentType = "application/octet-stream";
        answer.chunked = true;
        answer.streamLength = std::numeric_limits<std::uint64_t>::max();
        localserver::Faults* paced = &faults;
        answer.stream = [state, paced](std::uint64_t, std::size_t length) {
            // The pause ends early when the collector stops, and the empty piece drops the connection.
            if (state->pace.count() > 0 && !paced->pause(state->pace)) return std::string();
            // Each piece is the smaller of what the connection asks for and the set piece size:
            // with piece 4096 and a request for 1000 bytes, 1000 'x' go out.
            std::string piece(std::min(length, state->piece), 'x');
            state->bytesSent += piece.size();
            return piece;
        };
        answer.streamEnded = [state](bool) { ++state->ended; };
        return answer;
    }
    auto it = creatives.find(name);
    if (it == creatives.end()) {
        lock.unlock();
        localserver::Answer missing = localserver::Answer::bytes("no such creative", "text/plain");
        missing.status = 404;
        return missing;
    }
    // Copied before unlocking, so the reply is built without holding the mutex.
    Creative found = it->second;
    lock.unlock();
    return localserver::Answer::bytes(found.body, found.contentType);
}

Collector::Collector(CollectorOptions options) : impl_{std::make_unique<Impl>()} {
    Impl& d = *impl_;
    // The Impl lives on the heap under impl_, so self stays valid for the routes while the
    // collector exists.
    Impl* self = &d;
    d.router.post(kUploadPattern, [self](const localserver::Exchange& exchange) { return self->receive(exchange); });
    d.router.get(kAmpPattern, [self](const localserver::Exchange& exchange) { return self->amp(exchange); });
    d.router.get(kCreativePattern, [self](const localserver::Exchange& exchange) { return self->creative(exchange); });
    // Extra routes go on after the built-in ones and before the listeners start.
    for (const auto& install : options.routes) install(d.router);
    if (options.logger) d.router.setLogger(options.logger);
    d.listeners = std::make_unique<localserver::Listeners>(
        d.router, d.faults, localserver::ListenerOptions{"mockcollector", options.port, options.httpsPort, options.tls});
}

Collector::~Collector() { stop(); }

void Collector::stop() {
    {
        // stopping is set under the lock and every waiter is woken before the listeners stop. This
        // releases any receive held by holdReplies, so the stop, which waits for requests under
        // way, is not left waiting on it.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->arrived.notify_all();
    impl_->listeners->stop();
}

// Letting go wakes every held receive at once. Turning the hold on affects only uploads that reach
// the wait afterwards.
void Collector::holdReplies(bool hold) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->holding = hold;
    }
    impl_->arrived.notify_all();
}

int Collector::port() const { return impl_->listeners->port(); }
int Collector::httpsPort() const { return impl_->listeners->httpsPort(); }
std::string Collector::host() const { return "127.0.0.1:" + std::to_string(port()); }
// httpsPort() is 0 without a TLS listener, which gives the empty host.
std::string Collector::httpsHost() const {
    return httpsPort() ? "127.0.0.1:" + std::to_string(httpsPort()) : std::string();
}
std::string Collector::baseUrl() const { return impl_->listeners->baseUrl(); }
std::string Collector::httpsBaseUrl() const { return impl_->listeners->httpsBaseUrl(); }
std::string Collector::caCertificatePath() const { return impl_->listeners->caCertificatePath(); }
std::string Collector::caCertificatePem() const { return impl_->listeners->caCertificatePem(); }

void Collector::setReply(Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->standing = std::move(reply);
}

void Collector::queueReply(Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->queued.push_back(std::move(reply));
}

void Collector::setResponder(Responder responder) {
    std::lock_guard lock(impl_->mutex);
    impl_->responder = std::move(responder);
}

std::vector<Upload> Collector::uploads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uploads;
}

std::size_t Collector::uploadCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uploads.size();
}

// wait_for with a predicate returns the predicate's last value. It is true at once when count is
// already reached (always for 0) and false once bound passes short of it. clearUploads lowers the
// size this compares with.
bool Collector::waitForUploads(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->arrived.wait_for(lock, bound, [&] { return impl_->uploads.size() >= count; });
}

void Collector::setUploadObserver(std::function<void(const Upload&)> observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->observer = std::move(observer);
}

void Collector::clearUploads() {
    std::lock_guard lock(impl_->mutex);
    impl_->uploads.clear();
}

void Collector::setAmpReply(Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->ampReply = std::move(reply);
}

std::vector<Upload> Collector::ampRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ampRequests;
}

void Collector::setCreative(const std::string& name, std::string body, std::string contentType) {
    std::lock_guard lock(impl_->mutex);
    impl_->creatives[name] = {std::move(body), std::move(contentType)};
}

std::string Collector::creativeUrl(const std::string& name) const { return baseUrl() + "/creatives/" + name; }

std::size_t Collector::creativeRequestCount(const std::string& name) const {
    // From the request log, which also sees the requests that a fault answered.
    return impl_->log.count("/creatives/" + name);
}

void Collector::setEndlessCreative(const std::string& name, std::size_t piece, std::chrono::milliseconds pace) {
    auto state = std::make_shared<Impl::Endless>();
    // A piece size of 0 becomes 1, so no read produces the empty piece that drops the connection.
    // The new state starts with zero counts and replaces any earlier one of that name.
    state->piece = std::max<std::size_t>(piece, 1);
    state->pace = pace;
    std::lock_guard lock(impl_->mutex);
    impl_->endless[name] = std::move(state);
}

// An unknown name gives zero bytes and zero ended bodies.
Collector::EndlessCreative Collector::endlessCreative(const std::string& name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->endless.find(name);
    if (it == impl_->endless.end()) return {};
    return {it->second->bytesSent.load(), it->second->ended.load()};
}

localserver::Faults& Collector::faults() { return impl_->faults; }
localserver::RequestLog& Collector::requests() { return impl_->log; }

}  // namespace mockcollector
