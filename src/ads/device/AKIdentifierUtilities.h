// The ad library's one source of facts about the device and the host application: the system
// version and its comparisons, the device model and hardware name, the language, the audio
// route, the interface orientation, the screen, the advertising identifier's digest, the store
// metadata and the application's name and version; `parameters` gives the device part of every
// ad request. On this platform the values come from its counterparts: UIDevice, UIScreen, the
// audio session's route, uname(2), the shared advertising identifier and the configuration's
// bundle settings.
//
// One shared instance, made once; its lazily read values are filled on the main thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <string>

class NSArray;
class NSDictionary;
class NSMutableDictionary;
class NSString;
class NSUserDefaults;

class AKIdentifierUtilities : public NSObject {
    TN_DECLARE_CLASS(AKIdentifierUtilities, NSObject)
public:
    static AKIdentifierUtilities* sharedInstance();
    rt::Ref<AKIdentifierUtilities> init();

    // The device part of an ad request, made anew on each call.
    rt::Ref<NSMutableDictionary> parameters();

    // The system version
    rt::Ref<NSString> osVersion() const;
    // The version's numbers; each out value is optional and 0 when that part is missing.
    static void getOSMajorMinorBugFix(long* major, long* minor, long* bugFix);
    static bool isOSAtLeastMajorMinorBug(long major, long minor, long bug);

    // The device
    bool isPhoneIdiom() const noexcept { return isPhoneIdiom_; }
    rt::Ref<NSString> deviceModel() const;
    // The hardware's machine name (uname), read once.
    NSString* deviceSubmodel();
    // Whether a file exists at "/Applications/Cydia.app"; fixed at creation for the instance.
    static bool isJailbrokenDevice();
    bool isJailbroken() const noexcept { return isJailbroken_; }
    // MD5 of the advertising identifier, kept once made; empty while it is not available.
    rt::Ref<NSString> deviceIdentifier();
    // Tracking not allowed by the user (or, on this platform, by the deployment). Offered to
    // callers; requests do not send it.
    bool deviceOptedOut() const;
    // The first preferred language, lower-cased, read once.
    NSString* locale();
    // 1 speaker (or unknown), 2 headphones or headset, 3 none, 5 anything else.
    int audioRoute() const;
    bool isOrientationLandscape() const;
    CGFloat screenDensity() const;
    CGSize screenSize() const;
    // A dictionary from each URL text to whether some program takes it.
    rt::Ref<NSDictionary> canOpenURLs(const NSArray* urls) const;

    // The application
    // The store metadata beside the Documents folder, read once; empty when there is none.
    NSDictionary* iTunesMetadata();
    static rt::Ref<NSDictionary> readITunesMetadataFileAt(const NSString* path);
    // The build SDK's version from the bundle's "DTSDKName" less its "DTPlatformName"; nil
    // without one.
    NSString* baseSdkVersion();

    NSUserDefaults* userDefaults() const noexcept { return userDefaults_.get(); }
    void setUserDefaults(NSUserDefaults* defaults);

    AKIdentifierUtilities() noexcept;
    ~AKIdentifierUtilities() override;

private:
    bool isPhoneIdiom_{true};
    rt::Ref<NSDictionary> iTunesMetadata_;
    rt::Ref<NSString> baseSdkVersion_;
    bool baseSdkVersionRead_{false};
    bool isJailbroken_{false};
    rt::Ref<NSString> deviceSubmodel_;
    rt::Ref<NSString> locale_;
    rt::Ref<NSString> deviceIdentifier_;
    rt::Ref<NSUserDefaults> userDefaults_;
};
