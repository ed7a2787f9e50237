// Where the user is, as a request may tell the ad server: coordinates with an accuracy, or a
// free-text place. Coordinates are kept only when precise: within range, and off the equator
// and the prime meridian (a coordinate of exactly 0 reads as "not known"). Only a precise
// location is sent, as microseconds, degrees × 10^7 and accuracy × 1000. Immutable once made.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSDictionary;
class NSString;

class AKLocation : public NSObject {
    TN_DECLARE_CLASS(AKLocation, NSObject)
public:
    // The single-precision epsilon below which a coordinate counts as zero.
    static constexpr double kEpsilon = 1.1920928955078125e-7;

    // Nil when the coordinates are not precise.
    rt::Ref<AKLocation> initWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy);
    // Nil for an empty text.
    rt::Ref<AKLocation> initWithDescription(const NSString* text);

    bool isPreciseLocation() const noexcept;
    float latitude() const noexcept { return latitude_; }
    float longitude() const noexcept { return longitude_; }
    float accuracy() const noexcept { return accuracy_; }
    // Seconds since 1970.
    double timestamp() const noexcept { return timestamp_; }
    void setTimestamp(double seconds) noexcept { timestamp_ = seconds; }
    // "time", "lat", "long", "radius"; nil unless precise.
    NSDictionary* dictionaryRepresentation() const;

    // The free text; "%f,%f" of a precise location; else empty.
    std::string description() const override;
    // Same kind; coordinates within the epsilon, or the same text.
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override { return 0; }
    rt::Ref<NSObject> copy() const override;

    AKLocation() noexcept;
    ~AKLocation() override;

private:
    float latitude_{0};
    float longitude_{0};
    float accuracy_{0};
    rt::Ref<NSString> text_;
    double timestamp_{0};
    mutable rt::Ref<NSDictionary> dictionary_;
};
