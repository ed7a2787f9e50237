// Reads a keyed archive (NSKeyedArchiver.h tells its layout) back into objects. The value classes
// are made by the unarchiver itself; any other object is made from its class name: the class
// registered for that name with setClassForClassName, else the class of that name when it adopts
// NSCoding (a class that does not is never made from an archive). A fresh object of the class gets
// initWithCoder: with the unarchiver, whose decode calls then read that object's values.
//
// Archives come from anywhere and are read safely: data that is not a binary property list of the
// archive's layout, a reference out of range or to a thing of the wrong kind, a class entry that
// is not one, an object that refers to itself through its values, nesting past 256 objects, an
// archive that would make more than a few times its own size (many references to one entry each
// make an object of their own), an unknown class or an initWithCoder: that refuses its values all
// fail the unarchiver with an error (NSCocoaErrorDomain, NSCoderReadCorruptError unless said
// otherwise), and the caller gets nil. An object referred to twice is made once. Main thread when
// the archive holds views, as their initWithCoder: wants; otherwise any one thread at a time.
#pragma once

#include "platform/foundation/NSCoder.h"

#include <functional>
#include <memory>

class NSDictionary;

class NSKeyedUnarchiver : public NSCoder {
    TN_DECLARE_CLASS(NSKeyedUnarchiver, NSCoder)
public:
    // The root object of an archive when it is of `cls` (or a subclass; a null class takes any),
    // else nil and the error (NSCoderValueNotFoundError when the archive holds no root object).
    static rt::Ref<NSObject> unarchivedObjectOfClassFromDataError(rt::Class* cls, const NSData* data,
                                                                 rt::Ref<NSError>* error);

    // Classes by archived name, for the whole process. A null class removes the registration.
    static void setClassForClassName(rt::Class* cls, const NSString* codedName);
    // The class an archived name makes: the registered one, else the class of that name when it
    // adopts NSCoding; null for none.
    static rt::Class* classForClassName(const NSString* codedName);

    // Reading an archive: nil and the error when the data is not one.
    rt::Ref<NSKeyedUnarchiver> initForReadingFromDataError(const NSData* data, rt::Ref<NSError>* error);
    // Ends reading; later decoding raises NSInvalidArgumentException.
    void finishDecoding();
    // Told of each object made with initWithCoder:, after it is made, in the order they are made
    // (the interface-file loader sends them awakeFromNib afterwards).
    void setDidDecodeObject(std::function<void(NSObject*)> didDecodeObject);

    // NSCoder
    bool containsValueForKey(const NSString* key) override;
    rt::Ref<NSObject> decodeObjectForKey(const NSString* key) override;
    bool decodeBoolForKey(const NSString* key) override;
    NSInteger decodeIntegerForKey(const NSString* key) override;
    double decodeDoubleForKey(const NSString* key) override;
    rt::Ref<NSData> decodeDataObject() override;

    NSKeyedUnarchiver() noexcept;
    ~NSKeyedUnarchiver() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};
