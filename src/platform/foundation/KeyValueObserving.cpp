#include "platform/foundation/KeyValueObserving.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace NSKeyValueObserving {

const rt::Sel<void(NSString*, NSObject*, NSDictionary*, void*)> observeValueForKeyPathSel(
    "observeValueForKeyPath:ofObject:change:context:");
const rt::Sel<NSSet*(NSString*)> keyPathsForValuesAffectingValueForKeySel("keyPathsForValuesAffectingValueForKey:");

namespace {

// One registration of an observer for a key path of a root object.
struct Observation {
    rt::Weak<NSObject> observer;
    // Compared only, never followed.
    const NSObject* observerIdentity = nullptr;
    rt::Ref<NSString> keyPath;
    std::vector<rt::Ref<NSString>> components;
    NSKeyValueObservingOptions options = 0;
    void* context = nullptr;
    // The observed object; the observation lives in its table, so it outlives the observation
    // (followed only for an observation with an observer).
    NSObject* root = nullptr;
    std::atomic<bool> removed{false};
    // The objects along the path after the root (index = level), observed for that level's key.
    // An observation of an affecting key path keeps its root here too (level 0): that root is an
    // object along another path, which its holder may free at any time.
    std::mutex chainLock;
    std::vector<rt::Weak<NSObject>> chain;
    // Under chainLock: per level, the observations of the key paths that affect that level's key.
    std::vector<std::vector<std::shared_ptr<Observation>>> dependencies;
    // An observation of an affecting key path has no observer: its changes are changes of the
    // target's key at targetLevel. It was made for `parent` at parentLevel (a target or another
    // such observation).
    bool isDependency = false;
    std::weak_ptr<Observation> target;
    size_t targetLevel = 0;
    std::weak_ptr<Observation> parent;
    size_t parentLevel = 0;
    unsigned depth = 0;
};

struct Registration {
    std::shared_ptr<Observation> observation;
    size_t level = 0;
};

// The registrations on one object, by key.
struct ObservationTable {
    std::mutex lock;
    std::unordered_map<std::u16string, std::vector<Registration>> byKey;
};

// Every observed object's table, by address. The platform keeps observation apart from an
// object's associated values (removing those leaves observation alone), so the tables live here;
// each entry holds its object weakly, so that an entry whose object has gone (and whose address
// may have been reused) is recognised and dropped.
struct Registry {
    struct Slot {
        rt::Weak<NSObject> object;
        std::shared_ptr<ObservationTable> table;
    };
    std::mutex lock;
    std::unordered_map<const NSObject*, Slot> tables;
    std::atomic<size_t> count{0};
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

std::shared_ptr<ObservationTable> tableOf(const NSObject* object, bool create) {
    Registry& r = registry();
    if (!object || (!create && r.count.load(std::memory_order_acquire) == 0)) return nullptr;
    // Released after the lock: a last release runs the object's teardown.
    rt::Ref<NSObject> alive;
    std::lock_guard g(r.lock);
    auto it = r.tables.find(object);
    if (it != r.tables.end()) {
        alive = it->second.object.lock();
        if (alive.get() == object) return it->second.table;
        r.tables.erase(it);
        r.count.fetch_sub(1);
    }
    if (!create) return nullptr;
    auto table = std::make_shared<ObservationTable>();
    r.tables.emplace(object, Registry::Slot{rt::Weak<NSObject>(const_cast<NSObject*>(object)), table});
    r.count.fetch_add(1);
    return table;
}

// Drops the object's table once it holds nothing.
void dropIfEmpty(const NSObject* object, const std::shared_ptr<ObservationTable>& table) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.tables.find(object);
    if (it == r.tables.end() || it->second.table != table) return;
    {
        std::lock_guard t(table->lock);
        if (!table->byKey.empty()) return;
    }
    r.tables.erase(it);
    r.count.fetch_sub(1);
}

rt::Ref<NSObject> objectAtLevel(const std::shared_ptr<Observation>& obs, size_t level) {
    if (level == 0 && !obs->isDependency) return rt::Ref<NSObject>(obs->root);
    std::lock_guard g(obs->chainLock);
    return obs->chain[level].lock();
}

std::vector<rt::Ref<NSString>> splitKeyPath(const NSString* keyPath);
void attachFrom(const std::shared_ptr<Observation>& obs, size_t level, rt::Ref<NSObject> object);
void detachFrom(const std::shared_ptr<Observation>& obs, size_t level);

// A chain of dependencies deeper than this is cut (a guard against classes whose dependent keys
// go round in ways the cycle check below does not see).
constexpr unsigned kMaxDependencyDepth = 8;

// Whether observing `key` of `object` for the observation at `level` would go round: the key is
// already observed on that object by the observation or one it was made for.
bool dependencyGoesRound(std::shared_ptr<Observation> obs, size_t level, const NSObject* object, const NSString* key) {
    while (obs) {
        if (objectAtLevel(obs, level).get() == object && obs->components[level]->isEqualToString(key)) return true;
        if (!obs->isDependency) return false;
        level = obs->parentLevel;
        obs = obs->parent.lock();
    }
    return false;
}

// An observation of the key path from `root`, its per-level state sized to the path.
std::shared_ptr<Observation> newObservation(NSObject* root, const NSString* keyPath,
                                            std::vector<rt::Ref<NSString>> components) {
    auto obs = std::make_shared<Observation>();
    obs->keyPath = rt::static_ref_cast<NSString>(keyPath->copy());
    obs->components = std::move(components);
    obs->root = root;
    obs->chain.resize(obs->components.size());
    obs->dependencies.resize(obs->components.size());
    return obs;
}

// Observes, for the key at `level`, the key paths that the object's class says affect it.
void attachDependencies(const std::shared_ptr<Observation>& obs, size_t level, NSObject* object) {
    if (obs->depth >= kMaxDependencyDepth) return;
    rt::Ref<NSSet> paths = keyPathsForValuesAffectingValueForKey(object->isa(), obs->components[level].get());
    if (!paths) return;
    for (NSObject* item : *paths) {
        auto* path = rt::as<NSString>(item);
        if (!path || !path->length()) continue;
        std::vector<rt::Ref<NSString>> components = splitKeyPath(path);
        if (dependencyGoesRound(obs, level, object, components.front().get())) continue;
        std::shared_ptr<Observation> dep = newObservation(object, path, std::move(components));
        dep->isDependency = true;
        dep->target = obs->isDependency ? obs->target : obs;
        dep->targetLevel = obs->isDependency ? obs->targetLevel : level;
        dep->parent = obs;
        dep->parentLevel = level;
        dep->depth = obs->depth + 1;
        dep->chain[0] = object;
        {
            std::lock_guard g(obs->chainLock);
            obs->dependencies[level].push_back(dep);
        }
        attachFrom(dep, 0, rt::Ref<NSObject>(object));
    }
}

// Stops observing what affects the key at `level`.
void detachDependencies(const std::shared_ptr<Observation>& obs, size_t level) {
    std::vector<std::shared_ptr<Observation>> deps;
    {
        std::lock_guard g(obs->chainLock);
        deps.swap(obs->dependencies[level]);
    }
    for (const auto& dep : deps) {
        dep->removed.store(true);
        detachFrom(dep, 0);
    }
}

void attach(const std::shared_ptr<Observation>& obs, size_t level, NSObject* object) {
    auto table = tableOf(object, true);
    {
        std::lock_guard g(table->lock);
        table->byKey[std::u16string(obs->components[level]->view())].push_back({obs, level});
    }
    attachDependencies(obs, level, object);
}

void detach(const std::shared_ptr<Observation>& obs, size_t level, NSObject* object) {
    detachDependencies(obs, level);
    auto table = tableOf(object, false);
    if (!table) return;
    {
        std::lock_guard g(table->lock);
        auto it = table->byKey.find(std::u16string(obs->components[level]->view()));
        if (it == table->byKey.end()) return;
        auto& regs = it->second;
        std::erase_if(regs, [&](const Registration& r) { return r.observation == obs && r.level == level; });
        if (regs.empty()) table->byKey.erase(it);
    }
    dropIfEmpty(object, table);
}

// Observes the objects along the path from `level` on, starting with `object`.
void attachFrom(const std::shared_ptr<Observation>& obs, size_t level, rt::Ref<NSObject> object) {
    size_t n = obs->components.size();
    while (object && level < n) {
        if (level > 0) {
            std::lock_guard g(obs->chainLock);
            obs->chain[level] = object;
        }
        attach(obs, level, object.get());
        if (level + 1 >= n) break;
        object = NSKeyValueCoding::valueForKey(object.get(), obs->components[level].get());
        ++level;
    }
}

void detachFrom(const std::shared_ptr<Observation>& obs, size_t level) {
    for (size_t l = level; l < obs->components.size(); ++l) {
        rt::Ref<NSObject> object = objectAtLevel(obs, l);
        if (object) {
            detach(obs, l, object.get());
        } else {
            // An object freed by its holder's setter leaves the observations of what affects its
            // key behind; they must go with it, or a later detach follows their dangling root.
            detachDependencies(obs, l);
        }
        if (l > 0 || obs->isDependency) {
            std::lock_guard g(obs->chainLock);
            obs->chain[l].reset();
        }
    }
}

void deliver(const std::shared_ptr<Observation>& obs, NSDictionary* change) {
    if (obs->removed.load()) return;
    rt::Ref<NSObject> observer = obs->observer.lock();
    if (!observer) return;
    rt::AutoreleasePool pool;
    rt::send(observer.get(), observeValueForKeyPathSel, obs->keyPath.get(), obs->root, change, obs->context);
}

NSObject* orNull(const rt::Ref<NSObject>& value) { return value ? value.get() : NSNull::null(); }

rt::Ref<NSObject> currentValue(const std::shared_ptr<Observation>& obs) {
    return NSKeyValueCoding::valueForKeyPath(obs->root, obs->keyPath.get());
}

// Changes announced on this thread and not yet finished: what each observer was told before.
// An observation of an affecting key path keeps its own path up to date but tells no one itself.
struct PendingItem {
    std::shared_ptr<Observation> observation;
    size_t level = 0;
    rt::Ref<NSObject> old;
    bool notifies = true;
};
struct Pending {
    const NSObject* object = nullptr;
    std::u16string key;
    std::vector<PendingItem> items;
};
thread_local std::vector<Pending> pendingChanges;

std::vector<rt::Ref<NSString>> splitKeyPath(const NSString* keyPath) {
    std::vector<rt::Ref<NSString>> out;
    std::u16string_view v = keyPath->view();
    size_t start = 0;
    for (;;) {
        size_t dot = v.find(u'.', start);
        out.push_back(NSString::withUTF16(std::u16string(v.substr(start, dot - start))));
        if (dot == std::u16string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

void removeMatching(NSObject* observed, NSObject* observer, const NSString* keyPath, bool byContext, void* context) {
    if (!observed) return;
    std::shared_ptr<Observation> found;
    if (keyPath) {
        std::u16string first(splitKeyPath(keyPath).front()->view());
        if (auto table = tableOf(observed, false)) {
            {
                std::lock_guard g(table->lock);
                auto it = table->byKey.find(first);
                if (it != table->byKey.end()) {
                    auto& regs = it->second;
                    for (size_t i = regs.size(); i-- > 0;) {
                        const Observation& o = *regs[i].observation;
                        if (regs[i].level == 0 && o.observerIdentity == observer && o.keyPath->isEqualToString(keyPath) &&
                            (!byContext || o.context == context)) {
                            found = regs[i].observation;
                            regs.erase(regs.begin() + static_cast<std::ptrdiff_t>(i));
                            break;
                        }
                    }
                    if (regs.empty()) table->byKey.erase(it);
                }
            }
            dropIfEmpty(observed, table);
        }
    }
    if (!found) {
        rt::raise(rt::NSRangeException, "Cannot remove an observer <" + (observer ? observer->isa()->name() : "nil") + " " +
                                             rt::detail::hexAddress(observer) + "> for the key path \"" +
                                             (keyPath ? keyPath->utf8() : "(null)") + "\" from <" +
                                             observed->isa()->name() + " " + rt::detail::hexAddress(observed) +
                                             "> because it is not registered as an observer.");
    }
    found->removed.store(true);
    detachDependencies(found, 0);
    detachFrom(found, 1);
}

void rootObserveValueForKeyPath(NSObject* self, rt::SEL, NSString* keyPath, NSObject* object, NSDictionary* change,
                                void* context) {
    rt::raise(rt::NSInternalInconsistencyException,
              "<" + self->isa()->name() + ": " + rt::detail::hexAddress(self) +
                  ">: An -observeValueForKeyPath:ofObject:change:context: message was received but not handled.\nKey path: " +
                  (keyPath ? keyPath->utf8() : "(null)") + "\nObserved object: " + (object ? object->description() : "(null)") +
                  "\nChange: " + (change ? change->description() : "(null)") +
                  "\nContext: " + rt::detail::hexAddress(context));
}

// The root class names no dependent keys.
NSSet* rootKeyPathsForValuesAffectingValueForKey(NSObject*, rt::SEL, NSString*) {
    static NSSet* const none = NSSet::set().leak();
    return none;
}

void installObserving() {
    NSObject::staticClass()->replaceMethod(observeValueForKeyPathSel, reinterpret_cast<rt::IMP>(&rootObserveValueForKeyPath),
                                           observeValueForKeyPathSel.types());
    NSObject::staticClass()->metaclass()->replaceMethod(
        keyPathsForValuesAffectingValueForKeySel, reinterpret_cast<rt::IMP>(&rootKeyPathsForValuesAffectingValueForKey),
        keyPathsForValuesAffectingValueForKeySel.types());
}

const rt::LoadHook hook(-900, "foundation.keyValueObserving", &installObserving);

}  // namespace

void addObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath,
                           NSKeyValueObservingOptions options, void* context) {
    if (!observed || !observer || !keyPath || !keyPath->length()) return;
    std::shared_ptr<Observation> obs = newObservation(observed, keyPath, splitKeyPath(keyPath));
    obs->observer = observer;
    obs->observerIdentity = observer;
    obs->options = options;
    obs->context = context;
    attachFrom(obs, 0, rt::Ref<NSObject>(observed));
    if (options & NSKeyValueObservingOptionInitial) {
        auto change = NSMutableDictionary::dictionary();
        change->setObjectForKey(NSNumber::numberWithUnsignedInteger(NSKeyValueChangeSetting).get(), NSKeyValueChangeKindKey);
        if (options & NSKeyValueObservingOptionNew) change->setObjectForKey(orNull(currentValue(obs)), NSKeyValueChangeNewKey);
        deliver(obs, change.get());
    }
}

void removeObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath) {
    removeMatching(observed, observer, keyPath, false, nullptr);
}

void removeObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath, void* context) {
    removeMatching(observed, observer, keyPath, true, context);
}

void willChangeValueForKey(NSObject* observed, const NSString* key) {
    if (!observed || !key) return;
    auto table = tableOf(observed, false);
    if (!table) return;
    std::vector<Registration> regs;
    {
        std::lock_guard g(table->lock);
        auto it = table->byKey.find(std::u16string(key->view()));
        if (it == table->byKey.end()) return;
        regs = it->second;
    }
    Pending p{observed, std::u16string(key->view()), {}};
    for (const Registration& r : regs) {
        std::shared_ptr<Observation> obs = r.observation;
        if (obs->removed.load()) continue;
        size_t level = r.level;
        if (obs->isDependency) {
            p.items.push_back({obs, level, nullptr, false});
            level = obs->targetLevel;
            obs = obs->target.lock();
            if (!obs || obs->removed.load()) continue;
        }
        PendingItem item{obs, level, nullptr};
        if (obs->options & NSKeyValueObservingOptionOld) item.old = currentValue(obs);
        if (obs->options & NSKeyValueObservingOptionPrior) {
            auto change = NSMutableDictionary::dictionary();
            change->setObjectForKey(NSNumber::numberWithUnsignedInteger(NSKeyValueChangeSetting).get(), NSKeyValueChangeKindKey);
            change->setObjectForKey(NSNumber::numberWithBool(true).get(), NSKeyValueChangeNotificationIsPriorKey);
            if (obs->options & NSKeyValueObservingOptionOld) change->setObjectForKey(orNull(item.old), NSKeyValueChangeOldKey);
            deliver(obs, change.get());
        }
        p.items.push_back(std::move(item));
    }
    pendingChanges.push_back(std::move(p));
}

void didChangeValueForKey(NSObject* observed, const NSString* key) {
    if (!observed || !key) return;
    std::u16string k(key->view());
    Pending p;
    bool found = false;
    for (size_t i = pendingChanges.size(); i-- > 0;) {
        if (pendingChanges[i].object == observed && pendingChanges[i].key == k) {
            p = std::move(pendingChanges[i]);
            pendingChanges.erase(pendingChanges.begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
            break;
        }
    }
    if (!found) return;
    for (const PendingItem& item : p.items) {
        const auto& obs = item.observation;
        if (obs->removed.load()) continue;
        // A new object along the path is observed from now on.
        if (item.level + 1 < obs->components.size()) {
            detachFrom(obs, item.level + 1);
            rt::Ref<NSObject> holder = objectAtLevel(obs, item.level);
            if (holder) attachFrom(obs, item.level + 1, NSKeyValueCoding::valueForKey(holder.get(), obs->components[item.level].get()));
        }
        if (!item.notifies) continue;
        auto change = NSMutableDictionary::dictionary();
        change->setObjectForKey(NSNumber::numberWithUnsignedInteger(NSKeyValueChangeSetting).get(), NSKeyValueChangeKindKey);
        if (obs->options & NSKeyValueObservingOptionNew) change->setObjectForKey(orNull(currentValue(obs)), NSKeyValueChangeNewKey);
        if (obs->options & NSKeyValueObservingOptionOld) change->setObjectForKey(orNull(item.old), NSKeyValueChangeOldKey);
        deliver(obs, change.get());
    }
}

rt::Ref<NSSet> keyPathsForValuesAffectingValueForKey(rt::Class* cls, const NSString* key) {
    if (!cls || !key) return NSSet::set();
    rt::AutoreleasePool pool;
    rt::Ref<NSSet> paths(rt::sendIfResponds(cls, keyPathsForValuesAffectingValueForKeySel, const_cast<NSString*>(key)));
    return paths ? paths : NSSet::set();
}

bool isObserved(const NSObject* observed) {
    auto table = tableOf(observed, false);
    if (!table) return false;
    std::lock_guard g(table->lock);
    return !table->byKey.empty();
}

}  // namespace NSKeyValueObserving
