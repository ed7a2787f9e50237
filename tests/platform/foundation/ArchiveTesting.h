// Shared pieces of the keyed-archive tests: an object whose coded form is whatever a closure
// writes, read back as an object of another class, for the coded forms (damaged or unusual) that
// no real object writes.
#pragma once

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/runtime/Runtime.h"

#include <functional>

namespace tn_test {

// Archived under its own class name, "CodedForm"; while a DecodedAs lives, that name reads as
// the class it names.
class CodedForm : public NSObject {
    TN_DECLARE_CLASS(CodedForm, NSObject)
public:
    static rt::Ref<CodedForm> with(std::function<void(NSCoder*)> write);
    void encodeWithCoder(NSCoder* coder) { write_(coder); }

private:
    std::function<void(NSCoder*)> write_;
};

class DecodedAs {
public:
    explicit DecodedAs(rt::Class* cls);
    ~DecodedAs();
    DecodedAs(const DecodedAs&) = delete;
    DecodedAs& operator=(const DecodedAs&) = delete;
};

// The archive of one CodedForm, read back as `cls`: nil and the error when refused.
rt::Ref<NSObject> decodeCodedFormAs(rt::Class* cls, std::function<void(NSCoder*)> write, rt::Ref<NSError>* error);

}  // namespace tn_test
