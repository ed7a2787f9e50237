/*
 * Implements a timing as two clock readings with 0 meaning unset, plus a category and optional
 * values. start stamps the clock and clears the end, end stamps only after a start, and reset
 * clears both. The dictionary form written by dictionaryRepresentation is read back by
 * initWithDictionaryRepresentation, and copy goes through that form.
 */
#include "ads/util/AKTiming.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <climits>
#include <cstdio>

namespace {

unsigned millisecondsOf(double seconds) {
    // Zero, negative and NaN all give 0, since NaN fails "> 0"; spans too large for unsigned clamp
    // to UINT_MAX. 1.5 seconds gives 1500.
    if (!(seconds > 0)) return 0;
    double ms = seconds * 1000.0;
    return ms >= static_cast<double>(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(ms);
}

}  // namespace

TN_DEFINE_CLASS(AKTiming) {}

double AKTiming::counter() { return rt::Clock::monotonic(); }

rt::Ref<AKTiming> AKTiming::initWithCategory(const NSString* category) {
    // Returns this on success, so callers must use the returned reference, which is nil for a nil
    // category.
    if (!category) return nullptr;
    category_ = rt::static_ref_cast<NSString>(category->copy());
    return rt::Ref<AKTiming>(this);
}

rt::Ref<AKTiming> AKTiming::initWithDictionaryRepresentation(const NSDictionary* dictionary) {
    NSString* category = dictionary ? rt::as<NSString>(dictionary->objectForKey("category"_ns)) : nullptr;
    if (!category) return nullptr;
    category_ = rt::static_ref_cast<NSString>(category->copy());
    // A missing or non-number start or end stays 0, so a restored form without "end" comes back
    // running.
    if (NSNumber* start = rt::as<NSNumber>(dictionary->objectForKey("start"_ns))) startSeconds_ = start->doubleValue();
    if (NSNumber* end = rt::as<NSNumber>(dictionary->objectForKey("end"_ns))) endSeconds_ = end->doubleValue();
    if (NSDictionary* data = rt::as<NSDictionary>(dictionary->objectForKey("userData"_ns)))
        userData_ = data->mutableDictionaryCopy();
    return rt::Ref<AKTiming>(this);
}

void AKTiming::start() {
    startSeconds_ = counter();
    endSeconds_ = 0;
}

void AKTiming::end() {
    // An idle timing ignores end, so it never holds an end without a start.
    if (startSeconds_ > 0) endSeconds_ = counter();
}

void AKTiming::reset() {
    startSeconds_ = 0;
    endSeconds_ = 0;
}

unsigned AKTiming::elapsedMilliseconds() const {
    // Idle (both 0) reads 0 here; ended with start 10.0 and end 12.25 reads 2250. A running timing
    // has end 0 below its start and goes on.
    if (endSeconds_ >= startSeconds_) return millisecondsOf(endSeconds_ - startSeconds_);
    // Running with an explicit end reads 0 until end is called.
    if (explicitEnd_) return 0;
    // A start restored from before a reboot lies ahead of the restarted clock: no time is
    // known to have passed, rather than a difference wrapped round to billions.
    return millisecondsOf(counter() - startSeconds_);
}

rt::Ref<NSString> AKTiming::elapsedMillisecondsString() const {
    return NSString::stringWithFormat("%u", elapsedMilliseconds());
}

void AKTiming::setValueForKey(NSObject* value, const NSString* key) {
    if (!value || !key) return;
    // The dictionary is made on the first value, so keysAndValues stays nil until then.
    if (!userData_) userData_ = NSMutableDictionary::dictionary();
    userData_->setObjectForKey(value, key);
}

NSObject* AKTiming::valueForKey(const NSString* key) const {
    return userData_ && key ? userData_->objectForKey(key) : nullptr;
}

void AKTiming::removeValueForKey(const NSString* key) {
    if (userData_ && key) userData_->removeObjectForKey(key);
}

rt::Ref<NSDictionary> AKTiming::keysAndValues() const {
    if (!userData_) return nullptr;
    return rt::static_ref_cast<NSDictionary>(userData_->copy());
}

rt::Ref<NSDictionary> AKTiming::dictionaryRepresentation() const {
    rt::Ref<NSMutableDictionary> d = NSMutableDictionary::dictionaryWithCapacity(4);
    if (category_) d->setObjectForKey(category_.get(), "category"_ns);
    d->setObjectForKey(NSNumber::numberWithDouble(startSeconds_).get(), "start"_ns);
    d->setObjectForKey(NSNumber::numberWithDouble(endSeconds_).get(), "end"_ns);
    // An emptied value dictionary is left out of the form, so a restored or copied timing reports
    // nil values.
    if (userData_ && userData_->count()) d->setObjectForKey(userData_->copy().get(), "userData"_ns);
    return d;
}

std::string AKTiming::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return getClass()->name() + " (" + address + "): " + dictionaryRepresentation()->description();
}

rt::Ref<NSObject> AKTiming::copy() const {
    // Anything outside the dictionary form, explicitEnd among it, comes back at its default in the
    // copy.
    return alloc()->initWithDictionaryRepresentation(dictionaryRepresentation().get());
}
