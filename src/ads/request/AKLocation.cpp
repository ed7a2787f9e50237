/*
 * Implements the location value. Each initialiser stamps the current time, and the coordinate
 * initialiser returns nil unless isPreciseLocation holds; the same check gates the server
 * dictionary and the coordinate description. The dictionary is built on its first request and then
 * kept. A copy takes every field except that cached dictionary.
 */
#include "ads/request/AKLocation.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <cmath>
#include <cstdint>

TN_DEFINE_CLASS(AKLocation) {}

AKLocation::AKLocation() noexcept = default;
AKLocation::~AKLocation() = default;

rt::Ref<AKLocation> AKLocation::initWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) {
    latitude_ = latitude;
    longitude_ = longitude;
    accuracy_ = accuracy;
    timestamp_ = NSDate::date()->timeIntervalSince1970();
    // Example: a latitude of 0 or of 91 fails the check, and the caller gets nil.
    if (!isPreciseLocation()) return nullptr;
    return rt::Ref<AKLocation>(this);
}

rt::Ref<AKLocation> AKLocation::initWithDescription(const NSString* text) {
    if (!text || text->length() == 0) return nullptr;
    text_ = rt::static_ref_cast<NSString>(text->copy());
    timestamp_ = NSDate::date()->timeIntervalSince1970();
    return rt::Ref<AKLocation>(this);
}

bool AKLocation::isPreciseLocation() const noexcept {
    double lat = std::fabs(latitude_), lon = std::fabs(longitude_);
    // Both magnitudes must be strictly above the epsilon, so a coordinate of 1e-8 counts as zero.
    return lat <= 90 && lon <= 180 && lat > kEpsilon && lon > kEpsilon;
}

NSDictionary* AKLocation::dictionaryRepresentation() const {
    if (!isPreciseLocation()) return nullptr;
    // Example: latitude 51.5 becomes 515000000, accuracy 0.25 becomes radius 250, and 1.5 seconds
    // becomes 1500000.
    if (!dictionary_) {
        // In double precision: degrees × 10^7 in single precision would lose the last digits.
        dictionary_ = NSDictionary::with({
            {"time", NSNumber::numberWithDouble(timestamp_ * 1'000'000.0)},
            {"lat", NSNumber::numberWithInt(static_cast<int32_t>(static_cast<double>(latitude_) * 10'000'000.0))},
            {"long", NSNumber::numberWithInt(static_cast<int32_t>(static_cast<double>(longitude_) * 10'000'000.0))},
            {"radius", NSNumber::numberWithFloat(accuracy_ * 1000.0f)},
        });
    }
    return dictionary_.get();
}

std::string AKLocation::description() const {
    if (text_) return text_->utf8();
    if (!isPreciseLocation()) return "";
    return NSString::stringWithFormat("%f,%f", static_cast<double>(latitude_), static_cast<double>(longitude_))->utf8();
}

bool AKLocation::isEqual(const NSObject* other) const {
    const AKLocation* l = rt::as<AKLocation>(other);
    // A precise location never equals an imprecise one, and two imprecise ones can match only by
    // their text.
    if (!l || l->isPreciseLocation() != isPreciseLocation()) return false;
    if (isPreciseLocation())
        return std::fabs(latitude_ - l->latitude_) < kEpsilon && std::fabs(longitude_ - l->longitude_) < kEpsilon &&
               std::fabs(accuracy_ - l->accuracy_) < kEpsilon;
    return text_ && l->text_ && text_->isEqualToString(l->text_.get());
}

rt::Ref<NSObject> AKLocation::copy() const {
    // Fields are set directly, so the copy skips the precision check and keeps the source's
    // timestamp instead of taking a new one.
    rt::Ref<AKLocation> c = alloc();
    c->latitude_ = latitude_;
    c->longitude_ = longitude_;
    c->accuracy_ = accuracy_;
    c->text_ = text_;
    c->timestamp_ = timestamp_;
    return c;
}
