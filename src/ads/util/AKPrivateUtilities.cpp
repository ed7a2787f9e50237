/*
 * Keeps one table, never destroyed, that maps key addresses to strong references, touched only
 * under its mutex. Setting an object inserts or replaces it, setting nil erases the entry, and an
 * object displaced either way goes to the autorelease pool instead of being released at once.
 */
#include "ads/util/AKPrivateUtilities.h"

#include "platform/runtime/Runtime.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<const NSObject*, rt::Ref<NSObject>> entries;
};

Table& table() {
    // Allocated and never freed, so lookups made while the process exits still find a live table.
    static Table* const t = new Table;
    return *t;
}

}  // namespace

TN_DEFINE_CLASS(AKPrivateUtilities) {}

void AKPrivateUtilities::setPrivateObjectForKey(NSObject* privateObject, const NSObject* key) {
    if (!key) return;
    rt::Ref<NSObject> previous;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (privateObject) {
        // operator[] adds an empty slot for a new key before it is filled.
        rt::Ref<NSObject>& slot = t.entries[key];
        previous = std::move(slot);
        slot = rt::Ref<NSObject>(privateObject);
    } else if (auto it = t.entries.find(key); it != t.entries.end()) {
        previous = std::move(it->second);
        t.entries.erase(it);
    }
    if (previous) rt::autorelease(std::move(previous));
}

NSObject* AKPrivateUtilities::privateObjectForKey(const NSObject* key) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(key);
    // A raw pointer with no reference added: it stays usable only while the entry remains, or
    // until the pool drains after removal.
    return it == t.entries.end() ? nullptr : it->second.get();
}

void AKPrivateUtilities::removePrivateObjectForKey(const NSObject* key) { setPrivateObjectForKey(nullptr, key); }
