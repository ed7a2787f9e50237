/*
 * Keeps keychain items in one sealed file, and withItems is the single path through it. Under the
 * instance mutex, openDirectory opens the directory and lock file once and keeps both descriptors.
 * flock is then taken shared or exclusive, and load reads the key and store again and classifies
 * any damage. The body runs on the items; when it writes and changes them, damaged files are moved
 * aside, a key is ensured, and the items are encoded, sealed and written through a temporary file.
 * Damage reports are gathered while locked and delivered afterwards; lastReported_ keeps one
 * unchanged damaged file from being reported twice.
 */
#include "platform/security/SecFileKeychain.h"

#include "platform/foundation/DamagedFile.h"
#include "platform/security/SecKeychainFormat.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace fmt = SecKeychainFormat;

namespace {

// Each target gets its own temporary name, so a key write and a store write never share one.
constexpr const char* kStoreTemp = "keychain.db.tmp";
constexpr const char* kKeyTemp = "keychain.key.tmp";

// Repeats the call while it answers a negative value with errno EINTR. The result type follows f
// (int for open, ssize_t for read and write).
template <class F>
auto noEintr(F f) {
    decltype(f()) r;
    do r = f();
    while (r < 0 && errno == EINTR);
    return r;
}

// Closes on scope exit; copying is deleted so one descriptor is never closed twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// Creates the directories of a path that do not exist yet; the last one gets `leafMode`.
bool makeDirectories(const std::string& path, mode_t leafMode) {
    // Starts at 1 so the leading '/' of an absolute path is not passed to mkdir as an empty
    // string. For "/r/Library/Keychain" it makes "/r" and "/r/Library" with 0755, then
    // "/r/Library/Keychain" with leafMode. EEXIST is accepted, so an existing leaf keeps its mode;
    // openDirectory corrects that.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        mode_t mode = pos == path.size() ? leafMode : 0755;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// exists is set only once the name is known to be a regular file. When tooLarge is set, bytes have
// been wiped and are empty. st feeds the damage signature.
struct FileRead {
    bool exists = false;
    bool tooLarge = false;
    SecBytes bytes;
    struct stat st {};
};

// Reads a whole regular file of the keychain directory. A missing file is not an error; a
// symlink, a directory or a failing read is, so that nothing unreadable is ever replaced.
OSStatus readFile(int dirFd, const char* name, FileRead& out) {
    // O_NOFOLLOW makes a symlink fail to open, so it lands in the errSecIO branch rather than
    // reading as missing.
    int fd = noEintr([&] { return ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        if (errno == ENOENT) return errSecSuccess;
        return errSecIO;
    }
    Fd guard(fd);
    if (::fstat(fd, &out.st) != 0 || !S_ISREG(out.st.st_mode)) return errSecIO;
    out.exists = true;
    // Files made by an older build or restored from a copy may carry wider modes.
    if ((out.st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
    std::uint8_t buffer[8192];
    for (;;) {
        ssize_t n = noEintr([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n < 0) {
            // Partial contents are wiped before failing, since they may hold key material.
            fmt::wipe(out.bytes);
            return errSecIO;
        }
        if (n == 0) break;
        // The cap is checked before appending, so the buffer never grows past kMaxFileSize. An
        // oversized file still answers success, flagged tooLarge, so it is treated as damage
        // rather than as an I/O error.
        if (out.bytes.size() + static_cast<size_t>(n) > fmt::kMaxFileSize) {
            fmt::wipe(out.bytes);
            out.tooLarge = true;
            break;
        }
        out.bytes.insert(out.bytes.end(), buffer, buffer + n);
    }
    return errSecSuccess;
}

// Joins the reason, device, inode, size and modification time, e.g. "3:2049:12:100:7.5" for
// unauthenticated. The same untouched damaged file always gives the same string, while a replaced
// or rewritten one gives a new one.
std::string signature(SecKeychainDamage::Reason reason, const struct stat& st) {
    return std::to_string(static_cast<int>(reason)) + ":" + std::to_string(st.st_dev) + ":" +
           std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

const char* SecKeychainDamageReasonName(SecKeychainDamage::Reason reason) {
    switch (reason) {
        case SecKeychainDamage::Reason::truncated: return "truncated";
        case SecKeychainDamage::Reason::badHeader: return "not a keychain file";
        case SecKeychainDamage::Reason::tooLarge: return "too large";
        case SecKeychainDamage::Reason::unauthenticated: return "failed authentication";
        case SecKeychainDamage::Reason::malformed: return "malformed contents";
        case SecKeychainDamage::Reason::keyMissing: return "key file missing";
        case SecKeychainDamage::Reason::keyInvalid: return "key file invalid";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

// The snapshot of one operation. The destructor wipes both raw files' bytes, so key material lasts
// no longer than the call.
struct SecFileKeychain::Loaded {
    std::vector<SecItem> items;
    FileRead store;
    FileRead key;
    bool keyUsable = false;
    std::optional<SecKeychainDamage::Reason> damage;

    ~Loaded() {
        fmt::wipe(key.bytes);
        fmt::wipe(store.bytes);
    }
};

std::shared_ptr<SecFileKeychain> SecFileKeychain::createAtRoot(const std::string& root) {
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<SecFileKeychain>(new SecFileKeychain(root));
}

SecFileKeychain::SecFileKeychain(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    directory_ = root_ + "/" + kDirectory;
}

SecFileKeychain::~SecFileKeychain() {
    // Closing the lock descriptor also drops any flock still held on it.
    if (lockFd_ >= 0) ::close(lockFd_);
    if (dirFd_ >= 0) ::close(dirFd_);
}

void SecFileKeychain::setDamageHandler(DamageHandler handler) {
    std::lock_guard guard(lock_);
    // withItems copies the handler under the same mutex, so replacing it never races a running
    // operation.
    damageHandler_ = std::move(handler);
}

std::string SecFileKeychain::storePath() const { return directory_ + "/" + kStoreName; }

std::string SecFileKeychain::keyPath() const { return directory_ + "/" + kKeyName; }

OSStatus SecFileKeychain::openDirectory() {
    // Both descriptors are stored only together. After any failure nothing is kept and the next
    // call starts over.
    if (dirFd_ >= 0 && lockFd_ >= 0) return errSecSuccess;
    if (!makeDirectories(directory_, 0700)) return errSecIO;
    int dir = noEintr([&] { return ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (dir < 0) return errSecIO;
    struct stat st {};
    // The directory may predate us or have been made under a loose umask.
    if (::fstat(dir, &st) != 0 || ((st.st_mode & 07777) != 0700 && ::fchmod(dir, 0700) != 0)) {
        ::close(dir);
        return errSecIO;
    }
    // A separate lock file keeps one stable inode to lock, since writeFile renames a new
    // keychain.db over the old one.
    int lock = noEintr([&] {
        return ::openat(dir, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (lock < 0 || ::fchmod(lock, 0600) != 0) {
        if (lock >= 0) ::close(lock);
        ::close(dir);
        return errSecIO;
    }
    dirFd_ = dir;
    lockFd_ = lock;
    return errSecSuccess;
}

OSStatus SecFileKeychain::load(Loaded& state) {
    using Reason = SecKeychainDamage::Reason;
    // Any I/O error aborts before damage is classified; only content problems become damage.
    if (OSStatus s = readFile(dirFd_, kKeyName, state.key); s != errSecSuccess) return s;
    if (OSStatus s = readFile(dirFd_, kStoreName, state.store); s != errSecSuccess) return s;
    // A key is usable only at exactly kKeySize bytes.
    state.keyUsable = state.key.exists && !state.key.tooLarge && state.key.bytes.size() == fmt::kKeySize;
    // An invalid key counts as damage even when no store exists.
    if (state.key.exists && !state.keyUsable) state.damage = Reason::keyInvalid;
    if (!state.store.exists) return errSecSuccess;
    // Order matters: an oversized store wins over key problems. A store without a key file is
    // keyMissing. When the key exists but is unusable, the damage stays keyInvalid and fmt::open
    // is not tried.
    if (state.store.tooLarge) {
        state.damage = Reason::tooLarge;
    } else if (!state.key.exists) {
        state.damage = Reason::keyMissing;
    } else if (state.keyUsable) {
        switch (fmt::open(state.key.bytes, state.store.bytes, state.items)) {
            case fmt::OpenResult::ok: break;
            case fmt::OpenResult::badHeader: state.damage = Reason::badHeader; break;
            case fmt::OpenResult::truncated: state.damage = Reason::truncated; break;
            case fmt::OpenResult::unauthenticated: state.damage = Reason::unauthenticated; break;
            case fmt::OpenResult::malformed: state.damage = Reason::malformed; break;
        }
    }
    // A damaged store reads as empty; anything fmt::open parsed before failing is dropped.
    if (state.damage) state.items.clear();
    return errSecSuccess;
}

OSStatus SecFileKeychain::moveAside(const char* name, std::string& keptAs) {
    std::string kept;
    const int err = tn::DamagedFile::moveAsideIn(dirFd_, name, kept);
    // Gone meanwhile (removed by hand; another instance holds the lock to set it aside): nothing
    // is left to keep, and `keptAs` stays empty.
    if (err == ENOENT) return errSecSuccess;
    if (err != 0) return errSecIO;
    keptAs = directory_ + "/" + kept;
    // Syncs the directory so the rename survives a crash.
    return ::fsync(dirFd_) == 0 ? errSecSuccess : errSecIO;
}

OSStatus SecFileKeychain::writeFile(const char* name, const SecBytes& bytes) {
    const char* temp = std::string(name) == kKeyName ? kKeyTemp : kStoreTemp;
    int fd = noEintr([&] {
        return ::openat(dirFd_, temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0) return errSecIO;
    // An existing temporary file left by a crash keeps its old mode through O_TRUNC, so the mode
    // is set explicitly.
    bool ok = ::fchmod(fd, 0600) == 0;
    // Loops over short writes. A zero-byte write counts as failure, so the loop cannot spin.
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = noEintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so a crash leaves either the old file or the complete
    // new one. A failing close also fails the write.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::renameat(dirFd_, temp, dirFd_, name) == 0;
    if (!ok) {
        ::unlinkat(dirFd_, temp, 0);
        return errSecIO;
    }
    // The rename has already happened here, so a failing directory sync answers errSecIO with the
    // new file in place.
    return ::fsync(dirFd_) == 0 ? errSecSuccess : errSecIO;
}

OSStatus SecFileKeychain::ensureKey(Loaded& state) {
    if (state.keyUsable) return errSecSuccess;
    // A fresh key replaces the loaded one only after it is on disk; the old bytes are wiped first.
    SecBytes key(fmt::kKeySize);
    if (!fmt::randomBytes(key.data(), key.size())) return errSecInternalComponent;
    OSStatus s = writeFile(kKeyName, key);
    if (s == errSecSuccess) {
        fmt::wipe(state.key.bytes);
        state.key.bytes = std::move(key);
        state.key.exists = true;
        state.keyUsable = true;
    } else {
        fmt::wipe(key);
    }
    return s;
}

OSStatus SecFileKeychain::withItems(bool write, const ItemsBody& body) {
    std::vector<SecKeychainDamage> reports;
    DamageHandler handler;
    // The lambda scope releases the mutex and the flock before reports go out, so a handler may
    // call back into this keychain without deadlocking on the non-recursive lock_.
    OSStatus status = [&]() -> OSStatus {
        std::lock_guard guard(lock_);
        handler = damageHandler_;
        if (OSStatus s = openDirectory(); s != errSecSuccess) return s;
        // Readers share the lock and a writer excludes everyone. flock belongs to the open file
        // description, so two instances in one process also exclude each other.
        if (noEintr([&] { return ::flock(lockFd_, write ? LOCK_EX : LOCK_SH); }) != 0) return errSecIO;
        // Declared only after flock succeeds, and destroyed after state, so the files are wiped
        // while still locked.
        struct Unlock {
            int fd;
            ~Unlock() { ::flock(fd, LOCK_UN); }
        } unlock{lockFd_};

        Loaded state;
        if (OSStatus s = load(state); s != errSecSuccess) return s;
        if (state.damage) {
            // With no store, the damage is an invalid key, so the key file's stat identifies it.
            const FileRead& damaged = state.store.exists ? state.store : state.key;
            std::string sig = signature(*state.damage, damaged.st);
            if (sig != lastReported_) {
                lastReported_ = sig;
                reports.push_back({*state.damage, state.store.exists ? storePath() : keyPath(), {}});
            }
        }

        bool changed = false;
        OSStatus result = body(state.items, changed);
        // Read-only or unchanged bodies never touch the disk, so damaged files stay in place and
        // are only reported.
        if (!write || !changed) return result;

        // Nothing unreadable is overwritten: the damaged files go aside first.
        if (state.damage && state.store.exists) {
            SecKeychainDamage moved{*state.damage, storePath(), {}};
            if (OSStatus s = moveAside(kStoreName, moved.keptAs); s != errSecSuccess) return s;
            if (!moved.keptAs.empty()) reports.push_back(std::move(moved));
        }
        // An invalid key is moved aside even when there is no store. Otherwise ensureKey would
        // overwrite it.
        if (state.key.exists && !state.keyUsable) {
            SecKeychainDamage moved{SecKeychainDamage::Reason::keyInvalid, keyPath(), {}};
            if (OSStatus s = moveAside(kKeyName, moved.keptAs); s != errSecSuccess) return s;
            if (!moved.keptAs.empty()) reports.push_back(std::move(moved));
        }
        // Cleared so the next damage is reported even if its signature matches the one just moved
        // aside.
        if (state.damage) lastReported_.clear();
        if (OSStatus s = ensureKey(state); s != errSecSuccess) return s;
        SecBytes plaintext = fmt::encodeItems(state.items);
        SecBytes file;
        // The plaintext is wiped whether or not sealing succeeds.
        OSStatus s = fmt::seal(state.key.bytes, plaintext, file);
        fmt::wipe(plaintext);
        if (s == errSecSuccess) s = writeFile(kStoreName, file);
        // The body's own status is kept unless storing fails.
        return s == errSecSuccess ? result : s;
    }();
    // Reports gathered before a later failing step are still delivered. The fallback prints e.g.
    // "keychain: <path>: truncated; kept as <path>".
    for (const auto& report : reports) {
        if (handler) {
            handler(report);
        } else {
            std::fprintf(stderr, "keychain: %s: %s%s%s\n", report.path.c_str(),
                         SecKeychainDamageReasonName(report.reason), report.keptAs.empty() ? "" : "; kept as ",
                         report.keptAs.c_str());
        }
    }
    return status;
}
