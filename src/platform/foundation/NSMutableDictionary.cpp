/*
 * Edits the inherited table_ through put and take. Each edit calls willMutate first and bumps
 * mutations_ after, except paths that return early having changed nothing. Replaced tables are
 * moved into a local `gone`, so their entries are released only after table_ is whole again.
 */
#include "platform/foundation/NSMutableDictionary.h"

#include "platform/foundation/NSArray.h"
#include "platform/runtime/Runtime.h"

namespace {
const rt::Sel<void(NSObject*, NSObject*)> setObjectForKeySel("setObject:forKey:");
const rt::Sel<void(NSObject*)> removeObjectForKeySel("removeObjectForKey:");
const rt::Sel<void()> dictionaryRemoveAllObjectsSel("removeAllObjects");
}  // namespace

// Registers three edits with the runtime through the underscore wrappers, whose parameter types
// match the selectors.
TN_DEFINE_CLASS(NSMutableDictionary) {
    b.method<&NSMutableDictionary::setObjectForKey_>(setObjectForKeySel);
    b.method<&NSMutableDictionary::removeObjectForKey_>(removeObjectForKeySel);
    b.method<&NSMutableDictionary::removeAllObjects>(dictionaryRemoveAllObjectsSel);
}

rt::Ref<NSMutableDictionary> NSMutableDictionary::dictionary() { return alloc(); }

rt::Ref<NSMutableDictionary> NSMutableDictionary::dictionaryWithCapacity(NSUInteger capacity) {
    auto d = alloc();
    d->table_.reserve(capacity);
    return d;
}

rt::Ref<NSMutableDictionary> NSMutableDictionary::dictionaryWithDictionary(const NSDictionary* other) {
    auto d = alloc();
    if (other) d->table_ = other->table();
    return d;
}

rt::Ref<NSMutableDictionary> NSMutableDictionary::with(std::initializer_list<std::pair<rt::Obj, rt::Obj>> pairs) {
    auto d = alloc();
    d->table_.reserve(pairs.size());
    // Pairs are written key first, but put takes the value first. Building calls willMutate and
    // bumps the mutation count for none of them.
    for (const auto& [key, value] : pairs) d->put(value.get(), key.get(), "initWithObjects:forKeys:count:");
    return d;
}

void NSMutableDictionary::setObjectForKey(NSObject* object, const NSObject* key) {
    willMutate("setObject:forKey:");
    put(object, key, "setObject:forKey:");
    ++mutations_;
}

void NSMutableDictionary::removeObjectForKey(const NSObject* key) {
    willMutate("removeObjectForKey:");
    if (!key)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " removeObjectForKey:]: key cannot be nil");
    // The count moves only when take reports that it removed an entry.
    if (take(key)) ++mutations_;
}

void NSMutableDictionary::removeObjectsForKeys(const NSArray* keys) {
    // Has no willMutate of its own: each key's removeObjectForKey calls it, so a nil or empty
    // array never calls it.
    if (!keys) return;
    for (NSObject* k : *keys) removeObjectForKey(k);
}

void NSMutableDictionary::removeAllObjects() {
    willMutate("removeAllObjects");
    auto gone = std::move(table_);
    table_.clear();
    ++mutations_;
}

void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary* other) {
    willMutate("addEntriesFromDictionary:");
    // Adding a dictionary to itself would store each entry over itself, so the method returns at
    // once.
    if (!other || other == this) return;
    // Holds the other dictionary: storing a value may release the last outside reference to it.
    rt::Ref<NSDictionary> keep(const_cast<NSDictionary*>(other));
    for (auto [key, value] : *other) put(value, key, "setObject:forKey:");
    ++mutations_;
}

void NSMutableDictionary::setDictionary(const NSDictionary* other) {
    willMutate("setDictionary:");
    if (other == this) return;
    // Held as in addEntriesFromDictionary; a nil other just empties the dictionary.
    rt::Ref<NSDictionary> keep(const_cast<NSDictionary*>(other));
    auto gone = std::move(table_);
    table_.clear();
    if (other) {
        for (auto [key, value] : *other) put(value, key, "setObject:forKey:");
    }
    ++mutations_;
}

void NSMutableDictionary::setValueForKey(NSObject* value, const NSString* key) {
    // A nil value with a nil key does nothing.
    if (value) setObjectForKey(value, key);
    else if (key) removeObjectForKey(key);
}

rt::Ref<NSObject> NSMutableDictionary::copy() const { return NSDictionary::dictionaryWithDictionary(this); }
