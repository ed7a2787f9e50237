// A keychain held in memory only, for tests and for runs that must leave no files. Safe from
// any thread; its items go with it.
#pragma once

#include "platform/security/SecKeychain.h"

#include <memory>
#include <mutex>

class SecMemoryKeychain final : public SecKeychain {
public:
    static std::shared_ptr<SecMemoryKeychain> create();

protected:
    OSStatus withItems(bool write, const ItemsBody& body) override;

private:
    SecMemoryKeychain() = default;

    std::mutex lock_;
    std::vector<SecItem> items_;
};
