// A named set of timings, one per category, that survives restarts: once it has an identifier
// it loads the timings kept under "adkit_timing_<identifier>" in the user defaults and writes
// them back when the application terminates, on `synchronize` and when the manager goes.
// Transient categories are never written, and a kept entry of such a category removes the live
// timing instead of restoring it. Without an identifier nothing touches the user defaults.
// Main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKTiming;
class NSArray;
class NSMutableDictionary;
class NSString;
class NSUserDefaults;

class AKTimingManager : public NSObject {
    TN_DECLARE_CLASS(AKTimingManager, NSObject)
public:
    rt::Ref<AKTimingManager> init();

    // The timings
    rt::Ref<NSArray> timings() const;
    rt::Ref<NSArray> categories() const;
    // Replaces a timing of the same category; nil is ignored.
    void addTiming(AKTiming* timing);
    // A new timing of that category, added.
    rt::Ref<AKTiming> addTimingWithCategory(const NSString* category);
    AKTiming* timingForCategory(const NSString* category) const;
    void removeTiming(const AKTiming* timing);
    void removeTimingForCategory(const NSString* category);
    void removeTimingsForCategories(const NSArray* categories);
    void removeAllTimings();

    // Persistence
    void loadPersistentTimings();
    void savePersistentTimings();
    void synchronize() { savePersistentTimings(); }
    // "adkit_timing_<identifier>"; nil without an identifier.
    NSString* userDefaultsKey() const;
    NSString* identifier() const noexcept { return identifier_.get(); }
    // Loads what is kept under the identifier and saves at termination from then on.
    void setIdentifier(const NSString* identifier);
    NSUserDefaults* userDefaults() const noexcept { return userDefaults_.get(); }
    NSArray* transientTimings() const noexcept { return transientTimings_.get(); }
    void setTransientTimings(NSArray* categories);

    AKTimingManager() noexcept;
    ~AKTimingManager() override;

private:
    bool isTransient(const NSString* category) const;
    void stopObserving();

    rt::Ref<NSString> identifier_;
    rt::Ref<NSMutableDictionary> timings_;
    rt::Ref<NSUserDefaults> userDefaults_;
    mutable rt::Ref<NSString> userDefaultsKey_;
    rt::Ref<NSArray> transientTimings_;
    rt::Ref<NSObject> terminationObserver_;
};
