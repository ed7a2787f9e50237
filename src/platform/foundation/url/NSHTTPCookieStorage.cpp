/*
 * Reads and edits the process's cookie jar through a libcurl easy handle that shares its cookie
 * data with the loads, and turns each jar line into an NSHTTPCookie. The storage is a single
 * leaked instance whose handle lists the jar as Netscape-format lines. cookies parses those lines,
 * deleteCookie rebuilds the jar without the matching ones, and deleteAllCookies empties the jar
 * and then runs every registered listener. Each jar access holds the storage's lock_, and the
 * listener list has a lock of its own.
 */
#include "platform/foundation/url/NSHTTPCookieStorage.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/url/CurlShared.h"
#include "platform/runtime/Runtime.h"

#include <mutex>
#include <string_view>
#include <vector>

TN_DEFINE_CLASS(NSHTTPCookie) {}
TN_DEFINE_CLASS(NSHTTPCookieStorage) {}

namespace {
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields ("a", "", "b"), and a
// line without tabs gives one field.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Lists the jar as one text line per cookie. On a getinfo error the result is empty; otherwise the
// list libcurl returns is freed once its lines are copied.
std::vector<std::string> jarLines(CURL* control) {
    std::vector<std::string> lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(control, CURLINFO_COOKIELIST, &list) != CURLE_OK) return lines;
    for (curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
    curl_slist_free_all(list);
    return lines;
}
}  // namespace

NSHTTPCookie::NSHTTPCookie() noexcept = default;
NSHTTPCookie::~NSHTTPCookie() = default;

// The fields are, in order: domain, subdomain flag, path, secure flag, expiry, name and value, and
// a line with fewer than seven gives nil. For a first field "#HttpOnly_d" with flag "TRUE",
// httpOnly_ is set and the domain becomes ".d".
rt::Ref<NSHTTPCookie> NSHTTPCookie::fromJarLine(const std::string& line) {
    std::vector<std::string> f = fieldsOf(line);
    if (f.size() < 7) return nullptr;
    auto c = alloc();
    std::string domain = f[0];
    if (domain.starts_with(kHttpOnlyPrefix)) {
        c->httpOnly_ = true;
        domain.erase(0, kHttpOnlyPrefix.size());
    }
    if (f[1] == "TRUE" && !domain.starts_with('.')) domain.insert(0, ".");
    c->domain_ = NSString::with(domain);
    c->path_ = NSString::with(f[2]);
    c->secure_ = f[3] == "TRUE";
    // strtoll gives 0 for text that is not a number, so such a cookie reads as session-only.
    c->expires_ = std::strtoll(f[4].c_str(), nullptr, 10);
    c->name_ = NSString::with(f[5]);
    c->value_ = NSString::with(f[6]);
    return c;
}

std::string NSHTTPCookie::description() const {
    return "<NSHTTPCookie " + name_->utf8() + "=" + value_->utf8() + "; domain=" + domain_->utf8() +
           "; path=" + path_->utf8() + ">";
}

// Identity is name, domain and path; value, expiry and flags are ignored. hash uses only the name,
// so equal cookies always hash alike.
bool NSHTTPCookie::isEqual(const NSObject* other) const {
    auto* o = rt::as<NSHTTPCookie>(other);
    return o && name_->isEqual(o->name_.get()) && domain_->isEqual(o->domain_.get()) && path_->isEqual(o->path_.get());
}

NSUInteger NSHTTPCookie::hash() const { return name_->hash(); }

NSHTTPCookieStorage::NSHTTPCookieStorage() noexcept = default;

NSHTTPCookieStorage::~NSHTTPCookieStorage() {
    if (control_) curl_easy_cleanup(static_cast<CURL*>(control_));
}

// Built once by the static's initialiser and never freed. Setting COOKIEFILE to an empty name
// turns on libcurl's cookie engine without reading any file.
NSHTTPCookieStorage* NSHTTPCookieStorage::sharedHTTPCookieStorage() {
    static NSHTTPCookieStorage* const shared = [] {
        NSHTTPCookieStorage* s = alloc().leak();
        s->makeImmortal();
        CURL* control = curl_easy_init();
        curl_easy_setopt(control, CURLOPT_SHARE, url_detail::cookieShare());
        curl_easy_setopt(control, CURLOPT_COOKIEFILE, "");
        s->control_ = control;
        return s;
    }();
    return shared;
}

// Lines are parsed under the lock and the array is built after it is released; lines that do not
// parse are left out.
rt::Ref<NSArray> NSHTTPCookieStorage::cookies() {
    std::vector<rt::Ref<NSObject>> list;
    {
        std::lock_guard guard(lock_);
        if (control_)
            for (const std::string& line : jarLines(static_cast<CURL*>(control_)))
                if (auto cookie = NSHTTPCookie::fromJarLine(line)) list.emplace_back(std::move(cookie));
    }
    return NSArray::arrayWithVector(std::move(list));
}

// Every stored line equal to cookie is dropped, so duplicates go too, and when none matches the
// jar is left untouched. The lock is held from listing to refilling, so no other call on this
// storage can interleave.
void NSHTTPCookieStorage::deleteCookie(const NSHTTPCookie* cookie) {
    if (!cookie) return;
    std::lock_guard guard(lock_);
    if (!control_) return;
    auto* control = static_cast<CURL*>(control_);
    // The jar cannot drop a single cookie: it is emptied and the others are put back.
    std::vector<std::string> keep;
    bool found = false;
    for (const std::string& line : jarLines(control)) {
        auto stored = NSHTTPCookie::fromJarLine(line);
        if (stored && stored->isEqual(cookie)) found = true;
        else keep.push_back(line);
    }
    if (!found) return;
    // "ALL" erases every cookie held in memory. Each kept line is then fed back in the same
    // Netscape format it was listed in.
    curl_easy_setopt(control, CURLOPT_COOKIELIST, "ALL");
    for (const std::string& line : keep) curl_easy_setopt(control, CURLOPT_COOKIELIST, line.c_str());
}

namespace {

struct DeleteAllListeners {
    std::mutex lock;
    std::vector<std::function<void()>> listeners;
};

DeleteAllListeners& deleteAllListeners() {
    // Allocated and never deleted, so it stays usable however late in process exit it is reached.
    static DeleteAllListeners* const l = new DeleteAllListeners;
    return *l;
}

}  // namespace

// The jar lock is released before any listener runs, and listeners run from a copy taken under the
// listener lock. So a listener may call deleteAllCookies or add a listener without deadlocking.
void NSHTTPCookieStorage::deleteAllCookies() {
    {
        std::lock_guard guard(lock_);
        if (control_) curl_easy_setopt(static_cast<CURL*>(control_), CURLOPT_COOKIELIST, "ALL");
    }
    std::vector<std::function<void()>> listeners;
    {
        DeleteAllListeners& l = deleteAllListeners();
        std::lock_guard guard(l.lock);
        listeners = l.listeners;
    }
    for (const auto& listener : listeners) listener();
}

void NSHTTPCookieStorage::addDeleteAllListener(std::function<void()> listener) {
    // An empty function is ignored, so deleteAllCookies never calls one.
    if (!listener) return;
    DeleteAllListeners& l = deleteAllListeners();
    std::lock_guard guard(l.lock);
    l.listeners.push_back(std::move(listener));
}
