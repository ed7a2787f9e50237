// The analytics session: the one entry point of the analytics library. The application starts it
// at launch with its key, closes and uploads it when it enters the background or terminates,
// resumes and uploads it when it returns, and tags named events with text attributes. The
// session turns these calls into record lines (MetricsRecordLines), keeps them in its store
// (MetricsDatabase) and hands staged batches to its uploader (MetricsUploader).
//
// Threads: the public operations may be called from any thread and return at once (apart from
// the key check, `setLocation` and the waiting `customDimension`); each queues a block on the
// session's serial queue, which runs every piece of store work, staging and the synchronous
// upload in call order. Close, upload and the uploader's send belong to `criticalGroup`, so that
// the background task begun on entering the background ends when they are done. The delegate and
// the background task are handled on the main queue.
//
// One session for the process (`sharedMetricsSession`), made by `allocFactory` from the class
// registered under "MetricsInAppSession" when there is one, else this class, and never released.
// Further sessions (tests, tools) are made with `allocFactory()->init()`; each observes the
// background notification until it goes. Subclasses replace `db`, `uploader`, `libraryVersion`,
// `ll_open`, `uploadCallback`, the three action hooks and the in-app triggers.
#pragma once

#include "analytics/MetricsRecordLines.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MetricsDatabase;
class MetricsUploader;
class NSDictionary;
class NSNotification;
class NSNumber;

// Told about resumes; the one operation is optional and sent on the main queue.
namespace MetricsSessionDelegate {
// YES when a previous session was continued, NO otherwise.
extern const rt::Sel<void(bool)> metricsResumedSession;
rt::Protocol* protocol();
}  // namespace MetricsSessionDelegate

class MetricsSession : public NSObject {
    TN_DECLARE_CLASS(MetricsSession, NSObject)
public:
    // The library's version ("iOS_2.18.5"), the exception a refused key raises, and where the
    // integration guide is.
    static constexpr const char* kLibraryPlatform = "iOS";
    static constexpr const char* kLibraryVersionNumber = "2.18.5";
    static constexpr const char* kInvalidKeyException = "Invalid Metrics App Key";
    static constexpr const char* kIntegrationGuide = "README.md, section \"Analytics\"";
    static constexpr const char* kInstallIdDefaultsKey = "_metrics_install_id";
    static constexpr float kDefaultSessionTimeoutInterval = 15.0f;

    // The single instance
    static MetricsSession* sharedMetricsSession();
    static MetricsSession* shared();
    // A new, uninitialised session of the registered class ("MetricsInAppSession") or of this one.
    static rt::Ref<MetricsSession> allocFactory();
    // Whether the key is one the library takes: non-empty hexadecimal digits and dashes.
    static bool appKeyIsValid(const std::optional<std::string>& key);
    // Writes one diagnostic line to the log ("\n(metrics) <line>").
    static void logMessage(const std::string& line);

    // Defaults, the queue and group, the store, and the background observer.
    virtual rt::Ref<MetricsSession> init();
    ~MetricsSession() override;

    // What the application calls
    // Validates the key on the caller's thread (an invalid one raises kInvalidKeyException and
    // queues nothing), then applies it on the queue.
    void metricsSession(const std::optional<std::string>& applicationKey);
    // metricsSession, then open, then upload.
    void startSession(const std::optional<std::string>& applicationKey);
    void open();
    void resume();
    void close();
    void setOptIn(bool optedIn);
    void upload();

    // Events and screens. Attribute keys and values are recorded as their descriptions; nil
    // dictionaries leave "attrs" or "rattrs" out, empty ones write {}.
    void tagEvent(const std::optional<std::string>& name);
    void tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes);
    void tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes,
                  const NSNumber* customerValueIncrease);
    void tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes,
                  const NSDictionary* reportAttributes);
    void tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes,
                  const NSDictionary* reportAttributes, const NSNumber* customerValueIncrease);
    void tagScreen(const std::string& name);

    // Dimensions, identifiers, location
    // Stored at once, for the whole process, for every later line; 0 means not set.
    void setLocation(MetricsRecordLines::Location location);
    // Index 0 to 9 (compared unsigned); nil clears.
    void setCustomDimension(int32_t index, const std::optional<std::string>& value);
    // Waits for the queue; never call it from a block running on the queue.
    std::optional<std::string> customDimension(int32_t index);
    // An empty or missing value deletes the identifier.
    void setValueForIdentifier(const std::string& key, const std::optional<std::string>& value);
    void setCustomerName(const std::string& name);
    void setCustomerId(const std::string& identifier);
    void setCustomerEmail(const std::string& email);

    // Replaced by subclasses
    virtual MetricsDatabase* db();
    virtual MetricsUploader* uploader();
    virtual std::string libraryVersion() const;
    virtual void onStartSession() {}
    virtual void onFirstRun() {}
    virtual void onUpgrade() {}
    // Runs the pending action hooks (first run, upgrade, session start) after a reply with a body.
    virtual void uploadCallback(NSDictionary* reply);
    virtual void inAppTrigger(const std::string& name) {}
    virtual void inAppTrigger(const std::string& name, const NSDictionary* attributes) {}
    virtual void inAppTrigger(const std::string& name, const NSDictionary* attributes,
                              const NSDictionary* reportAttributes) {}

    // State
    dispatch_queue_t queue() const { return queue_; }
    dispatch_group_t criticalGroup() const { return criticalGroup_; }
    bool hasInitialized() const noexcept { return hasInitialized_.load(); }
    bool isSessionOpen() const noexcept { return isSessionOpen_.load(); }
    float sessionTimeoutInterval() const noexcept { return sessionTimeoutInterval_.load(); }
    void setSessionTimeoutInterval(float seconds) noexcept { sessionTimeoutInterval_.store(seconds); }
    bool enableHTTPS() const noexcept { return enableHTTPS_.load(); }
    void setEnableHTTPS(bool https) noexcept { enableHTTPS_.store(https); }
    bool loggingEnabled() const noexcept { return loggingEnabled_.load(); }
    void setLoggingEnabled(bool enabled) noexcept { loggingEnabled_.store(enabled); }
    rt::Ref<NSObject> metricsDelegate() const;
    void setMetricsDelegate(NSObject* delegate);
    // Read on the queue (a block of the caller's own, or a test after the queue drained).
    const std::string& applicationKey() const { return applicationKey_; }
    // The key once the queue has applied it (empty before), for any thread.
    std::string appliedApplicationKey() const;
    const std::string& sessionUUID() const { return sessionUUID_; }
    int32_t sessionNumber() const { return sessionNumber_; }
    double lastSessionStartTimestamp() const { return lastSessionStartTimestamp_; }
    const std::optional<std::string>& facebookAttribution() const { return facebookAttribution_; }
    bool needsSessionStartActions() const { return needsSessionStartActions_; }
    bool needsFirstRunActions() const { return needsFirstRunActions_; }
    bool needsUpgradeActions() const { return needsUpgradeActions_; }

    // The main thread's background handling: a background task that ends once the critical
    // group is empty.
    void applicationDidEnterBackground(NSNotification* notification);

    // Values the lines are made of (on the queue)
    bool uploadIsNeeded();
    std::string blobHeaderStringWithSequenceNumber(int32_t sequenceNumber);
    std::string installationId();
    std::optional<std::string> advertisingIdentifier() const;
    std::optional<std::string> uniqueDeviceIdentifier() const { return std::nullopt; }
    std::string appVersion() const;
    double currentTimestamp() const;
    bool isDeviceJailbroken() const;
    std::string deviceModel() const;
    // The storage size in the vendor's style, "%dGB" (the smallest power of two from 1 to 256
    // above the whole gibibytes of the volumes of Documents and of the system's applications
    // folder); none from 256 GiB on. Nothing in the library sends it.
    std::optional<std::string> modelSizeString() const;
    // The same for the volumes holding the paths (one missing counts nothing), each volume
    // counted once: on the phone the two folders lie on two volumes, here mostly on one.
    static std::optional<std::string> modelSizeStringForVolumesOf(const std::vector<std::string>& paths);
    // The same for a size in bytes.
    static std::optional<std::string> modelSizeStringForByteCount(uint64_t bytes);
    double availableMemory() const;
    // SHA-1 of the UTF-8 bytes as 40 lowercase hexadecimal digits.
    static std::optional<std::string> hashString(const std::string& text);
    static std::string randomUUID();

    // One diagnostic line, "<operation>:\n + <message>\n\n", when logging is enabled (the
    // session's parts report through their session).
    void log(const char* operation, const std::string& message) const;

protected:
    MetricsSession();

    // On the queue
    virtual void ll_open();
    void reopenPreviousSession();
    // Moves the close line the last close queued into the events.
    void dequeueCloseEventBlobString();
    bool ll_isOptedIn();
    bool createOptEvent(bool optedIn);
    bool saveApplicationFlowAndRemoveOnResume(bool removeOnResume);
    void addFlowEventWithName(const std::string& name, const std::string& type);
    void addScreenWithName(const std::string& name);
    MetricsRecordLines::Dimensions customDimensions();
    std::optional<MetricsRecordLines::Location> locationDimensions() const;
    void callbackWithDidResume(bool didResume);

private:
    // Runs the block on the queue with the session kept alive; in the critical group when asked.
    void enqueue(std::function<void()> block, bool critical = false);
    void applyApplicationKey(const std::string& applicationKey);
    void tagEventOnQueue(const std::optional<std::string>& name, const NSDictionary* attributes,
                         const NSDictionary* reportAttributes, const std::optional<std::string>& value);
    void closeOnQueue();
    void resumeOnQueue();
    void uploadOnQueue();
    void setOptInOnQueue(bool optedIn);
    void warnWithoutAdvertisingSupport() const;

    // Made in init
    dispatch_queue_t queue_;
    dispatch_group_t criticalGroup_;
    std::mutex lazyLock_;
    rt::Ref<MetricsDatabase> db_;
    rt::Ref<MetricsUploader> uploader_;

    // Read from any thread
    std::atomic<bool> hasInitialized_{false};
    std::atomic<bool> isSessionOpen_{false};
    std::atomic<float> sessionTimeoutInterval_{kDefaultSessionTimeoutInterval};
    std::atomic<bool> enableHTTPS_{false};
    std::atomic<bool> loggingEnabled_{false};
    rt::Weak<NSObject> metricsDelegate_;
    mutable std::mutex keyLock_;
    std::string appliedKey_;

    // The queue's own
    std::string sessionUUID_;
    std::string applicationKey_;
    std::optional<std::string> facebookAttribution_;
    double lastSessionStartTimestamp_{0.0};
    double sessionResumeTime_{0.0};
    std::optional<double> sessionCloseTime_;
    std::string unstagedFlowEvents_;
    std::string stagedFlowEvents_;
    // The entries of the last flow line this session stored, new and earlier ones, which a
    // resume takes back when it withdraws the line; none once a new session opens.
    struct StoredFlow {
        std::string unstaged;
        std::string staged;
    };
    std::optional<StoredFlow> lastStoredFlow_;
    std::string screens_;
    double sessionActiveDuration_{0.0};
    bool sessionHasBeenOpen_{false};
    int32_t sessionNumber_{0};
    bool needsSessionStartActions_{false};
    bool needsFirstRunActions_{false};
    bool needsUpgradeActions_{false};
};
