/*
 * Keeps defaults in one Store per file. storeFor gives every defaults object bound to the same
 * path the same shared Store while any holds it. The Store loads the file when constructed and
 * writes it on synchronize and when destroyed. Every read and write takes the store's mutex, while
 * bindingLock_ only guards which store an object points at. Values are deep-copied into immutable
 * property lists before they are stored. standardUserDefaults rebinds when the configuration's
 * defaults path changes, saving first.
 */
#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListStoreFile.h"
#include "platform/foundation/detail/FileIO.h"
#include "platform/runtime/Runtime.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

struct NSUserDefaults::Store {
    std::mutex m;
    std::string path;
    rt::Ref<NSMutableDictionary> values;      // the application's, written to the file
    rt::Ref<NSMutableDictionary> registered;  // registered, never written
    // Set by each change and cleared only after a successful write, so a failed write is tried
    // again at the next save.
    bool dirty = false;
    // NO while the file is a damaged one that could not be set aside: the values live in memory only.
    bool writable = true;

    // Runs inside storeFor while the registry lock is held, so two callers on one path never load
    // the file twice.
    explicit Store(std::string file) : path(std::move(file)) {
        values = NSMutableDictionary::dictionary();
        registered = NSMutableDictionary::dictionary();
        load();
    }
    // Runs when the last owner lets go, writing any changes still unsaved.
    ~Store() {
        std::lock_guard g(m);
        saveLocked();
    }

    void load();
    // With the lock held.
    bool saveLocked();
};

namespace {

// For bundle identifier "com.x" this is the sandbox's Library/Preferences folder followed by
// "/com.x.plist".
std::string defaultsPath(const tn::Settings& s) {
    return s.sandboxPath("Library/Preferences") + "/" + s.bundleIdentifier + ".plist";
}

// The stores by file, shared by every defaults object on the same file while one lives.
struct Stores {
    std::mutex m;
    std::map<std::string, std::weak_ptr<NSUserDefaults::Store>> byPath;
};
Stores& stores() {
    // Never destroyed, so the registry stays usable however late a store is released at process
    // exit.
    static Stores* s = new Stores;
    return *s;
}

std::shared_ptr<NSUserDefaults::Store> storeFor(const std::string& path) {
    Stores& all = stores();
    std::lock_guard g(all.m);
    // operator[] inserts an empty entry for a new path, and lock() answers null for it and for an
    // expired store alike.
    if (auto existing = all.byPath[path].lock()) return existing;
    auto made = std::make_shared<NSUserDefaults::Store>(path);
    all.byPath[path] = made;
    // Drops every entry whose store has died, not only this path's, so the map does not grow with
    // dead paths.
    std::erase_if(all.byPath, [](const auto& entry) { return entry.second.expired(); });
    return made;
}

// A deep immutable copy of a property-list value; null when it is none. A date the file's XML
// cannot hold counts as none: stored, it would make the file unreadable at the next start.
rt::Ref<NSObject> propertyListCopy(const NSObject* v) {
    if (!v) return nullptr;
    if (rt::as<NSDate>(v) && !NSPropertyListSerialization::propertyListIsValidForFormat(v, NSPropertyListXMLFormat_v1_0))
        return nullptr;
    if (rt::as<NSString>(v) || rt::as<NSNumber>(v) || rt::as<NSDate>(v) || rt::as<NSData>(v)) return v->copy();
    if (auto* a = rt::as<NSArray>(v)) {
        std::vector<rt::Ref<NSObject>> items;
        items.reserve(a->count());
        for (NSObject* item : *a) {
            rt::Ref<NSObject> c = propertyListCopy(item);
            // A single non-property-list item fails the whole copy.
            if (!c) return nullptr;
            items.push_back(std::move(c));
        }
        return NSArray::arrayWithVector(std::move(items));
    }
    if (auto* d = rt::as<NSDictionary>(v)) {
        rt::Ref<NSMutableDictionary> out = NSMutableDictionary::dictionary();
        for (auto [key, item] : *d) {
            rt::Ref<NSObject> c = propertyListCopy(item);
            // A key that is not a string, such as an NSNumber, rejects the whole dictionary.
            if (!rt::as<NSString>(key) || !c) return nullptr;
            out->setObjectForKey(c.get(), key);
        }
        return out->copy();
    }
    return nullptr;
}

// The platform reads "YES", "true" and non-zero numbers in text as YES.
bool storedBool(const NSObject* v) {
    if (auto* n = rt::as<NSNumber>(v)) return n->boolValue();
    if (auto* s = rt::as<NSString>(v)) return s->boolValue();
    return false;
}

}  // namespace

void NSUserDefaults::Store::load() {
    using File = tn::PropertyListStoreFile;
    // A damaged file is set aside. writable comes back false when that was impossible, and
    // saveLocked then refuses to write.
    File::Contents found = File::read(path, NSPropertyListImmutable, "NSUserDefaults", File::Damaged::SetAside);
    if (found.values) values->addEntriesFromDictionary(found.values.get());
    writable = found.writable;
}

bool NSUserDefaults::Store::saveLocked() {
    // With nothing changed, the file is not touched and the answer is YES.
    if (!dirty) return true;
    // A damaged file kept nowhere else would be lost to this write (logged when it was found).
    if (!writable) return false;
    rt::Ref<NSError> error;
    // Only the application's values are serialized; registered values never reach the file.
    rt::Ref<NSData> data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        values.get(), NSPropertyListXMLFormat_v1_0, 0, &error);
    if (!data) {
        tn::Log::error("NSUserDefaults", "cannot write the defaults: " + error->localizedDescription()->utf8());
        return false;
    }
    std::error_code ec;
    // Its error is not checked here; only a failed write below is logged.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // A non-zero result is an errno value, turned into text for the log.
    if (int err = rt::detail::writeFileAtomically(path, data->view())) {
        tn::Log::error("NSUserDefaults", "cannot write " + path + ": " + std::strerror(err));
        return false;
    }
    dirty = false;
    return true;
}

TN_DEFINE_CLASS(NSUserDefaults) {}

NSUserDefaults::NSUserDefaults() = default;
NSUserDefaults::~NSUserDefaults() = default;

NSUserDefaults* NSUserDefaults::standardUserDefaults() {
    // Initialized once, even with concurrent first callers. The object is leaked and made
    // immortal, so it is never freed.
    static NSUserDefaults* const standard = [] {
        NSUserDefaults* d = alloc().leak();
        d->makeImmortal();
        d->bind(storeFor(defaultsPath(tn::Configuration::current())));
        // Pending changes go to the old file before the object moves to the new path's store.
        tn::Configuration::addListener([d](const tn::Settings& before, const tn::Settings& after) {
            std::string path = defaultsPath(after);
            if (path == defaultsPath(before)) return;
            d->synchronize();
            d->bind(storeFor(path));
        });
        return d;
    }();
    return standard;
}

rt::Ref<NSUserDefaults> NSUserDefaults::init() {
    // Shares the standard object's store whenever both resolve to the same path.
    bind(storeFor(defaultsPath(tn::Configuration::current())));
    return this;
}

void NSUserDefaults::bind(std::shared_ptr<Store> store) {
    // Declared before the guard, so the old store is released only after bindingLock_ is unlocked.
    // Its destructor saves under the store's own mutex, outside the binding lock.
    std::shared_ptr<Store> previous;
    std::lock_guard g(bindingLock_);
    previous = std::move(store_);
    store_ = std::move(store);
    if (store_) {
        std::lock_guard sg(store_->m);
        // Registered for every store, as the platform answers it from its global domain.
        if (!store_->registered->objectForKey("AppleLanguages"_ns)) {
            store_->registered->setObjectForKey(
                NSArray::with({NSString::with(tn::Configuration::current().language)}).get(), "AppleLanguages"_ns);
        }
    }
}

std::shared_ptr<NSUserDefaults::Store> NSUserDefaults::store() const {
    {
        std::lock_guard g(bindingLock_);
        if (store_) return store_;
    }
    // bind takes bindingLock_ itself, so it is called with the lock released. Concurrent binders
    // get the same store from storeFor.
    const_cast<NSUserDefaults*>(this)->bind(storeFor(defaultsPath(tn::Configuration::current())));
    std::lock_guard g(bindingLock_);
    // Returns a shared copy, so callers keep the store alive even if the object is rebound
    // meanwhile.
    return store_;
}

std::string NSUserDefaults::filePath() const { return store()->path; }

rt::Ref<NSObject> NSUserDefaults::objectForKey(const NSString* key) const {
    if (!key) return nullptr;
    auto s = store();
    std::lock_guard g(s->m);
    // The application's value wins over the registered one.
    if (NSObject* v = s->values->objectForKey(key)) return v;
    return s->registered->objectForKey(key);
}

rt::Ref<NSString> NSUserDefaults::stringForKey(const NSString* key) const {
    rt::Ref<NSObject> v = objectForKey(key);
    if (auto* s = rt::as<NSString>(v)) return s;
    // A number is answered by its stringValue.
    if (auto* n = rt::as<NSNumber>(v)) return n->stringValue();
    return nullptr;
}

rt::Ref<NSArray> NSUserDefaults::arrayForKey(const NSString* key) const { return rt::as<NSArray>(objectForKey(key)); }

rt::Ref<NSDictionary> NSUserDefaults::dictionaryForKey(const NSString* key) const {
    return rt::as<NSDictionary>(objectForKey(key));
}

rt::Ref<NSData> NSUserDefaults::dataForKey(const NSString* key) const { return rt::as<NSData>(objectForKey(key)); }

bool NSUserDefaults::boolForKey(const NSString* key) const { return storedBool(objectForKey(key).get()); }

NSInteger NSUserDefaults::integerForKey(const NSString* key) const {
    rt::Ref<NSObject> v = objectForKey(key);
    if (auto* n = rt::as<NSNumber>(v)) return n->integerValue();
    if (auto* s = rt::as<NSString>(v)) return s->integerValue();
    return 0;
}

// Read as a double, then narrowed.
float NSUserDefaults::floatForKey(const NSString* key) const { return static_cast<float>(doubleForKey(key)); }

double NSUserDefaults::doubleForKey(const NSString* key) const {
    rt::Ref<NSObject> v = objectForKey(key);
    if (auto* n = rt::as<NSNumber>(v)) return n->doubleValue();
    if (auto* s = rt::as<NSString>(v)) return s->doubleValue();
    return 0;
}

rt::Ref<NSDictionary> NSUserDefaults::dictionaryRepresentation() const {
    auto s = store();
    std::lock_guard g(s->m);
    // Registered values first, then the application's over them. For example, registered {a:1,
    // b:2} and values {a:5} give {a:5, b:2}.
    rt::Ref<NSMutableDictionary> all = NSMutableDictionary::dictionaryWithDictionary(s->registered.get());
    all->addEntriesFromDictionary(s->values.get());
    return rt::static_ref_cast<NSDictionary>(all->copy());
}

void NSUserDefaults::setObjectForKey(NSObject* value, const NSString* key) {
    if (!key) rt::raise(rt::NSInvalidArgumentException, "-[NSUserDefaults setObject:forKey:]: attempt to insert nil key");
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    // The copy is made before the lock is taken, and a rejected value leaves the store unchanged.
    rt::Ref<NSObject> copy = propertyListCopy(value);
    if (!copy) {
        rt::raise(rt::NSInvalidArgumentException, "Attempt to insert non-property list object " + value->description() +
                                                       " for key " + key->utf8());
    }
    auto s = store();
    std::lock_guard g(s->m);
    s->values->setObjectForKey(copy.get(), key);
    s->dirty = true;
}

void NSUserDefaults::setBoolForKey(bool value, const NSString* key) {
    setObjectForKey(NSNumber::numberWithBool(value).get(), key);
}

void NSUserDefaults::setIntegerForKey(NSInteger value, const NSString* key) {
    setObjectForKey(NSNumber::numberWithInteger(value).get(), key);
}

void NSUserDefaults::setFloatForKey(float value, const NSString* key) {
    setObjectForKey(NSNumber::numberWithFloat(value).get(), key);
}

void NSUserDefaults::setDoubleForKey(double value, const NSString* key) {
    setObjectForKey(NSNumber::numberWithDouble(value).get(), key);
}

void NSUserDefaults::removeObjectForKey(const NSString* key) {
    if (!key) return;
    auto s = store();
    std::lock_guard g(s->m);
    // An absent key leaves dirty unset, so no needless write follows. Any registered value stays
    // and answers afterwards.
    if (!s->values->objectForKey(key)) return;
    s->values->removeObjectForKey(key);
    s->dirty = true;
}

void NSUserDefaults::registerDefaults(const NSDictionary* registration) {
    if (!registration) return;
    // The whole dictionary is checked before anything is registered. Registering never sets dirty,
    // since registered values are not written.
    rt::Ref<NSObject> copy = propertyListCopy(registration);
    if (!copy) rt::raise(rt::NSInvalidArgumentException, "-[NSUserDefaults registerDefaults:]: not a property list");
    auto s = store();
    std::lock_guard g(s->m);
    s->registered->addEntriesFromDictionary(rt::as<NSDictionary>(copy));
}

bool NSUserDefaults::synchronize() {
    // The shared store stays alive for the whole save, even if the object is rebound meanwhile.
    auto s = store();
    std::lock_guard g(s->m);
    return s->saveLocked();
}
