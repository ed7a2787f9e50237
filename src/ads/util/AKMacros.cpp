/*
 * Wraps AK_JSONCoder for one-shot conversions that discard the coder's error, and passes publisher
 * log lines to an optional checker, held weakly behind a mutex, before NSLog writes them.
 */
#include "ads/util/AKMacros.h"

#include "ads/util/AK_JSONCoder.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

#include <mutex>

namespace {

struct Checker {
    std::mutex lock;
    rt::Weak<NSObject> object;
};

Checker& checker() {
    // Allocated once and never deleted, so no exit-time destructor runs on it.
    static Checker* const c = new Checker;
    return *c;
}

rt::Ref<NSString> jsonify(const NSObject* value) {
    if (!value) return nullptr;
    rt::Ref<NSString> text = AK_JSONCoder::alloc()->init()->stringWithObjectError(value, nullptr);
    // A value the coder cannot write gives the empty string rather than nil.
    return text ? text : NSString::string();
}

rt::Ref<NSObject> readJson(const NSString* text) {
    if (!text) return nullptr;
    return AK_JSONCoder::alloc()->init()->objectWithStringError(text, nullptr);
}

}  // namespace

const rt::Sel<void(NSString*)> AKMacros::messageSel("message:");

TN_DEFINE_CLASS(AKMacros) {}

rt::Ref<NSString> AKMacros::jsonifyDictionary(const NSDictionary* dictionary) { return jsonify(dictionary); }

rt::Ref<NSString> AKMacros::jsonifyArray(const NSArray* array) { return jsonify(array); }

rt::Ref<NSDictionary> AKMacros::readJsonIntoDictionary(const NSString* text) {
    rt::Ref<NSObject> value = readJson(text);
    // Text of the wrong kind gives nil: "[1]" read as a dictionary yields nil.
    return rt::Ref<NSDictionary>(rt::as<NSDictionary>(value));
}

rt::Ref<NSArray> AKMacros::readJsonIntoArray(const NSString* text) {
    rt::Ref<NSObject> value = readJson(text);
    return rt::Ref<NSArray>(rt::as<NSArray>(value));
}

void AKMacros::pubLog(const NSString* text) {
    rt::Ref<NSObject> target;
    {
        Checker& c = checker();
        std::lock_guard<std::mutex> guard(c.lock);
        // The lock is held only to take a strong reference. The message is sent outside it, so the
        // checker may call setLogChecker or pubLog without deadlocking on the non-recursive mutex.
        target = c.object.lock();
    }
    if (target) rt::send(target, messageSel, const_cast<NSString*>(text));
    NSLog("<AdKit> %@", text);
}

void AKMacros::setLogChecker(NSObject* object) {
    Checker& c = checker();
    std::lock_guard<std::mutex> guard(c.lock);
    c.object = object;
}
