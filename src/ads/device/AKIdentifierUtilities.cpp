/*
 * Gathers device and application facts into one long-lived shared object and turns them into the
 * device keys of an ad request. init reads the idiom and the file check once and makes a new
 * NSUserDefaults. The submodel, locale, store metadata, SDK version and advertising digest are
 * read on first use and kept in members, so later calls return the stored value. parameters calls
 * the getters in turn and builds a new dictionary on every call. The static version helpers parse
 * UIDevice's systemVersion afresh each time.
 */
#include "ads/device/AKIdentifierUtilities.h"

#include "ads/util/AKNumberUtilities.h"
#include "platform/foundation/ASIdentifierManager.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/media/AVAudioSession.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

#include <sys/utsname.h>

#include <mutex>

TN_DEFINE_CLASS(AKIdentifierUtilities) {}

AKIdentifierUtilities::AKIdentifierUtilities() noexcept = default;
AKIdentifierUtilities::~AKIdentifierUtilities() = default;

AKIdentifierUtilities* AKIdentifierUtilities::sharedInstance() {
    // Built once in a function-local static, which C++ initialises thread-safely. The Ref from
    // init is leaked and the object marked immortal, so the raw pointer handed out is not released
    // by reference counting.
    static AKIdentifierUtilities* const shared = [] {
        AKIdentifierUtilities* u = alloc()->init().leak();
        u->makeImmortal();
        return u;
    }();
    return shared;
}

rt::Ref<AKIdentifierUtilities> AKIdentifierUtilities::init() {
    // The idiom and the file check are fixed here; later changes are not seen.
    isPhoneIdiom_ = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone;
    isJailbroken_ = isJailbrokenDevice();
    userDefaults_ = NSUserDefaults::alloc()->init();
    return rt::Ref<AKIdentifierUtilities>(this);
}

void AKIdentifierUtilities::setUserDefaults(NSUserDefaults* defaults) { userDefaults_ = rt::Ref<NSUserDefaults>(defaults); }

rt::Ref<NSString> AKIdentifierUtilities::osVersion() const { return NSString::with(UIDevice::currentDevice()->systemVersion()); }

void AKIdentifierUtilities::getOSMajorMinorBugFix(long* major, long* minor, long* bugFix) {
    // Missing parts read as 0, so "7.1" gives 7, 1, 0. A null out pointer skips that part.
    rt::Ref<NSArray> parts = NSString::with(UIDevice::currentDevice()->systemVersion())->componentsSeparatedByString("."_ns);
    long* outs[3] = {major, minor, bugFix};
    for (NSUInteger i = 0; i < 3; ++i) {
        if (!outs[i]) continue;
        *outs[i] = i < parts->count() ? static_cast<NSString*>(parts->objectAtIndex(i))->integerValue() : 0;
    }
}

bool AKIdentifierUtilities::isOSAtLeastMajorMinorBug(long major, long minor, long bug) {
    long have[3] = {0, 0, 0};
    getOSMajorMinorBugFix(&have[0], &have[1], &have[2]);
    const long want[3] = {major, minor, bug};
    // Parts are compared in order and the first difference decides. On 7.1.0, asking for 6.0.0
    // returns true at the major part, 7.2.0 returns false at the minor part, and equal versions
    // return true.
    for (int i = 0; i < 3; ++i)
        if (have[i] != want[i]) return have[i] > want[i];
    return true;
}

rt::Ref<NSString> AKIdentifierUtilities::deviceModel() const { return NSString::with(UIDevice::currentDevice()->model()); }

NSString* AKIdentifierUtilities::deviceSubmodel() {
    if (!deviceSubmodel_) {
        // The utsname is zero-initialised. If uname fails the member stays null and the read is
        // tried again on the next call.
        utsname name{};
        if (uname(&name) == 0) deviceSubmodel_ = NSString::with(name.machine);
    }
    return deviceSubmodel_.get();
}

bool AKIdentifierUtilities::isJailbrokenDevice() {
    return NSFileManager::defaultManager()->fileExistsAtPath("/Applications/Cydia.app"_ns);
}

rt::Ref<NSString> AKIdentifierUtilities::deviceIdentifier() {
    if (deviceIdentifier_) return deviceIdentifier_;
    // Below 6.0 an empty string is kept, so the advertising identifier is never asked for on such
    // a system.
    if (!isOSAtLeastMajorMinorBug(6, 0, 0)) {
        deviceIdentifier_ = NSString::string();
        return deviceIdentifier_;
    }
    rt::Ref<NSUUID> identifier = ASIdentifierManager::sharedManager()->advertisingIdentifier();
    // Not available yet: asked again next time.
    if (!identifier) return NSString::string();
    // Only the MD5 digest of the identifier's UUID string is kept and returned.
    deviceIdentifier_ = AKNumberUtilities::md5OfString(identifier->UUIDString().get());
    return deviceIdentifier_;
}

bool AKIdentifierUtilities::deviceOptedOut() const {
    // Below 6.0 the answer is false without asking the manager.
    if (!isOSAtLeastMajorMinorBug(6, 0, 0)) return false;
    return !ASIdentifierManager::sharedManager()->isAdvertisingTrackingEnabled();
}

NSString* AKIdentifierUtilities::locale() {
    if (!locale_) {
        // The standard defaults are read here, not userDefaults_. A missing or non-string first
        // entry leaves locale_ null, so the read is repeated on the next call.
        rt::Ref<NSArray> languages = NSUserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages"_ns);
        if (NSString* first = languages ? rt::as<NSString>(languages->firstObject()) : nullptr)
            locale_ = first->lowercaseString();
    }
    return locale_.get();
}

int AKIdentifierUtilities::audioRoute() const {
    std::string route = AVAudioSession::sharedInstance()->currentRouteName();
    // An empty route name counts as no route (3). Names are matched exactly, so any other name
    // gives 5.
    if (route.empty()) return 3;
    if (route == "Headphone" || route == "Headset") return 2;
    if (route == "Speaker") return 1;
    return 5;
}

bool AKIdentifierUtilities::isOrientationLandscape() const {
    UIInterfaceOrientation o = UIApplication::sharedApplication()->statusBarOrientation();
    return o == UIInterfaceOrientationLandscapeRight || o == UIInterfaceOrientationLandscapeLeft;
}

CGFloat AKIdentifierUtilities::screenDensity() const {
    CGFloat scale = UIScreen::mainScreen()->scale();
    // A scale that is not positive falls back to 1.
    return scale > 0 ? scale : 1.0;
}

CGSize AKIdentifierUtilities::screenSize() const { return UIScreen::mainScreen()->bounds().size; }

rt::Ref<NSDictionary> AKIdentifierUtilities::canOpenURLs(const NSArray* urls) const {
    rt::Ref<NSMutableDictionary> answers = NSMutableDictionary::dictionary();
    if (!urls) return answers;
    UIApplication* app = UIApplication::sharedApplication();
    for (NSObject* item : *urls) {
        NSString* text = rt::as<NSString>(item);
        // Non-string entries are skipped and get no key; text that does not parse as a URL maps to
        // NO.
        if (!text) continue;
        rt::Ref<NSURL> url = NSURL::URLWithString(text);
        answers->setObjectForKey(NSNumber::numberWithBool(url && app->canOpenURL(url.get())).get(), text);
    }
    return answers;
}

NSDictionary* AKIdentifierUtilities::iTunesMetadata() {
    if (!iTunesMetadata_) {
        rt::Ref<NSArray> documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
        if (documents && documents->count() > 0) {
            // The path is Documents/../iTunesMetadata.plist, which standardises to the file beside
            // the Documents folder.
            rt::Ref<NSString> path = NSString::pathWithComponents(
                NSArray::with({documents->objectAtIndex(0), "..", "iTunesMetadata.plist"}).get());
            iTunesMetadata_ = readITunesMetadataFileAt(path->stringByStandardizingPath().get());
        } else {
            // Without a Documents folder an empty dictionary is kept, so the lookup is not
            // retried.
            iTunesMetadata_ = NSDictionary::dictionary();
        }
    }
    return iTunesMetadata_.get();
}

rt::Ref<NSDictionary> AKIdentifierUtilities::readITunesMetadataFileAt(const NSString* path) {
    rt::Ref<NSDictionary> metadata = path ? NSDictionary::dictionaryWithContentsOfFile(path) : nullptr;
    // A missing or unreadable file gives an empty dictionary, never null.
    return metadata ? metadata : NSDictionary::dictionary();
}

NSString* AKIdentifierUtilities::baseSdkVersion() {
    // A separate read flag lets a missing key keep a null result; the bundle is read at most once
    // either way.
    if (!baseSdkVersionRead_) {
        baseSdkVersionRead_ = true;
        NSBundle* bundle = NSBundle::mainBundle();
        NSString* sdk = rt::as<NSString>(bundle->objectForInfoDictionaryKey("DTSDKName"_ns).get());
        NSString* platform = rt::as<NSString>(bundle->objectForInfoDictionaryKey("DTPlatformName"_ns).get());
        // Every occurrence of the platform name is removed from the SDK name: "iphoneos7.0" less
        // "iphoneos" gives "7.0".
        if (sdk) baseSdkVersion_ = platform ? sdk->stringByReplacingOccurrencesOfString(platform, NSString::empty()) : rt::Ref<NSString>(sdk);
    }
    return baseSdkVersion_.get();
}

rt::Ref<NSMutableDictionary> AKIdentifierUtilities::parameters() {
    rt::Ref<NSMutableDictionary> p = NSMutableDictionary::dictionary();
    rt::Ref<NSString> model = deviceModel();
    // ios_ipadc is sent only when the model reports iPad but the idiom is phone.
    if (model && model->equals("iPad") && isPhoneIdiom_) p->setObjectForKey(NSString::with("1").get(), "ios_ipadc"_ns);
    p->setObjectForKey(iTunesMetadata(), "ios_metadata"_ns);
    if (NSString* sdk = baseSdkVersion()) p->setObjectForKey(sdk, "ios_base_sdk"_ns);
    NSBundle* bundle = NSBundle::mainBundle();
    NSString* version = rt::as<NSString>(bundle->objectForInfoDictionaryKey("CFBundleVersion"_ns).get());
    rt::Ref<NSString> identifier = bundle->bundleIdentifier();
    // app_name is "<version>.iphone.<bundle id>": version 12 and id a.b give "12.iphone.a.b".
    // Without a version the prefix is dropped, and a missing bundle id reads "(null)".
    std::string appName = version ? version->utf8() + "." : std::string();
    appName += "iphone." + (identifier ? identifier->utf8() : std::string("(null)"));
    p->setObjectForKey(NSString::with(appName).get(), "app_name"_ns);
    if (isJailbroken_) p->setObjectForKey(NSString::with("1").get(), "ios_jb"_ns);
    if (model) p->setObjectForKey(model.get(), "platform"_ns);
    if (NSString* submodel = deviceSubmodel()) p->setObjectForKey(submodel, "submodel"_ns);
    if (NSString* language = locale()) p->setObjectForKey(language, "hl"_ns);
    // u_audio is the audioRoute number as text; u_so is "l" or "p".
    p->setObjectForKey(NSString::stringWithFormat("%i", audioRoute()).get(), "u_audio"_ns);
    p->setObjectForKey(NSString::with(isOrientationLandscape() ? "l" : "p").get(), "u_so"_ns);
    CGSize screen = screenSize();
    p->setObjectForKey(AKNumberUtilities::stringWithFloat(static_cast<float>(screenDensity())).get(), "u_sd"_ns);
    p->setObjectForKey(AKNumberUtilities::stringWithFloat(static_cast<float>(screen.width)).get(), "u_w"_ns);
    p->setObjectForKey(AKNumberUtilities::stringWithFloat(static_cast<float>(screen.height)).get(), "u_h"_ns);
    rt::Ref<NSDictionary> books = canOpenURLs(NSArray::with({"itms-books://", "kindle://home"}).get());
    // Both keys are always present here, because both entries are strings and canOpenURLs writes a
    // value for every string.
    bool itunesBooks = static_cast<NSNumber*>(books->objectForKey("itms-books://"_ns))->boolValue();
    bool kindle = static_cast<NSNumber*>(books->objectForKey("kindle://home"_ns))->boolValue();
    // cap_bs packs the two flags: 1 is the books store only, 2 is Kindle only, 3 is both; 0 leaves
    // the key out.
    int bookStores = itunesBooks && kindle ? 3 : kindle ? 2 : itunesBooks ? 1 : 0;
    if (bookStores) p->setObjectForKey(NSNumber::numberWithInt(bookStores).get(), "cap_bs"_ns);
    return p;
}
