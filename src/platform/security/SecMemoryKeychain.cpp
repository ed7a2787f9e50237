#include "platform/security/SecMemoryKeychain.h"

std::shared_ptr<SecMemoryKeychain> SecMemoryKeychain::create() {
    return std::shared_ptr<SecMemoryKeychain>(new SecMemoryKeychain());
}

OSStatus SecMemoryKeychain::withItems(bool write, const ItemsBody& body) {
    std::lock_guard guard(lock_);
    if (!write) {
        bool ignored = false;
        return body(items_, ignored);
    }
    // The body works on a copy, so a failed write leaves the items as they were.
    std::vector<SecItem> items = items_;
    bool changed = false;
    OSStatus status = body(items, changed);
    if (changed) items_ = std::move(items);
    return status;
}
