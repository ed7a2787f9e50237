/*
 * Keeps objects under retained keys in an insertion-ordered table guarded by one mutex, and evicts
 * from the oldest end whenever the count or the total cost passes a nonzero limit. Each mutator
 * collects the objects that leave into a local vector while it holds the lock, then calls
 * tellDelegate after unlocking. tellDelegate reads the weak delegate under the lock and sends
 * "cache:willEvictObject:" only when the delegate responds to it. The C++ delegate accessors send
 * the runtime messages registered here instead of touching the field.
 */
#include "platform/foundation/NSCache.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

namespace NSCacheDelegate {
const rt::Sel<void(NSCache*, NSObject*)> cacheWillEvictObject("cache:willEvictObject:");

// Built and registered on the first call; later calls return the same protocol object.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("NSCacheDelegate");
        proto->addMethodDescription(cacheWillEvictObject, cacheWillEvictObject.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace NSCacheDelegate

namespace {
const rt::Sel<NSObject*()> delegateSel("delegate");
const rt::Sel<void(NSObject*)> setDelegateSel("setDelegate:");
}  // namespace

TN_DEFINE_CLASS(NSCache) {
    b.method<&NSCache::delegate_r>(delegateSel);
    b.method<&NSCache::setDelegate_r>(setDelegateSel);
}

NSCache::~NSCache() = default;

NSObject* NSCache::objectForKey(const NSObject* key) const {
    // A nil key finds nothing here instead of raising, unlike insertion.
    if (!key) return nullptr;
    std::lock_guard g(lock_);
    size_t at = table_.find(key, key->hash());
    if (at == table_.npos) return nullptr;
    // Borrowed, as the platform answers: valid while the cache keeps it or the caller holds it.
    return table_.entries()[at].value.get();
}

void NSCache::setObjectForKey(NSObject* object, NSObject* key) { setObjectForKeyCost(object, key, 0); }

void NSCache::setObjectForKeyCost(NSObject* object, NSObject* key, NSUInteger cost) {
    if (!key) rt::raise(rt::NSInvalidArgumentException, "*** -[NSCache setObject:forKey:cost:]: attempt to insert nil key");
    if (!object) {
        removeObjectForKey(key);
        return;
    }
    // The leaving objects are told to the delegate only after lock_ is released, so a delegate
    // that calls back into the cache does not block on the non-recursive mutex.
    std::vector<rt::Ref<NSObject>> leaving;
    {
        std::lock_guard g(lock_);
        NSUInteger h = key->hash();
        size_t at = table_.find(key, h);
        // A replaced entry is erased and appended again rather than updated in place, so storing
        // under an existing key makes it the newest, last to be evicted; its old cost comes out
        // before the new cost goes in.
        if (at != table_.npos) {
            Entry& e = table_.entries()[at];
            leaving.push_back(std::move(e.value));
            totalCost_ -= e.cost;
            table_.erase(at);
        }
        table_.append(Entry{rt::Ref<NSObject>(key), rt::Ref<NSObject>(object), h, cost});
        totalCost_ += cost;
        // Trimming runs after the append, so the new entry counts toward the limits; an object
        // whose cost alone passes totalCostLimit is evicted at once.
        trim(leaving);
    }
    // The object just stored is not "leaving" when it replaced itself.
    std::erase_if(leaving, [&](const rt::Ref<NSObject>& o) { return o.get() == object; });
    tellDelegate(leaving);
}

void NSCache::removeObjectForKey(const NSObject* key) {
    if (!key) return;
    std::vector<rt::Ref<NSObject>> leaving;
    {
        std::lock_guard g(lock_);
        size_t at = table_.find(key, key->hash());
        if (at == table_.npos) return;
        Entry& e = table_.entries()[at];
        leaving.push_back(std::move(e.value));
        totalCost_ -= e.cost;
        Entry gone = std::move(e);
        table_.erase(at);
    }
    tellDelegate(leaving);
}

void NSCache::removeAllObjects() {
    std::vector<rt::Ref<NSObject>> leaving;
    // Declared outside the locked block, so the old table's keys and values are released only when
    // the function returns, after the lock is freed and the delegate told.
    rt::detail::OrderedTable<Entry> gone;
    {
        std::lock_guard g(lock_);
        for (Entry& e : table_.entries()) {
            // Slots without a key are skipped, as in trim; values are copied because the table is
            // moved out below.
            if (e.key) leaving.push_back(e.value);
        }
        gone = std::move(table_);
        table_.clear();
        totalCost_ = 0;
    }
    tellDelegate(leaving);
}

NSUInteger NSCache::count() const {
    std::lock_guard g(lock_);
    return table_.count();
}

void NSCache::trim(std::vector<rt::Ref<NSObject>>& leaving) {
    // A zero limit turns its test off; with countLimit 2 and three entries, one pass removes the
    // oldest keyed entry and the loop stops.
    while ((countLimit_ && table_.count() > countLimit_) || (totalCostLimit_ && totalCost_ > totalCostLimit_)) {
        // Erasing may compact the table, so the oldest entry is looked for afresh each time.
        size_t i = 0;
        while (!table_.entries()[i].key) ++i;
        Entry& e = table_.entries()[i];
        leaving.push_back(std::move(e.value));
        totalCost_ -= e.cost;
        Entry gone = std::move(e);
        table_.erase(i);
    }
}

void NSCache::tellDelegate(const std::vector<rt::Ref<NSObject>>& leaving) {
    if (leaving.empty()) return;
    // The stored delegate, not the "delegate" message's answer: a library that wires delegates
    // answers that message with another object than the one the cache must tell.
    rt::Ref<NSObject> keep;
    {
        std::lock_guard g(lock_);
        keep = delegate_.lock();
    }
    // A delegate that has been deallocated leaves the weak reference empty, so no one is told.
    if (!keep) return;
    // Objects without the optional method are skipped by sendIfResponds; each leaving object gets
    // its own message.
    for (const auto& o : leaving) rt::sendIfResponds(keep.get(), NSCacheDelegate::cacheWillEvictObject, this, o.get());
}

NSUInteger NSCache::countLimit() const {
    std::lock_guard g(lock_);
    return countLimit_;
}

void NSCache::setCountLimit(NSUInteger limit) { setLimit(countLimit_, limit); }

// Shared by both limit setters through the field reference; lowering a limit trims at once and
// tells the delegate of what left.
void NSCache::setLimit(NSUInteger& field, NSUInteger limit) {
    std::vector<rt::Ref<NSObject>> leaving;
    {
        std::lock_guard g(lock_);
        field = limit;
        trim(leaving);
    }
    tellDelegate(leaving);
}

NSUInteger NSCache::totalCostLimit() const {
    std::lock_guard g(lock_);
    return totalCostLimit_;
}

void NSCache::setTotalCostLimit(NSUInteger limit) { setLimit(totalCostLimit_, limit); }

rt::Ref<NSString> NSCache::name() const {
    std::lock_guard g(lock_);
    // An unset name reads as an empty string, never nil.
    return name_ ? name_ : NSString::string();
}

void NSCache::setName(NSString* name) {
    // The copy is made before locking, so lock_ covers only the assignment.
    auto copied = name ? rt::static_ref_cast<NSString>(name->copy()) : nullptr;
    std::lock_guard g(lock_);
    name_ = std::move(copied);
}

// Goes through the runtime, so a method registered over "delegate" answers instead of delegate_r.
NSObject* NSCache::delegate() const { return rt::send(this, delegateSel); }

void NSCache::setDelegate(NSObject* delegate) { rt::send(this, setDelegateSel, delegate); }

// Turns the weak reference into a strong one and autoreleases it, so the caller's borrowed pointer
// stays valid until the pool drains.
NSObject* NSCache::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void NSCache::setDelegate_r(NSObject* delegate) {
    std::lock_guard g(lock_);
    delegate_ = delegate;
}
