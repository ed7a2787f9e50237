/*
 * Keeps the signed-in account and the player preferences as text in KeychainStore, each under its
 * own key. Flags are saved as yes or no markers and the repeat mode as one of three cycle markers.
 * The shared instance is made once: it clears the values unless the intro was shown, then starts
 * fetching the feedback topic identifier. That fetch goes through a replaceable hook. Its reply is
 * kept only when it is a plain number and is saved in user defaults; readers get the last saved
 * value or a fallback. A centred title label view is built here too.
 */
#include "core/storage/TunorinSettings.h"

#include "core/net/HttpRequest.h"
#include "core/storage/KeychainStore.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "platform/runtime/Runtime.h"

#include <mutex>

TN_DEFINE_CLASS(TunorinSettings) {}

namespace {

constexpr const char* kAccessToken = "user.access_token";
constexpr const char* kUserId = "user.user_id";
constexpr const char* kUserEmail = "user.user_email";
constexpr const char* kUserPassword = "user.user_password";
constexpr const char* kSynchronized = "user.isSynchronized";
constexpr const char* kSyncAudioOnlyWithWiFi = "user.isSyncAudioOnlyWithWiFi";
constexpr const char* kTransferSongToStatus = "user.isTansferSongToStatus";
constexpr const char* kLastOpenedTabIndex = "user.lastOpenedTabIndex";
constexpr const char* kDeviceIP = "device.ip";
constexpr const char* kRunningFirstTime = "user.is_running_first_time";
constexpr const char* kShuffleOn = "user.is_shuffle_on";
constexpr const char* kRepeatMode = "user.repeat_mode";

constexpr const char* kYes = "VTYesValue";
constexpr const char* kNo = "VTNoValue";
constexpr const char* kCycleOff = "VTCycleOff";
constexpr const char* kCycleAll = "VTCycleAll";
constexpr const char* kCycleSingle = "VTCycleSingle";

constexpr const char* kTopicIdDefaultsKey = "TunorinReportTopicId";
constexpr const char* kTopicIdFallback = "4";
constexpr const char* kTopicFileName = "/tunorin-reporttopicid.txt";

// Every setting lives in KeychainStore, keyed only by these names; no stored entry gives nullopt.
std::optional<std::string> readText(const char* key) { return KeychainStore::stringForKeyServiceAccessGroup(key); }

void writeText(const char* key, const std::optional<std::string>& value) {
    // nullopt is stored as empty text, so writing nothing keeps an entry; later reads see an empty
    // string, not nullopt.
    KeychainStore::setStringForKeyServiceAccessGroup(value.value_or(std::string()), key);
}

// Only the exact yes marker is true; no entry, empty text or the no marker all read as false.
bool readFlag(const char* key) { return readText(key) == kYes; }

void writeFlag(const char* key, bool value) { writeText(key, std::string(value ? kYes : kNo)); }

bool isNotNilOrEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The fetch hook is shared by every instance and guarded by its own lock; it starts as the HTTP
// fetch.
struct Hooks {
    std::mutex lock;
    TunorinSettings::TopicFileFetch topicFileFetch = TunorinSettings::defaultTopicFileFetch();
};

Hooks& hooks() {
    // Allocated once and never destroyed, so the hook is never torn down while the process runs.
    static Hooks* h = new Hooks();
    return *h;
}

}  // namespace

TunorinSettings* TunorinSettings::sharedInstance() {
    static TunorinSettings* const instance = [] {
        TunorinSettings* settings = alloc().leak();
        settings->makeImmortal();
        // Runs on the first access in each process, but clears nothing once the intro has been
        // shown.
        settings->reset();
        // Starts the topic fetch early; the identifier it returns is not used here.
        settings->TunorinReportTopicId();
        return settings;
    }();
    return instance;
}

// Feedback topic

std::string TunorinSettings::topicFileURL() { return tn::Configuration::current().makerBase + kTopicFileName; }

std::optional<std::string> TunorinSettings::topicIdFromReply(NSInteger status, const NSData* body) {
    // The identifier goes into a signed-in VK request later: an error page, a redirect target
    // or anything but a number from the plain-text host is not taken.
    if (status != 200 || !body) return std::nullopt;
    // Bytes that are not valid UTF-8 give no text, and the reply is dropped.
    auto text = NSString::stringWithBytes(body->bytes(), body->length(), NSUTF8StringEncoding);
    if (!text) return std::nullopt;
    std::string value = text->utf8();
    const char* space = " \t\r\n\f\v";
    size_t first = value.find_first_not_of(space);
    // An empty or whitespace-only body is refused.
    if (first == std::string::npos) return std::nullopt;
    // Trims both ends: " 17\n" becomes "17".
    value = value.substr(first, value.find_last_not_of(space) - first + 1);
    // Digits only: "-3", "1.5", "12a" and "1 2" are all refused.
    for (char c : value)
        if (c < '0' || c > '9') return std::nullopt;
    return value;
}

void TunorinSettings::storeTopicReply(NSInteger status, const NSData* body) {
    std::optional<std::string> topic = topicIdFromReply(status, body);
    // A refused reply leaves the saved identifier as it was.
    if (!topic) return;
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(NSString::with(*topic).get(), NSString::with(kTopicIdDefaultsKey).get());
    defaults->synchronize();
}

std::string TunorinSettings::TunorinReportTopicId() {
    // Copied under the lock and called after it is released, so the fetch never runs while the
    // hook lock is held.
    TopicFileFetch fetch;
    {
        std::lock_guard guard(hooks().lock);
        fetch = hooks().topicFileFetch;
    }
    if (fetch) {
        // The callback holds a reference to the settings, keeping them alive until the reply
        // arrives.
        rt::Ref<TunorinSettings> self(this);
        fetch(topicFileURL(), [self](NSInteger status, const NSData* body) { self->storeTopicReply(status, body); });
    }
    // Returns what is already saved; the reply of the fetch just started counts only if it
    // completed before this line.
    auto stored = NSUserDefaults::standardUserDefaults()->stringForKey(NSString::with(kTopicIdDefaultsKey).get());
    if (stored && stored->length() > 0) return stored->utf8();
    // A missing or empty saved value gives the fallback "4".
    return kTopicIdFallback;
}

TunorinSettings::TopicFileFetch TunorinSettings::defaultTopicFileFetch() {
    return [](const std::string& url, TopicFileCompletion done) {
        rt::Ref<NSURL> address = NSURL::URLWithString(url);
        // An address that cannot be parsed drops the request, and the completion is never called.
        if (!address) return;
        HttpRequest::requestWithURLCompleteBlock(address.get(), [done](HttpRequest* request) {
            HttpRequestState* state = request->state();
            // A failed, cancelled or unfinished request reports status 0, which topicIdFromReply
            // refuses.
            bool answered = state && state->isCompleted() && !state->isFailed() && !state->isCanceled();
            done(answered ? state->statusCode() : 0, request->data());
        });
    };
}

// An empty function turns fetching off, because TunorinReportTopicId tests the hook before calling
// it.
void TunorinSettings::setTopicFileFetch(TopicFileFetch fetch) {
    std::lock_guard guard(hooks().lock);
    hooks().topicFileFetch = std::move(fetch);
}

// Account

bool TunorinSettings::isAuthenticated() { return isNotNilOrEmpty(accessToken()) && isNotNilOrEmpty(userId()); }

void TunorinSettings::reset() {
    // Once the intro has been shown, reset keeps everything; the intro flag itself is never
    // cleared here.
    if (isIntroShowed()) return;
    // Saved as empty text, not removed, so isAuthenticated fails through isNotNilOrEmpty.
    saveAccessToken(std::string());
    saveUserId(std::string());
    saveUserEmail(std::string());
    saveUserPassword(std::string());
    setSynchronized(false);
    setSyncAudioOnlyWithWiFi(false);
    setTransferPlayingSongToStatus(false);
    // Saves "0", so after a reset lastTabIndex reads 0, not its default of 2.
    setLastTabIndex(0);
    setDeviceIP(std::string());
    setIsShuffleOn(false);
    setRepeatMode(RepeatModeOff);
}

void TunorinSettings::saveAccessToken(const std::optional<std::string>& accessToken) { writeText(kAccessToken, accessToken); }
std::optional<std::string> TunorinSettings::accessToken() { return readText(kAccessToken); }
void TunorinSettings::saveUserId(const std::optional<std::string>& userId) { writeText(kUserId, userId); }
std::optional<std::string> TunorinSettings::userId() { return readText(kUserId); }
void TunorinSettings::saveUserEmail(const std::optional<std::string>& email) { writeText(kUserEmail, email); }
std::optional<std::string> TunorinSettings::userEmail() { return readText(kUserEmail); }
void TunorinSettings::saveUserPassword(const std::optional<std::string>& password) { writeText(kUserPassword, password); }
std::optional<std::string> TunorinSettings::userPassword() { return readText(kUserPassword); }

// Preferences

void TunorinSettings::setSynchronized(bool synchronized) { writeFlag(kSynchronized, synchronized); }
bool TunorinSettings::isSynchronized() { return readFlag(kSynchronized); }
void TunorinSettings::setSyncAudioOnlyWithWiFi(bool onlyWithWiFi) { writeFlag(kSyncAudioOnlyWithWiFi, onlyWithWiFi); }
bool TunorinSettings::isSyncAudioOnlyWithWiFi() { return readFlag(kSyncAudioOnlyWithWiFi); }
void TunorinSettings::setTransferPlayingSongToStatus(bool transfer) { writeFlag(kTransferSongToStatus, transfer); }
bool TunorinSettings::isTransferPlayingSongToStatus() { return readFlag(kTransferSongToStatus); }

void TunorinSettings::setLastTabIndex(uint32_t index) {
    // Stored as decimal text.
    writeText(kLastOpenedTabIndex, NSString::stringWithFormat("%d", static_cast<int>(index))->utf8());
}

uint32_t TunorinSettings::lastTabIndex() {
    std::optional<std::string> text = readText(kLastOpenedTabIndex);
    // 2 only when no entry exists at all.
    if (!text) return 2;
    return static_cast<uint32_t>(NSString::with(*text)->intValue());
}

void TunorinSettings::setDeviceIP(const std::optional<std::string>& address) { writeText(kDeviceIP, address); }
std::optional<std::string> TunorinSettings::deviceIP() { return readText(kDeviceIP); }
// Stored as the yes marker, so isIntroShowed reads it back through readFlag.
void TunorinSettings::markIntroAsShowed() { writeText(kRunningFirstTime, std::string(kYes)); }
bool TunorinSettings::isIntroShowed() { return readFlag(kRunningFirstTime); }
void TunorinSettings::setIsShuffleOn(bool shuffle) { writeFlag(kShuffleOn, shuffle); }
bool TunorinSettings::isShuffleOn() { return readFlag(kShuffleOn); }

void TunorinSettings::setRepeatMode(RepeatMode mode) {
    // Any mode other than all or single is stored as off.
    const char* text = mode == RepeatModeAll ? kCycleAll : mode == RepeatModeSingle ? kCycleSingle : kCycleOff;
    writeText(kRepeatMode, std::string(text));
}

RepeatMode TunorinSettings::repeatMode() {
    std::optional<std::string> text = readText(kRepeatMode);
    if (text == kCycleAll) return RepeatModeAll;
    if (text == kCycleSingle) return RepeatModeSingle;
    // Missing or unknown text reads as off.
    return RepeatModeOff;
}

// Title view

rt::Ref<UIView> TunorinSettings::titleWithText(const std::optional<std::string>& text) {
    rt::Ref<UIFont> font = UIFont::fontWithNameSize("ProximaNova-Regular", 18);
    auto label = UIView::make<UILabel>(CGRectMake(0, 0, 320, 44));
    label->setFont(font.get());
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::whiteColor());
    // nil text shows as empty.
    label->setText(text.value_or(std::string()));
    if (text) {
        // Measured up to 1000 by 30 points; a width of 10 or less, or nil text, keeps the
        // 320-point frame.
        CGSize size = UIStringDrawing::sizeWithFontConstrainedToSize(*text, font.get(), CGSizeMake(1000, 30));
        if (size.width > 10) label->setWidth(size.width);
    }
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
    label->setTextAlignment(NSTextAlignmentCenter);
    // The container takes the label's final frame; with clipping off, the label may draw beyond
    // it.
    auto view = UIView::make(label->frame());
    view->setBackgroundColor(UIColor::clearColor());
    view->setClipsToBounds(false);
    view->addSubview(label.get());
    return view;
}
