// A dictionary that can be edited. One thread edits at a time, and no other reads meanwhile. Its
// copy is a new immutable dictionary. A subclass that must refuse edits overrides `willMutate`,
// which every edit calls first.
#pragma once

#include "platform/foundation/NSDictionary.h"

class NSMutableDictionary : public NSDictionary {
    TN_DECLARE_CLASS(NSMutableDictionary, NSDictionary)
public:
    // Making dictionaries
    static rt::Ref<NSMutableDictionary> dictionary();
    static rt::Ref<NSMutableDictionary> dictionaryWithCapacity(NSUInteger capacity);
    static rt::Ref<NSMutableDictionary> dictionaryWithDictionary(const NSDictionary* other);
    static rt::Ref<NSMutableDictionary> with(std::initializer_list<std::pair<rt::Obj, rt::Obj>> pairs);

    // Editing (NSInvalidArgumentException for a nil key or value)
    void setObjectForKey(NSObject* object, const NSObject* key);
    void removeObjectForKey(const NSObject* key);
    void removeObjectsForKeys(const NSArray* keys);
    void removeAllObjects();
    void addEntriesFromDictionary(const NSDictionary* other);
    void setDictionary(const NSDictionary* other);
    // Key-value coding: nil removes the entry.
    void setValueForKey(NSObject* value, const NSString* key);

    // Values
    rt::Ref<NSObject> copy() const override;

    NSMutableDictionary() noexcept { mutations_ = 1; }

protected:
    // Called before every edit with the edit's selector name.
    virtual void willMutate(const char* selector) { (void)selector; }

public:
    // Runtime methods: the members above in the selectors' exact shapes.
    void setObjectForKey_(NSObject* object, NSObject* key) { setObjectForKey(object, key); }
    void removeObjectForKey_(NSObject* key) { removeObjectForKey(key); }
};
