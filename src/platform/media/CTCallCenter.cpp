/*
 * Makes a call object for each raised event and queues it, with the handler current at that
 * moment, on the centre's serial queue. There the handler and then the optional completion run in
 * order; the mutex guards only the handler field.
 */
#include "platform/media/CTCallCenter.h"

TN_DEFINE_CLASS(CTCall) {}
TN_DEFINE_CLASS(CTCallCenter) {}

rt::Ref<CTCall> CTCall::callWithIDState(const std::string& callID, NSString* state) {
    rt::Ref<CTCall> call = CTCall::alloc();
    call->callID_ = NSString::with(callID);
    call->callState_ = rt::Ref<NSString>(state);
    return call;
}

rt::Ref<CTCallCenter> CTCallCenter::init() {
    // init must run before raiseCallEvent, since the queue is made only here.
    queue_ = dispatch_queue_create("CTCallCenter.events", nullptr);
    return rt::Ref<CTCallCenter>(this);
}

CTCallCenter::CallEventHandler CTCallCenter::callEventHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handler_;
}

void CTCallCenter::setCallEventHandler(CallEventHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void CTCallCenter::raiseCallEvent(const std::string& callID, NSString* state, std::function<void()> done) {
    rt::Ref<CTCall> call = CTCall::callWithIDState(callID, state);
    // The handler is taken when the event is raised: one set later handles later events.
    CallEventHandler handler = callEventHandler();
    // The block captures the call and copies of handler and done, not the centre.
    dispatch_async(queue_, [handler, call, done] {
        if (handler) handler(call.get());
        if (done) done();
    });
}
