/*
 * Keeps, for each observed object, a table attached to that object that maps every (key path,
 * identifier) pair to the BLObserver registered for it, and routes each key-value notification to
 * that observer's task in the call shape its context marks. The identifier-minting overloads all
 * lead to addObserverForKeyPathsIdentifierOptionsTask. That function picks a context and an
 * expected block signature from the options and the key path count, and asserts that the task has
 * that signature. Then, on the observer queue, it checks that no pair is taken, builds one
 * BLObserver, stores it under every pair and observes each key path. The removals work on the same
 * queue: they unregister the matching observers per key path, erase the entries and detach the
 * table once it is empty.
 */
#include "support/blocks/BlockObservation.h"

#include "platform/foundation/NSUUID.h"
#include "support/blocks/ParameterCheck.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The contexts that mark a task's call shape.
char objectShape;
// Only the addresses of these four chars matter: each is a distinct pointer passed as the
// observing context, and the notification handler tells the shape by comparing against them.
char objectKeyPathShape;
char objectChangeShape;
char objectKeyPathChangeShape;

// Its address, not its value, is the association key under which each object's observer table is
// stored.
const char tableKey = 0;

// The observers of one object, one entry per (key path, identifier) pair. Touched only on the
// observer queue.
class BLObserverTable : public NSObject {
    TN_DECLARE_CLASS(BLObserverTable, NSObject)
public:
    using Key = std::pair<std::u16string, std::u16string>;
    // One registration over several key paths puts the same observer under several keys, so
    // removing one pair leaves that observer registered for its other paths.
    std::map<Key, rt::Ref<BLObserver>> entries;
};

// Copies both texts into owned strings so the key outlives the NSStrings; both pointers are
// dereferenced and must be non-null.
BLObserverTable::Key keyOf(const NSString* keyPath, const NSString* identifier) {
    return {std::u16string(keyPath->view()), std::u16string(identifier->view())};
}

// With create false a missing table gives null; with create true a new table is attached through a
// retaining association. The raw pointer returned stays valid only while that association holds
// the table.
BLObserverTable* tableOf(NSObject* object, bool create) {
    rt::Ref<NSObject> table = rt::getAssociatedObject(object, &tableKey);
    if (table || !create) return static_cast<BLObserverTable*>(table.get());  // the object keeps it
    auto fresh = BLObserverTable::alloc();
    rt::setAssociatedObject(object, &tableKey, fresh.get(), rt::AssociationPolicy::RetainNonatomic);
    return fresh.get();
}

void dropTableIfEmpty(NSObject* object, BLObserverTable* table) {
    // Clearing the association releases the table, so callers must not touch the table pointer
    // after an empty table is dropped.
    if (table->entries.empty()) rt::setAssociatedObject(object, &tableKey, nullptr, rt::AssociationPolicy::RetainNonatomic);
}

void unregister(NSObject* object, BLObserver* observer, const std::u16string& keyPath) {
    // The key path is rebuilt from the stored text, and the observer's own context is passed so
    // the removal matches the context it was added with.
    NSKeyValueObserving::removeObserverForKeyPath(object, observer, NSString::withUTF16(keyPath).get(), observer->context());
}

// A new UUID string per call, so each minting overload hands out a distinct identifier.
rt::Ref<NSString> newIdentifier() { return NSUUID::UUID()->UUIDString(); }

}  // namespace

TN_DEFINE_CLASS(BLObserverTable) {}

TN_DEFINE_CLASS(BLObserver) {
    // Binds the handler to the key-value observing selector so notifications reach
    // observeValueForKeyPathOfObjectChangeContext.
    b.method<&BLObserver::observeValueForKeyPathOfObjectChangeContext>(NSKeyValueObserving::observeValueForKeyPathSel);
}

// The observee is held weakly and the key paths are copied, so later changes to the caller's array
// do not change which paths the registration observes; a null array leaves keyPaths empty.
rt::Ref<BLObserver> BLObserver::observerForObjectKeyPathsTask(NSObject* observee, const NSArray* keyPaths, rt::Block* task) {
    auto observer = BLObserver::alloc();
    observer->observee_ = observee;
    observer->keyPaths_ = keyPaths ? rt::static_ref_cast<NSArray>(keyPaths->copy()) : nullptr;
    observer->task_ = task;
    return observer;
}

dispatch_queue_t BLObserver::observerQueue() {
    // Created on the first call and leaked, so the one queue lives for the whole process and every
    // caller shares it.
    static DispatchQueue* const queue = dispatch_queue_create("BLObserver.queue", DISPATCH_QUEUE_SERIAL).leak();
    return dispatch_queue_t(queue);
}

void BLObserver::observeValueForKeyPathOfObjectChangeContext(NSString* keyPath, NSObject* object, NSDictionary* change,
                                                             void* context) {
    // The local strong reference keeps the task alive for the whole call.
    rt::Ref<rt::Block> task = task_;
    if (!task) return;
    // Example: options 0 with one key path registered with &objectShape, so the task is called
    // with the object alone.
    if (context == &objectShape) {
        task->call<void, NSObject*>(object);
    } else if (context == &objectKeyPathShape) {
        task->call<void, NSObject*, NSString*>(object, keyPath);
    } else if (context == &objectChangeShape) {
        task->call<void, NSObject*, NSDictionary*>(object, change);
    } else if (context == &objectKeyPathChangeShape) {
        task->call<void, NSObject*, NSString*, NSDictionary*>(object, keyPath, change);
    }
}

namespace BlockObservation {

rt::Ref<NSString> addObserverForKeyPathTask(NSObject* object, const NSString* keyPath, rt::Block* task) {
    // Options 0, so the task takes the object alone for one path.
    return addObserverForKeyPathOptionsTask(object, keyPath, 0, task);
}

rt::Ref<NSString> addObserverForKeyPathsTask(NSObject* object, const NSArray* keyPaths, rt::Block* task) {
    // Options 0, so the task takes the object and the key path when there are several paths.
    return addObserverForKeyPathsOptionsTask(object, keyPaths, 0, task);
}

rt::Ref<NSString> addObserverForKeyPathOptionsTask(NSObject* object, const NSString* keyPath,
                                                   NSKeyValueObservingOptions options, rt::Block* task) {
    // The identifier is minted before registration and returned so the caller can later remove
    // exactly this registration.
    auto identifier = newIdentifier();
    addObserverForKeyPathIdentifierOptionsTask(object, keyPath, identifier.get(), options, task);
    return identifier;
}

rt::Ref<NSString> addObserverForKeyPathsOptionsTask(NSObject* object, const NSArray* keyPaths,
                                                    NSKeyValueObservingOptions options, rt::Block* task) {
    auto identifier = newIdentifier();
    addObserverForKeyPathsIdentifierOptionsTask(object, keyPaths, identifier.get(), options, task);
    return identifier;
}

void addObserverForKeyPathIdentifierOptionsTask(NSObject* object, const NSString* keyPath, const NSString* identifier,
                                                NSKeyValueObservingOptions options, rt::Block* task) {
    // A null key path becomes an empty array, which the key path count check of the array overload
    // then refuses.
    auto keyPaths = keyPath ? NSArray::arrayWithObject(const_cast<NSString*>(keyPath)) : NSArray::array();
    addObserverForKeyPathsIdentifierOptionsTask(object, keyPaths.get(), identifier, options, task);
}

void addObserverForKeyPathsIdentifierOptionsTask(NSObject* object, const NSArray* keyPaths, const NSString* identifier,
                                                 NSKeyValueObservingOptions options, rt::Block* task) {
    // A null object returns before any parameter check, so it is a silent no-op.
    if (!object) return;
    BL_CHECK_PARAMETER(keyPaths && keyPaths->count(), "keyPaths.count");
    BL_CHECK_PARAMETER(identifier && identifier->length(), "identifier.length");
    BL_CHECK_PARAMETER(task, "task");
    // Each element must be a non-empty NSString; rt::as gives null for any other kind, which fails
    // the check.
    for (NSObject* keyPath : *keyPaths) {
        const NSString* text = rt::as<NSString>(keyPath);
        BL_CHECK_PARAMETER(text && text->length(), "keyPath.length");
    }

    // The closure cannot tell its shape at run time, so it must have the one it will be called in.
    const bool several = keyPaths->count() > 1;
    void* context = nullptr;
    const char* shape = nullptr;
    // Example: any non-zero options with two key paths falls to the last branch, so the task must
    // take object, key path and change.
    if (options == 0 && !several) {
        context = &objectShape;
        shape = rt::internTypes(rt::blockTypes<void, NSObject*>());
    } else if (options == 0) {
        context = &objectKeyPathShape;
        shape = rt::internTypes(rt::blockTypes<void, NSObject*, NSString*>());
    } else if (!several) {
        context = &objectChangeShape;
        shape = rt::internTypes(rt::blockTypes<void, NSObject*, NSDictionary*>());
    } else {
        context = &objectKeyPathChangeShape;
        shape = rt::internTypes(rt::blockTypes<void, NSObject*, NSString*, NSDictionary*>());
    }
    // The check compares pointers, the task's signature against the interned signature string of
    // the chosen shape.
    BL_ASSERT(task->signature() == shape,
              NSString::stringWithFormat("A task of type %s cannot be called as %s", task->signature(), shape).get());

    // dispatch_sync returns only after the closure has run, so capturing the arguments by
    // reference is sound; it must not be called from the observer queue itself, which would wait
    // on itself.
    dispatch_sync(BLObserver::observerQueue(), [&] {
        BLObserverTable* existing = tableOf(object, false);
        // seen refuses a key path given twice in this call, and the existing table refuses pairs
        // from earlier registrations.
        std::set<BLObserverTable::Key> seen;
        for (NSObject* keyPath : *keyPaths) {
            auto key = keyOf(static_cast<NSString*>(keyPath), identifier);
            // A second registration under one pair would leave the first registered and unreachable.
            BL_ASSERT(seen.insert(key).second && !(existing && existing->entries.count(key)),
                      NSString::stringWithFormat("An observer for the key path %@ and the identifier %@ is already registered",
                                                 keyPath, identifier)
                          .get());
        }
        // One observer serves the whole registration and is shared by all of its table entries.
        auto observer = BLObserver::observerForObjectKeyPathsTask(object, keyPaths, task);
        observer->setContext(context);
        // The table is created only here, after the duplicate checks.
        BLObserverTable* table = tableOf(object, true);
        for (NSObject* keyPath : *keyPaths) table->entries[keyOf(static_cast<NSString*>(keyPath), identifier)] = observer;
        // Observes the observer's copied key paths, the same ones its table entries were keyed on.
        for (NSObject* keyPath : *observer->keyPaths()) {
            NSKeyValueObserving::addObserverForKeyPath(object, observer.get(), static_cast<NSString*>(keyPath), options, context);
        }
    });
}

void removeObserverForKeyPathIdentifier(NSObject* object, const NSString* keyPath, const NSString* identifier) {
    if (!object) return;
    // Unlike registration, a null object is checked before the key path and identifier, so a null
    // object never reaches these checks.
    BL_CHECK_PARAMETER(keyPath && keyPath->length(), "keyPath.length");
    BL_CHECK_PARAMETER(identifier && identifier->length(), "identifier.length");
    dispatch_sync(BLObserver::observerQueue(), [&] {
        BLObserverTable* table = tableOf(object, false);
        if (!table) return;
        // Identifiers match by exact text.
        auto it = table->entries.find(keyOf(keyPath, identifier));
        if (it == table->entries.end()) return;
        // Keeps the observer alive across erasing its entry and dropping the table; other entries
        // of the same registration may still hold it.
        rt::Ref<BLObserver> observer = it->second;
        // Unregisters only this key path; the observer stays registered for the registration's
        // other paths.
        unregister(object, observer.get(), it->first.first);
        table->entries.erase(it);
        dropTableIfEmpty(object, table);
    });
}

void removeObserversWithIdentifier(NSObject* object, const NSString* identifier) {
    if (!object) return;
    // An empty identifier passes here but matches nothing, since registration never stores an
    // empty identifier.
    BL_CHECK_PARAMETER(identifier, "token");
    dispatch_sync(BLObserver::observerQueue(), [&] {
        BLObserverTable* table = tableOf(object, false);
        if (!table) return;
        const std::u16string wanted(identifier->view());
        std::vector<std::pair<std::u16string, rt::Ref<BLObserver>>> selected;
        // Erasing through the iterator that erase returns keeps the walk valid while matching
        // entries are removed.
        for (auto it = table->entries.begin(); it != table->entries.end();) {
            if (it->first.second == wanted) {
                selected.emplace_back(it->first.first, it->second);
                it = table->entries.erase(it);
            } else {
                ++it;
            }
        }
        // Each selected pair is unregistered for its own key path, so an observer with several
        // selected paths is removed once per path.
        for (auto& [keyPath, observer] : selected) unregister(object, observer.get(), keyPath);
        dropTableIfEmpty(object, table);
    });
}

void removeAllBlockObservers(NSObject* object) {
    if (!object) return;
    dispatch_sync(BLObserver::observerQueue(), [&] {
        BLObserverTable* table = tableOf(object, false);
        if (!table) return;
        std::map<BLObserverTable::Key, rt::Ref<BLObserver>> taken;
        // Swapping moves every entry out first, leaving the table's map empty while the observers
        // are unregistered.
        taken.swap(table->entries);
        for (auto& [key, observer] : taken) unregister(object, observer.get(), key.first);
        dropTableIfEmpty(object, table);
    });
}

}  // namespace BlockObservation
