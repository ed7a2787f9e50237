/*
 * Parses a mediation response into an AKMConfig. Settings tune refresh, time-out, banner animation
 * and the tracking URL lists, and "qdata" is kept as text. Each "ad_networks" entry becomes an
 * AKMAdNetworkConfig holding its id, its credentials and the first adapter class the registry
 * knows. A missing or malformed config, or a malformed entry, fails the whole parse with an error.
 * A network whose adapter is missing or outdated is only logged and is kept with no adapter class.
 */
#include "ads/mediation/AKMConfig.h"

#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMAdapterRegistry.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequestError.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

namespace {

// A copy in which every array and dictionary inside is copied too.
rt::Ref<NSObject> configDeepCopy(const NSObject* value) {
    // Nil stays nil. Containers are rebuilt at every nesting level and frozen with copy(), so the
    // result holds no mutable container; any other value is just copied.
    if (!value) return nullptr;
    if (auto* dictionary = rt::as<NSDictionary>(value)) {
        rt::Ref<NSMutableDictionary> out = NSMutableDictionary::dictionaryWithCapacity(dictionary->count());
        for (auto [key, object] : *dictionary) out->setObjectForKey(configDeepCopy(object).get(), key);
        return out->copy();
    }
    if (auto* array = rt::as<NSArray>(value)) {
        rt::Ref<NSMutableArray> out = NSMutableArray::arrayWithCapacity(array->count());
        for (NSObject* object : *array) out->addObject(configDeepCopy(object).get());
        return out->copy();
    }
    return value->copy();
}

// A text as it is, a number as its decimal text; nil for anything else.
rt::Ref<NSString> configText(const NSObject* value) {
    // Example: the number 42 becomes "42", the text "42" stays as it is, and a dictionary gives
    // nil.
    if (auto* text = rt::as<NSString>(value)) return rt::static_ref_cast<NSString>(text->copy());
    if (auto* number = rt::as<NSNumber>(value)) return NSString::with(number->description());
    return nullptr;
}

// Nil unless the value is an array, so a string or dictionary under a URL key is ignored rather
// than failing.
rt::Ref<NSArray> configArrayCopy(const NSObject* value) {
    auto* array = rt::as<NSArray>(value);
    return array ? rt::static_ref_cast<NSArray>(configDeepCopy(array)) : nullptr;
}

// The out-parameter is optional; with a null pointer only the nil or false result reports the
// failure.
void failWith(rt::Ref<NSError>* out, rt::Ref<NSError> error) {
    if (out) *out = std::move(error);
}

}  // namespace

// AKMAdNetworkConfig

TN_DEFINE_CLASS(AKMAdNetworkConfig) {}

AKMAdNetworkConfig::AKMAdNetworkConfig() noexcept = default;
AKMAdNetworkConfig::~AKMAdNetworkConfig() = default;

// A missing id, or one that is neither text nor number, returns nil with a data error. Past that
// point the object is always returned, and an adapter problem only sets the out error and leaves
// adapterClass_ nil.
rt::Ref<AKMAdNetworkConfig> AKMAdNetworkConfig::initWithDictionaryError(const NSDictionary* dictionary,
                                                                          rt::Ref<NSError>* error) {
    NSObject* nid = dictionary ? dictionary->objectForKey("id"_ns) : nullptr;
    if (!nid) {
        failWith(error, AKRequestError::errorWithCodeCustomMessage(
                        kAKErrorMediationDataError,
                        "The AdKit Mediation response was invalid: An ad network config has no network id."_ns));
        return nullptr;
    }
    if (!rt::as<NSString>(nid) && !rt::as<NSNumber>(nid)) {
        failWith(error, AKRequestError::errorWithCodeCustomMessage(
                        kAKErrorMediationDataError,
                        "The AdKit Mediation response was invalid: An ad network config has an invalid network id."_ns));
        return nullptr;
    }
    nid_ = configText(nid);

    NSObject* data = dictionary->objectForKey("data"_ns);
    // A dictionary becomes the credentials, and a plain string becomes {"pubid": text} so pubId()
    // finds it; any other type leaves the credentials nil.
    if (rt::as<NSDictionary>(data)) credentials_ = rt::static_ref_cast<NSDictionary>(configDeepCopy(data));
    else if (auto* text = rt::as<NSString>(data)) credentials_ = NSDictionary::with({{"pubid", text}});

    adapterList_ = configArrayCopy(dictionary->objectForKey("adapters"_ns));
    // The first known name wins. For example, with ["Foo", "AKMAdapterCustomEvents"] and Foo
    // unregistered, the custom-event adapter is chosen; non-text names are skipped.
    if (adapterList_)
        for (NSObject* name : *adapterList_)
            if (auto* text = rt::as<NSString>(name))
                if ((adapterClass_ = AKMAdapterRegistry::adapterClassNamed(text->utf8()))) break;

    // Kept as given, of whatever type.
    allocationId_ = rt::Ref<NSObject>(dictionary->objectForKey("allocation_id"_ns));
    impressionURLs_ = configArrayCopy(dictionary->objectForKey("imp_urls"_ns));

    rt::Ref<NSString> names = adapterList_ ? rt::Ref<NSString>(NSString::with(adapterList_->description())) : "(null)"_ns;
    if (!adapterClass_) {
        failWith(error, AKRequestError::errorWithCodeCustomMessage(
                        kAKErrorMediationAdapterError,
                        NSString::stringWithFormat(
                            "Cannot find an ad network adapter with the name(s): %@. Remember to link all required ad "
                            "network adapters and SDKs, and set -ObjC in the 'Other Linker Flags' setting of your build "
                            "target.",
                            names)
                            .get()));
    } else if (!adapterClass_->instancesRespondTo(AKMAdNetworkAdapter::getBannerWithSize)) {
        // A class that does not answer getBannerWithSize is dropped even though it was found, so
        // no request is made through it.
        adapterClass_ = nullptr;
        failWith(error, AKRequestError::errorWithCodeCustomMessage(
                        kAKErrorMediationAdapterError,
                        NSString::stringWithFormat("Ad Network adapter %@ implements an old API. Please update to the latest "
                                                   "version. Requests to this ad network will not be made until you update.",
                                                   names)
                            .get()));
    }
    return rt::Ref<AKMAdNetworkConfig>(this);
}

// Nil when there are no credentials or "pubid" is not text.
NSString* AKMAdNetworkConfig::pubId() const {
    return credentials_ ? rt::as<NSString>(credentials_->objectForKey("pubid"_ns)) : nullptr;
}

// Example: id 7 with "data" "abc" and the custom-event adapter gives "nid:7
// adapter:AKMAdapterCustomEvents data:abc". Without a pubid, the credentials are listed as
// key:value pairs in braces.
std::string AKMAdNetworkConfig::description() const {
    std::string data;
    if (NSString* pub = pubId()) {
        data = pub->utf8();
    } else {
        data = "{";
        if (credentials_)
            for (auto [key, value] : *credentials_) data += key->description() + ":" + value->description() + " ";
        data += "}";
    }
    return "nid:" + (nid_ ? nid_->utf8() : "(null)") + " adapter:" + (adapterClass_ ? adapterClass_->name() : "(null)") +
           " data:" + data;
}

// AKMConfig

TN_DEFINE_CLASS(AKMConfig) {}

AKMConfig::AKMConfig() noexcept = default;
AKMConfig::~AKMConfig() = default;

// Accepts a number or a text. Any other type, including nil, returns false and leaves *out
// untouched, and a text without a leading number reads as 0.
bool AKMConfig::intValNumberOrString(int* out, const NSObject* value) {
    int result = 0;
    if (auto* number = rt::as<NSNumber>(value)) result = number->intValue();
    else if (auto* text = rt::as<NSString>(value)) result = text->intValue();
    else return false;
    if (out) *out = result;
    return true;
}

rt::Ref<AKMConfig> AKMConfig::initWithAppKeyConfigDictErrorReturn(const NSString* appKey, const NSDictionary* config,
                                                                   rt::Ref<NSError>* error) {
    // Defaults are set before parsing, so settings the response leaves out keep them.
    adNetworkConfigs_ = NSMutableArray::array();
    bannerAnimationType_ = kDefaultBannerAnimationType;
    adNetworkTimeout_ = kDefaultNetworkTimeout;
    refreshInterval_ = 0;
    appKey_ = appKey ? rt::static_ref_cast<NSString>(appKey->copy()) : nullptr;
    // Nil on any parse failure, with the error in *error when one is given.
    if (!parseConfigErrorReturn(config, error)) return nullptr;
    return rt::Ref<AKMConfig>(this);
}

std::string AKMConfig::description() const {
    rt::Ref<NSString> settings = NSString::stringWithFormat(
        "qdata:%@ adTypeString:%@ refresh:%lf transition:%d", qdata_, NSString::with(adType_ ? adType_->description() : ""),
        refreshInterval_, bannerAnimationType_);
    return NSString::stringWithFormat("%@:\n%@ ad_networks:%@", NSString::with(NSObject::description()), settings,
                                      adNetworkConfigs_)
        ->utf8();
}

// Each setting changes its field only when present and valid, so a bad value keeps the current
// one. The time-out arrives in milliseconds and is stored in seconds; for example, 2500 becomes
// 2.5.
bool AKMConfig::parseSettingsConfigError(const NSDictionary* settings, rt::Ref<NSError>*) {
    int value = 0;
    // A refresh of kNoRefreshSeconds or more is stored as 0; a smaller value is stored as given.
    if (intValNumberOrString(&value, settings->objectForKey("refresh"_ns)))
        refreshInterval_ = value >= kNoRefreshSeconds ? 0 : value;
    // A time-out of zero or less (or a text without a number) would time every network out at
    // once: the default stays.
    if (intValNumberOrString(&value, settings->objectForKey("ad_network_timeout_millis"_ns)) && value > 0)
        adNetworkTimeout_ = value / 1000.0;
    // Animation types outside 0 to 8 are ignored.
    if (intValNumberOrString(&value, settings->objectForKey("ad_transition_anim"_ns)) && value >= 0 && value <= 8)
        bannerAnimationType_ = value;
    // Each URL list replaces the current one only when given as an array.
    if (rt::Ref<NSArray> urls = configArrayCopy(settings->objectForKey("imp_urls"_ns))) impressionUrls_ = urls;
    if (rt::Ref<NSArray> urls = configArrayCopy(settings->objectForKey("click_urls"_ns))) clickUrls_ = urls;
    if (rt::Ref<NSArray> urls = configArrayCopy(settings->objectForKey("nofill_urls"_ns))) noFillUrls_ = urls;
    return true;
}

// Settings and qdata are applied before the "ad_networks" check, so they are already set when that
// check fails.
bool AKMConfig::parseConfigErrorReturn(const NSDictionary* config, rt::Ref<NSError>* error) {
    if (!config) {
        failWith(error, AKRequestError::errorWithCode(kAKErrorMediationDataError));
        return false;
    }
    adType_ = peekAdTypeFromConfig(config);
    if (auto* settings = rt::as<NSDictionary>(config->objectForKey("settings"_ns))) parseSettingsConfigError(settings, error);
    // A number becomes its decimal text; any other non-text value clears qdata.
    if (NSObject* qdata = config->objectForKey("qdata"_ns)) setQdata(configText(qdata).get());
    auto* networks = rt::as<NSArray>(config->objectForKey("ad_networks"_ns));
    if (!networks) {
        failWith(error, AKRequestError::errorWithCode(kAKErrorMediationDataError));
        return false;
    }
    // Entries that are not dictionaries are skipped. A network config that was made is added even
    // when it carries an adapter error, which is only logged. Any other entry error ends the
    // parse, and networks added before it stay in the list.
    for (NSObject* entry : *networks) {
        auto* dictionary = rt::as<NSDictionary>(entry);
        if (!dictionary) continue;
        rt::Ref<NSError> entryError;
        rt::Ref<AKMAdNetworkConfig> network = AKMAdNetworkConfig::alloc()->initWithDictionaryError(dictionary, &entryError);
        if (network) adNetworkConfigs_->addObject(network.get());
        if (!entryError) continue;
        if (entryError->code() != kAKErrorMediationAdapterError) {
            failWith(error, entryError);
            return false;
        }
        AKMacros::pubLog(entryError->localizedDescription().get());
    }
    return true;
}

// A missing or non-text "ad_type" gives the banner type of kAKAdSizeInvalid.
rt::Ref<AKAdType> AKMConfig::peekAdTypeFromConfig(const NSDictionary* config) {
    auto* text = config ? rt::as<NSString>(config->objectForKey("ad_type"_ns)) : nullptr;
    return text ? adTypeFromString(text) : AKAdType::bannerAdTypeForSize(kAKAdSizeInvalid);
}

// Names must match exactly, so "Banner" or an unknown name also gives the invalid-size banner.
rt::Ref<AKAdType> AKMConfig::adTypeFromString(const NSString* text) {
    const std::string name = text ? text->utf8() : "";
    if (name == "banner") return AKAdType::bannerAdTypeForSize(kAKAdSizeBanner);
    if (name == "mrec") return AKAdType::bannerAdTypeForSize(kAKAdSizeMediumRectangle);
    if (name == "fullbanner") return AKAdType::bannerAdTypeForSize(kAKAdSizeFullBanner);
    if (name == "leaderboard") return AKAdType::bannerAdTypeForSize(kAKAdSizeLeaderboard);
    if (name == "skyscraper") return AKAdType::bannerAdTypeForSize(kAKAdSizeSkyscraper);
    if (name == "interstitial") return AKAdType::interstitialAdType();
    return AKAdType::bannerAdTypeForSize(kAKAdSizeInvalid);
}

// Kept as its own copy; nil clears it.
void AKMConfig::setQdata(const NSString* qdata) { qdata_ = qdata ? rt::static_ref_cast<NSString>(qdata->copy()) : nullptr; }
