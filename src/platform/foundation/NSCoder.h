// Coding objects into an archive and back. A class that adopts NSCoding writes its state to a
// coder by key (encodeWithCoder:) and is made again from one (initWithCoder:, sent to a fresh
// object of the class; it answers the object, or nil when the coded form will not do). The keyed
// archiver writes and the keyed unarchiver reads (NSKeyedArchiver.h, NSKeyedUnarchiver.h); this
// base names what both offer. One coder serves one thread at a time.
//
// Failures are reported, not raised: a decoder that meets a damaged archive (a value of the wrong
// kind, a broken reference) keeps the first error, answers nil and zero from then on, and the
// unarchiver's caller gets the error. An initWithCoder: that refuses the values it finds says why
// with failWithError and answers nil.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Selector.h"

#include <string>

class NSCoder;
class NSData;
class NSError;
class NSString;

namespace rt {
class Protocol;
}

// The coding contract (runtime methods).
namespace NSCoding {
extern const rt::Sel<NSObject*(NSCoder*)> initWithCoder;  // "initWithCoder:"
extern const rt::Sel<void(NSCoder*)> encodeWithCoder;     // "encodeWithCoder:"
rt::Protocol* protocol();
}  // namespace NSCoding

// Error codes (NSCocoaErrorDomain).
inline constexpr NSInteger NSCoderReadCorruptError = 4864;
inline constexpr NSInteger NSCoderValueNotFoundError = 4865;
inline constexpr NSInteger NSCoderInvalidValueError = 4866;

class NSCoder : public NSObject {
    TN_DECLARE_CLASS(NSCoder, NSObject)
public:
    // Encoding (the archiver's side; a decoder raises NSInvalidArgumentException). Keys are
    // strings; a later value under a key replaces the earlier one. A nil object is written as
    // nil and reads back as nil.
    virtual void encodeObjectForKey(NSObject* object, const NSString* key);
    virtual void encodeBoolForKey(bool value, const NSString* key);
    virtual void encodeIntegerForKey(NSInteger value, const NSString* key);
    virtual void encodeDoubleForKey(double value, const NSString* key);
    // A data object without a key: data objects written so are read back in the same order.
    virtual void encodeDataObject(NSData* data);

    // Decoding (the unarchiver's side; an encoder raises NSInvalidArgumentException). A key that
    // is absent gives nil, NO or 0 without an error; a value of another kind than asked fails
    // the coder.
    virtual bool containsValueForKey(const NSString* key);
    virtual rt::Ref<NSObject> decodeObjectForKey(const NSString* key);
    // The object when it is of the class (or a subclass of it); nil otherwise, and an object of
    // another class fails the coder.
    rt::Ref<NSObject> decodeObjectOfClassForKey(rt::Class* cls, const NSString* key);
    template <class T>
    rt::Ref<T> decodeObjectOfClassForKey(const NSString* key) {
        return rt::Ref<T>(static_cast<T*>(decodeObjectOfClassForKey(T::staticClass(), key).get()));
    }
    virtual bool decodeBoolForKey(const NSString* key);
    // Any number is read as the kind asked for.
    virtual NSInteger decodeIntegerForKey(const NSString* key);
    virtual double decodeDoubleForKey(const NSString* key);
    virtual rt::Ref<NSData> decodeDataObject();

    // Failure: the first error is kept; decoding after it answers nil and zero.
    NSError* error() const noexcept { return error_.get(); }
    void failWithError(NSError* error);
    // failWithError with an error of NSCocoaErrorDomain and the code, described as "The data
    // couldn’t be read because it isn’t in the correct format: <fault>" ("written" for
    // NSCoderInvalidValueError).
    void failWithCode(NSInteger code, const std::string& fault);

    NSCoder() noexcept = default;
    ~NSCoder() override;

private:
    [[noreturn]] void unsupported(const char* selector) const;

    rt::Ref<NSError> error_;
};
