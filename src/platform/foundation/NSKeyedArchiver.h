// Writes an object graph as a keyed archive: a binary property list laid out as the platform lays
// its archives out. The top level is a dictionary with "$archiver" ("NSKeyedArchiver"), "$version"
// (100000), "$top" (the values encoded at the top, the root object under "root") and "$objects",
// the table of every object written once: "$null" first (reference 0 is nil), then strings,
// numbers and data as property-list values of their own, and every other object as a dictionary
// of its keyed values whose "$class" refers to a class entry ("$classname" and "$classes", the
// class and its superclasses by name). Objects refer to objects by references
// (CFKeyedArchiverUID); an object met twice is written once.
//
// Besides the classes that adopt NSCoding, the archiver writes the platform's value classes
// itself: strings, numbers and data (as property-list values; mutable ones under "NS.string" and
// "NS.data"), dates ("NS.time", seconds since 2001), URLs ("NS.base", "NS.relative"), arrays
// ("NS.objects") and dictionaries ("NS.keys", "NS.objects"), mutable or not.
//
// An object of another class, a graph that holds a cycle or nests deeper than the unarchiver
// reads fails the archiver (error()) and there is no data. One thread at a time.
#pragma once

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"

#include <memory>

class NSMutableArray;
class NSMutableDictionary;

// The key of the root object in "$top".
inline constinit rt::StringConstant NSKeyedArchiveRootObjectKey{"root"};

class NSKeyedArchiver : public NSCoder {
    TN_DECLARE_CLASS(NSKeyedArchiver, NSCoder)
public:
    // The archive of a graph under the root key; nil when it cannot be archived.
    static rt::Ref<NSData> archivedDataWithRootObject(NSObject* root);

    // Making an archiver that writes into data of its own.
    rt::Ref<NSKeyedArchiver> init();
    // Ends the archive; later encoding raises NSInvalidArgumentException.
    void finishEncoding();
    // The archive (finishing it first); nil when encoding failed.
    rt::Ref<NSData> encodedData();

    // NSCoder
    void encodeObjectForKey(NSObject* object, const NSString* key) override;
    void encodeBoolForKey(bool value, const NSString* key) override;
    void encodeIntegerForKey(NSInteger value, const NSString* key) override;
    void encodeDoubleForKey(double value, const NSString* key) override;
    void encodeDataObject(NSData* data) override;

    NSKeyedArchiver() noexcept;
    ~NSKeyedArchiver() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};
