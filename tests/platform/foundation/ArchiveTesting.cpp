/*
 * Builds keyed archives whose contents come from a closure and reads them back as another class.
 * While the read runs, the name "CodedForm" is mapped to that class.
 */
#include "ArchiveTesting.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"

// CodedForm adopts NSCoding and routes encodeWithCoder to its stored closure, so the archive holds
// whatever the closure writes.
TN_DEFINE_CLASS_NAMED(tn_test::CodedForm, "CodedForm") {
    b.adopt(NSCoding::protocol());
    b.method<&tn_test::CodedForm::encodeWithCoder>(NSCoding::encodeWithCoder);
}

namespace tn_test {

rt::Ref<CodedForm> CodedForm::with(std::function<void(NSCoder*)> write) {
    rt::Ref<CodedForm> form = alloc();
    form->write_ = std::move(write);
    return form;
}

DecodedAs::DecodedAs(rt::Class* cls) { NSKeyedUnarchiver::setClassForClassName(cls, "CodedForm"_ns); }
DecodedAs::~DecodedAs() { NSKeyedUnarchiver::setClassForClassName(nullptr, "CodedForm"_ns); }

rt::Ref<NSObject> decodeCodedFormAs(rt::Class* cls, std::function<void(NSCoder*)> write, rt::Ref<NSError>* error) {
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(CodedForm::with(std::move(write)).get());
    // If archiving fails, nothing is read back and *error is left untouched.
    if (!data) return nullptr;
    // The mapping starts only after archiving and ends when this function returns.
    DecodedAs as(cls);
    return NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(cls, data.get(), error);
}

}  // namespace tn_test
