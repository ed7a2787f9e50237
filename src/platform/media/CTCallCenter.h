// The telephony call centre. This platform has no telephone: no call ever begins, rings or is
// answered on its own, so the call-event handler runs only when a test (or a future desktop
// bridge) raises a call event. As on the phone, the handler runs on the centre's own serial
// queue, never on the main thread, with a call object carrying one of the states below; a
// handler must therefore touch only what is safe from another thread.
//
// Any thread. The centre owns its handler and its queue; an event raised after the centre is
// released does nothing.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <functional>
#include <mutex>
#include <string>

inline constinit rt::StringConstant CTCallStateDialing{"CTCallStateDialing"};
inline constinit rt::StringConstant CTCallStateIncoming{"CTCallStateIncoming"};
inline constinit rt::StringConstant CTCallStateConnected{"CTCallStateConnected"};
inline constinit rt::StringConstant CTCallStateDisconnected{"CTCallStateDisconnected"};

// One call: its identifier and its state (one of the constants above).
class CTCall : public NSObject {
    TN_DECLARE_CLASS(CTCall, NSObject)
public:
    static rt::Ref<CTCall> callWithIDState(const std::string& callID, NSString* state);

    rt::Ref<NSString> callID() const { return callID_; }
    rt::Ref<NSString> callState() const { return callState_; }

    CTCall() = default;

private:
    rt::Ref<NSString> callID_;
    rt::Ref<NSString> callState_;
};

class CTCallCenter : public NSObject {
    TN_DECLARE_CLASS(CTCallCenter, NSObject)
public:
    using CallEventHandler = std::function<void(CTCall*)>;

    rt::Ref<CTCallCenter> init();

    CallEventHandler callEventHandler() const;
    void setCallEventHandler(CallEventHandler handler);

    // Tests: a call changed state. The handler runs on the centre's queue; `done` (optional)
    // runs on that queue right after it, so a test can wait for the handler without guessing.
    void raiseCallEvent(const std::string& callID, NSString* state, std::function<void()> done = nullptr);

    CTCallCenter() = default;

private:
    mutable std::mutex mutex_;
    CallEventHandler handler_;
    dispatch_queue_t queue_;
};
