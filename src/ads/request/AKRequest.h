// What a host application asks the ad server for: test settings, targeting (gender, birthday,
// location, keywords), extras for ad networks and the child-directed flag, turned into the
// query dictionary that the ad-URL builder script makes the ad URL from (`parameters`).
//
// AKRequest is the public face: every allocation of it (AKRequest::alloc, `request`, a copy,
// and the runtime's alloc) makes an AKRequestPrivate, which holds the values; the face's own
// operations do nothing. A copy shares its source's map of network extras, so extras
// registered on either are seen by both. Main thread.
#pragma once

#include "ads/request/AKAdKitExtras.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <string_view>

class AKLocation;
class NSArray;
class NSDate;
class NSDictionary;
class NSMutableArray;
class NSMutableDictionary;
class NSNumber;
class NSString;

class AKRequest : public NSObject {
    TN_DECLARE_CLASS(AKRequest, NSObject)
public:
    // Every request is an AKRequestPrivate; one from alloc is usable once initialised (its init,
    // or the runtime's "init").
    static rt::Ref<AKRequest> alloc();
    static rt::Ref<AKRequest> request();
    // "adkit-sdk-i-v6.5.1".
    static rt::Ref<NSString> sdkVersion();

    // Targeting and extras (nothing here; AKRequestPrivate holds them)
    virtual void setBirthdayWithMonthDayYear(NSInteger month, NSInteger day, NSInteger year) {}
    virtual void setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) {}
    virtual void setLocationWithDescription(const NSString* text) {}
    virtual void addKeyword(const NSString* keyword) {}
    virtual void setAdditionalParameters(NSDictionary* parameters) {}
    virtual void registerAdNetworkExtras(NSObject* extras) {}
    virtual void removeAdNetworkExtrasFor(const rt::Class* extrasClass) {}
    virtual NSObject* adNetworkExtrasFor(const rt::Class* extrasClass) const { return nullptr; }
    virtual void setMediationExtras(NSDictionary* extras) {}
    virtual void tagForChildDirectedTreatment(bool childDirected) {}

    // The declared properties
    virtual NSDictionary* additionalParameters() const { return nullptr; }
    virtual NSArray* testDevices() const { return nullptr; }
    virtual void setTestDevices(NSArray* devices) {}
    virtual bool isTesting() const { return false; }
    virtual void setTesting(bool testing) {}
    virtual int32_t gender() const { return 0; }
    virtual void setGender(int32_t gender) {}
    virtual NSDate* birthday() const { return nullptr; }
    virtual void setBirthday(NSDate* birthday) {}
    virtual NSMutableArray* keywords() const { return nullptr; }
    virtual void setKeywords(NSMutableArray* keywords) {}
    virtual NSDictionary* mediationExtras() const { return nullptr; }

    // A new AKRequestPrivate with this request's values.
    rt::Ref<NSObject> copy() const override;

    AKRequest() noexcept;
    ~AKRequest() override;

    // The runtime's allocation of the class, which hands out the private class too.
    static NSObject* allocWithZone_r(rt::Class* cls, void* zone);
};

class AKRequestPrivate : public AKRequest {
    TN_DECLARE_CLASS(AKRequestPrivate, AKRequest)
public:
    rt::Ref<AKRequestPrivate> init();
    // init, then the other request's values; the network-extras map is the other's own, the
    // keyword list a copy of it.
    rt::Ref<AKRequestPrivate> initWithRequest(const AKRequest* other);

    // "adsearch" 1, "adkit" 2, "pubx" 3, anything else 0. Offered to callers.
    static int requestTypeFromString(const NSString* text);
    // The OS major version above `major`, or equal with a minor version at least `minor`.
    static bool deviceAtLeastMinimumOSMajorVersionMinorVersion(int major, int minor);

    // Targeting and extras
    void setBirthdayWithMonthDayYear(NSInteger month, NSInteger day, NSInteger year) override;
    void setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) override;
    void setLocationWithDescription(const NSString* text) override;
    // An empty or nil word is ignored; duplicates are kept.
    void addKeyword(const NSString* keyword) override;
    // Registers a new AKAdKitExtras with the parameters.
    void setAdditionalParameters(NSDictionary* parameters) override;
    // One extras object per class; nil is refused with a publisher-log line.
    void registerAdNetworkExtras(NSObject* extras) override;
    void removeAdNetworkExtrasFor(const rt::Class* extrasClass) override;
    NSObject* adNetworkExtrasFor(const rt::Class* extrasClass) const override;
    void setMediationExtras(NSDictionary* extras) override;
    void tagForChildDirectedTreatment(bool childDirected) override;

    // The declared properties
    // The PUBExtras' parameters when registered, else the AKAdKitExtras'.
    NSDictionary* additionalParameters() const override;
    NSArray* testDevices() const override { return testDevices_.get(); }
    void setTestDevices(NSArray* devices) override;
    bool isTesting() const override { return testing_; }
    void setTesting(bool testing) override { testing_ = testing; }
    int32_t gender() const override { return gender_; }
    void setGender(int32_t gender) override { gender_ = gender; }
    NSDate* birthday() const override { return birthday_.get(); }
    void setBirthday(NSDate* birthday) override;
    NSMutableArray* keywords() const override { return keywords_.get(); }
    void setKeywords(NSMutableArray* keywords) override;
    NSDictionary* mediationExtras() const override { return mediationExtras_.get(); }
    AKLocation* location() const noexcept { return location_.get(); }
    void setLocation(AKLocation* location);
    NSNumber* childDirectedTreatment() const noexcept { return childDirectedTreatment_.get(); }
    NSMutableDictionary* networkExtrasMap() const noexcept { return networkExtrasMap_.get(); }

    // Derived values
    // "1" or "2"; nil for any other gender.
    rt::Ref<NSString> genderString() const;
    // "yyyyMMdd"; nil without a birthday.
    rt::Ref<NSString> birthdayString() const;
    // The analytics library's join dictionary when such a library is linked in ("AKAnalyticsInfo").
    rt::Ref<NSDictionary> analyticsIds() const;
    bool isATestDevice() const;
    // Puts "ppid" when a PUBExtras with a publisher-provided identifier is registered.
    void addPUBParameters(NSMutableDictionary* parameters) const;
    // The query dictionary, made anew on each call.
    rt::Ref<NSMutableDictionary> parameters() const;

    std::string description() const override;

    AKRequestPrivate() noexcept;
    ~AKRequestPrivate() override;

private:
    rt::Ref<NSArray> testDevices_;
    bool testing_{false};
    int32_t gender_{0};
    rt::Ref<NSDate> birthday_;
    rt::Ref<NSMutableArray> keywords_;
    rt::Ref<AKLocation> location_;
    rt::Ref<NSDictionary> mediationExtras_;
    rt::Ref<NSMutableDictionary> networkExtrasMap_;
    rt::Ref<NSNumber> childDirectedTreatment_;
};
