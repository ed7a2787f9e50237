// An unordered collection of distinct objects (by hash and isEqual:), each retained. This one
// keeps insertion order for its walks, which the platform leaves unspecified. Immutable: shared
// between threads freely; its copy is itself.
#pragma once

#include "platform/foundation/Boxing.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/detail/OrderedTable.h"

#include <functional>
#include <initializer_list>

class NSArray;
class NSMutableSet;

class NSSet : public NSObject {
    TN_DECLARE_CLASS(NSSet, NSObject)
public:
    // Making sets
    static rt::Ref<NSSet> set();
    static rt::Ref<NSSet> setWithObject(NSObject* object);
    static rt::Ref<NSSet> setWithArray(const NSArray* array);
    static rt::Ref<NSSet> setWithSet(const NSSet* other);
    static rt::Ref<NSSet> with(std::initializer_list<rt::Obj> objects);

    // Reading
    NSUInteger count() const noexcept { return table_.count(); }
    bool containsObject(const NSObject* object) const;
    // The member equal to the object, or nil.
    NSObject* member(const NSObject* object) const;
    NSObject* anyObject() const noexcept;
    rt::Ref<NSArray> allObjects() const;
    bool isSubsetOfSet(const NSSet* other) const;
    bool intersectsSet(const NSSet* other) const;
    bool isEqualToSet(const NSSet* other) const;
    rt::Ref<NSSet> setByAddingObject(NSObject* object) const;
    rt::Ref<NSSet> setByAddingObjectsFromArray(const NSArray* array) const;

    // Enumeration
    void enumerateObjectsUsingBlock(const std::function<void(NSObject*, bool*)>& block) const;
    void enumerateObjectsWithOptions(NSEnumerationOptions options, const std::function<void(NSObject*, bool*)>& block) const;

    struct Entry {
        rt::Ref<NSObject> key;
        NSUInteger hash = 0;
    };
    static NSObject* objectOf(const Entry& e) noexcept { return e.key.get(); }
    using Iterator = rt::detail::TableIterator<NSSet, Entry, &NSSet::objectOf>;
    friend Iterator;
    Iterator begin() const noexcept { return Iterator(this, 0); }
    Iterator end() const noexcept { return Iterator(this, table_.entries().size()); }

    // Values
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return table_.count(); }
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;

    NSSet() noexcept = default;
    // Runtime internals: the storage, and the description at a nesting depth.
    const rt::detail::OrderedTable<Entry>& table() const noexcept { return table_; }
    std::string descriptionWithIndent(unsigned level) const;

protected:
    [[noreturn]] void raiseMutated() const;
    // Adds the object unless an equal one is there; answers whether it was added.
    bool put(NSObject* object, const char* selector);
    bool take(const NSObject* object);

    rt::detail::OrderedTable<Entry> table_;
    uint64_t mutations_ = 0;
};
