/*
 * Keeps two name-to-class tables, one for adapters and one for custom events, behind one mutex so
 * any thread may register, look up or unregister. The tables are created on first use with both
 * built-in adapters already in place, and unregistering never removes those two.
 */
#include "ads/mediation/AKMAdapterRegistry.h"

#include "ads/mediation/AKCustomEvent.h"
#include "ads/mediation/AKMAdapterAdKitAds.h"
#include "ads/mediation/AKMAdapterCustomEvents.h"
#include "platform/runtime/Runtime.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Tables {
    std::mutex mutex;
    // std::less<> lets find take a std::string_view without building a std::string for each
    // lookup.
    std::map<std::string, rt::Class*, std::less<>> adapters;
    std::map<std::string, rt::Class*, std::less<>> customEvents;
};

Tables& tables() {
    // Built once on first use and never freed; the language serialises this static initialisation.
    static Tables* const t = [] {
        auto* made = new Tables;
        made->adapters.emplace(AKMAdapterAdKitAds::staticClass()->name(), AKMAdapterAdKitAds::staticClass());
        made->adapters.emplace(AKMAdapterCustomEvents::staticClass()->name(), AKMAdapterCustomEvents::staticClass());
        return made;
    }();
    return *t;
}

rt::Class* find(const std::map<std::string, rt::Class*, std::less<>>& table, std::string_view name) {
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

bool isBuiltIn(std::string_view name) {
    return name == AKMAdapterAdKitAds::staticClass()->name() || name == AKMAdapterCustomEvents::staticClass()->name();
}

}  // namespace

void AKMAdapterRegistry::registerAdapterClass(rt::Class* cls) {
    if (!cls || cls->isMetaClass()) return;
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    // A later class with the same name replaces the earlier one; the same holds for custom events.
    t.adapters[cls->name()] = cls;
}

rt::Class* AKMAdapterRegistry::adapterClassNamed(std::string_view name) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    return find(t.adapters, name);
}

bool AKMAdapterRegistry::registerCustomEventClass(rt::Class* cls) {
    if (!cls || cls->isMetaClass()) return false;
    // The exact protocol a request needs is checked again by the custom-event adapter.
    if (!cls->conformsTo(AKCustomEventBanner::protocol()) && !cls->conformsTo(AKCustomEventInterstitial::protocol()))
        return false;
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    t.customEvents[cls->name()] = cls;
    return true;
}

rt::Class* AKMAdapterRegistry::customEventClassNamed(std::string_view name) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    return find(t.customEvents, name);
}

void AKMAdapterRegistry::unregisterClassNamed(std::string_view name) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    // The built-in check spares only the adapter table, so a custom event named like a built-in
    // adapter is still removed.
    if (auto it = t.customEvents.find(name); it != t.customEvents.end()) t.customEvents.erase(it);
    if (isBuiltIn(name)) return;
    if (auto it = t.adapters.find(name); it != t.adapters.end()) t.adapters.erase(it);
}
