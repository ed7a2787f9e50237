/*
 * Makes time zones that are nothing but a name string: a name checked against ICU's zone database,
 * a "GMT±hh:mm" name built from an offset, or the ID of ICU's default zone. Nothing from ICU is
 * kept past that check, so equality and hashing compare names only, and two spellings of one zone
 * compare unequal.
 */
#include "platform/foundation/NSTimeZone.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>

TN_DEFINE_CLASS(NSTimeZone) {}

rt::Ref<NSTimeZone> NSTimeZone::named(std::string name) {
    auto z = alloc();
    z->name_ = std::move(name);
    return z;
}

rt::Ref<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
    if (name.empty()) return nullptr;
    rt::Ref<NSString> text = NSString::with(name);
    UChar canonical[128];
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    // Only the status is used. The canonical ID written to the buffer is dropped, and the name is
    // kept as the caller spelled it.
    ucal_getCanonicalTimeZoneID(reinterpret_cast<const UChar*>(text->characters()), static_cast<int32_t>(text->length()),
                                canonical, 128, &isSystem, &status);
    if (U_FAILURE(status)) return nullptr;
    return named(std::string(name));
}

rt::Ref<NSTimeZone> NSTimeZone::timeZoneForSecondsFromGMT(NSInteger seconds) {
    if (seconds == 0) return named("GMT");
    long magnitude = std::labs(seconds);
    // 18 * 3600 = 64800 seconds is the largest offset accepted in either direction.
    if (magnitude > 18 * 3600) return nullptr;
    char buf[32];
    // Leftover seconds under a minute are dropped: -19800 gives 5 hours 30 minutes, "GMT-05:30",
    // and 3661 gives "GMT+01:01".
    std::snprintf(buf, sizeof buf, "GMT%c%02ld:%02ld", seconds < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
    return named(buf);
}

rt::Ref<NSTimeZone> NSTimeZone::defaultTimeZone() {
    UChar id[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucal_getDefaultTimeZone(id, 128, &status);
    // An ICU failure or an empty ID falls back to "GMT".
    if (U_FAILURE(status) || n <= 0) return named("GMT");
    return named(NSString::stringWithCharacters(reinterpret_cast<const unichar*>(id), static_cast<NSUInteger>(n))->utf8());
}

rt::Ref<NSString> NSTimeZone::name() const { return NSString::with(name_); }

bool NSTimeZone::isEqual(const NSObject* other) const {
    const NSTimeZone* z = rt::as<NSTimeZone>(other);
    return z && z->name_ == name_;
}
