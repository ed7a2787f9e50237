/*
 * Streams an HTTP or HTTPS resource into a ByteBuffer from a given byte offset, on a thread of its
 * own that drives libcurl's multi interface. start() runs Impl::run on that thread: onHeader keeps
 * the Content-Range total, and the first body chunk makes checkResponse judge the final status and
 * hand a StreamResponse to the handler. onBody drops the bytes before the offset when the server
 * ignored the range, and pauses the transfer while the buffer is full; the buffer's space listener
 * then sets resumeWanted and wakes the poll. cancel() sets a flag, wakes the loop and joins the
 * thread; otherwise the outcome ends in buffer.finish.
 */
#include "platform/media/StreamReader.h"

#include "platform/foundation/Configuration.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace media {

namespace {

// Allocated once and never deleted, so the setter and defaultExtraCaFile can use it at any point
// of the process's life.
std::mutex& caMutex() {
    static std::mutex* const m = new std::mutex();
    return *m;
}
std::string& caFile() {
    static std::string* const s = new std::string();
    return *s;
}

// The lambda runs once for the process, whichever reader thread gets here first.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only s is lowered, so prefix must be written in lowercase; for example "HTTP/1.1 206" matches
// "http/". The length n is used because curl's header data is not NUL-terminated.
bool startsWithNoCase(const char* s, size_t n, const char* prefix) {
    const size_t p = std::strlen(prefix);
    if (n < p) return false;
    for (size_t i = 0; i < p; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::optional<int64_t> contentRangeTotal(std::string_view line) {
    const auto slash = line.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string after(line.substr(slash + 1));
    long long total = -1;
    if (std::sscanf(after.c_str(), "%lld", &total) == 1 && total >= 0) return int64_t(total);
    return std::nullopt;
}

struct StreamReader::Impl {
    StreamRequest request;
    ByteBuffer& buffer;
    ResponseHandler onResponse;
    std::thread thread;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> resumeWanted{false};
    // Guards only multi, so that wake() on another thread never calls curl_multi_wakeup on a
    // handle that run() is cleaning up.
    std::mutex multiMutex;
    CURLM* multi = nullptr;

    // Reader thread only.
    CURL* easy = nullptr;
    bool responseSeen = false;
    bool httpFailed = false;
    long status = 0;
    std::optional<int64_t> contentRangeTotal;
    // Bytes still to drop, set when the server answered 200 to a request with a non-zero offset.
    int64_t skip = 0;
    char errorText[CURL_ERROR_SIZE] = {0};

    Impl(StreamRequest r, ByteBuffer& b, ResponseHandler h) : request(std::move(r)), buffer(b), onResponse(std::move(h)) {}

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        const size_t n = size * count;
        // Each response of a redirect chain starts with its status line.
        if (startsWithNoCase(data, n, "http/")) d->contentRangeTotal.reset();
        if (startsWithNoCase(data, n, "content-range:")) {
            if (std::optional<int64_t> total = media::contentRangeTotal(std::string_view(data, n))) d->contentRangeTotal = total;
        }
        // Returning n tells curl the header was taken; any other count aborts the transfer.
        return n;
    }

    // Looks at the final response before its body; false when the read must stop.
    bool checkResponse() {
        responseSeen = true;
        // Redirects have been followed by now, so this is the final response's status.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            httpFailed = true;
            return false;
        }
        StreamResponse r;
        r.status = status;
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // For offset 1000 and "bytes 1000-4999/5000" the total is 5000. In the other branch a 200
        // carries the whole resource, so Content-Length is already its total.
        if (status == 206) {
            r.rangeHonoured = true;
            r.totalLength = contentRangeTotal;
        } else {
            r.rangeHonoured = request.offset == 0;
            if (length >= 0) r.totalLength = int64_t(length);
            // The server sent the whole resource: drop what comes before the offset.
            skip = request.offset;
        }
        if (onResponse) onResponse(r);
        return true;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        size_t n = size * count;
        // Returning 0 instead of n makes curl abort the transfer with a write error.
        if (d->cancelled.load()) return 0;
        if (!d->responseSeen && !d->checkResponse()) return 0;
        if (d->skip > 0) {
            // Worked case: skip 1000 with 600-byte chunks drops the first chunk whole (skip 400),
            // then drops 400 of the second and writes its last 200. If that write fails, skip goes
            // back to 400 so the replayed chunk is cut the same way.
            const size_t dropped = size_t(std::min<int64_t>(d->skip, int64_t(n)));
            d->skip -= int64_t(dropped);
            // A paused chunk is offered again whole, so the skip is only counted once it is taken.
            if (dropped == n) return n;
            if (!d->buffer.tryWrite(reinterpret_cast<uint8_t*>(data) + dropped, n - dropped)) {
                d->skip += int64_t(dropped);
                return CURL_WRITEFUNC_PAUSE;
            }
            return n;
        }
        // A paused transfer stays paused until the space listener sets resumeWanted.
        if (!d->buffer.tryWrite(reinterpret_cast<uint8_t*>(data), n)) return CURL_WRITEFUNC_PAUSE;
        return n;
    }

    void wake() {
        std::lock_guard<std::mutex> lock(multiMutex);
        if (multi) curl_multi_wakeup(multi);
    }

    void run() {
        initCurl();
        easy = curl_easy_init();
        CURLM* m = curl_multi_init();
        if (!easy || !m) {
            if (easy) curl_easy_cleanup(easy);
            if (m) curl_multi_cleanup(m);
            buffer.finish(StreamError{StreamError::Kind::Connection, 0, "cannot start a transfer"});
            return;
        }
        {
            std::lock_guard<std::mutex> lock(multiMutex);
            multi = m;
        }
        // The listener runs on whichever thread frees space, so it only sets a flag and wakes the
        // poll; the unpause happens on this thread, which alone touches easy.
        buffer.setSpaceListener([this] {
            resumeWanted.store(true);
            wake();
        });
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.extraCaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.extraCaFile.c_str());
        // Keeps libcurl from using signals for its timeouts, as required when it runs on a thread
        // other than the main one.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(request.connectTimeout.count()));
        // A rate below 1 byte per second for idleTimeout seconds ends the transfer with
        // CURLE_OPERATION_TIMEDOUT, which report() turns into a Timeout.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(request.idleTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        std::string range;
        if (request.offset > 0) {
            // An offset of 1000 gives "1000-": from byte 1000 to the end.
            range = std::to_string(request.offset) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        }
        curl_multi_add_handle(m, easy);

        CURLcode result = CURLE_OK;
        bool done = false;
        while (!cancelled.load()) {
            // exchange clears the flag before the unpause, so a wake that arrives during perform
            // is seen on the next round.
            if (resumeWanted.exchange(false)) curl_easy_pause(easy, CURLPAUSE_CONT);
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                done = true;
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done || running == 0) {
                done = true;
                break;
            }
            // The wait lasts at most 1000 ms; curl_multi_wakeup from wake() ends it early, so a
            // cancel or a resume is seen at once.
            curl_multi_poll(m, nullptr, 0, 1000, nullptr);
        }
        // A cancelled read leaves the buffer unfinished.
        if (done && !cancelled.load()) report(result);
        // Cleared before the handles go, because the listener captures this and calls wake().
        buffer.setSpaceListener(nullptr);
        curl_multi_remove_handle(m, easy);
        {
            std::lock_guard<std::mutex> lock(multiMutex);
            multi = nullptr;
        }
        curl_multi_cleanup(m);
        curl_easy_cleanup(easy);
        easy = nullptr;
    }

    void report(CURLcode result) {
        // An empty 2xx body never reaches onBody, so the response is judged and handed on here.
        if (result == CURLE_OK && !responseSeen && !checkResponse()) httpFailed = true;
        if (httpFailed) {
            buffer.finish(StreamError{StreamError::Kind::Http, status, "HTTP status " + std::to_string(status)});
            return;
        }
        if (result == CURLE_OK) {
            buffer.finish();
            return;
        }
        StreamError e;
        e.kind = result == CURLE_OPERATION_TIMEDOUT ? StreamError::Kind::Timeout : StreamError::Kind::Connection;
        e.message = errorText[0] ? errorText : curl_easy_strerror(result);
        buffer.finish(std::move(e));
    }
};

StreamReader::StreamReader(StreamRequest request, ByteBuffer& buffer, ResponseHandler onResponse)
    : impl_(std::make_unique<Impl>(std::move(request), buffer, std::move(onResponse))) {
    // Resolved at construction, so a later setDefaultExtraCaFile leaves this reader's file as it
    // is.
    if (impl_->request.extraCaFile.empty()) impl_->request.extraCaFile = defaultExtraCaFile();
}

StreamReader::~StreamReader() { cancel(); }

void StreamReader::start() {
    if (impl_->thread.joinable()) return;
    impl_->thread = std::thread([d = impl_.get()] { d->run(); });
}

void StreamReader::cancel() {
    impl_->cancelled.store(true);
    impl_->wake();
    // The join waits for run() to return, so impl_ is not destroyed while the thread still uses
    // it.
    if (impl_->thread.joinable()) impl_->thread.join();
}

void StreamReader::setDefaultExtraCaFile(std::string path) {
    std::lock_guard<std::mutex> lock(caMutex());
    caFile() = std::move(path);
}

std::string StreamReader::defaultExtraCaFile() {
    {
        std::lock_guard<std::mutex> lock(caMutex());
        if (!caFile().empty()) return caFile();
    }
    // Without a file of its own, streaming trusts what the configuration names.
    return tn::Configuration::current().extraCaFile;
}

}  // namespace media
