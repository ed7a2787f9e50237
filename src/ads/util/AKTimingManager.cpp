/*
 * Holds timings by category in one dictionary and mirrors the non-transient ones into the user
 * defaults under a key made from the identifier. setIdentifier ties a manager to storage: it drops
 * the old termination observer, loads the saved timings and registers a block that saves when the
 * app terminates, and the destructor saves once more. Transient categories are neither loaded nor
 * saved. init must run before any other call, since every operation uses the timings dictionary.
 */
#include "ads/util/AKTimingManager.h"

#include "ads/util/AKTiming.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"

TN_DEFINE_CLASS(AKTimingManager) {}

AKTimingManager::AKTimingManager() noexcept = default;

AKTimingManager::~AKTimingManager() {
    // The observer is removed before the last save, so no block can run during teardown.
    stopObserving();
    savePersistentTimings();
}

rt::Ref<AKTimingManager> AKTimingManager::init() {
    timings_ = NSMutableDictionary::dictionary();
    userDefaults_ = NSUserDefaults::alloc()->init();
    return rt::Ref<AKTimingManager>(this);
}

rt::Ref<NSArray> AKTimingManager::timings() const { return timings_->allValues(); }

rt::Ref<NSArray> AKTimingManager::categories() const { return timings_->allKeys(); }

void AKTimingManager::addTiming(AKTiming* timing) {
    if (!timing || !timing->category()) return;
    // A timing with an already held category replaces the one held.
    timings_->setObjectForKey(timing, timing->category());
}

rt::Ref<AKTiming> AKTimingManager::addTimingWithCategory(const NSString* category) {
    rt::Ref<AKTiming> timing = AKTiming::alloc()->initWithCategory(category);
    addTiming(timing.get());
    return timing;
}

AKTiming* AKTimingManager::timingForCategory(const NSString* category) const {
    return category ? static_cast<AKTiming*>(timings_->objectForKey(category)) : nullptr;
}

void AKTimingManager::removeTiming(const AKTiming* timing) {
    if (timing) removeTimingForCategory(timing->category());
}

void AKTimingManager::removeTimingForCategory(const NSString* category) {
    if (category) timings_->removeObjectForKey(category);
}

void AKTimingManager::removeTimingsForCategories(const NSArray* categories) {
    if (categories) timings_->removeObjectsForKeys(categories);
}

void AKTimingManager::removeAllTimings() { timings_->removeAllObjects(); }

bool AKTimingManager::isTransient(const NSString* category) const {
    return transientTimings_ && transientTimings_->containsObject(category);
}

void AKTimingManager::setTransientTimings(NSArray* categories) { transientTimings_ = rt::Ref<NSArray>(categories); }

NSString* AKTimingManager::userDefaultsKey() const {
    // "adkit_timing_" plus the identifier, made on the first call that finds one; nil before, so
    // loading and saving do nothing until an identifier is set.
    if (!userDefaultsKey_ && identifier_) userDefaultsKey_ = NSString::stringWithFormat("adkit_timing_%@", identifier_.get());
    return userDefaultsKey_.get();
}

void AKTimingManager::loadPersistentTimings() {
    NSString* key = userDefaultsKey();
    if (!key || !userDefaults_) return;
    rt::Ref<NSDictionary> kept = userDefaults_->dictionaryForKey(key);
    if (!kept) return;
    for (auto [category, form] : *kept) {
        NSString* name = rt::as<NSString>(category);
        if (!name) continue;
        // A saved entry for a transient category is not restored, and any timing held under that
        // name is removed too.
        if (isTransient(name)) {
            removeTimingForCategory(name);
            continue;
        }
        // An entry that is no timing is skipped rather than restored as a nameless timing.
        if (rt::Ref<AKTiming> timing = AKTiming::alloc()->initWithDictionaryRepresentation(rt::as<NSDictionary>(form)))
            timings_->setObjectForKey(timing.get(), name);
    }
}

void AKTimingManager::savePersistentTimings() {
    NSString* key = userDefaultsKey();
    if (!key || !userDefaults_) return;
    rt::Ref<NSMutableDictionary> kept = NSMutableDictionary::dictionary();
    for (auto [category, timing] : *timings_) {
        // Keys are the categories addTiming stored, all of them texts.
        if (isTransient(static_cast<NSString*>(category))) continue;
        kept->setObjectForKey(static_cast<AKTiming*>(timing)->dictionaryRepresentation().get(), category);
    }
    // The whole stored dictionary is replaced, so removed timings vanish from storage at the next
    // save.
    userDefaults_->setObjectForKey(kept.get(), key);
    userDefaults_->synchronize();
}

void AKTimingManager::setIdentifier(const NSString* identifier) {
    stopObserving();
    // A copy of the identifier is kept; nil is allowed and leaves no key to store under.
    identifier_ = identifier ? rt::static_ref_cast<NSString>(identifier->copy()) : nullptr;
    loadPersistentTimings();
    // Captured weakly so the observer does not keep the manager alive; a notification after the
    // manager is gone saves nothing.
    rt::Weak<AKTimingManager> weak(this);
    terminationObserver_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIApplicationWillTerminateNotification, nullptr, nullptr, [weak](NSNotification*) {
            if (auto self = weak.lock()) self->savePersistentTimings();
        });
}

void AKTimingManager::stopObserving() {
    // Safe to call with no observer; clearing the reference keeps a second call from removing it
    // twice.
    if (terminationObserver_) NSNotificationCenter::defaultCenter()->removeObserver(terminationObserver_.get());
    terminationObserver_ = nullptr;
}
