// A thread-safe cache of objects by key. Keys are retained, not copied (unlike a dictionary).
// Past the count limit or the total cost limit (0: none) the oldest entries are evicted; the
// delegate (not retained) is told of every object about to leave the cache, evicted, replaced or
// removed, through "cache:willEvictObject:", outside the cache's lock.
//
// The delegate accessors are runtime methods ("delegate", "setDelegate:"), and the C++ accessors
// go through them, so that a library wiring delegates at load time can stand in for them; the
// cache tells the value its setter stored, never what "delegate" answers.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/detail/OrderedTable.h"
#include "platform/runtime/Selector.h"

#include <mutex>

class NSCache;
class NSString;

namespace rt {
class Protocol;
}

namespace NSCacheDelegate {
extern const rt::Sel<void(NSCache*, NSObject*)> cacheWillEvictObject;
rt::Protocol* protocol();
}  // namespace NSCacheDelegate

class NSCache : public NSObject {
    TN_DECLARE_CLASS(NSCache, NSObject)
public:
    // Entries
    NSObject* objectForKey(const NSObject* key) const;
    void setObjectForKey(NSObject* object, NSObject* key);
    void setObjectForKeyCost(NSObject* object, NSObject* key, NSUInteger cost);
    void removeObjectForKey(const NSObject* key);
    void removeAllObjects();
    NSUInteger count() const;

    // Limits and name
    NSUInteger countLimit() const;
    void setCountLimit(NSUInteger limit);
    NSUInteger totalCostLimit() const;
    void setTotalCostLimit(NSUInteger limit);
    rt::Ref<NSString> name() const;
    void setName(NSString* name);

    // Delegate (through the runtime)
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    NSCache() noexcept = default;
    ~NSCache() override;

    // Runtime methods: the delegate's storage.
    NSObject* delegate_r();
    void setDelegate_r(NSObject* delegate);

    struct Entry {
        rt::Ref<NSObject> key;
        rt::Ref<NSObject> value;
        NSUInteger hash = 0;
        NSUInteger cost = 0;
    };

private:
    // Takes out the oldest entries beyond the limits; the caller tells the delegate after unlocking.
    void trim(std::vector<rt::Ref<NSObject>>& leaving);
    void tellDelegate(const std::vector<rt::Ref<NSObject>>& leaving);
    void setLimit(NSUInteger& field, NSUInteger limit);

    mutable std::mutex lock_;
    rt::detail::OrderedTable<Entry> table_;
    NSUInteger totalCost_ = 0;
    NSUInteger countLimit_ = 0;
    NSUInteger totalCostLimit_ = 0;
    rt::Ref<NSString> name_;
    rt::Weak<NSObject> delegate_;
};
