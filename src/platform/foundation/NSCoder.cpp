/*
 * Base coder: every encode and decode method raises NSInvalidArgumentException naming its
 * selector, and each subclass overrides the side it supports. decodeObjectOfClassForKey and the
 * failure methods are shared by both sides. The NSCoding protocol is built and registered once,
 * and only the first failure is kept, so later ones cannot hide the first cause.
 */
#include "platform/foundation/NSCoder.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"

namespace NSCoding {
const rt::Sel<NSObject*(NSCoder*)> initWithCoder("initWithCoder:");
const rt::Sel<void(NSCoder*)> encodeWithCoder("encodeWithCoder:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("NSCoding");
        proto->addMethodDescription(initWithCoder, initWithCoder.types(), true, true);
        proto->addMethodDescription(encodeWithCoder, encodeWithCoder.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar codingRegistrar(&protocol);
}  // namespace NSCoding

TN_DEFINE_CLASS(NSCoder) {}

NSCoder::~NSCoder() = default;

void NSCoder::unsupported(const char* selector) const {
    // The verb comes from the selector's first letter: "encodeBool:forKey:" reports that the coder
    // does not encode, while "containsValueForKey:" reports that it does not decode.
    rt::raise(rt::NSInvalidArgumentException,
              "*** -[" + getClass()->name() + " " + selector + "]: this coder does not " +
                  (selector[0] == 'e' ? "encode" : "decode"));
}

void NSCoder::encodeObjectForKey(NSObject*, const NSString*) { unsupported("encodeObject:forKey:"); }
void NSCoder::encodeBoolForKey(bool, const NSString*) { unsupported("encodeBool:forKey:"); }
void NSCoder::encodeIntegerForKey(NSInteger, const NSString*) { unsupported("encodeInteger:forKey:"); }
void NSCoder::encodeDoubleForKey(double, const NSString*) { unsupported("encodeDouble:forKey:"); }
void NSCoder::encodeDataObject(NSData*) { unsupported("encodeDataObject:"); }

// unsupported never returns, so these non-void bodies need no return statement.
bool NSCoder::containsValueForKey(const NSString*) { unsupported("containsValueForKey:"); }
rt::Ref<NSObject> NSCoder::decodeObjectForKey(const NSString*) { unsupported("decodeObjectForKey:"); }
bool NSCoder::decodeBoolForKey(const NSString*) { unsupported("decodeBoolForKey:"); }
NSInteger NSCoder::decodeIntegerForKey(const NSString*) { unsupported("decodeIntegerForKey:"); }
double NSCoder::decodeDoubleForKey(const NSString*) { unsupported("decodeDoubleForKey:"); }
rt::Ref<NSData> NSCoder::decodeDataObject() { unsupported("decodeDataObject"); }

rt::Ref<NSObject> NSCoder::decodeObjectOfClassForKey(rt::Class* cls, const NSString* key) {
    rt::Ref<NSObject> object = decodeObjectForKey(key);
    // A missing object, or a nil class, passes through unchanged; only a present object of an
    // unrelated class fails the coder.
    if (!object || !cls || object->isKindOfClass(cls)) return object;
    failWithCode(NSCoderReadCorruptError, "the value for the key \"" + key->utf8() + "\" is of class " +
                                              object->getClass()->name() + ", not " + cls->name());
    return nullptr;
}

void NSCoder::failWithError(NSError* error) {
    // Later errors are dropped, so error() always reports the first.
    if (!error_) error_ = error;
}

void NSCoder::failWithCode(NSInteger code, const std::string& fault) {
    // An existing error returns before the message is built, keeping the same first-wins rule.
    if (error_) return;
    const char* verb = code == NSCoderInvalidValueError ? "written" : "read";
    failWithError(NSError::errorWithDomain("NSCocoaErrorDomain", code,
                                           std::string("The data couldn’t be ") + verb +
                                               " because it isn’t in the correct format: " + fault)
                      .get());
}
