// The settings that the iPhone took from the device, the application bundle and the build: where
// the application's sandbox and its resources lie, the language, the application's identity, and
// every remote address and key the program talks to. One object for the process.
//
// The settings start as the defaults below with the environment's overrides (read once, at first
// use). The program may replace them at start-up (`Configuration::set`); a test replaces them for
// a scope with `ScopedConfiguration`, which also gives it a fresh temporary sandbox. The sandbox's
// folders (Documents/, Library/Caches/, Library/Preferences/, tmp/) are made when its root is
// first asked for (`sandboxRoot`); every set tells the listeners (the standard user defaults
// move to the new sandbox). Any thread; readers get a copy.
//
// Environment variables (each overrides one setting; empty counts as unset):
//   TUNORIN_HOME               sandboxRoot      $XDG_DATA_HOME/tunorin, else ~/.local/share/tunorin
//   TUNORIN_RESOURCES          resourcesRoot    "resources" next to the program or one folder
//                                               above it, else the source tree's resources
//   TUNORIN_LANGUAGE           language         "ru"
//   TUNORIN_VK_OAUTH_BASE      vkOAuthBase      "https://oauth.vk.com"
//   TUNORIN_VK_LOGIN_BASE      vkLoginBase      "https://login.vk.com"
//   TUNORIN_VK_API_BASE        vkApiBase        "https://api.vk.com"
//   TUNORIN_VK_WEB_BASE        vkWebBase        "https://vk.com"
//   TUNORIN_VK_CLIENT_ID       vkClientId       "" (the deployment's registered VK application)
//   MOCK_VKAPI                 mockVkApi        off; "YES" turns it on
//   TUNORIN_VK_MOCK_BASE       vkMockBase       "http://127.0.0.1:8080"
//   TUNORIN_METADATA_BASE      metadataBase     "http://ws.audioscrobbler.com"
//   TUNORIN_METADATA_API_KEY   metadataApiKey   "7c2e94b0d51f386a0e9b47c2d6f1a358"
//   TUNORIN_MAKER_BASE         makerBase        "http://tunorin.invalid"
//   TUNORIN_MAKER_WALL_GROUP   makerWallGroupId "73217204"
//   TUNORIN_MAKER_BOARD_GROUP  makerBoardGroupId "73217205"
//   TUNORIN_MAKER_JOB_TOPIC    makerJobTopicId  "28716143"
//   TUNORIN_MAKER_WISH_TOPIC   makerWishTopicId "28716144"
//   TUNORIN_FEEDBACK_MAIL      feedbackMail     "feedback@tunorin.invalid"
//   TUNORIN_JOB_MAIL           jobMail          "jobs@tunorin.invalid"
//   TUNORIN_STORE_LINK         storeLink        "http://tunorin.invalid/app"
//   TUNORIN_ANALYTICS_HOST     analyticsHost    "analytics.tunorin.invalid"
//   TUNORIN_ANALYTICS_APP_KEY  analyticsAppKey  "4c6x8t75p6k18q20l5s7k18-1t1b8l22-6q1x-44z0-9a14-1j1a60y4r0h5"
//   TUNORIN_AD_SERVER_BASE     adServerBase     "https://ads.tunorin.invalid"
//   TUNORIN_ADVERTISING_TRACKING advertisingTrackingEnabled  off; "YES" turns it on
//   TUNORIN_PUBLIC_ADDRESS_URL publicAddressURL "https://api.ipify.org/"
//   TUNORIN_CA_FILE            extraCaFile      "" (none)
//   TUNORIN_LOG_LEVEL          logLevel         "info" (debug, info, warning, error, off)
//   TUNORIN_SYSTEM_VERSION     systemVersion    "6.1"
//   TUNORIN_URL_OPENER         urlOpener        "xdg-open"
//   TUNORIN_APP_STORE_ID       appStoreId       "" (the deployment's store identifier; none)
//   TUNORIN_STORE_HOST         storeHost        "store.tunorin.invalid"
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tn {

enum class LogLevel { Debug, Info, Warning, Error, Off };

struct Settings {
    // Places. The sandbox stands for the application's home; resources for its bundle.
    std::string sandboxRoot;
    std::string resourcesRoot;
    // The language of the strings tables ("<language>.lproj").
    std::string language{"ru"};

    // The application's identity (the bundle's information dictionary; the defaults' file is
    // Library/Preferences/<bundleIdentifier>.plist).
    std::string bundleIdentifier{"com.tunorin.player"};
    std::string bundleName{"Tunorin"};
    std::string shortVersion{"1.0"};  // CFBundleShortVersionString
    std::string bundleVersion{"1.0"};  // CFBundleVersion

    // VK: scheme, host and port, without a trailing "/". With mockVkApi the sign-in requests and
    // the profile request go to vkMockBase; every other VK call keeps vkApiBase.
    std::string vkOAuthBase{"https://oauth.vk.com"};  // authorize, blank.html
    std::string vkLoginBase{"https://login.vk.com"};  // the sign-in host: the grant
    std::string vkApiBase{"https://api.vk.com"};      // /method/...
    std::string vkWebBase{"https://vk.com"};          // pages shown to the user
    std::string vkClientId;
    bool mockVkApi{false};
    std::string vkMockBase{"http://127.0.0.1:8080"};

    // The music-metadata service (track search at "/2.0/") and the application's key for it.
    std::string metadataBase{"http://ws.audioscrobbler.com"};
    std::string metadataApiKey{"7c2e94b0d51f386a0e9b47c2d6f1a358"};

    // The maker's web host (the feedback topic file, the promotional movie).
    std::string makerBase{"http://tunorin.invalid"};

    // The maker's VK communities: the one on whose wall post feedback is commented, and the one
    // whose board holds the job and wish topics (decimal identifiers, without the minus sign).
    std::string makerWallGroupId{"73217204"};
    std::string makerBoardGroupId{"73217205"};
    std::string makerJobTopicId{"28716143"};
    std::string makerWishTopicId{"28716144"};
    // Where feedback and job applications are mailed.
    std::string feedbackMail{"feedback@tunorin.invalid"};
    std::string jobMail{"jobs@tunorin.invalid"};
    // The application's store page, posted with a shared song.
    std::string storeLink{"http://tunorin.invalid/app"};

    // The analytics collector, "host[:port]" (optionally after "http://" or "https://": uploads go
    // over HTTPS unless it says "http://"), and the application's key.
    std::string analyticsHost{"analytics.tunorin.invalid"};
    std::string analyticsAppKey{"4c6x8t75p6k18q20l5s7k18-1t1b8l22-6q1x-44z0-9a14-1j1a60y4r0h5"};

    // The ad server: scheme, host and port of the ad-URL builder and MRAID scripts, the pings, the
    // bad-ad report, the reachability probe and the click domains. Https by default: its
    // scripts run inside ad pages.
    std::string adServerBase{"https://ads.tunorin.invalid"};

    // Whether the user allows tracking with the advertising identifier. Linux has no consent
    // setting, so a deployment that has the user's consent turns it on; off, the identifier
    // reads as zeros and the libraries send none.
    bool advertisingTrackingEnabled{false};

    // The service that answers the device's public address as plain text.
    std::string publicAddressURL{"https://api.ipify.org/"};

    // A PEM file of further certificate authorities to trust (test servers); empty for none.
    std::string extraCaFile;

    // The lowest level the log writes.
    LogLevel logLevel{LogLevel::Info};

    // The operating-system version the device reports (UIDevice's systemVersion), which code
    // written for several releases compares with "5.0", "6.0" and "7.0".
    std::string systemVersion{"6.1"};
    // Whether the device reports the tablet's interface idiom (UIDevice's userInterfaceIdiom)
    // instead of the phone's. The window shows the phone's screen, so the program never sets
    // it; tests of code with a tablet path do.
    bool tabletIdiom{false};

    // The desktop's program that opens web and mail addresses in the user's browser and mail
    // program; it is given the address as its only argument.
    std::string urlOpener{"xdg-open"};

    // The application's identifier in the platform's store (decimal; empty when no store lists
    // this build) and the host of the store's ratings page, which the rating prompts open.
    std::string appStoreId;
    std::string storeHost{"store.tunorin.invalid"};

    // The path of a place inside the sandbox ("Library/Caches" gives <root>/Library/Caches).
    std::string sandboxPath(std::string_view relative) const;
};

// Whether a resource name stays inside the folder it is looked up in: relative, with no "..",
// "." or empty part. Names from elsewhere go through it before they are joined to a root.
bool isConfinedRelativePath(std::string_view name);

class Configuration {
public:
    // The settings now in force (a copy).
    static Settings current();
    // Replaces the settings (the program's start-up), creates the sandbox's folders and tells
    // the listeners.
    static void set(Settings settings);
    // The defaults with the environment's overrides, as first use reads them.
    static Settings fromEnvironment();
    // Grows with every set, so that caches of settings know to start again.
    static uint64_t generation();

    // Called after every set with the settings before and after, on the setting thread, outside
    // the configuration's lock. Listeners stay for the process.
    using Listener = std::function<void(const Settings& before, const Settings& after)>;
    static void addListener(Listener listener);

    // The sandbox's folders, made when missing (errors are left to the users of the folders).
    static void createSandboxFolders(const std::string& root);

    // The sandbox root in force, its folders made when missing (once per root): what the
    // sandbox's users (home and search paths, user defaults) ask for.
    static std::string sandboxRoot();
};

// For a test's scope: a fresh temporary sandbox (removed afterwards) and settings edited from the
// current ones; the previous settings come back at the end of the scope. Scopes nest.
class ScopedConfiguration {
public:
    explicit ScopedConfiguration(const std::function<void(Settings&)>& edit = {});
    ~ScopedConfiguration();
    ScopedConfiguration(const ScopedConfiguration&) = delete;
    ScopedConfiguration& operator=(const ScopedConfiguration&) = delete;

    const Settings& settings() const { return settings_; }
    const std::string& sandboxRoot() const { return settings_.sandboxRoot; }

private:
    Settings previous_;
    Settings settings_;
    std::string temporaryRoot_;
};

}  // namespace tn
