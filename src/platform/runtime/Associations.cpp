/*
 * Keeps associated values in a per-owner table that is created on the first non-nil set.
 * setAssociatedObject builds the entry for its policy, swaps it into the map under the table's
 * mutex, and lets the previous value go only after unlocking. getAssociatedObject reads under the
 * same mutex. removeAssociatedObjects and destroyAssociationTable empty the map by swapping it
 * out, so every release happens with no lock held.
 */
#include "platform/runtime/Associations.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace rt {

struct AssociationTable {
    // Assign values live in weak and every other policy's value lives in strong. policy says which
    // one getAssociatedObject reads.
    struct Entry {
        AssociationPolicy policy;
        Ref<NSObject> strong;
        Weak<NSObject> weak;
    };
    std::mutex lock;
    std::unordered_map<const void*, Entry> entries;
};

struct AssociationAccess {
    // The owner's slot is read first. Installing a fresh table answers the table actually in
    // place, and when that is not the fresh one, another table already won and the fresh one is
    // deleted.
    static AssociationTable* table(NSObject* owner, bool create) {
        AssociationTable* t = owner->associationTable(nullptr);
        if (t || !create) return t;
        auto* fresh = new AssociationTable;
        t = owner->associationTable(fresh);
        if (t != fresh) delete fresh;
        return t;
    }
};

void setAssociatedObject(NSObject* owner, const void* key, NSObject* value, AssociationPolicy policy) {
    if (!owner || !key) return;
    // Clearing a key, with a null value, never creates a table.
    AssociationTable* t = AssociationAccess::table(owner, value != nullptr);
    if (!t) return;
    AssociationTable::Entry entry{policy, nullptr, nullptr};
    if (value) {
        switch (policy) {
        case AssociationPolicy::Assign: entry.weak = value; break;
        case AssociationPolicy::Retain:
        case AssociationPolicy::RetainNonatomic: entry.strong = value; break;
        case AssociationPolicy::Copy:
        // The copy policies store the result of copy(), not the given object. For a Block, copy()
        // answers the block itself.
        case AssociationPolicy::CopyNonatomic: entry.strong = value->copy(); break;
        }
    }
    AssociationTable::Entry old{policy, nullptr, nullptr};
    {
        std::lock_guard g(t->lock);
        auto it = t->entries.find(key);
        if (it != t->entries.end()) {
            // The previous entry is moved out whether it is replaced or erased, so its value is
            // released only after the lock is dropped.
            old = std::move(it->second);
            // Setting nil erases the key rather than storing an empty entry.
            if (value) it->second = std::move(entry);
            else t->entries.erase(it);
        } else if (value) {
            t->entries.emplace(key, std::move(entry));
        }
    }
    // `old` releases its value here, outside the lock.
}

Ref<NSObject> getAssociatedObject(NSObject* owner, const void* key) {
    if (!owner || !key) return nullptr;
    AssociationTable* t = AssociationAccess::table(owner, false);
    if (!t) return nullptr;
    std::lock_guard g(t->lock);
    auto it = t->entries.find(key);
    if (it == t->entries.end()) return nullptr;
    // An Assign entry reads as null once its object is gone.
    if (it->second.policy == AssociationPolicy::Assign) return it->second.weak.lock();
    return it->second.strong;
}

void removeAssociatedObjects(NSObject* owner) {
    if (!owner) return;
    AssociationTable* t = AssociationAccess::table(owner, false);
    if (!t) return;
    std::unordered_map<const void*, AssociationTable::Entry> taken;
    {
        std::lock_guard g(t->lock);
        // Every entry moves into taken and is released when taken leaves scope, after the lock.
        // The table itself stays attached to the owner.
        taken.swap(t->entries);
    }
}

void destroyAssociationTable(AssociationTable* table) {
    std::unordered_map<const void*, AssociationTable::Entry> taken;
    {
        std::lock_guard g(table->lock);
        taken.swap(table->entries);
    }
    delete table;
    // `taken` releases the values after the table is gone, so a value whose teardown touches
    // its owner's associations finds none.
}

}  // namespace rt
