/*
 * Locales carry only an identifier string. currentLocale makes a new locale on each call, from a
 * process-wide override when one is set, else from ICU's default locale id; a mutex guards the
 * override so any thread may set or read it.
 */
#include "platform/foundation/NSLocale.h"

#include "platform/runtime/Runtime.h"

#include <unicode/uloc.h>

#include <mutex>

TN_DEFINE_CLASS(NSLocale) {}

rt::Ref<NSLocale> NSLocale::localeWithLocaleIdentifier(std::string_view identifier) {
    return alloc()->initWithLocaleIdentifier(identifier);
}

rt::Ref<NSLocale> NSLocale::initWithLocaleIdentifier(std::string_view identifier) {
    identifier_ = std::string(identifier);
    return rt::Ref<NSLocale>(this);
}

namespace {

struct CurrentOverride {
    std::mutex lock;
    std::optional<std::string> identifier;
};

CurrentOverride& currentOverride() {
    // Made on first use and never destroyed, so calls made while the process exits still find it.
    static CurrentOverride* const o = new CurrentOverride;
    return *o;
}

}  // namespace

rt::Ref<NSLocale> NSLocale::currentLocale() {
    CurrentOverride& o = currentOverride();
    {
        std::lock_guard hold(o.lock);
        if (o.identifier) return localeWithLocaleIdentifier(*o.identifier);
    }
    return localeWithLocaleIdentifier(uloc_getDefault());
}

void NSLocale::setCurrentLocaleIdentifier(const std::optional<std::string>& identifier) {
    CurrentOverride& o = currentOverride();
    std::lock_guard hold(o.lock);
    o.identifier = identifier;
}

bool NSLocale::isEqual(const NSObject* other) const {
    const NSLocale* l = rt::as<NSLocale>(other);
    // Identifiers are compared as exact strings, so "en_US" and "en-US" are different locales.
    return l && l->identifier_ == identifier_;
}
