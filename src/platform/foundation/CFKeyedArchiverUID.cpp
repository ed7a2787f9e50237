/*
 * Makes, compares and describes references into a keyed archive's object table: each new one
 * carries its index, and two are equal only when the other object is also of this class and holds
 * the same index.
 */
#include "platform/foundation/CFKeyedArchiverUID.h"

#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(CFKeyedArchiverUID) {}

rt::Ref<CFKeyedArchiverUID> CFKeyedArchiverUID::withValue(uint64_t value) {
    rt::Ref<CFKeyedArchiverUID> uid = alloc();
    uid->value_ = value;
    return uid;
}

bool CFKeyedArchiverUID::isEqual(const NSObject* other) const {
    auto* uid = rt::as<CFKeyedArchiverUID>(other);
    return uid && uid->value_ == value_;
}

std::string CFKeyedArchiverUID::description() const {
    return "<CFKeyedArchiverUID>{value = " + std::to_string(value_) + "}";
}
