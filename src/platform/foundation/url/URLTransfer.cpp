/*
 * Runs every HTTP(S) transfer as a libcurl easy handle on one multi handle, driven by a detached
 * network thread. Callers' threads only queue starts and cancels and record deadlines under a
 * lock, then wake the thread with curl_multi_wakeup. Each turn of the thread applies the queues,
 * performs, completes finished handles, fails transfers past their deadline and polls until the
 * next thing is due. The curl callbacks turn headers, body bytes and upload progress into
 * TransferClient calls, and each one restarts the idle time-out. The thread is also a clock
 * TimeSource, so under manual time it reports due time-outs and is woken when time is stepped.
 */
#include "platform/foundation/url/URLTransfer.h"

#include "platform/foundation/Configuration.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/CurlShared.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace url_detail {

namespace {

// A redirect's own body is kept only in case the caller refuses the redirect; a page this long
// is no redirect notice.
constexpr size_t kRedirectBodyLimit = 1 << 20;

// Heap-allocated and never freed, like caFile below, so both stay usable while statics are
// destroyed at exit.
std::mutex& caLock() {
    static auto* const m = new std::mutex();
    return *m;
}
std::string& caFile() {
    static auto* const s = new std::string();
    return *s;
}

// Only these statuses count as redirects; a 300 or 304 reaches the client as a final answer.
bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Strips spaces and tabs in front, and spaces, tabs and line-break characters behind, so the raw
// line " v\r\n" yields "v".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

class NetworkThread;

// One hop's state. It is heap-held by unique_ptr, so its address stays fixed while the curl
// callbacks receive it through their data pointers.
struct Transfer {
    TransferId id{0};
    NetworkThread* owner{nullptr};
    CURL* easy{nullptr};
    // Kept until the easy handle is cleaned up, because libcurl reads this list during the
    // transfer instead of copying it.
    curl_slist* headerList{nullptr};
    TransferRequest request;
    std::shared_ptr<TransferClient> client;
    // The path as it stood when start ran.
    std::string caFile;

    TransferHead head;
    // Set once a non-1xx head has ended; completing without it is reported as a bad server
    // response.
    bool finalSeen{false};
    bool redirect{false};
    std::string redirectBody;
    // Body bytes already handed to libcurl by onRead.
    size_t uploadOffset{0};
    // Last upload total seen by onProgress, so that only the increase is reported.
    int64_t uploaded{0};
    int64_t timeoutNs{0};
    // Body bytes passed to the client, measured against maximumBodyLength.
    uint64_t received{0};
    // Set when onWrite refuses bytes; complete then reports the length error whatever curl's own
    // result is.
    bool tooLong{false};
    char error[CURL_ERROR_SIZE]{};

    // The handle is cleaned up before the header list it points to; remove has already taken it
    // out of the multi handle.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
};

// The error the platform reports for a failed transfer.
std::pair<NSInteger, std::string> describe(CURLcode result, long osErrno) {
    // The OS errno only decides whether a failed connect is reported as being offline
    // (ENETUNREACH, ENETDOWN) or as an unreachable host; any code not listed is NSURLErrorUnknown.
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return {NSURLErrorCannotFindHost, "A server with the specified hostname could not be found."};
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
                return {NSURLErrorNotConnectedToInternet, "The Internet connection appears to be offline."};
            return {NSURLErrorCannotConnectToHost, "Could not connect to the server."};
        case CURLE_OPERATION_TIMEDOUT: return {NSURLErrorTimedOut, "The request timed out."};
        case CURLE_PEER_FAILED_VERIFICATION:
            return {NSURLErrorServerCertificateUntrusted, "The certificate for this server is invalid."};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
            return {NSURLErrorSecureConnectionFailed,
                    "An SSL error has occurred and a secure connection to the server cannot be made."};
        case CURLE_UNSUPPORTED_PROTOCOL: return {NSURLErrorUnsupportedURL, "unsupported URL"};
        case CURLE_URL_MALFORMAT: return {NSURLErrorBadURL, "bad URL"};
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return {NSURLErrorNetworkConnectionLost, "The network connection was lost."};
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return {NSURLErrorBadServerResponse, "The server returned an invalid response."};
        default: return {NSURLErrorUnknown, "An unknown error occurred."};
    }
}

// Fields under lock_ are shared with callers' threads and the clock. The transfers_ map and the
// multi handle are used only on the network thread, apart from curl_multi_wakeup.
class NetworkThread final : public rt::detail::TimeSource {
public:
    static NetworkThread& shared() {
        // Never destroyed: transfers may be running when the program exits.
        static NetworkThread* const thread = new NetworkThread();
        return *thread;
    }

    // Runs on the caller's thread and only queues the transfer; begin builds the easy handle
    // later, on the network thread. The deadline is entered now so that the clock sees it at once,
    // and an idle time-out of 0 or less becomes 60 s.
    TransferId start(TransferRequest request, std::shared_ptr<TransferClient> client) {
        auto t = std::make_unique<Transfer>();
        // nextId_ starts at 1, so id 0 is never handed out.
        t->id = nextId_.fetch_add(1);
        t->owner = this;
        t->request = std::move(request);
        t->client = std::move(client);
        t->caFile = extraCertificateAuthorityFile();
        t->timeoutNs = rt::detail::nanosecondsFromSeconds(t->request.idleTimeout > 0 ? t->request.idleTimeout : 60.0);
        TransferId id = t->id;
        int64_t now = rt::Clock::monotonicNanoseconds();
        {
            std::lock_guard guard(lock_);
            deadlines_[id] = nextDeadline(*t, now);
            starting_.push_back(std::move(t));
        }
        // Breaks curl_multi_poll so the new transfer is picked up without waiting out the poll's
        // time-out.
        curl_multi_wakeup(multi_);
        return id;
    }

    // The deadline goes at once, on the caller's thread, while the handle leaves on the network
    // thread's next turn; an id that has already ended is simply not found.
    void cancel(TransferId id) {
        {
            std::lock_guard guard(lock_);
            cancelling_.push_back(id);
        }
        dropDeadline(id);
        curl_multi_wakeup(multi_);
    }

    // The idle time-out from now, or the exchange's deadline when that comes first.
    static int64_t nextDeadline(const Transfer& t, int64_t now) {
        // Example: with timeoutNs of 60 s and a deadlineNs 5 s from now, the result is the
        // deadline; with deadlineNs 0 it is now + 60 s.
        int64_t idle = now + t.timeoutNs;
        return t.request.deadlineNs > 0 ? std::min(idle, t.request.deadlineNs) : idle;
    }

    // Something moved on the transfer: its idle time starts again. Progress is reported late (an
    // upload's last bytes at the first turn after a manual step), so it can take back a time-out
    // that had fallen due: a step waiting for that time-out must hear of it or wait for ever.
    void progressed(Transfer& t) {
        int64_t now = rt::Clock::monotonicNanoseconds();
        bool wasDue = false;
        {
            std::lock_guard guard(lock_);
            auto it = deadlines_.find(t.id);
            // A transfer that has expired or been cancelled has no entry, so its late callbacks
            // never bring a time-out back.
            if (it == deadlines_.end()) return;
            wasDue = it->second <= now;
            it->second = nextDeadline(t, now);
        }
        if (wasDue && rt::Clock::isManual()) rt::detail::notifyClockProgress();
    }

    // rt::detail::TimeSource
    std::optional<int64_t> nextDeadlineAfter(int64_t after) override {
        std::lock_guard guard(lock_);
        std::optional<int64_t> next;
        for (const auto& [id, deadline] : deadlines_)
            if (deadline > after && (!next || deadline < *next)) next = deadline;
        return next;
    }
    // Wakes the network thread so expireIdle runs against the new time.
    void timeChanged(int64_t) override { curl_multi_wakeup(multi_); }
    // A time-out that fell due is the network thread's to report as soon as it wakes.
    rt::detail::StepWork workAt(int64_t now) override {
        std::lock_guard guard(lock_);
        bool due = std::any_of(deadlines_.begin(), deadlines_.end(), [&](const auto& d) { return d.second <= now; });
        return due ? rt::detail::StepWork::Due : rt::detail::StepWork::None;
    }

private:
    // libcurl and the multi handle exist before registration, since the clock may call
    // timeChanged, which wakes multi_.
    NetworkThread() {
        initCurl();
        multi_ = curl_multi_init();
        rt::detail::registerTimeSource(this);
        std::thread([this] { run(); }).detach();
    }

    // The queues are swapped out under the lock and worked on outside it. Client callbacks
    // therefore run without lock_ held, and progressed, which takes lock_, can be called from
    // inside curl.
    [[noreturn]] void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> starting;
            std::vector<TransferId> cancelling;
            {
                std::lock_guard guard(lock_);
                starting.swap(starting_);
                cancelling.swap(cancelling_);
            }
            // Starts are begun before cancels in the same turn, so a cancel that follows its start
            // at once still removes the transfer.
            for (auto& t : starting) begin(std::move(t));
            for (TransferId id : cancelling) remove(id);

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                // Returns the Transfer pointer that begin stored with CURLOPT_PRIVATE.
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
                if (t) complete(*t, msg->data.result);
            }
            // A manual step that found a time-out due sleeps until this thread says it moved on. A
            // transfer that ended or made progress meanwhile takes its time-out away without one
            // expiring, and that must wake the step too, or it would sleep for good.
            if (expireIdle() || rt::Clock::isManual()) rt::detail::notifyClockProgress();
            curl_multi_poll(multi_, nullptr, 0, waitMilliseconds(), nullptr);
        }
    }

    // Waits at most 60 s with no transfers and 1 s with some, or less if libcurl's timer is
    // sooner. On real time the earliest deadline is rounded up by 1 ms: 2.5 ms away gives 2 + 1 =
    // 3 ms, and a deadline already past gives 0.
    int waitMilliseconds() {
        long wait = transfers_.empty() ? 60'000 : 1'000;
        long curlWait = -1;
        curl_multi_timeout(multi_, &curlWait);
        if (curlWait >= 0) wait = std::min(wait, curlWait);
        // Manual time wakes this thread through timeChanged; real time is waited for here.
        if (!rt::Clock::isManual()) {
            int64_t now = rt::Clock::monotonicNanoseconds();
            // INT64_MIN admits deadlines already past.
            if (auto next = nextDeadlineAfter(INT64_MIN)) {
                int64_t ms = std::max<int64_t>(0, (*next - now) / 1'000'000 + 1);
                wait = std::min<long>(wait, static_cast<long>(std::min<int64_t>(ms, LONG_MAX)));
            }
        }
        return static_cast<int>(wait);
    }

    // Fails every transfer idle past its time-out or past its exchange's deadline; true when
    // there was one.
    bool expireIdle() {
        int64_t now = rt::Clock::monotonicNanoseconds();
        std::vector<TransferId> expired;
        {
            std::lock_guard guard(lock_);
            for (const auto& [id, deadline] : deadlines_)
                if (deadline <= now) expired.push_back(id);
        }
        for (TransferId id : expired) {
            auto it = transfers_.find(id);
            if (it == transfers_.end()) continue;
            // Copied first, because remove destroys the Transfer that holds the client.
            std::shared_ptr<TransferClient> client = it->second->client;
            remove(id);
            client->failed(NSURLErrorTimedOut, "The request timed out.");
        }
        return !expired.empty();
    }

    void begin(std::unique_ptr<Transfer> owned) {
        Transfer& t = *owned;
        CURL* easy = curl_easy_init();
        if (!easy) {
            dropDeadline(t.id);
            t.client->failed(NSURLErrorUnknown, "An unknown error occurred.");
            return;
        }
        t.easy = easy;
        const TransferRequest& r = t.request;
        // Lets run() find this Transfer from a finished easy handle.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        // Only http and https are allowed, and redirects are not followed here; complete hands
        // them to the client.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals, which a program with several threads needs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, t.caFile.c_str());
        // Bodies arrive as sent, so that the announced length is the length received.
        curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
        if (r.handleCookies) {
            // The empty COOKIEFILE turns on libcurl's cookie engine without reading any file; the
            // cookies themselves live in the share.
            curl_easy_setopt(easy, CURLOPT_SHARE, cookieShare());
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        }

        // HEAD asks for no body, and a GET without a body is a plain GET. Anything with a body,
        // and any POST, PUT or PATCH, sends its exact length through onRead, and every method but
        // POST is then named with CUSTOMREQUEST. Example: DELETE with 10 bytes posts them under
        // the verb DELETE.
        const size_t bodyLength = r.body ? r.body->length() : 0;
        if (r.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (r.method == "GET" && bodyLength == 0) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (bodyLength > 0 || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &NetworkThread::onRead);
                curl_easy_setopt(easy, CURLOPT_READDATA, &t);
            }
            if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }

        bool expectSet = false;
        for (const auto& [name, value] : r.headers) {
            // A field that would start another line is not sent.
            if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) continue;
            if (sameHeaderName(name, "Expect")) expectSet = true;
            // "Name;" is libcurl's form for a field with an empty value; "Name:" would instead
            // remove the field.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // Bodies go out at once instead of waiting for a "100 Continue".
        if (!expectSet && bodyLength > 0) t.headerList = curl_slist_append(t.headerList, "Expect:");
        if (t.headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetworkThread::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetworkThread::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &NetworkThread::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

        TransferId id = t.id;
        // The Transfer is stored before the handle is added, so that remove finds and frees it on
        // failure.
        transfers_[id] = std::move(owned);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            std::shared_ptr<TransferClient> client = t.client;
            remove(id);
            client->failed(NSURLErrorUnknown, "An unknown error occurred.");
        }
    }

    // The order matters. The length limit comes first, because the refused write also shows as a
    // curl error; then curl errors, then redirects, then success, which needs a final head.
    void complete(Transfer& t, CURLcode result) {
        std::shared_ptr<TransferClient> client = t.client;
        TransferId id = t.id;
        if (t.tooLong) {
            remove(id);
            client->failed(NSURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size");
            return;
        }
        if (result != CURLE_OK) {
            long osErrno = 0;
            // Read before remove frees the easy handle.
            curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
            auto [code, message] = describe(result, osErrno);
            remove(id);
            client->failed(code, std::move(message));
            return;
        }
        if (t.redirect) {
            TransferHead head = std::move(t.head);
            std::string body = std::move(t.redirectBody);
            remove(id);
            client->redirected(std::move(head), std::move(body));
            return;
        }
        bool answered = t.finalSeen;
        remove(id);
        if (answered) client->finished();
        else client->failed(NSURLErrorBadServerResponse, "The server returned an invalid response.");
    }

    // A manual step may be waiting for a time-out that fell due; a transfer that ends some other
    // way first takes that work away, which the step must hear of or it waits for ever.
    void dropDeadline(TransferId id) {
        bool dropped;
        {
            std::lock_guard guard(lock_);
            // Only an entry actually erased counts, so dropping one id twice notifies once.
            dropped = deadlines_.erase(id) > 0;
        }
        if (dropped && rt::Clock::isManual()) rt::detail::notifyClockProgress();
    }

    // Takes the transfer out without a word to its client.
    void remove(TransferId id) {
        dropDeadline(id);
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        // The handle leaves the multi handle before the Transfer, and its easy handle with it, is
        // destroyed.
        curl_multi_remove_handle(multi_, it->second->easy);
        transfers_.erase(it);
    }

    // libcurl passes one header line per call, interim responses included. Example: a 100 Continue
    // head followed by a 200 head gives two Ends; the first is skipped as 1xx, and the second is
    // reported.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = size * count;
        t.owner->progressed(t);
        if (readHeadLine(t.head, std::string_view(data, n)) != HeadLine::End) return n;
        // Interim answers ("100 Continue") come before the real one.
        if (t.head.status >= 100 && t.head.status < 200) return n;
        t.finalSeen = true;
        for (const auto& [name, value] : t.head.fields)
            if (sameHeaderName(name, "Location")) t.head.location = value;
        // A redirect status without a Location is handed to the client as a final answer.
        if (isRedirectStatus(t.head.status) && !t.head.location.empty()) t.redirect = true;
        else t.client->received(t.head);
        return n;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = size * count;
        t.owner->progressed(t);
        // A redirect body is kept up to kRedirectBodyLimit, and the rest is accepted but dropped,
        // so the transfer still completes.
        if (t.redirect) {
            size_t room = kRedirectBodyLimit - std::min(kRedirectBodyLimit, t.redirectBody.size());
            t.redirectBody.append(data, std::min(room, n));
        } else {
            const uint64_t limit = t.request.maximumBodyLength;
            // Past the limit nothing more is taken: the transfer ends here, holding no more than
            // the limit, however long the body would have gone on.
            if (limit > 0 && n > limit - t.received) {
                t.tooLong = true;
                return 0;
            }
            t.received += n;
            t.client->receivedData(std::string_view(data, n));
        }
        return n;
    }

    // Copies the next slice of the body; returning 0 ends the upload. Example: a 10-byte body read
    // in 4-byte buffers gives 4, 4, 2, 0.
    static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const NSData* body = t.request.body.get();
        const size_t total = body ? body->length() : 0;
        const size_t n = std::min(size * count, total - std::min(total, t.uploadOffset));
        if (n > 0) std::memcpy(buffer, static_cast<const char*>(body->bytes()) + t.uploadOffset, n);
        t.uploadOffset += n;
        return n;
    }

    // Only the upload count is used, and it is reported as the increase. Example: an 8192-byte
    // body with ulnow at 0, 4096, 4096, 8192 gives two sentData calls of 4096. Returning 0 means
    // libcurl never aborts from here.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto& t = *static_cast<Transfer*>(user);
        if (ulnow > t.uploaded) {
            t.owner->progressed(t);
            int64_t written = ulnow - t.uploaded;
            t.uploaded = ulnow;
            const int64_t expected = t.request.body ? static_cast<int64_t>(t.request.body->length()) : 0;
            t.client->sentData(written, ulnow, expected);
        }
        return 0;
    }

    CURLM* multi_{nullptr};
    std::atomic<TransferId> nextId_{1};
    std::mutex lock_;
    std::vector<std::unique_ptr<Transfer>> starting_;
    std::vector<TransferId> cancelling_;
    // One entry per transfer, from start until it ends, is cancelled or expires; this is all the
    // clock reads.
    std::unordered_map<TransferId, int64_t> deadlines_;
    // Network thread only.
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace

// A missing URL leaves url empty. The time-out is copied as is (start turns 0 or less into 60 s),
// and deadlineNs and maximumBodyLength stay 0.
TransferRequest transferRequestFor(const NSURLRequest* request) {
    TransferRequest r;
    if (auto text = request->URL() ? request->URL()->absoluteString() : nullptr) r.url = text->utf8();
    r.method = request->method();
    r.headers = request->headerFields();
    r.body = rt::Ref<NSData>(request->HTTPBody());
    r.idleTimeout = request->timeoutInterval();
    r.handleCookies = request->HTTPShouldHandleCookies();
    return r;
}

bool sameHeaderName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower needs an unsigned char value, hence the casts. Example: "content-TYPE"
        // matches "Content-Type".
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

HeadLine readHeadLine(TransferHead& head, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        head = TransferHead{};
        size_t space = line.find(' ');
        // Reads the three characters after the first space, so "HTTP/1.1 404 Not Found" gives 404;
        // a status line without a space gives 0.
        head.status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        return HeadLine::Status;
    }
    // Past this the line is not empty, so front() below is valid.
    if (trim(line).empty()) return HeadLine::End;
    // A folded line joins the last field with one space; when there is no field yet, it is read as
    // a field line.
    if ((line.front() == ' ' || line.front() == '\t') && !head.fields.empty()) {
        std::string& value = head.fields.back().second;
        value += ' ';
        value += trim(line);
        return HeadLine::Field;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return HeadLine::Ignored;
    // The value keeps any further colons, as in "Host: a:8080".
    head.fields.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return HeadLine::Field;
}

TransferId startTransfer(TransferRequest request, std::shared_ptr<TransferClient> client) {
    // The first call creates the network thread.
    return NetworkThread::shared().start(std::move(request), std::move(client));
}

void cancelTransfer(TransferId id) { NetworkThread::shared().cancel(id); }

// Affects only transfers started afterwards, since each one reads the path once in start.
void setExtraCertificateAuthorityFile(std::string path) {
    std::lock_guard guard(caLock());
    caFile() = std::move(path);
}

std::string extraCertificateAuthorityFile() {
    {
        std::lock_guard guard(caLock());
        if (!caFile().empty()) return caFile();
    }
    // Without a file of its own, URL loading trusts what the configuration names.
    return tn::Configuration::current().extraCaFile;
}

}  // namespace url_detail
