/*
 * Holds a dictionary of statistics values and persists it in a user-defaults object under
 * "adkit_stats_" followed by the identifier. Setting an identifier loads the kept values and
 * subscribes to the application's will-terminate notification to save them. Destruction also stops
 * observing and saves. Keys listed as transient are dropped on load and left out on save, so they
 * live only in memory. Typed setters store a value only if it is of the expected class, and typed
 * getters return nil for a value of another class.
 */
#include "ads/stats/AKStatisticsCore.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"

TN_DEFINE_CLASS(AKStatisticsCore) {}

AKStatisticsCore::AKStatisticsCore() noexcept = default;

AKStatisticsCore::~AKStatisticsCore() {
    // Observation stops before the save, so the notification block is no longer registered on a
    // store being torn down.
    stopObserving();
    savePersistentStatistics();
}

rt::Ref<AKStatisticsCore> AKStatisticsCore::init() {
    statistics_ = NSMutableDictionary::dictionary();
    // A new NSUserDefaults instance by default; setUserDefaults can replace it, for example with
    // another suite.
    userDefaults_ = NSUserDefaults::alloc()->init();
    return rt::Ref<AKStatisticsCore>(this);
}

NSString* AKStatisticsCore::userDefaultsKey() const {
    // Built from the identifier on first use, so identifier "shared" gives "adkit_stats_shared".
    // It stays nil while there is no identifier, and load and save then do nothing.
    if (!userDefaultsKey_ && identifier_) userDefaultsKey_ = NSString::stringWithFormat("adkit_stats_%@", identifier_.get());
    return userDefaultsKey_.get();
}

void AKStatisticsCore::setUserDefaults(NSUserDefaults* defaults) { userDefaults_ = rt::Ref<NSUserDefaults>(defaults); }

// Must be set before setIdentifier for the transient keys to be stripped from the loaded values,
// as the shared statistics do.
void AKStatisticsCore::setTransientStats(NSArray* keys) { transientStats_ = rt::Ref<NSArray>(keys); }

rt::Ref<NSDictionary> AKStatisticsCore::persistentForm() const {
    // A copy, so the live dictionary keeps its transient keys.
    rt::Ref<NSMutableDictionary> form = statistics_->mutableDictionaryCopy();
    if (transientStats_) form->removeObjectsForKeys(transientStats_.get());
    return form;
}

void AKStatisticsCore::loadPersistentStatistics() {
    NSString* key = userDefaultsKey();
    if (!key || !userDefaults_) return;
    // Kept values are merged over what is in memory, so a stored key wins over an existing one.
    // Transient keys are then removed even if they were stored earlier.
    if (rt::Ref<NSDictionary> kept = userDefaults_->dictionaryForKey(key)) statistics_->addEntriesFromDictionary(kept.get());
    if (transientStats_) statistics_->removeObjectsForKeys(transientStats_.get());
}

void AKStatisticsCore::savePersistentStatistics() {
    NSString* key = userDefaultsKey();
    if (!key || !userDefaults_ || !statistics_) return;
    userDefaults_->setObjectForKey(persistentForm().get(), key);
    userDefaults_->synchronize();
}

void AKStatisticsCore::setIdentifier(const NSString* identifier) {
    stopObserving();
    // The old observer is removed first, so repeated calls do not stack observers. A nil
    // identifier leaves the store without a key.
    identifier_ = identifier ? rt::static_ref_cast<NSString>(identifier->copy()) : nullptr;
    loadPersistentStatistics();
    // The block captures a weak reference, so the observer does not keep the store alive, and
    // after the store is gone the block does nothing.
    rt::Weak<AKStatisticsCore> weak(this);
    terminationObserver_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIApplicationWillTerminateNotification, nullptr, nullptr, [weak](NSNotification*) {
            if (auto self = weak.lock()) self->savePersistentStatistics();
        });
}

void AKStatisticsCore::stopObserving() {
    if (terminationObserver_) NSNotificationCenter::defaultCenter()->removeObserver(terminationObserver_.get());
    terminationObserver_ = nullptr;
}

void AKStatisticsCore::setObjectForKeyMatchingClass(NSObject* object, const NSString* key, const rt::Class* cls) {
    // A nil object, a nil key or a value of the wrong class is ignored, and the existing value is
    // kept.
    if (!object || !key || !object->isKindOfClass(cls)) return;
    statistics_->setObjectForKey(object, key);
}

void AKStatisticsCore::setStringForKey(NSString* value, const NSString* key) {
    setObjectForKeyMatchingClass(value, key, NSString::staticClass());
}
void AKStatisticsCore::setNumberForKey(NSNumber* value, const NSString* key) {
    setObjectForKeyMatchingClass(value, key, NSNumber::staticClass());
}
void AKStatisticsCore::setDateForKey(NSDate* value, const NSString* key) {
    setObjectForKeyMatchingClass(value, key, NSDate::staticClass());
}
void AKStatisticsCore::setArrayForKey(NSArray* value, const NSString* key) {
    setObjectForKeyMatchingClass(value, key, NSArray::staticClass());
}
void AKStatisticsCore::setDictionaryForKey(NSDictionary* value, const NSString* key) {
    setObjectForKeyMatchingClass(value, key, NSDictionary::staticClass());
}

NSObject* AKStatisticsCore::objectForKey(const NSString* key) const { return key ? statistics_->objectForKey(key) : nullptr; }
NSString* AKStatisticsCore::stringForKey(const NSString* key) const { return rt::as<NSString>(objectForKey(key)); }
NSNumber* AKStatisticsCore::numberForKey(const NSString* key) const { return rt::as<NSNumber>(objectForKey(key)); }
NSDate* AKStatisticsCore::dateForKey(const NSString* key) const { return rt::as<NSDate>(objectForKey(key)); }
NSArray* AKStatisticsCore::arrayForKey(const NSString* key) const { return rt::as<NSArray>(objectForKey(key)); }
NSDictionary* AKStatisticsCore::dictionaryForKey(const NSString* key) const {
    return rt::as<NSDictionary>(objectForKey(key));
}

int AKStatisticsCore::addValueNumberForKey(int value, const NSString* key) {
    NSNumber* current = numberForKey(key);
    // A missing or non-number value counts as 0 and is replaced: a stored 2 plus 1 gives 3.
    int sum = (current ? current->intValue() : 0) + value;
    setNumberForKey(NSNumber::numberWithInt(sum).get(), key);
    return sum;
}

void AKStatisticsCore::appendValueArrayForKey(NSObject* object, const NSString* key) {
    if (!object || !key) return;
    NSObject* current = objectForKey(key);
    // No value gives a one-element array and an array gets a new array with the object appended.
    // Any other kind of value is left untouched and the object is dropped.
    if (!current) {
        setArrayForKey(NSArray::arrayWithObject(object).get(), key);
    } else if (NSArray* array = rt::as<NSArray>(current)) {
        setArrayForKey(array->arrayByAddingObject(object).get(), key);
    }
}

void AKStatisticsCore::removeObjectForKey(const NSString* key) {
    // A nil key is ignored.
    if (key) statistics_->removeObjectForKey(key);
}

void AKStatisticsCore::removeAllObjects() { statistics_->removeAllObjects(); }
