// The program's keychain: items kept in one encrypted file under the sandbox root, so that a
// copy of the files (a backup, a synced folder) does not give the secrets away. It does not
// protect against code running as the same user, which can read the key file.
//
// Layout, all under <root>/Library/Keychain (directory mode 0700, files 0600):
//   keychain.db               the items, sealed with AES-256-GCM (SecKeychainFormat.h)
//   keychain.key              the 32-byte key, made from the system's CSPRNG on first write
//   keychain.lock             the advisory lock (flock) shared by every process and instance
//   keychain.db.tmp, .key.tmp written, synced and renamed into place: a crash leaves the old file
//   keychain.db.damaged-N     a store that could not be read, kept aside (also .key.damaged-N)
//
// Every operation takes the lock (shared to read, exclusive to write) and reads the file again,
// so two instances or two processes interleaving writes lose nothing. An unreadable store (bad
// tag, truncated, lost key) reads as having no items and is never rewritten: the first write
// after it moves it aside and reports it through the damage handler. An I/O error (a file that
// cannot be opened or read) fails the operation with errSecIO and changes nothing.
//
// Safe from any thread. Not to be used across fork(): a child makes its own instance.
#pragma once

#include "platform/security/SecKeychain.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct SecKeychainDamage {
    enum class Reason { truncated, badHeader, tooLarge, unauthenticated, malformed, keyMissing, keyInvalid };
    Reason reason{};
    std::string path;    // the file that could not be read
    std::string keptAs;  // where it was moved; empty when it was only read and is still in place
};
const char* SecKeychainDamageReasonName(SecKeychainDamage::Reason reason);

class SecFileKeychain final : public SecKeychain {
public:
    // Creation: nothing touches the disk until the first operation.
    static std::shared_ptr<SecFileKeychain> createAtRoot(const std::string& root);
    ~SecFileKeychain() override;

    // Damage reports, delivered on the calling thread after the operation has let go of the
    // store. Without a handler a one-line note (paths only) goes to the standard error stream.
    using DamageHandler = std::function<void(const SecKeychainDamage&)>;
    void setDamageHandler(DamageHandler handler);

    // Where things are.
    const std::string& directoryPath() const { return directory_; }
    std::string storePath() const;
    std::string keyPath() const;

    static constexpr const char* kDirectory = "Library/Keychain";
    static constexpr const char* kStoreName = "keychain.db";
    static constexpr const char* kKeyName = "keychain.key";
    static constexpr const char* kLockName = "keychain.lock";

protected:
    OSStatus withItems(bool write, const ItemsBody& body) override;

private:
    explicit SecFileKeychain(std::string root);
    struct Loaded;
    OSStatus openDirectory();
    OSStatus load(Loaded& state);
    OSStatus moveAside(const char* name, std::string& keptAs);
    OSStatus writeFile(const char* name, const SecBytes& bytes);
    OSStatus ensureKey(Loaded& state);

    std::string root_;
    std::string directory_;
    std::mutex lock_;
    int dirFd_{-1};
    int lockFd_{-1};
    std::string lastReported_;
    DamageHandler damageHandler_;
};
