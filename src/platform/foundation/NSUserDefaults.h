// The application's small persistent settings by key: property-list values (strings, numbers,
// booleans, dates, data, arrays, dictionaries) kept in Library/Preferences/<bundle
// identifier>.plist of the configuration's sandbox (an XML property list,
// "com.tunorin.player.plist" by default), read when first needed and written by `synchronize`,
// atomically. Values registered with `registerDefaults` answer for keys the application never
// set, and are never written; "AppleLanguages" is registered as the configuration's language.
//
// `standardUserDefaults` is the object of the process; it moves to the new sandbox when the
// configuration's sandbox changes (changes not yet written are written first). An object made
// with `alloc()` and `init()` works on the same values. Every operation may be called from any
// thread; values handed out are immutable copies. A file that cannot be read as a property list,
// or (binary) holds what the XML file written back cannot, is moved beside the file as
// "<name>.damaged-N" (N the first free number) and the defaults start empty; one whose only such
// values are dates the XML cannot hold keeps its other values, and a copy of it goes beside it
// (PropertyListStoreFile). A damaged file that cannot be set aside is never written over: the
// defaults then live in memory only and `synchronize` answers NO.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <memory>
#include <mutex>
#include <string>

class NSArray;
class NSData;
class NSDictionary;
class NSString;

class NSUserDefaults : public NSObject {
    TN_DECLARE_CLASS(NSUserDefaults, NSObject)
public:
    static NSUserDefaults* standardUserDefaults();
    // An object on the standard defaults' values (of the sandbox in force now).
    rt::Ref<NSUserDefaults> init();

    // Reading: the application's value, else the registered one; nil (0, NO) for none or a nil
    // key. The typed forms convert as the platform does: a number's text for a string, a
    // string's number (or its YES / true) for a number or a boolean.
    rt::Ref<NSObject> objectForKey(const NSString* key) const;
    rt::Ref<NSString> stringForKey(const NSString* key) const;
    rt::Ref<NSArray> arrayForKey(const NSString* key) const;
    rt::Ref<NSDictionary> dictionaryForKey(const NSString* key) const;
    rt::Ref<NSData> dataForKey(const NSString* key) const;
    bool boolForKey(const NSString* key) const;
    NSInteger integerForKey(const NSString* key) const;
    float floatForKey(const NSString* key) const;
    double doubleForKey(const NSString* key) const;
    // Everything, the application's values over the registered ones.
    rt::Ref<NSDictionary> dictionaryRepresentation() const;

    // Writing. A nil value removes the key. NSInvalidArgumentException for a nil key or a value
    // that is not a property list (the platform's "Attempt to insert non-property list object"),
    // among them a date outside the years 1 to 9999, which the file's XML cannot hold.
    void setObjectForKey(NSObject* value, const NSString* key);
    void setBoolForKey(bool value, const NSString* key);
    void setIntegerForKey(NSInteger value, const NSString* key);
    void setFloatForKey(float value, const NSString* key);
    void setDoubleForKey(double value, const NSString* key);
    void removeObjectForKey(const NSString* key);
    // Adds (replacing equal keys) to the registered values; they live as long as the process.
    void registerDefaults(const NSDictionary* registration);

    // Writes unsaved changes to the file (making its folder when missing); YES when the file
    // holds them (or there was nothing to write).
    bool synchronize();

    // The file the values live in.
    std::string filePath() const;

    NSUserDefaults();
    ~NSUserDefaults() override;

    struct Store;

private:
    std::shared_ptr<Store> store() const;
    void bind(std::shared_ptr<Store> store);

    mutable std::mutex bindingLock_;
    std::shared_ptr<Store> store_;
};
