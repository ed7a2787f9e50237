// The system's output volume, from 0 to 1, as the volume control shows and sets it. On a desktop
// with a PulseAudio server it is the default sink's volume (followed as other programs change
// it, and again once a server that went away is back or one that was not there has started; the
// level is read and set without waiting for the server, and shows as last seen or set, 0.5 at
// first, until the server has told it). With TN_AUDIO_SINK=null (as in tests) it is a value kept
// here, 0.5 at first. Every change, made here or elsewhere, is posted on the main thread as
// "AVSystemController_SystemVolumeDidChangeNotification" with the new level (an NSNumber of a
// float) under "AVSystemController_AudioVolumeNotificationParameter", once per change. One
// instance for the process; main thread.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/NSObject.h"

#include <memory>

inline constinit rt::StringConstant AVSystemController_SystemVolumeDidChangeNotification{
    "AVSystemController_SystemVolumeDidChangeNotification"};
inline constinit rt::StringConstant AVSystemController_AudioVolumeNotificationParameter{
    "AVSystemController_AudioVolumeNotificationParameter"};

namespace media::detail {
class SystemVolumeBackend;
}

class AVSystemController : public NSObject {
    TN_DECLARE_CLASS(AVSystemController, NSObject)
public:
    static AVSystemController* sharedAVSystemController();

    float volume();
    // Sets the volume (clamped to 0...1) and posts the change.
    void setVolume(float volume);

    // The desktop bridge and tests: another program changed the volume.
    void raiseVolumeChange(float volume);
    // Whether the volume is the PulseAudio server's.
    bool isSystemWide() const;

    AVSystemController();
    ~AVSystemController() override;

private:
    // A level arrived (ours or another program's): posted when it differs from the last one.
    void noteVolume(float volume);

    std::unique_ptr<media::detail::SystemVolumeBackend> backend_;
    float last_ = -1;
};
