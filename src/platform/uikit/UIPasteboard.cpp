/*
 * Keeps pasteboards in a process-wide registry keyed by name, each created on a lookup with create
 * set and then kept for the whole run. Removing one only drops it from the name map. Each
 * pasteboard guards its text with its own lock and posts the change notification after releasing
 * it.
 */
#include "platform/uikit/UIPasteboard.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/ClassBuilder.h"

#include <map>
#include <memory>
#include <vector>

TN_DEFINE_CLASS(UIPasteboard) {}

namespace {

constexpr const char* kGeneralName = "com.apple.UIKit.pboard.general";

struct Registry {
    std::mutex lock;
    // Pasteboards are never destroyed while the process runs: callers hold plain pointers.
    std::map<std::string, UIPasteboard*> named;
    // Removed pasteboards stay referenced here, so pointers that callers hold remain valid.
    std::vector<UIPasteboard*> removed;
};

Registry& registry() {
    // Allocated and never deleted, so the registry stays usable even during static destruction.
    static Registry* const r = new Registry;
    return *r;
}

}  // namespace

UIPasteboard* UIPasteboard::lookUp(const std::string& name, bool create) {
    if (name.empty()) return nullptr;
    Registry& r = registry();
    std::lock_guard hold(r.lock);
    auto it = r.named.find(name);
    if (it != r.named.end()) return it->second;
    if (!create) return nullptr;
    rt::Ref<UIPasteboard> made = alloc();
    made->name_ = name;
    made->makeImmortal();
    // The registry keeps the leaked reference, so the returned pointer stays valid while the
    // process runs.
    return r.named.emplace(name, made.leak()).first->second;
}

UIPasteboard* UIPasteboard::generalPasteboard() {
    static UIPasteboard* const general = lookUp(kGeneralName, true);
    return general;
}

UIPasteboard* UIPasteboard::pasteboardWithNameCreate(const std::string& name, bool create) {
    return lookUp(name, create);
}

void UIPasteboard::removePasteboardWithName(const std::string& name) {
    Registry& r = registry();
    std::lock_guard hold(r.lock);
    auto it = r.named.find(name);
    // The general pasteboard is never removed.
    if (it == r.named.end() || name == kGeneralName) return;
    // Whoever still holds it keeps a working object; it is no longer found by name.
    r.removed.push_back(it->second);
    r.named.erase(it);
}

rt::Ref<NSString> UIPasteboard::string() const {
    std::lock_guard hold(lock_);
    return text_ ? NSString::with(*text_) : nullptr;
}

void UIPasteboard::setString(const NSString* text) {
    {
        std::lock_guard hold(lock_);
        if (text) text_ = text->utf8();
        else text_.reset();
    }
    // Posted after the lock is released, so an observer that reads string() does not block on the
    // held mutex.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIPasteboardChangedNotification, this);
}
