// A typed key/value store of measurements (texts, numbers, dates, arrays, dictionaries) that
// can keep itself in the user defaults: once it has an identifier, what was kept under
// "adkit_stats_<identifier>" is loaded, and the store is written back when the application
// terminates, on `synchronize` and when the store goes. Transient keys are never written.
// The key is formed the first time it is needed and kept, so a later identifier does not move
// it. Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSArray;
class NSDate;
class NSDictionary;
class NSMutableDictionary;
class NSNumber;
class NSString;
class NSUserDefaults;

class AKStatisticsCore : public NSObject {
    TN_DECLARE_CLASS(AKStatisticsCore, NSObject)
public:
    rt::Ref<AKStatisticsCore> init();

    // Persistence
    void loadPersistentStatistics();
    void savePersistentStatistics();
    void synchronize() { savePersistentStatistics(); }
    NSString* userDefaultsKey() const;
    NSString* identifier() const noexcept { return identifier_.get(); }
    // Loads what is kept under the identifier and saves at termination from then on.
    void setIdentifier(const NSString* identifier);
    NSUserDefaults* userDefaults() const noexcept { return userDefaults_.get(); }
    void setUserDefaults(NSUserDefaults* defaults);
    NSArray* transientStats() const noexcept { return transientStats_.get(); }
    void setTransientStats(NSArray* keys);

    // Storing: only a value of the matching class (nil and other values leave the store as it is)
    void setObjectForKeyMatchingClass(NSObject* object, const NSString* key, const rt::Class* cls);
    void setStringForKey(NSString* value, const NSString* key);
    void setNumberForKey(NSNumber* value, const NSString* key);
    void setDateForKey(NSDate* value, const NSString* key);
    void setArrayForKey(NSArray* value, const NSString* key);
    void setDictionaryForKey(NSDictionary* value, const NSString* key);

    // Reading: the stored value when it is of that kind, else nil
    NSObject* objectForKey(const NSString* key) const;
    NSString* stringForKey(const NSString* key) const;
    NSNumber* numberForKey(const NSString* key) const;
    NSDate* dateForKey(const NSString* key) const;
    NSArray* arrayForKey(const NSString* key) const;
    NSDictionary* dictionaryForKey(const NSString* key) const;

    // Counting and collecting
    // The stored number's int value (0 when absent) plus `value`, stored back and answered.
    int addValueNumberForKey(int value, const NSString* key);
    // Appends to the array under the key (made when absent); a nil object, or a value there
    // that is no array, changes nothing.
    void appendValueArrayForKey(NSObject* object, const NSString* key);
    void removeObjectForKey(const NSString* key);
    void removeAllObjects();

    AKStatisticsCore() noexcept;
    ~AKStatisticsCore() override;

private:
    rt::Ref<NSDictionary> persistentForm() const;
    void stopObserving();

    rt::Ref<NSMutableDictionary> statistics_;
    rt::Ref<NSUserDefaults> userDefaults_;
    rt::Ref<NSString> identifier_;
    mutable rt::Ref<NSString> userDefaultsKey_;
    rt::Ref<NSArray> transientStats_;
    rt::Ref<NSObject> terminationObserver_;
};
