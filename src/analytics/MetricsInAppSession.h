// The in-app messaging session: the analytics session of this program (registered under
// "MetricsInAppSession", which the base's factory finds), with in-app messages on top. It saves
// the rules that every upload reply brings ("amp"), fetching zip creatives ahead; on every tagged
// event (and on its own lifecycle triggers) it picks a stored rule for the event, checks its
// display filter and conditions, obtains its creative and hands the message to one of the three
// message views, one message at a time; it clears the conversion dimension once a campaign's
// conversion window has passed.
//
// Threads: rule saving, the rule choice with its downloads and unpacking, the conditions and the
// conversion expiry run on the session's serial queue; everything that touches a view runs on
// the main queue. `rules` of the test mode's panel are set on the main thread.
#pragma once

#include "analytics/MetricsSession.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class InAppDatabase;
class InAppView;
class NSArray;
class NSData;
class NSError;
class NSURL;

// Told about messages shown and hidden; every operation is optional and sent on the main thread.
namespace MetricsInAppSessionDelegate {
extern const rt::Sel<void()> metricsWillDisplayInAppMessage;
extern const rt::Sel<void()> metricsDidDisplayInAppMessage;
extern const rt::Sel<void()> metricsWillHideInAppMessage;
extern const rt::Sel<void()> metricsDidHideInAppMessage;
rt::Protocol* protocol();
}  // namespace MetricsInAppSessionDelegate

class MetricsInAppSession : public MetricsSession {
    TN_DECLARE_CLASS(MetricsInAppSession, MetricsSession)
public:
    // Lifecycle trigger names and the conversion dimension.
    static constexpr const char* kLoadedTrigger = "In-app Loaded";
    static constexpr const char* kFirstRunTrigger = "In-app First Run";
    static constexpr const char* kUpgradeTrigger = "In-app Upgrade";
    static constexpr int32_t kConversionDimension = 3;
    static constexpr int64_t kConversionWindow = 2592000;
    // Creative limits: an archive larger than this, or with more entries, is not unpacked.
    static constexpr uint64_t kMaximumArchiveBytes = 64ull << 20;
    static constexpr uint64_t kMaximumArchiveEntries = 4096;
    // A creative's address comes from the collector's reply and may name any host, and its
    // download holds the session's queue: a zip may bring at most the archive limit, a page at
    // most kMaximumPageBytes, and one creative's download, its attempts and pauses included, ends
    // within kCreativeDeadline seconds of the program's clock. Past either it has failed.
    static constexpr uint64_t kMaximumPageBytes = 2ull << 20;
    static constexpr double kCreativeDeadline = 60.0;
    struct CreativeLimits {
        uint64_t archiveBytes{kMaximumArchiveBytes};
        uint64_t pageBytes{kMaximumPageBytes};
        double deadline{kCreativeDeadline};
    };

    // The process's session (nil when the program has another class registered).
    static MetricsInAppSession* shared();

    rt::Ref<MetricsSession> init() override;

    // Replaced parts of the base session
    MetricsDatabase* db() override;
    MetricsUploader* uploader() override;
    InAppDatabase* inAppDb();
    std::string libraryVersion() const override;
    void onStartSession() override;
    void onFirstRun() override;
    void onUpgrade() override;
    void uploadCallback(NSDictionary* reply) override;
    void inAppTrigger(const std::string& name) override;
    void inAppTrigger(const std::string& name, const NSDictionary* attributes) override;
    void inAppTrigger(const std::string& name, const NSDictionary* attributes,
                      const NSDictionary* reportAttributes) override;

    // Rules from replies (on the queue)
    void saveInAppData(NSObject* reply);
    void saveInAppMessage(NSObject* rule);
    // The top-level JSON object of the data; nil for anything else.
    static rt::Ref<NSDictionary> dictFromJSON(const NSData* data);
    // Queues a rule download (the test mode's refresh).
    void refreshInAppCampaigns();

    // Choosing a message (on the queue)
    rt::Ref<NSDictionary> inAppMessageDictionaryForRuleId(int64_t ruleId);
    rt::Ref<NSDictionary> inAppMessageDictionaryForEvent(const std::string& eventName);
    rt::Ref<NSDictionary> inAppMessageDictionaryForResults(const NSArray* rules);
    bool inAppMessageSatisfiesConditions(const NSDictionary* message, const NSDictionary* attributes,
                                         const NSDictionary* reportAttributes);
    // InAppCondition objects, or nil when any cannot be built.
    rt::Ref<NSArray> conditionsForInAppCampaign(const NSDictionary* rule);
    // Shows the rule's message without conditions or marking (the test mode's panel).
    void triggerRule(int64_t ruleId);
    // The shared view for "top", "bottom", "center" or "full" (main thread).
    InAppView* inAppViewForMessageType(const std::string& type);

    // Creatives (on the queue)
    bool shouldUseTabletCreative(const NSDictionary* rule) const;
    rt::Ref<NSURL> URLForInAppRule(const NSDictionary* rule) const;
    // The body of a 2xx reply; up to three attempts one second apart while no reply comes, none
    // more once the page passed its limit or the download its deadline.
    rt::Ref<NSData> downloadInAppDataForRule(const NSDictionary* rule, rt::Ref<NSError>* error);
    static std::string inappDataDirectory();
    static std::string zipDestinationForRule(int64_t ruleId);
    bool downloadAndSaveZipForInAppRule(const NSDictionary* rule, const std::string& destination);
    bool decompressZipDataForRule(const NSDictionary* rule, int64_t ruleId);
    bool inAppRulePointsToZip(const NSDictionary* rule) const;
    std::optional<std::string> fetchInAppForRule(const NSDictionary* rule);
    // Unpacks into the directory (or a folder named after the archive in it); NO when the archive
    // does not open or breaks a limit. Entries that would land outside are skipped.
    bool unzipFile(const std::string& zipPath, const std::string& directory, bool makeZipDirectory);

    // Conversions
    bool expireStaleConversionsIfNeeded();
    void setConversionExpiration(int64_t expiration, int64_t campaignId);

    // Test mode
    // The host application's URL hook: "amp<key>://testMode/enabled" and the like.
    bool handleURL(const NSURL* url);
    void setTestModeEnabled(bool enabled);
    bool testModeEnabled() const;

    // Settings
    CreativeLimits creativeLimits() const;
    void setCreativeLimits(const CreativeLimits& limits);
    std::string reachabilityHost() const;
    void setReachabilityHost(const std::string& host);
    bool displayButtonOnLeft() const noexcept { return displayButtonOnLeft_.load(); }
    void setDisplayButtonOnLeft(bool left) noexcept { displayButtonOnLeft_.store(left); }
    rt::Ref<NSObject> inAppDelegate() const { return inAppDelegate_.lock(); }
    void setInAppDelegate(NSObject* delegate) { inAppDelegate_ = delegate; }

protected:
    MetricsInAppSession() = default;
    void ll_open() override;

private:
    void showOnMain(rt::Ref<NSDictionary> message, rt::Ref<NSDictionary> attributes,
                    rt::Ref<NSDictionary> reportAttributes, bool markDisplayed);
    bool internetReachable() const;

    std::mutex lazyLock_;
    rt::Ref<InAppDatabase> db_;
    rt::Ref<MetricsUploader> uploader_;
    mutable std::mutex settingsLock_;
    std::string reachabilityHost_{"www.example.com"};
    CreativeLimits creativeLimits_;
    std::atomic<bool> displayButtonOnLeft_{true};
    rt::Weak<NSObject> inAppDelegate_;
};
