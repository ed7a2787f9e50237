// A keychain: a store of generic-password items with the platform's add / update / delete /
// copy semantics (see SecItem.h). Two backends stand behind it: SecFileKeychain (the program's,
// encrypted at rest) and SecMemoryKeychain (tests). Every operation is safe from any thread and
// stands alone: there is no read-modify-write across calls.
//
// The process has one default keychain, installed at start-up by the program (and by tests);
// the SecItem* functions act on it and answer errSecNotAvailable while none is installed.
#pragma once

#include "platform/security/SecItem.h"

#include <functional>
#include <memory>
#include <vector>

class SecKeychain {
public:
    virtual ~SecKeychain() = default;
    SecKeychain(const SecKeychain&) = delete;
    SecKeychain& operator=(const SecKeychain&) = delete;

    // Item operations. A result pointer may be null when only the status matters.
    OSStatus add(const SecItem& item);
    OSStatus update(const SecItemQuery& query, const SecItemChanges& changes);
    OSStatus remove(const SecItemQuery& query);
    OSStatus copyMatching(const SecItemQuery& query, SecItem* result);
    OSStatus copyAllMatching(const SecItemQuery& query, std::vector<SecItem>* result);

    // The process-wide default keychain (plain C++ object shared with callers in flight, so a
    // test may replace it while another thread is still using the previous one).
    static std::shared_ptr<SecKeychain> defaultKeychain();
    static void setDefaultKeychain(std::shared_ptr<SecKeychain> keychain);

protected:
    SecKeychain() = default;
    // Runs `body` over the current items, exclusively. For a write, the backend stores the
    // items afterwards when `body` set `changed`; a read must leave them alone.
    using ItemsBody = std::function<OSStatus(std::vector<SecItem>& items, bool& changed)>;
    virtual OSStatus withItems(bool write, const ItemsBody& body) = 0;
};

// The platform's item calls, on the default keychain.
OSStatus SecItemAdd(const SecItem& item);
OSStatus SecItemUpdate(const SecItemQuery& query, const SecItemChanges& changes);
OSStatus SecItemDelete(const SecItemQuery& query);
OSStatus SecItemCopyMatching(const SecItemQuery& query, SecItem* result);
OSStatus SecItemCopyAllMatching(const SecItemQuery& query, std::vector<SecItem>* result);
