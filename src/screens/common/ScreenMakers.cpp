/*
 * Keeps both registered screen makers in one process-wide record guarded by a mutex. Setters
 * replace a maker under the lock. Lookups copy the maker out under the lock, then call it.
 */
#include "screens/common/ScreenMakers.h"

#include <mutex>

namespace {

struct Makers {
    std::mutex mutex;
    ScreenMakers::SettingsMaker settings;
    ScreenMakers::DefaultLoginMaker defaultLogin;
};

Makers& makers() {
    // The record is allocated once and never freed, so a lookup made late in the process still
    // finds it alive.
    static Makers* const instance = new Makers;
    return *instance;
}

}  // namespace

namespace ScreenMakers {

void setSettingsScreenMaker(SettingsMaker maker) {
    std::lock_guard lock(makers().mutex);
    makers().settings = std::move(maker);
}

rt::Ref<UIViewController> makeSettingsScreen() {
    // The maker is called only after the lock is released. A maker can therefore register or look
    // up makers without blocking on the same mutex.
    SettingsMaker maker;
    {
        std::lock_guard lock(makers().mutex);
        maker = makers().settings;
    }
    return maker ? maker() : nullptr;
}

void setDefaultLoginScreenMaker(DefaultLoginMaker maker) {
    std::lock_guard lock(makers().mutex);
    makers().defaultLogin = std::move(maker);
}

rt::Ref<UIViewController> makeDefaultLoginScreen(const std::string& email, const std::string& password) {
    DefaultLoginMaker maker;
    {
        std::lock_guard lock(makers().mutex);
        maker = makers().defaultLogin;
    }
    return maker ? maker(email, password) : nullptr;
}

}  // namespace ScreenMakers
