#include "platform/foundation/NSLocale.h"

#include "platform/runtime/Runtime.h"

#include <unicode/uloc.h>

TN_DEFINE_CLASS(NSLocale) {}

rt::Ref<NSLocale> NSLocale::localeWithLocaleIdentifier(std::string_view identifier) {
    return alloc()->initWithLocaleIdentifier(identifier);
}

rt::Ref<NSLocale> NSLocale::initWithLocaleIdentifier(std::string_view identifier) {
    identifier_ = std::string(identifier);
    return rt::Ref<NSLocale>(this);
}

rt::Ref<NSLocale> NSLocale::currentLocale() { return localeWithLocaleIdentifier(uloc_getDefault()); }

bool NSLocale::isEqual(const NSObject* other) const {
    const NSLocale* l = rt::as<NSLocale>(other);
    return l && l->identifier_ == identifier_;
}
