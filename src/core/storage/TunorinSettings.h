// The settings of the program: the VK session (access token, user identifier), the sign-in
// credentials, the device address last seen by the token check and the user's preferences, each
// one text item of the keychain under a dotted key; the identifier of the maker's feedback topic
// in the user defaults, refreshed from a text file on the maker's host; and the title view of
// the navigation bars.
//
// One object for the process (`sharedInstance`), never released. Every operation may be called
// from any thread: each value is one keychain call on the calling thread and nothing is kept in
// memory, so a value written on one thread is read on every other at once. A failed write leaves
// the old value; a failed read answers nil (and so NO, 0, or the default shown below).
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class NSData;
class UIView;

// How the player repeats: stored as "VTCycleOff", "VTCycleAll", "VTCycleSingle".
enum RepeatMode : int32_t {
    RepeatModeOff = 0,
    RepeatModeAll = 1,
    RepeatModeSingle = 2,
};

class TunorinSettings : public NSObject {
    TN_DECLARE_CLASS(TunorinSettings, NSObject)
public:
    // The one settings object: made once, then `reset`, then a refresh of the topic identifier.
    static TunorinSettings* sharedInstance();

    // The feedback topic: starts a refresh of the identifier and answers the stored one ("4"
    // until a fetch succeeded). A reply counts only with status 200 and a body of digits
    // (surrounding white space removed); anything else keeps the stored value.
    std::string TunorinReportTopicId();
    // Both the access token and the user identifier are stored and not empty.
    bool isAuthenticated();
    // Until the intro has been shown (the first completed sign-in): the keychain values back to
    // their empty and NO states.
    void reset();

    // Account. Nothing given stores the empty text; reading answers nil when there is no item.
    void saveAccessToken(const std::optional<std::string>& accessToken);
    std::optional<std::string> accessToken();
    void saveUserId(const std::optional<std::string>& userId);
    std::optional<std::string> userId();
    void saveUserEmail(const std::optional<std::string>& email);
    std::optional<std::string> userEmail();
    void saveUserPassword(const std::optional<std::string>& password);
    std::optional<std::string> userPassword();

    // Preferences ("VTYesValue" / "VTNoValue"; no item reads NO).
    void setSynchronized(bool synchronized);
    bool isSynchronized();
    void setSyncAudioOnlyWithWiFi(bool onlyWithWiFi);
    bool isSyncAudioOnlyWithWiFi();
    void setTransferPlayingSongToStatus(bool transfer);
    bool isTransferPlayingSongToStatus();
    // The tab last opened; 2 when none was stored.
    void setLastTabIndex(uint32_t index);
    uint32_t lastTabIndex();
    // The device's address as the token check last saw it.
    void setDeviceIP(const std::optional<std::string>& address);
    std::optional<std::string> deviceIP();
    void markIntroAsShowed();
    bool isIntroShowed();
    void setIsShuffleOn(bool shuffle);
    bool isShuffleOn();
    void setRepeatMode(RepeatMode mode);
    RepeatMode repeatMode();

    // The title view of a navigation item (main thread): a clear, non-clipping view holding a
    // label of (0, 0, 320, 44) with the text centred in white "ProximaNova-Regular" at 18 points,
    // narrowed to the text's one-line width (measured within 1000 x 30 points) when that width
    // is above 10 points.
    static rt::Ref<UIView> titleWithText(const std::optional<std::string>& text);

    // How the topic file is fetched: a GET of the address whose completion gets the HTTP status
    // (0 when no answer came) and the body, on the thread that asked. The default is an
    // HttpRequest on the asking thread's run loop; no fetch at all leaves the stored value.
    using TopicFileCompletion = std::function<void(NSInteger status, const NSData* body)>;
    using TopicFileFetch = std::function<void(const std::string& url, TopicFileCompletion done)>;
    static TopicFileFetch defaultTopicFileFetch();
    static void setTopicFileFetch(TopicFileFetch fetch);
    // The topic file's address: the maker's host from the configuration.
    static std::string topicFileURL();
    // What a topic reply gives: the identifier, or nothing when the reply must be ignored.
    static std::optional<std::string> topicIdFromReply(NSInteger status, const NSData* body);

    TunorinSettings() = default;

private:
    void storeTopicReply(NSInteger status, const NSData* body);
};
