// A map from keys to objects, both retained, neither nil, kept in insertion order (a key that is
// set again keeps its place; one removed and added again goes last). Keys are found by hash and
// isEqual:, and copied when stored, as the platform does. Immutable: shared between threads
// freely; its copy is itself. Range-for gives (key, value) pairs of borrowed pointers; editing a
// mutable dictionary during the walk raises at the next step.
#pragma once

#include "platform/foundation/Boxing.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/detail/OrderedTable.h"

#include <functional>
#include <initializer_list>
#include <utility>

class NSArray;
class NSMutableDictionary;
class NSString;

class NSDictionary : public NSObject {
    TN_DECLARE_CLASS(NSDictionary, NSObject)
public:
    // Making dictionaries (NSInvalidArgumentException for a nil key or value)
    static rt::Ref<NSDictionary> dictionary();
    static rt::Ref<NSDictionary> dictionaryWithObjectForKey(NSObject* object, NSObject* key);
    static rt::Ref<NSDictionary> dictionaryWithObjectsForKeys(const NSArray* objects, const NSArray* keys);
    static rt::Ref<NSDictionary> dictionaryWithDictionary(const NSDictionary* other);
    // {{key, value}, ...}; a repeated key keeps its first place and its last value.
    static rt::Ref<NSDictionary> with(std::initializer_list<std::pair<rt::Obj, rt::Obj>> pairs);

    // Reading
    NSUInteger count() const noexcept { return table_.count(); }
    // Nil for an absent or nil key.
    NSObject* objectForKey(const NSObject* key) const;
    NSObject* operator[](const NSObject* key) const { return objectForKey(key); }
    rt::Ref<NSArray> allKeys() const;
    rt::Ref<NSArray> allValues() const;
    rt::Ref<NSArray> allKeysForObject(const NSObject* object) const;
    rt::Ref<NSArray> objectsForKeys(const NSArray* keys, NSObject* notFoundMarker) const;
    rt::Ref<NSArray> keysSortedByValueUsingComparator(const NSComparator& comparator) const;
    bool isEqualToDictionary(const NSDictionary* other) const;
    // Key-value coding: the entry for the key; a key starting with "@" asks the dictionary itself.
    rt::Ref<NSObject> valueForKey(const NSString* key) const;

    // Files as XML property lists (FileContents.cpp): nil unless the file holds a dictionary.
    static rt::Ref<NSDictionary> dictionaryWithContentsOfFile(const NSString* path);
    bool writeToFileAtomically(const NSString* path, bool atomically) const;

    // Enumeration, in insertion order (NSEnumerationConcurrent runs the block on several
    // threads at once)
    void enumerateKeysAndObjectsUsingBlock(const std::function<void(NSObject*, NSObject*, bool*)>& block) const;
    void enumerateKeysAndObjectsWithOptions(NSEnumerationOptions options,
                                            const std::function<void(NSObject*, NSObject*, bool*)>& block) const;

    struct Entry {
        rt::Ref<NSObject> key;
        rt::Ref<NSObject> value;
        NSUInteger hash = 0;
    };
    static std::pair<NSObject*, NSObject*> pairOf(const Entry& e) noexcept { return {e.key.get(), e.value.get()}; }
    using Iterator = rt::detail::TableIterator<NSDictionary, Entry, &NSDictionary::pairOf>;
    friend Iterator;
    Iterator begin() const noexcept { return Iterator(this, 0); }
    Iterator end() const noexcept { return Iterator(this, table_.entries().size()); }

    // Values
    // "{\n    key = value;\n}", keys sorted when they are all strings, as the platform writes it.
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return table_.count(); }
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;
    rt::Ref<NSMutableDictionary> mutableDictionaryCopy() const;

    NSDictionary() noexcept = default;
    ~NSDictionary() override;
    // Runtime internals: the storage, and the description at a nesting depth.
    const rt::detail::OrderedTable<Entry>& table() const noexcept { return table_; }
    std::string descriptionWithIndent(unsigned level) const;

protected:
    [[noreturn]] void raiseMutated() const;
    // Stores a pair (the key copied); an equal key keeps its place and takes the new value.
    void put(NSObject* object, const NSObject* key, const char* selector);
    bool take(const NSObject* key);

    rt::detail::OrderedTable<Entry> table_;
    uint64_t mutations_ = 0;

public:
    // Runtime methods: the members above in the selectors' exact shapes.
    NSUInteger count_() { return count(); }
    NSObject* objectForKey_(NSObject* key) { return objectForKey(key); }
};
