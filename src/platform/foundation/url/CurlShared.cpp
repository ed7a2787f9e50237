/*
 * Initialises libcurl once per process and builds, on first use, one cookie share handle. Its lock
 * callbacks take one mutex per kind of shared data, so transfers on any thread can use it.
 */
#include "platform/foundation/url/CurlShared.h"

#include <array>
#include <mutex>

namespace url_detail {

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {
std::array<std::mutex, CURL_LOCK_DATA_LAST>& shareLocks() {
    // Allocated and never freed, so the locks outlive static destruction for transfers still
    // running at exit.
    static auto* const locks = new std::array<std::mutex, CURL_LOCK_DATA_LAST>();
    return *locks;
}
// Indexed by data kind; the access kind is ignored, so shared and exclusive requests lock alike.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks()[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { shareLocks()[data].unlock(); }
}  // namespace

CURLSH* cookieShare() {
    static CURLSH* const share = [] {
        initCurl();
        CURLSH* s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &lockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &unlockShare);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return share;
}

}  // namespace url_detail
