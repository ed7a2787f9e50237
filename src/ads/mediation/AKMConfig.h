// A mediation response read: the ad type the server configured, the response-wide settings
// (reload interval, each network's time to answer, ping templates), the opaque "qdata" echoed
// in every ping, and one AKMAdNetworkConfig per ad network in the response's order, which is
// the waterfall's priority. Adapter names resolve only through AKMAdapterRegistry. Built once,
// then read; main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <string>

class AKAdType;
class NSArray;
class NSDictionary;
class NSError;
class NSMutableArray;
class NSString;

class AKMAdNetworkConfig : public NSObject {
    TN_DECLARE_CLASS(AKMAdNetworkConfig, NSObject)
public:
    // Nil with an error for an entry without a usable id (7); an entry whose adapters are
    // missing or outdated is returned with the error 8 and no adapter class.
    rt::Ref<AKMAdNetworkConfig> initWithDictionaryError(const NSDictionary* dictionary, rt::Ref<NSError>* error);

    // The "pubid" credential, or nil.
    NSString* pubId() const;
    std::string description() const override;

    NSString* nid() const noexcept { return nid_.get(); }
    NSDictionary* credentials() const noexcept { return credentials_.get(); }
    NSArray* adapterList() const noexcept { return adapterList_.get(); }
    rt::Class* adapterClass() const noexcept { return adapterClass_; }
    NSObject* allocationId() const noexcept { return allocationId_.get(); }
    NSArray* impressionURLs() const noexcept { return impressionURLs_.get(); }

    AKMAdNetworkConfig() noexcept;
    ~AKMAdNetworkConfig() override;

private:
    rt::Ref<NSString> nid_;
    rt::Ref<NSDictionary> credentials_;
    rt::Ref<NSArray> adapterList_;
    rt::Class* adapterClass_{nullptr};
    rt::Ref<NSObject> allocationId_;
    rt::Ref<NSArray> impressionURLs_;
};

class AKMConfig : public NSObject {
    TN_DECLARE_CLASS(AKMConfig, NSObject)
public:
    // Defaults until a response says otherwise.
    static constexpr double kDefaultNetworkTimeout = 10.0;
    static constexpr int kDefaultBannerAnimationType = 8;
    // A "refresh" at or above this means no reload.
    static constexpr int kNoRefreshSeconds = 30000;

    // A number or a text gives its integer value (0 for a text without one) and YES.
    static bool intValNumberOrString(int* out, const NSObject* value);
    // Nil with the error when the response cannot be used.
    rt::Ref<AKMConfig> initWithAppKeyConfigDictErrorReturn(const NSString* appKey, const NSDictionary* config,
                                                           rt::Ref<NSError>* error);
    std::string description() const override;

    // Parsing
    bool parseSettingsConfigError(const NSDictionary* settings, rt::Ref<NSError>* error);
    bool parseConfigErrorReturn(const NSDictionary* config, rt::Ref<NSError>* error);
    // The type named by "ad_type"; the invalid-size banner when absent.
    static rt::Ref<AKAdType> peekAdTypeFromConfig(const NSDictionary* config);
    static rt::Ref<AKAdType> adTypeFromString(const NSString* text);

    // What was read
    NSMutableArray* adNetworkConfigs() const noexcept { return adNetworkConfigs_.get(); }
    double refreshInterval() const noexcept { return refreshInterval_; }
    int bannerAnimationType() const noexcept { return bannerAnimationType_; }
    double adNetworkTimeout() const noexcept { return adNetworkTimeout_; }
    NSArray* impressionUrls() const noexcept { return impressionUrls_.get(); }
    NSArray* clickUrls() const noexcept { return clickUrls_.get(); }
    NSArray* noFillUrls() const noexcept { return noFillUrls_.get(); }
    NSString* qdata() const noexcept { return qdata_.get(); }
    void setQdata(const NSString* qdata);
    AKAdType* adType() const noexcept { return adType_.get(); }
    NSString* appKey() const noexcept { return appKey_.get(); }

    AKMConfig() noexcept;
    ~AKMConfig() override;

private:
    rt::Ref<NSMutableArray> adNetworkConfigs_;
    rt::Ref<NSArray> impressionUrls_;
    rt::Ref<NSArray> clickUrls_;
    rt::Ref<NSArray> noFillUrls_;
    double refreshInterval_{0};
    int bannerAnimationType_{kDefaultBannerAnimationType};
    double adNetworkTimeout_{kDefaultNetworkTimeout};
    rt::Ref<NSString> qdata_;
    rt::Ref<AKAdType> adType_;
    rt::Ref<NSString> appKey_;
};
