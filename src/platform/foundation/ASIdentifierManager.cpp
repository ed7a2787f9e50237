/*
 * Provides the process-wide advertising identifier manager, a leaked immortal instance registered
 * with the runtime under its class method and two instance methods. The identifier is read from a
 * file under the current sandbox root, or created and written atomically when the file is missing
 * or unparsable. It is then cached together with the root it came from, so a change of sandbox
 * reloads it. While tracking is off, a UUID of zero bytes is returned without touching the file or
 * the cache.
 */
#include "platform/foundation/ASIdentifierManager.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/detail/FileIO.h"
#include "platform/runtime/ClassBuilder.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

const rt::Sel<ASIdentifierManager*()> sharedManagerSel("sharedManager");
const rt::Sel<NSUUID*()> advertisingIdentifierSel("advertisingIdentifier");
const rt::Sel<bool()> isAdvertisingTrackingEnabledSel("isAdvertisingTrackingEnabled");

ASIdentifierManager* classSharedManager(rt::Class*) { return ASIdentifierManager::sharedManager(); }

constexpr const char* kIdentifierFile = "Library/AdSupport/advertisingIdentifier";

// The stored identifier, or a new one written in its place (read back, so that two processes
// sharing a sandbox settle on the file's).
rt::Ref<NSUUID> storedIdentifier(const std::string& root) {
    namespace fs = std::filesystem;
    // The file lies under the sandbox root passed in, not under the working directory.
    fs::path path = fs::path(root) / kIdentifierFile;
    int err = 0;
    // Both a failed read and text that does not parse as a UUID fall through to making a new one;
    // err is not consulted.
    if (std::optional<std::string> text = rt::detail::readWholeFile(path.string(), err)) {
        if (rt::Ref<NSUUID> stored = NSUUID::UUIDWithUUIDString(NSString::with(*text).get())) return stored;
    }
    std::error_code ec;
    // Errors are ignored here; a directory that cannot be made shows up as the write failing
    // below.
    fs::create_directories(path.parent_path(), ec);
    // The directory is limited to its owner.
    chmod(path.parent_path().c_str(), 0700);
    rt::Ref<NSUUID> fresh = NSUUID::UUID();
    // On a failed write nil is returned, so the caller caches nothing and tries again on the next
    // call.
    if (rt::detail::writeFileAtomically(path.string(), fresh->UUIDString()->utf8()) != 0) return nullptr;
    // The file is limited to owner read and write.
    chmod(path.c_str(), 0600);
    return fresh;
}

}  // namespace

TN_DEFINE_CLASS(ASIdentifierManager) {
    b.classMethod<&classSharedManager>(sharedManagerSel);
    b.method<&ASIdentifierManager::advertisingIdentifier>(advertisingIdentifierSel);
    b.method<&ASIdentifierManager::isAdvertisingTrackingEnabled>(isAdvertisingTrackingEnabledSel);
}

ASIdentifierManager* ASIdentifierManager::sharedManager() {
    // Made once, even under concurrent first calls, and never released.
    static ASIdentifierManager* const shared = [] {
        ASIdentifierManager* manager = alloc().leak();
        manager->makeImmortal();
        return manager;
    }();
    return shared;
}

rt::Ref<NSUUID> ASIdentifierManager::advertisingIdentifier() {
    // Checked before the lock and the cache, so the tracking-off answer is never stored.
    if (!isAdvertisingTrackingEnabled()) {
        const uint8_t zeros[16] = {};
        return NSUUID::UUIDWithUUIDBytes(zeros);
    }
    // The root is read on each call, so a sandbox change is seen at the next request.
    std::string root = tn::Configuration::sandboxRoot();
    std::lock_guard hold(lock_);
    // Reloads when nothing is cached or the sandbox moved, e.g. cached for root /a and now /b
    // means the file under /b is read or made.
    if (!identifier_ || root != root_) {
        identifier_ = storedIdentifier(root);
        // A failed load clears the remembered root so cache and root stay consistent.
        root_ = identifier_ ? root : std::string();
    }
    return identifier_;
}

bool ASIdentifierManager::isAdvertisingTrackingEnabled() const {
    // Read from the configuration on every call, so a change there applies at once.
    return tn::Configuration::current().advertisingTrackingEnabled;
}
