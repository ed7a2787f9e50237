/*
 * Gives every keychain backend the same item operations by passing each SecItemList call to the
 * backend's withItems. Writes pass true and let the list function set changed; reads pass false
 * and ignore it. The default keychain sits in one process-wide slot behind a mutex. Each SecItem*
 * function takes its own shared_ptr copy per call, so a keychain replaced mid-call stays alive
 * until that call ends.
 */
#include "platform/security/SecKeychain.h"

#include <mutex>
#include <utility>

OSStatus SecKeychain::add(const SecItem& item) {
    return withItems(true, [&](std::vector<SecItem>& items, bool& changed) {
        return SecItemList::add(items, item, changed);
    });
}

OSStatus SecKeychain::update(const SecItemQuery& query, const SecItemChanges& changes) {
    return withItems(true, [&](std::vector<SecItem>& items, bool& changed) {
        return SecItemList::update(items, query, changes, changed);
    });
}

OSStatus SecKeychain::remove(const SecItemQuery& query) {
    return withItems(true, [&](std::vector<SecItem>& items, bool& changed) {
        return SecItemList::remove(items, query, changed);
    });
}

OSStatus SecKeychain::copyMatching(const SecItemQuery& query, SecItem* result) {
    // Reads pass write false, so the backend has no items to store afterwards.
    return withItems(false, [&](std::vector<SecItem>& items, bool&) {
        return SecItemList::copyMatching(items, query, result);
    });
}

OSStatus SecKeychain::copyAllMatching(const SecItemQuery& query, std::vector<SecItem>* result) {
    return withItems(false, [&](std::vector<SecItem>& items, bool&) {
        return SecItemList::copyAllMatching(items, query, result);
    });
}

namespace {

// The mutex guards only the pointer, not the calls made on the keychain.
struct DefaultSlot {
    std::mutex lock;
    std::shared_ptr<SecKeychain> keychain;
};

DefaultSlot& defaultSlot() {
    // Allocated once and never destroyed, so calls made while statics are torn down still find it.
    static auto* slot = new DefaultSlot();
    return *slot;
}

}  // namespace

std::shared_ptr<SecKeychain> SecKeychain::defaultKeychain() {
    auto& slot = defaultSlot();
    std::lock_guard guard(slot.lock);
    return slot.keychain;
}

void SecKeychain::setDefaultKeychain(std::shared_ptr<SecKeychain> keychain) {
    auto& slot = defaultSlot();
    std::shared_ptr<SecKeychain> previous;
    {
        std::lock_guard guard(slot.lock);
        // The old keychain moves into previous so that, if this held its last reference, it is
        // destroyed at the end of the function, after the lock is released.
        previous = std::exchange(slot.keychain, std::move(keychain));
    }
}

OSStatus SecItemAdd(const SecItem& item) {
    auto keychain = SecKeychain::defaultKeychain();
    // Without an installed keychain every SecItem* call answers errSecNotAvailable.
    return keychain ? keychain->add(item) : errSecNotAvailable;
}

OSStatus SecItemUpdate(const SecItemQuery& query, const SecItemChanges& changes) {
    auto keychain = SecKeychain::defaultKeychain();
    return keychain ? keychain->update(query, changes) : errSecNotAvailable;
}

OSStatus SecItemDelete(const SecItemQuery& query) {
    auto keychain = SecKeychain::defaultKeychain();
    return keychain ? keychain->remove(query) : errSecNotAvailable;
}

OSStatus SecItemCopyMatching(const SecItemQuery& query, SecItem* result) {
    auto keychain = SecKeychain::defaultKeychain();
    return keychain ? keychain->copyMatching(query, result) : errSecNotAvailable;
}

OSStatus SecItemCopyAllMatching(const SecItemQuery& query, std::vector<SecItem>* result) {
    auto keychain = SecKeychain::defaultKeychain();
    return keychain ? keychain->copyAllMatching(query, result) : errSecNotAvailable;
}
