#include "platform/foundation/KeyValueObserving.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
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
    // The observed object; the observation lives in its table, so it outlives the observation.
    NSObject* root = nullptr;
    std::atomic<bool> removed{false};
    // The objects along the path after the root (index = level), observed for that level's key.
    std::mutex chainLock;
    std::vector<rt::Weak<NSObject>> chain;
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

void attach(const std::shared_ptr<Observation>& obs, size_t level, NSObject* object) {
    auto table = tableOf(object, true);
    std::lock_guard g(table->lock);
    table->byKey[std::u16string(obs->components[level]->view())].push_back({obs, level});
}

void detach(const std::shared_ptr<Observation>& obs, size_t level, NSObject* object) {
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

rt::Ref<NSObject> objectAtLevel(const std::shared_ptr<Observation>& obs, size_t level) {
    if (level == 0) return rt::Ref<NSObject>(obs->root);
    std::lock_guard g(obs->chainLock);
    return obs->chain[level].lock();
}

// Observes the objects along the path from `level` on, starting with `object`.
void attachFrom(const std::shared_ptr<Observation>& obs, size_t level, rt::Ref<NSObject> object) {
    size_t n = obs->components.size();
    while (object && level < n) {
        attach(obs, level, object.get());
        if (level > 0) {
            std::lock_guard g(obs->chainLock);
            obs->chain[level] = object;
        }
        if (level + 1 >= n) break;
        object = NSKeyValueCoding::valueForKey(object.get(), obs->components[level].get());
        ++level;
    }
}

void detachFrom(const std::shared_ptr<Observation>& obs, size_t level) {
    for (size_t l = level; l < obs->components.size(); ++l) {
        rt::Ref<NSObject> object = objectAtLevel(obs, l);
        if (object) detach(obs, l, object.get());
        if (l > 0) {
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
struct PendingItem {
    std::shared_ptr<Observation> observation;
    size_t level = 0;
    rt::Ref<NSObject> old;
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

void installObserving() {
    NSObject::staticClass()->replaceMethod(observeValueForKeyPathSel, reinterpret_cast<rt::IMP>(&rootObserveValueForKeyPath),
                                           observeValueForKeyPathSel.types());
}

const rt::LoadHook hook(-900, "foundation.keyValueObserving", &installObserving);

}  // namespace

void addObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath,
                           NSKeyValueObservingOptions options, void* context) {
    if (!observed || !observer || !keyPath || !keyPath->length()) return;
    auto obs = std::make_shared<Observation>();
    obs->observer = observer;
    obs->observerIdentity = observer;
    obs->keyPath = rt::static_ref_cast<NSString>(keyPath->copy());
    obs->components = splitKeyPath(keyPath);
    obs->options = options;
    obs->context = context;
    obs->root = observed;
    obs->chain.resize(obs->components.size());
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
        const auto& obs = r.observation;
        if (obs->removed.load()) continue;
        PendingItem item{obs, r.level, nullptr};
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
        auto change = NSMutableDictionary::dictionary();
        change->setObjectForKey(NSNumber::numberWithUnsignedInteger(NSKeyValueChangeSetting).get(), NSKeyValueChangeKindKey);
        if (obs->options & NSKeyValueObservingOptionNew) change->setObjectForKey(orNull(currentValue(obs)), NSKeyValueChangeNewKey);
        if (obs->options & NSKeyValueObservingOptionOld) change->setObjectForKey(orNull(item.old), NSKeyValueChangeOldKey);
        deliver(obs, change.get());
    }
}

bool isObserved(const NSObject* observed) {
    auto table = tableOf(observed, false);
    if (!table) return false;
    std::lock_guard g(table->lock);
    return !table->byKey.empty();
}

}  // namespace NSKeyValueObserving
