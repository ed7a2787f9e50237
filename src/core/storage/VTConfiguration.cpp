/*
 * Reads the store's dictionary from its own file, or on first use from a defaults file, and writes
 * the whole dictionary back as XML after each change. The dictionary, path and writable flag are
 * touched only under lock_, and only saveLocked writes the file; it refuses when there is no path
 * or the loaded file could not be set aside.
 */
#include "core/storage/VTConfiguration.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListStoreFile.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(VTConfiguration) {}

namespace {

constexpr const char* kFileName = "appconfig.plist";

}  // namespace

VTConfiguration::VTConfiguration() : root_(NSMutableDictionary::dictionary()) {}

VTConfiguration::~VTConfiguration() {
    // A store that was never given a path has nothing to write.
    if (!path_.empty()) save();
}

VTConfiguration* VTConfiguration::instance() {
    // The function-local static makes the store once, even when several threads call at the same
    // time.
    static VTConfiguration* const store = [] {
        VTConfiguration* s = alloc()->init().leak();
        s->makeImmortal();
        return s;
    }();
    return store;
}

rt::Ref<VTConfiguration> VTConfiguration::init() {
    tn::Settings settings = tn::Configuration::current();
    rt::Ref<NSString> defaults = NSBundle::mainBundle()->pathForResourceOfType("appconfig"_ns, "plist"_ns);
    // When the bundle has no such resource there are no defaults, so a first start begins empty.
    return initWithPathDefaultsPath(settings.sandboxPath(std::string("Documents/") + kFileName),
                                    defaults ? std::optional<std::string>(defaults->utf8()) : std::nullopt);
}

rt::Ref<VTConfiguration> VTConfiguration::initWithPathDefaultsPath(std::string path,
                                                                   std::optional<std::string> defaultsPath) {
    std::lock_guard guard(lock_);
    path_ = std::move(path);
    root_ = NSMutableDictionary::dictionary();
    // Reset so that every init starts from an empty, writable store.
    writable_ = true;
    bool exists = NSFileManager::defaultManager()->fileExistsAtPath(NSString::with(path_).get());
    // The store's next write replaces its file: one it cannot take whole is kept beside it first.
    using File = tn::PropertyListStoreFile;
    File::Contents first;
    if (exists) {
        // Only the store's own file is set aside when damaged; the reader tells whether that file
        // may later be written over.
        first = File::read(path_, NSPropertyListMutableContainersAndLeaves, "VTConfiguration", File::Damaged::SetAside);
        writable_ = first.writable;
    } else if (defaultsPath) {
        // The defaults file is only read, never moved or written, and its writable flag is not
        // used.
        first = File::read(*defaultsPath, NSPropertyListMutableContainersAndLeaves, "VTConfiguration", File::Damaged::Leave);
    }
    if (first.values) root_->addEntriesFromDictionary(first.values.get());
    return this;
}

bool VTConfiguration::putValueForKey(NSObject* value, const NSString* key) {
    if (!key) return false;
    // One value the file cannot hold would make every later save fail, and with it every
    // counter written after it: such a value is refused instead of stored.
    if (value && !NSPropertyListSerialization::propertyListIsValidForFormat(value, NSPropertyListXMLFormat_v1_0))
        return false;
    // The check above reads only the value, so it needs no lock; the change and its save happen
    // under one hold of the lock.
    std::lock_guard guard(lock_);
    if (value)
        root_->setObjectForKey(value, key);
    else
        root_->removeObjectForKey(key);
    // The change stays in memory even when this save answers NO, and a later successful save
    // writes it.
    return saveLocked();
}

rt::Ref<NSObject> VTConfiguration::getValueForKey(const NSString* key) const {
    std::lock_guard guard(lock_);
    // The value is retained before the lock is let go, so a concurrent removal cannot free it
    // under the caller.
    return rt::Ref<NSObject>(root_->objectForKey(key));
}

bool VTConfiguration::save() {
    std::lock_guard guard(lock_);
    return saveLocked();
}

bool VTConfiguration::saveLocked() {
    if (path_.empty()) return false;
    // A damaged file kept nowhere else would be lost to this write (logged when it was found).
    if (!writable_) return false;
    rt::Ref<NSData> data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        root_.get(), NSPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data) return false;
    return NSFileManager::defaultManager()->createFileAtPathContentsAttributes(NSString::with(path_).get(), data.get(),
                                                                              nullptr);
}
