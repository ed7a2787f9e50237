/*
 * Keeps one analytics session per process and runs every state change on a single serial dispatch
 * queue: public calls check and copy their arguments on the caller's thread, then queue an
 * on-queue method that reads and updates the session's fields (open flag, times, flow and screen
 * strings). Those methods turn that state into record lines through MetricsRecordLines and write
 * them to the store, mostly inside named transactions that are rolled back on any failure. A key
 * must be applied (metricsSession) before an open succeeds, and an upload stages the flow line, a
 * header and the unstaged events before handing off to the uploader, whose reply runs pending
 * first-run, upgrade and session-start actions. Close and upload blocks join a dispatch group that
 * the background handler waits on while holding a background task. The location lives outside the
 * session under its own lock, and the applied key is mirrored under keyLock_ for readers off the
 * queue.
 */
#include "analytics/MetricsSession.h"

#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsUploader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/dispatch/Clock.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Send.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

#include <openssl/evp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace MetricsSessionDelegate {

// The optional delegate method that resumeOnQueue reports through, with true only when a previous
// session was reopened.
const rt::Sel<void(bool)> metricsResumedSession("metricsResumedSession:");

rt::Protocol* protocol() {
    // Built and registered once, on first call, through the function-local static; the registrar
    // below triggers that call during static initialization.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("MetricsSessionDelegate");
        proto->addMethodDescription(metricsResumedSession.sel(), metricsResumedSession.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);

}  // namespace MetricsSessionDelegate

namespace {

// Selectors sent dynamically: the background notification's handler, and the advertising
// provider's methods, whose class is looked up by name at run time.
const rt::Sel<void(NSNotification*)> applicationDidEnterBackgroundSel("applicationDidEnterBackground:");
const rt::Sel<NSObject*()> sharedManagerSel("sharedManager");
const rt::Sel<NSObject*()> advertisingIdentifierSel("advertisingIdentifier");
const rt::Sel<bool()> isAdvertisingTrackingEnabledSel("isAdvertisingTrackingEnabled");
const rt::Sel<NSString*()> UUIDStringSel("UUIDString");

// Class name that allocFactory looks for to create a subclass instead of this class.
constexpr const char* kSubclassName = "MetricsInAppSession";
// Path whose existence alone makes isDeviceJailbroken return true.
constexpr const char* kJailbreakProbe = "/private/var/lib/apt/";
// Returned by availableMemory when sysconf reports no usable page count or page size.
constexpr double kMemoryUnknown = 2147483647.0;

// The process-wide location (0: not set) that every later line carries.
struct ProcessLocation {
    // Guards location, which setLocation writes from any thread while queued blocks read it for
    // every line.
    std::mutex lock;
    MetricsRecordLines::Location location;
};

ProcessLocation& processLocation() {
    // Allocated once and never deleted, so it stays valid even while static objects are being
    // destroyed.
    static ProcessLocation* const l = new ProcessLocation;
    return *l;
}

// Pairs are in the dictionary's enumeration order; a null key or value becomes an empty string
// rather than being skipped.
MetricsRecordLines::Attributes describe(const NSDictionary* dictionary) {
    MetricsRecordLines::Attributes attributes;
    dictionary->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject* value, bool*) {
        attributes.emplace_back(key ? key->description() : std::string(), value ? value->description() : std::string());
    });
    return attributes;
}

// Returns the Info.plist value's description, or an empty string when the key is absent.
std::string bundleString(const char* key) {
    rt::Ref<NSObject> value = NSBundle::mainBundle()->objectForInfoDictionaryKey(NSString::with(key).get());
    return value ? value->description() : std::string();
}

// Reason text of the exception that metricsSession raises for a key that fails appKeyIsValid.
std::string keyReason() {
    return std::string("The application exception was intentional due to an invalid or incomplete Metrics Application "
                       "Key. Please verify the Metrics Application Key in the Administration panel and for further "
                       "details please review the iOS integration guidelines at: ") +
           MetricsSession::kIntegrationGuide;
}

}  // namespace

// Binds applicationDidEnterBackground to its selector so the notification center, which init
// subscribes, can deliver to it.
TN_DEFINE_CLASS(MetricsSession) {
    b.method<&MetricsSession::applicationDidEnterBackground>(applicationDidEnterBackgroundSel);
}

// The single instance

MetricsSession* MetricsSession::shared() {
    static std::mutex lock;
    static MetricsSession* instance = nullptr;
    // The lock makes creation happen once even with concurrent first callers; makeImmortal and
    // leak keep the instance alive for the rest of the process.
    std::lock_guard hold(lock);
    if (!instance) {
        rt::Ref<MetricsSession> made = allocFactory()->init();
        made->makeImmortal();
        instance = made.leak();
    }
    return instance;
}

MetricsSession* MetricsSession::sharedMetricsSession() { return shared(); }

rt::Ref<MetricsSession> MetricsSession::allocFactory() {
    // The in-app messaging session registers itself with the runtime under its name when its
    // library is part of the program.
    rt::Class* registered = rt::Class::named(kSubclassName);
    // A subclass is used only when registered, distinct from this class and derived from it;
    // otherwise a plain instance is allocated, and shared() calls init on either.
    if (registered && registered != staticClass() && registered->isSubclassOf(staticClass())) {
        return rt::static_ref_cast<MetricsSession>(registered->createInstance());
    }
    return alloc();
}

// Accepts only a non-empty key made of hex digits and hyphens, in any positions and of any length:
// "3f2A-9b" passes, while "" or "key-1x" fail.
bool MetricsSession::appKeyIsValid(const std::optional<std::string>& key) {
    if (!key || key->empty()) return false;
    for (char c : *key) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

void MetricsSession::logMessage(const std::string& line) { NSLog("\n(metrics) %@", NSString::with(line)); }

void MetricsSession::log(const char* operation, const std::string& message) const {
    if (!loggingEnabled()) return;
    // For example log("close", "Session succesfully closed.") emits "close:\n + Session
    // succesfully closed.\n\n" after the "(metrics)" prefix that logMessage adds.
    logMessage(std::string(operation) + ":\n + " + message + "\n\n");
}

// Making

MetricsSession::MetricsSession() = default;

// Undoes the observer registration that init makes.
MetricsSession::~MetricsSession() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

rt::Ref<MetricsSession> MetricsSession::init() {
    // Serial queue: blocks run one at a time in the order enqueued, which is what lets on-queue
    // methods share fields without locks.
    queue_ = dispatch_queue_create("com.tunorin.metrics.session", DISPATCH_QUEUE_SERIAL);
    criticalGroup_ = dispatch_group_create();
    // Creates the store eagerly so applyApplicationKey and the first open find it ready.
    db();
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, applicationDidEnterBackgroundSel.sel(), UIApplicationDidEnterBackgroundNotification.get(), nullptr);
    log("init", "Metrics core module initialized");
    return rt::Ref<MetricsSession>(this);
}

MetricsDatabase* MetricsSession::db() {
    // lazyLock_ covers both db_ and uploader_, so either accessor can be called from any thread
    // and still creates its object once.
    std::lock_guard hold(lazyLock_);
    if (!db_) db_ = MetricsDatabase::alloc()->init();
    return db_.get();
}

MetricsUploader* MetricsSession::uploader() {
    std::lock_guard hold(lazyLock_);
    if (!uploader_) uploader_ = MetricsUploader::alloc()->initWithSession(this);
    return uploader_.get();
}

std::string MetricsSession::libraryVersion() const {
    // Gives "<platform>_<version number>", the form sent to the uploader and written in the header
    // line.
    return std::string(kLibraryPlatform) + "_" + kLibraryVersionNumber;
}

void MetricsSession::enqueue(std::function<void()> block, bool critical) {
    // The strong reference keeps the session alive until the queued block has run; critical blocks
    // also join criticalGroup_, which the background handler waits on.
    rt::Ref<MetricsSession> self(this);
    auto run = [self, block = std::move(block)] { block(); };
    if (critical) dispatch_group_async(criticalGroup_, queue_, std::move(run));
    else dispatch_async(queue_, std::move(run));
}

// The key

void MetricsSession::metricsSession(const std::optional<std::string>& applicationKey) {
    // Checked on the caller's thread, so a bad key raises before anything is queued; passing the
    // check also guarantees the optional holds a value for the next line.
    if (!appKeyIsValid(applicationKey)) rt::raise(kInvalidKeyException, keyReason());
    std::string key = *applicationKey;
    enqueue([this, key] { applyApplicationKey(key); });
}

void MetricsSession::applyApplicationKey(const std::string& key) {
    MetricsDatabase* store = db();
    // A store that could not open takes nothing: every open is refused from here on.
    if (!store->isOpen()) return;
    // A different stored key wipes the analytics data and compacts the store before the new key is
    // saved; no stored key just saves it, and the same key changes nothing.
    std::optional<std::string> stored = store->appKey();
    if (stored != key) {
        if (stored) {
            store->resetAnalyticsData();
            store->vacuumIfRequired();
        }
        store->updateAppKey(key);
    }
    // Read after the key update, and later consumed by uploadCallback to run onFirstRun once.
    needsFirstRunActions_ = store->firstRun();
    std::string bundleVersion = bundleString("CFBundleVersion");
    std::optional<std::string> storedVersion = store->appVersion();
    // Upgrade is flagged only when a version was stored and differs: stored "41" with bundle "42"
    // flags it and stores "42", while no stored version just stores "42".
    if (storedVersion && *storedVersion != bundleVersion) needsUpgradeActions_ = true;
    if (!storedVersion || *storedVersion != bundleVersion) store->updateAppVersion(bundleVersion);
    applicationKey_ = key;
    {
        std::lock_guard hold(keyLock_);
        // appliedKey_ is mirrored under keyLock_ because appliedApplicationKey reads it from any
        // thread, whereas applicationKey_ is only touched on the queue.
        appliedKey_ = key;
    }
    // ll_open refuses to open until this is set, so a store that failed to open keeps every
    // session closed.
    hasInitialized_ = true;
    facebookAttribution_ = store->facebookAttributionFromDb();
    log("MetricsSession", "Object Initialized.  Application's key is: " + key);
    warnWithoutAdvertisingSupport();
}

void MetricsSession::warnWithoutAdvertisingSupport() const {
    // Silent when the advertising class exists or the system version parses below 6: "5.1.1" reads
    // as 5.1 and prints nothing, while "7.0" without the class prints the banner.
    if (rt::Class::named("ASIdentifierManager")) return;
    if (std::strtof(UIDevice::currentDevice()->systemVersion().c_str(), nullptr) < 6.0f) return;
    const std::string stars(46, '*');
    std::string banner = "\n\n" + stars + "\n- METRICS WARNING -\nAdSupport.framework not detected.\n\n"
                         "This is required to properly track user retention using Apple's 'advertisingIdentifier'.\n"
                         "Please link against this framework and set the reference to 'Optional' to ensure backwards\n"
                         "compatibility with pre-iOS 6 devices. Please reference the iOS integration guide for further "
                         "information\n" +
                         std::string(kIntegrationGuide) + "\n" + stars + "\n\n";
    NSLog("%@", NSString::with(banner));
}

void MetricsSession::startSession(const std::optional<std::string>& applicationKey) {
    // The three steps are queued in this order on the serial queue, so the open always runs after
    // the key is applied and the upload after the open.
    metricsSession(applicationKey);
    open();
    upload();
}

// Opening, resuming, closing

void MetricsSession::open() {
    enqueue([this] { ll_open(); });
}

void MetricsSession::ll_open() {
    constexpr const char* operation = "ll_open";
    // Refused before a key is applied or while a session is already open; an open session is never
    // replaced here.
    if (!hasInitialized() || isSessionOpen()) {
        log(operation, "Unable to open session.");
        return;
    }
    if (!ll_isOptedIn()) {
        log(operation, "Can't open session because user is opted out.");
        return;
    }
    MetricsDatabase* store = db();
    // A store above kMaximumSize opens no session, so nothing more is written until it shrinks.
    if (store->databaseSize() > MetricsDatabase::kMaximumSize) {
        log(operation, "Database has exceeded the maximum size. Session not opened.");
        isSessionOpen_ = false;
        return;
    }
    // Moves the previous session's queued close line into the events first, so it is stored ahead
    // of this session's open line.
    dequeueCloseEventBlobString();

    // Resets per-session state; clearing lastStoredFlow_ keeps a later reopen from withdrawing a
    // flow line that belongs to an earlier session.
    sessionActiveDuration_ = 0.0;
    sessionResumeTime_ = currentTimestamp();
    unstagedFlowEvents_.clear();
    stagedFlowEvents_.clear();
    lastStoredFlow_.reset();
    screens_.clear();

    bool began = store->beginTransaction("open_session");
    // Read before it is overwritten, so the open line carries the previous session's start, or 0
    // when none was stored.
    double previousStart = store->lastSessionStartTimestamp();
    lastSessionStartTimestamp_ = sessionResumeTime_;
    int32_t number = 0;
    // Short-circuits on the first failure; number is filled by incrementLastSessionNumber only
    // when it succeeds.
    bool ok = began && store->setLastSessionStartTimestamp(lastSessionStartTimestamp_) &&
              store->incrementLastSessionNumber(&number);
    sessionNumber_ = ok ? number : 0;
    if (ok) {
        sessionUUID_ = randomUUID();
        std::string line = MetricsRecordLines::openLine(
            {sessionUUID_, lastSessionStartTimestamp_, sessionNumber_, previousStart}, customDimensions(),
            locationDimensions());
        ok = store->addEventWithBlobString(line);
    }
    if (ok) ok = store->releaseTransaction("open_session");
    // Rolls back only a transaction that actually began; the session stays closed and
    // sessionNumber_ may already be 0.
    if (!ok) {
        if (began) store->rollbackTransaction("open_session");
        isSessionOpen_ = false;
        log(operation, "Failed to open session.");
        return;
    }
    isSessionOpen_ = true;
    sessionHasBeenOpen_ = true;
    log(operation, "Succesfully opened session. UUID is: " + sessionUUID_);
    // Consumed in uploadCallback, which runs onStartSession after the next upload reply.
    needsSessionStartActions_ = true;
    // Queued behind the current block, so the upload starts only after this open has finished.
    upload();
}

void MetricsSession::dequeueCloseEventBlobString() {
    MetricsDatabase* store = db();
    // Taking the line and adding it are one step: a failed add leaves it queued for the next
    // open rather than losing the previous session's close.
    if (!store->beginTransaction("dequeue_close_event")) return;
    // Absent when no close line is queued; the transaction then commits with nothing moved.
    std::optional<std::string> line = store->dequeueCloseEventBlobString();
    if (line && !store->addCloseEventWithBlobString(*line)) {
        store->rollbackTransaction("dequeue_close_event");
        return;
    }
    // A failed commit is rolled back, leaving the close line queued for the next open.
    if (!store->releaseTransaction("dequeue_close_event")) store->rollbackTransaction("dequeue_close_event");
}

void MetricsSession::resume() {
    enqueue([this] { resumeOnQueue(); });
}

void MetricsSession::resumeOnQueue() {
    constexpr const char* operation = "resume";
    // An open session is left as it is and the delegate is told nothing was resumed.
    if (isSessionOpen()) {
        callbackWithDidResume(false);
        return;
    }
    if (!ll_isOptedIn()) {
        log(operation, "Can't resume session because user is opted out.");
        callbackWithDidResume(false);
        return;
    }
    // No recorded close counts as recent; with a timeout of 15, a close at 100 and a resume at 114
    // gives 14 and reopens, while a resume at 116 opens a new session.
    bool recent = !sessionCloseTime_ ||
                  currentTimestamp() - *sessionCloseTime_ <= static_cast<double>(sessionTimeoutInterval());
    if (sessionHasBeenOpen_ && recent) {
        log(operation, "Resume called - Resuming previous session.");
        reopenPreviousSession();
        callbackWithDidResume(true);
    } else {
        log(operation, "Resume called - Opening a new session.");
        // The delegate is told false even when ll_open refuses or fails to open.
        ll_open();
        callbackWithDidResume(false);
    }
    // Cleared on both paths, so a later resume with no close in between counts as recent.
    sessionCloseTime_.reset();
}

void MetricsSession::reopenPreviousSession() {
    if (!sessionHasBeenOpen_) {
        log("reopenPreviousSession", "Unable to reopen previous session, because a previous session was never opened.");
        return;
    }
    // Restarting the resume time means the next close adds only time since now: open at 0, close
    // at 30 gives 30 active; reopen at 40 and close at 50 gives 40.
    sessionResumeTime_ = currentTimestamp();
    // Close lines are queued, not stored, until the next new session opens: the latest close in
    // the events is the previous session's own record, which must stay. Only the flow line is
    // superseded by the next one, and only this session's own: a line still stored (its upload
    // failed) gives its entries back, so that the next flow line carries them whether or not
    // anything new is tagged.
    if (lastStoredFlow_) {
        bool withdrawn = false;
        db()->removeLastFlowEvent(&withdrawn);
        if (withdrawn) {
            std::string entries = lastStoredFlow_->unstaged;
            // Example: a withdrawn line held unstaged "A,B" and "C" was tagged since, so unstaged
            // becomes "A,B,C" and staged goes back to its value before that upload.
            if (!unstagedFlowEvents_.empty()) entries += ',' + unstagedFlowEvents_;
            unstagedFlowEvents_ = std::move(entries);
            stagedFlowEvents_ = lastStoredFlow_->staged;
        }
        lastStoredFlow_.reset();
    }
    // Reopens under the same sessionUUID_ and start time, and writes no open line.
    isSessionOpen_ = true;
}

void MetricsSession::callbackWithDidResume(bool didResume) {
    // The delegate is held weakly; nothing is sent when it is gone or lacks the method, and the
    // reply goes out asynchronously on the main queue.
    rt::Ref<NSObject> delegate = metricsDelegate_.lock();
    if (!delegate || !rt::respondsTo(delegate.get(), MetricsSessionDelegate::metricsResumedSession.sel())) return;
    dispatch_async(dispatch_get_main_queue(), [delegate, didResume] {
        rt::sendIfResponds(delegate.get(), MetricsSessionDelegate::metricsResumedSession, didResume);
    });
}

void MetricsSession::close() {
    // Critical, so a close queued as the app goes to the background is waited for by the
    // background task.
    enqueue([this] { closeOnQueue(); }, true);
}

void MetricsSession::closeOnQueue() {
    constexpr const char* operation = "close";
    if (!isSessionOpen()) {
        log(operation, "Unable to close session");
        return;
    }
    double closeTime = currentTimestamp();
    sessionCloseTime_ = closeTime;
    // Example: resumed at 100 and closed at 160 with 30 seconds already counted gives 90.
    sessionActiveDuration_ += closeTime - sessionResumeTime_;
    MetricsRecordLines::CloseRecord record{sessionUUID_,          randomUUID(), lastSessionStartTimestamp_,
                                           sessionActiveDuration_, closeTime,    currentTimestamp(),
                                           screens_};
    // Queued rather than added to the events; the next open moves it in. The session is marked
    // closed even when queueing fails.
    bool stored = db()->queueCloseEventWithBlobString(
        MetricsRecordLines::closeLine(record, customDimensions(), locationDimensions()));
    isSessionOpen_ = false;
    log(operation, stored ? "Session succesfully closed." : "Failed to record session close.");
}

// Opting

void MetricsSession::setOptIn(bool optedIn) {
    enqueue([this, optedIn] { setOptInOnQueue(optedIn); });
}

void MetricsSession::setOptInOnQueue(bool optedIn) {
    MetricsDatabase* store = db();
    bool began = store->beginTransaction("set_opt");
    // The opt line and the flag are written in one transaction, and the line is added whatever the
    // previous opt state was.
    bool ok = began && createOptEvent(optedIn) && store->setOptedOut(!optedIn) && store->releaseTransaction("set_opt");
    if (!ok) {
        if (began) store->rollbackTransaction("set_opt");
        log("setOptIn", "Failed to update opt state.");
        return;
    }
    // Opting out ends the session without a close line.
    if (!optedIn) isSessionOpen_ = false;
    log("setOptIn", std::string("Application opted ") + (optedIn ? "in" : "out"));
}

// Read from the store on every call rather than cached in the session.
bool MetricsSession::ll_isOptedIn() { return !db()->isOptedOut(); }

bool MetricsSession::createOptEvent(bool optedIn) {
    // optLine takes the opted-out state, hence the negation.
    return db()->addEventWithBlobString(MetricsRecordLines::optLine(randomUUID(), !optedIn, currentTimestamp()));
}

// Events and screens

void MetricsSession::tagEvent(const std::optional<std::string>& name) { tagEvent(name, nullptr, nullptr, nullptr); }

void MetricsSession::tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes) {
    tagEvent(name, attributes, nullptr, nullptr);
}

void MetricsSession::tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes,
                              const NSNumber* customerValueIncrease) {
    tagEvent(name, attributes, nullptr, customerValueIncrease);
}

void MetricsSession::tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes,
                              const NSDictionary* reportAttributes) {
    tagEvent(name, attributes, reportAttributes, nullptr);
}

void MetricsSession::tagEvent(const std::optional<std::string>& name, const NSDictionary* attributes,
                              const NSDictionary* reportAttributes, const NSNumber* customerValueIncrease) {
    // Copies: the caller may change its dictionaries once the call has returned.
    auto copy = [](const NSDictionary* d) {
        return d ? rt::static_ref_cast<NSDictionary>(d->copy()) : rt::Ref<NSDictionary>();
    };
    rt::Ref<NSDictionary> attributesCopy = copy(attributes);
    rt::Ref<NSDictionary> reportCopy = copy(reportAttributes);
    std::optional<std::string> value;
    // The number's text is taken on the caller's thread and stored as the line's value.
    if (customerValueIncrease) value = customerValueIncrease->description();
    enqueue([this, name, attributesCopy, reportCopy, value] {
        // Passes the copies, which the block owns, to the on-queue tagging.
        tagEventOnQueue(name, attributesCopy.get(), reportCopy.get(), value);
    });
}

void MetricsSession::tagEventOnQueue(const std::optional<std::string>& name, const NSDictionary* attributes,
                                     const NSDictionary* reportAttributes, const std::optional<std::string>& value) {
    constexpr const char* operation = "tagEvent";
    if (!isSessionOpen()) {
        log(operation, "Cannot tag an event because the session is not open.");
        return;
    }
    // A missing or empty name writes nothing and adds no flow entry.
    if (!name || name->empty()) {
        log(operation, "Event tagged without a name. Skipping.");
        return;
    }
    MetricsRecordLines::EventRecord record;
    record.recordUUID = randomUUID();
    record.applicationKey = applicationKey_;
    record.sessionUUID = sessionUUID_;
    record.name = *name;
    record.value = value;
    record.time = currentTimestamp();
    if (attributes) record.attributes = describe(attributes);
    if (reportAttributes) record.reportAttributes = describe(reportAttributes);
    // The flow entry and the trigger follow only a stored line, so a failed add leaves the flow
    // unchanged.
    if (!db()->addEventWithBlobString(MetricsRecordLines::eventLine(record, customDimensions(), locationDimensions()))) {
        log(operation, "Failed to tag event.");
        return;
    }
    addFlowEventWithName(*name, "e");
    inAppTrigger(*name, attributes, reportAttributes);
    log(operation, "Tagged event: " + *name);
}

void MetricsSession::tagScreen(const std::string& name) {
    // The name is captured by value; a screen adds both a flow entry and an entry in the close
    // line's screen list.
    enqueue([this, name] {
        if (!isSessionOpen()) {
            log("tagScreen", "Cannot tag a screen because the session is not open.");
            return;
        }
        addFlowEventWithName(name, "s");
        addScreenWithName(name);
        log("tagScreen", "Tagged screen: " + name);
    });
}

void MetricsSession::addFlowEventWithName(const std::string& name, const std::string& type) {
    // Entries are comma-joined in tagging order: tagScreen("Home") then tagEvent("Buy") gives
    // {"s":"Home"},{"e":"Buy"}.
    if (type.empty()) return;
    if (!unstagedFlowEvents_.empty()) unstagedFlowEvents_ += ',';
    unstagedFlowEvents_ += MetricsRecordLines::flowEntry(type, name);
}

void MetricsSession::addScreenWithName(const std::string& name) {
    // Example: "Home" then "Cart" gives "Home","Cart", each quoted and escaped by screenEntry.
    if (!screens_.empty()) screens_ += ',';
    screens_ += MetricsRecordLines::screenEntry(name);
}

// Uploading

void MetricsSession::upload() {
    // Critical, so the background task waits for staging to finish.
    enqueue([this] { uploadOnQueue(); }, true);
}

void MetricsSession::uploadOnQueue() {
    constexpr const char* operation = "upload";
    // While an upload runs nothing is staged; unstaged flow entries stay for the next call.
    if (uploader()->isUploading()) {
        log(operation, "An upload is already in progress. Aborting.");
        return;
    }
    MetricsDatabase* store = db();
    bool began = store->beginTransaction("stage_upload");
    // The flow line, upload number, header and staging of the unstaged events succeed or roll back
    // together; without unstaged events only the flow line is written.
    bool ok = began && saveApplicationFlowAndRemoveOnResume(false);
    if (ok && uploadIsNeeded()) {
        int32_t sequence = 0;
        int64_t headerRow = 0;
        ok = store->incrementLastUploadNumber(&sequence) &&
             store->addHeaderWithSequenceNumber(sequence, blobHeaderStringWithSequenceNumber(sequence), &headerRow) &&
             store->stageEventsForUpload(headerRow);
    }
    if (ok) ok = store->releaseTransaction("stage_upload");
    if (!ok) {
        if (began) store->rollbackTransaction("stage_upload");
        log(operation, "Failed to start upload.");
        return;
    }
    // Runs only after a commit: staged "A" with unstaged "B,C" records {"B,C","A"} in
    // lastStoredFlow_, makes staged "A,B,C" and empties unstaged.
    if (!unstagedFlowEvents_.empty()) {
        lastStoredFlow_ = StoredFlow{unstagedFlowEvents_, stagedFlowEvents_};
        if (!stagedFlowEvents_.empty()) stagedFlowEvents_ += ',';
        stagedFlowEvents_ += unstagedFlowEvents_;
        unstagedFlowEvents_.clear();
    }
    rt::Ref<MetricsSession> self(this);
    // Reached after every successful commit; the captured reference keeps the session alive until
    // the reply callback runs.
    uploader()->uploaderWithApplicationKey(applicationKey_, enableHTTPS(), installationId(), libraryVersion(),
                                           [self](NSDictionary* reply) { self->uploadCallback(reply); });
}

bool MetricsSession::saveApplicationFlowAndRemoveOnResume(bool) {
    // The argument is not used; with no unstaged entries no line is written and the call counts as
    // a success.
    if (unstagedFlowEvents_.empty()) return true;
    MetricsRecordLines::FlowRecord record{randomUUID(), lastSessionStartTimestamp_, unstagedFlowEvents_,
                                          stagedFlowEvents_};
    return db()->addFlowEventWithBlobString(MetricsRecordLines::flowLine(record));
}

bool MetricsSession::uploadIsNeeded() { return db()->unstagedEventCount() > 0; }

// The reply is not inspected; each pending action runs once and its flag is cleared, so later
// replies do not repeat it.
void MetricsSession::uploadCallback(NSDictionary*) {
    if (needsFirstRunActions_) {
        onFirstRun();
        needsFirstRunActions_ = false;
    }
    if (needsUpgradeActions_) {
        onUpgrade();
        needsUpgradeActions_ = false;
    }
    if (needsSessionStartActions_) {
        onStartSession();
        needsSessionStartActions_ = false;
    }
}

std::string MetricsSession::blobHeaderStringWithSequenceNumber(int32_t sequenceNumber) {
    MetricsDatabase* store = db();
    MetricsRecordLines::HeaderRecord record;
    record.sequenceNumber = sequenceNumber;
    record.storeCreated = store->createdTimestamp();
    record.recordUUID = randomUUID();
    MetricsRecordLines::DeviceAttributes& d = record.device;
    d.installationId = installationId();
    d.applicationKey = applicationKey_;
    d.applicationVersion = appVersion();
    d.libraryVersion = libraryVersion();
    // The device identifier is sent only as the hashString digest, and is left out when there is
    // none or hashing fails.
    if (std::optional<std::string> udid = uniqueDeviceIdentifier()) d.deviceIdentifierDigest = hashString(*udid);
    d.advertisingIdentifier = advertisingIdentifier();
    UIDevice* device = UIDevice::currentDevice();
    d.devicePlatform = device->model();
    d.systemVersion = device->systemVersion();
    d.machine = deviceModel();
    // Truncates the byte count from availableMemory toward zero.
    d.freeMemory = static_cast<int64_t>(availableMemory());
    d.languageName = LocaleNames::displayNameForLanguage(LocaleNames::preferredLanguages().front(), "en_US");
    d.countryCode = LocaleNames::currentCountryCode();
    d.countryName = LocaleNames::displayNameForCountry(d.countryCode, "en_US");
    d.jailbroken = isDeviceJailbroken();
    // The offset for the current moment, as seconds east of GMT.
    d.timeZoneOffset = LocaleNames::secondsFromGMT(currentTimestamp());
    d.attribution = facebookAttribution_;
    // Absent when the store holds no identifiers, which keeps "ids" out of the header.
    record.identifiers = store->identifiers();
    return MetricsRecordLines::headerLine(record);
}

// Dimensions, identifiers, location

void MetricsSession::setLocation(MetricsRecordLines::Location location) {
    // Not queued: the value is stored at once and carried by every line built after this returns.
    ProcessLocation& l = processLocation();
    {
        std::lock_guard hold(l.lock);
        l.location = location;
    }
    log("setLocation", "Setting Location");
}

std::optional<MetricsRecordLines::Location> MetricsSession::locationDimensions() const {
    ProcessLocation& l = processLocation();
    std::lock_guard hold(l.lock);
    // Both coordinates must be non-zero: (51.5, 0.0) gives no location members in the lines.
    if (l.location.latitude == 0.0 || l.location.longitude == 0.0) return std::nullopt;
    return l.location;
}

// Read from the store each time a line is built, so lines use values committed by earlier queued
// setters.
MetricsRecordLines::Dimensions MetricsSession::customDimensions() { return db()->customDimensions(); }

void MetricsSession::setCustomDimension(int32_t index, const std::optional<std::string>& value) {
    // The unsigned cast turns negative indices into large values, so one test admits only 0 to 9.
    if (static_cast<uint32_t>(index) > 9) {
        log("setCustomDimension", "Only valid dimensions are 0 - 9");
        return;
    }
    enqueue([this, index, value] {
        if (!db()->setCustomDimension(index, value)) log("setCustomDimension", "Unable to set custom dimensions.");
    });
}

std::optional<std::string> MetricsSession::customDimension(int32_t index) {
    std::optional<std::string> value;
    // Waits for every block queued before it, so it sees earlier setCustomDimension calls; it must
    // not be called from a block already running on queue_, since a synchronous dispatch to the
    // current serial queue never returns.
    dispatch_sync(queue_, [&] { value = db()->customDimension(index); });
    return value;
}

void MetricsSession::setValueForIdentifier(const std::string& key, const std::optional<std::string>& value) {
    constexpr const char* operation = "setValueForIdentifier";
    if (key.empty()) {
        log(operation, "Cannot set user identifier. Empty key value");
        return;
    }
    // An absent or empty value deletes the identifier instead of storing an empty one.
    if (value && !value->empty()) {
        std::string text = *value;
        enqueue([this, key, text] {
            if (!db()->setValueForIdentifier(key, text)) {
                log(operation, "Unable to set user identifier " + key + " with value " + text);
            }
        });
    } else {
        enqueue([this, key] {
            if (!db()->deleteIdentifer(key)) log(operation, "Failed to delete identifier with key " + key);
        });
    }
}

// Passing an empty name deletes the "customer_name" identifier.
void MetricsSession::setCustomerName(const std::string& name) { setValueForIdentifier("customer_name", name); }
void MetricsSession::setCustomerId(const std::string& identifier) { setValueForIdentifier("customer_id", identifier); }
void MetricsSession::setCustomerEmail(const std::string& email) { setValueForIdentifier("email", email); }

// Background

void MetricsSession::applicationDidEnterBackground(NSNotification* notification) {
    log("applicationDidEnterBackground", "Application entered the background.");
    // Uses the notification's object when it is an application, otherwise the shared application.
    UIApplication* application = notification ? rt::as<UIApplication>(notification->object()) : nullptr;
    if (!application) application = UIApplication::sharedApplication();
    // Shared by both handlers below; both run on the main queue and reset it to invalid after
    // ending, so the task is ended once.
    auto task = std::make_shared<UIBackgroundTaskIdentifier>(UIBackgroundTaskInvalid);
    rt::Ref<MetricsSession> self(this);
    *task = application->beginBackgroundTaskWithExpirationHandler([self, application, task] {
        dispatch_async(dispatch_get_main_queue(), [self, application, task] {
            if (*task == UIBackgroundTaskInvalid) return;
            self->log("applicationDidEnterBackground", "Failed to finish executing critical tasks. Cleaning up.");
            application->endBackgroundTask(*task);
            *task = UIBackgroundTaskInvalid;
        });
    });
    // Fires once every critical block queued so far, including a close or upload, has run, and
    // then ends the background task.
    dispatch_group_notify(criticalGroup_, dispatch_get_main_queue(), [self, application, task] {
        self->log("applicationDidEnterBackground", "Finished executing critical tasks.");
        if (*task == UIBackgroundTaskInvalid) return;
        application->endBackgroundTask(*task);
        *task = UIBackgroundTaskInvalid;
    });
}

std::string MetricsSession::appliedApplicationKey() const {
    std::lock_guard hold(keyLock_);
    // Empty until applyApplicationKey has run for a valid key.
    return appliedKey_;
}

// Delegate

rt::Ref<NSObject> MetricsSession::metricsDelegate() const { return metricsDelegate_.lock(); }

// Stored weakly, as metricsDelegate_.lock() shows, so the session does not keep the delegate
// alive.
void MetricsSession::setMetricsDelegate(NSObject* delegate) { metricsDelegate_ = delegate; }

// Values

std::string MetricsSession::installationId() {
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    rt::Ref<NSString> key = NSString::with(kInstallIdDefaultsKey);
    rt::Ref<NSString> stored = defaults->stringForKey(key.get());
    std::string id = stored ? stored->utf8() : std::string();
    // Falls back to the store's ID, then to a fresh UUID; whichever is used is written back to the
    // defaults for the next call.
    if (id.empty()) {
        log("installationId", "Install ID not found in preferences, checking DB");
        id = db()->installId().value_or("");
        if (id.empty()) {
            log("installationId", "Install ID not find one in database, generating a new one.");
            id = randomUUID();
        }
    }
    defaults->setObjectForKey(NSString::with(id).get(), key.get());
    defaults->synchronize();
    return id;
}

std::optional<std::string> MetricsSession::advertisingIdentifier() const {
    // Looked up by name, so that the library runs where the platform has no such provider.
    rt::Class* provider = rt::Class::named("ASIdentifierManager");
    NSObject* manager = provider ? rt::send(provider, sharedManagerSel) : nullptr;
    if (!manager) return std::nullopt;
    // Without the user's consent to tracking no identifier leaves the device.
    if (rt::respondsTo(manager, isAdvertisingTrackingEnabledSel.sel()) && !rt::send(manager, isAdvertisingTrackingEnabledSel)) {
        return std::nullopt;
    }
    NSObject* identifier = rt::send(manager, advertisingIdentifierSel);
    NSString* text = identifier ? rt::send(identifier, UUIDStringSel) : nullptr;
    if (!text) return std::nullopt;
    return text->utf8();
}

std::string MetricsSession::appVersion() const {
    std::string version = bundleString("CFBundleShortVersionString");
    // Uses the short version string, falling back to the build version when that is empty or
    // absent.
    return version.empty() ? bundleString("CFBundleVersion") : version;
}

double MetricsSession::currentTimestamp() const { return rt::Clock::now(); }

// Only the probe path's existence is tested; its contents are not read.
bool MetricsSession::isDeviceJailbroken() const { return ::access(kJailbreakProbe, F_OK) == 0; }

std::string MetricsSession::deviceModel() const {
    utsname name{};
    if (::uname(&name) != 0) return {};
    // The kernel's machine name, capped at 1024 characters; empty when uname fails.
    return std::string(name.machine).substr(0, 1024);
}

std::optional<std::string> MetricsSession::modelSizeString() const {
    auto folder = [](NSSearchPathDirectory kind, NSSearchPathDomainMask domain) {
        // First match, or an empty path when the search finds none.
        rt::Ref<NSArray> found = NSSearchPathForDirectoriesInDomains(kind, domain, true);
        return found && found->count() > 0 ? found->objectAtIndex(0)->description() : std::string();
    };
    return modelSizeStringForVolumesOf(
        {folder(NSDocumentDirectory, NSUserDomainMask), folder(NSApplicationDirectory, NSSystemDomainMask)});
}

std::optional<std::string> MetricsSession::modelSizeStringForVolumesOf(const std::vector<std::string>& paths) {
    uint64_t total = 0;
    std::vector<unsigned long long> counted;
    for (const std::string& path : paths) {
        rt::Ref<NSDictionary> volume =
            NSFileManager::defaultManager()->attributesOfFileSystemForPathError(NSString::with(path).get(), nullptr);
        auto* number = volume ? rt::as<NSNumber>(volume->objectForKey(NSFileSystemNumber)) : nullptr;
        auto* size = volume ? rt::as<NSNumber>(volume->objectForKey(NSFileSystemSize)) : nullptr;
        if (!number || !size) continue;
        // Two folders on one volume are one device's storage, not twice it.
        if (std::find(counted.begin(), counted.end(), number->unsignedLongLongValue()) != counted.end()) continue;
        counted.push_back(number->unsignedLongLongValue());
        total += size->unsignedLongLongValue();
    }
    return modelSizeStringForByteCount(total);
}

std::optional<std::string> MetricsSession::modelSizeStringForByteCount(uint64_t bytes) {
    // Whole gibibytes, rounded down, then the smallest power of two strictly above them: 59 gives
    // "64GB", exactly 64 gives "128GB", 0 gives "1GB", and 256 or more gives no value.
    uint64_t gibibytes = bytes >> 30;
    for (int size = 1; size <= 256; size *= 2)
        if (static_cast<uint64_t>(size) > gibibytes) return std::to_string(size) + "GB";
    return std::nullopt;
}

double MetricsSession::availableMemory() const {
    // Available physical pages times page size, in bytes.
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize <= 0) return kMemoryUnknown;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

std::optional<std::string> MetricsSession::hashString(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-1 of the text's bytes, with no value when hashing fails.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) return std::nullopt;
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two lowercase hex digits, so a 20-byte digest yields 40 characters;
        // the third byte holds the terminator.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// A new random UUID string on every call, used for session, record and installation IDs.
std::string MetricsSession::randomUUID() { return NSUUID::UUID()->UUIDString()->utf8(); }
