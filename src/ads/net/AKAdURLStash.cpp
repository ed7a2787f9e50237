/*
 * Keeps one process-wide table, guarded by a single mutex, from canonical page URLs to weakly held
 * views. Each entry point first canonicalizes its URL, so spellings that differ only by ":80", a
 * fragment or a last slash meet on one key, and a nil URL changes nothing. A lookup that finds a
 * view already gone erases that entry, and the snapshot copies only views still alive.
 */
#include "ads/net/AKAdURLStash.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Stash {
    std::mutex lock;
    std::unordered_map<rt::Ref<NSURL>, rt::Weak<NSObject>, rt::ObjectHash, rt::ObjectEqual> views;
};

Stash& stashTable() {
    // Allocated once and never destroyed, so calls made while statics are torn down still find the
    // table.
    static Stash* const s = new Stash;
    return *s;
}

}  // namespace

TN_DEFINE_CLASS(AKAdURLStash) {}

rt::Ref<NSURL> AKAdURLStash::canonicalURLForURL(const NSURL* url) {
    if (!url) return nullptr;
    if (url->port()) return rt::Ref<NSURL>(const_cast<NSURL*>(url));
    std::string text = url->absoluteString()->utf8();
    rt::Ref<NSString> hostText = url->host();
    std::string host = hostText ? hostText->utf8() : std::string();
    if (!host.empty()) {
        std::string withPort = host + ":80";
        for (size_t at = text.find(host); at != std::string::npos; at = text.find(host, at + withPort.size()))
            text.replace(at, host.size(), withPort);
    }
    if (size_t hash = text.rfind('#'); hash != std::string::npos) text.resize(hash);
    if (!text.empty() && text.back() == '/') text.pop_back();
    return NSURL::URLWithString(text);
}

void AKAdURLStash::addForView(const NSURL* url, NSObject* view) {
    rt::Ref<NSURL> key = canonicalURLForURL(url);
    if (!key) return;
    Stash& s = stashTable();
    std::lock_guard<std::mutex> guard(s.lock);
    s.views[key] = rt::Weak<NSObject>(view);
}

void AKAdURLStash::remove(const NSURL* url) {
    rt::Ref<NSURL> key = canonicalURLForURL(url);
    if (!key) return;
    Stash& s = stashTable();
    std::lock_guard<std::mutex> guard(s.lock);
    s.views.erase(key);
}

rt::Ref<NSObject> AKAdURLStash::viewForURL(const NSURL* url) {
    rt::Ref<NSURL> key = canonicalURLForURL(url);
    if (!key) return nullptr;
    Stash& s = stashTable();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.views.find(key);
    if (it == s.views.end()) return nullptr;
    rt::Ref<NSObject> view = it->second.lock();
    // A dead view is pruned here, so a repeated lookup of a gone page finds no entry.
    if (!view) s.views.erase(it);
    return view;
}

rt::Ref<NSDictionary> AKAdURLStash::stash() {
    rt::Ref<NSMutableDictionary> live = NSMutableDictionary::dictionary();
    Stash& s = stashTable();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& [url, weak] : s.views)
        if (rt::Ref<NSObject> view = weak.lock()) live->setObjectForKey(view.get(), url.get());
    return live;
}
