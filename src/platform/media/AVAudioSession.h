// The process's audio session. On this platform nothing arbitrates audio between programs, so
// the category and activation are kept and always succeed. What the session really does is
// carry interruptions (a call takes the sound) and route changes (headphones plugged in or
// pulled out) to the player. With a PulseAudio server they come from the server: its requests to
// cork and uncork the program's music stream while a call plays, the server's going away (an
// interruption until it answers again), and the kind of the default sink's active port, read as
// the session is first used and followed from then on (again after the server comes back); with
// the null sink (TN_AUDIO_SINK=null) only the hooks below raise them.
// Raised from any thread, they are delivered on the main run loop to the session's delegate
// (beginInterruption, endInterruption) and to the route-change listeners with the dictionary the
// listeners read, and posted to the default notification centre (object: the session) right after
// them. The shared instance lives for the whole process.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSError;
class NSDictionary;

// The property identifier and the route-change dictionary of the session's listeners.
using AudioSessionPropertyID = uint32_t;
inline constexpr AudioSessionPropertyID kAudioSessionProperty_AudioRouteChange = 0x726f6368;  // 'roch'
// The listener gets the client data it was registered with, the property, and the dictionary
// (an NSDictionary*, borrowed for the call) with its size in bytes as a pointer.
using AudioSessionPropertyListener = void (*)(void* clientData, AudioSessionPropertyID property, uint32_t dataSize,
                                              const void* data);
inline constinit rt::StringConstant kAudioSession_AudioRouteChangeKey_Reason{"OutputDeviceDidChange_Reason"};
inline constinit rt::StringConstant kAudioSession_AudioRouteChangeKey_OldRoute{"OutputDeviceDidChange_OldRoute"};
// Route-change reasons (a signed 32-bit number in the dictionary).
inline constexpr int32_t kAudioSessionRouteChangeReason_Unknown = 0;
inline constexpr int32_t kAudioSessionRouteChangeReason_NewDeviceAvailable = 1;
inline constexpr int32_t kAudioSessionRouteChangeReason_OldDeviceUnavailable = 2;

// The session's notifications and their user-information keys (numbers).
inline constinit rt::StringConstant AVAudioSessionInterruptionNotification{"AVAudioSessionInterruptionNotification"};
inline constinit rt::StringConstant AVAudioSessionInterruptionTypeKey{"AVAudioSessionInterruptionTypeKey"};
inline constexpr NSUInteger AVAudioSessionInterruptionTypeEnded = 0;
inline constexpr NSUInteger AVAudioSessionInterruptionTypeBegan = 1;
inline constinit rt::StringConstant AVAudioSessionRouteChangeNotification{"AVAudioSessionRouteChangeNotification"};
inline constinit rt::StringConstant AVAudioSessionRouteChangeReasonKey{"AVAudioSessionRouteChangeReasonKey"};

inline constinit rt::StringConstant AVAudioSessionCategoryPlayback{"AVAudioSessionCategoryPlayback"};
inline constinit rt::StringConstant AVAudioSessionCategorySoloAmbient{"AVAudioSessionCategorySoloAmbient"};

// The delegate's optional operations.
namespace AVAudioSessionDelegate {
extern const rt::Sel<void()> beginInterruption;
extern const rt::Sel<void()> endInterruption;
rt::Protocol* protocol();
}  // namespace AVAudioSessionDelegate

class AVAudioSession : public NSObject {
    TN_DECLARE_CLASS(AVAudioSession, NSObject)
public:
    static AVAudioSession* sharedInstance();

    // Category and activation: kept; always YES, the error is never set.
    bool setCategoryError(NSString* category, rt::Ref<NSError>* outError);
    rt::Ref<NSString> category() const;
    bool setActiveError(bool active, rt::Ref<NSError>* outError);
    bool isActive() const;

    // The delegate (not retained).
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Route-change listeners (registration is never removed, as the player relies on).
    void addRouteChangeListener(AudioSessionPropertyListener listener, void* clientData);
    // The name of the current output route: "Speaker", "Headphone", "LineOut" from the sound
    // server, or any name a hook gave; the empty name until one is named (the null sink, no
    // server: no output device at all).
    std::string currentRouteName() const;
    // The route as it is now, without a route-change event (its first reading, tests); none
    // forgets it.
    void setCurrentRouteName(std::optional<std::string> name);

    // Hooks for the sound server's events and tests; any thread, delivered on the main run loop.
    void raiseInterruption(bool began);
    void raiseRouteChange(int32_t reason, const std::string& oldRoute, const std::string& newRoute);

private:
    void deliverRouteChange(int32_t reason, const std::string& oldRoute);

    mutable std::mutex mutex_;
    rt::Ref<NSString> category_;
    bool active_ = false;
    rt::Weak<NSObject> delegate_;
    std::optional<std::string> route_;
    struct Listener {
        AudioSessionPropertyListener fn;
        void* clientData;
    };
    std::vector<Listener> listeners_;
};

// The session's listener registration in its function form.
int32_t AudioSessionAddPropertyListener(AudioSessionPropertyID property, AudioSessionPropertyListener listener,
                                        void* clientData);
