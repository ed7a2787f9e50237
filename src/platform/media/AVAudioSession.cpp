/*
 * Implements the shared audio session, a leaked, immortal singleton whose category, activation,
 * delegate, route name and listener list sit behind one mutex. The first sharedInstance call also
 * starts following the sound server, whose thread may then call back into the session. The
 * interruption and route-change hooks may run on any thread. They update state under the lock and
 * post a block to the main run loop. That block reads the delegate or copies the listeners under
 * the lock, calls them without it, and then posts the matching notification.
 */
#include "platform/media/AVAudioSession.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/media/PulseSessionEvents.h"

namespace AVAudioSessionDelegate {
const rt::Sel<void()> beginInterruption("beginInterruption");
const rt::Sel<void()> endInterruption("endInterruption");

// Builds the delegate protocol and registers it with the runtime once, the first time it is asked
// for.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AVAudioSessionDelegate");
        proto->addMethodDescription(beginInterruption, beginInterruption.types(), false, true);
        proto->addMethodDescription(endInterruption, endInterruption.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AVAudioSessionDelegate

TN_DEFINE_CLASS(AVAudioSession) {}

AVAudioSession* AVAudioSession::sharedInstance() {
    static AVAudioSession* const session = [] {
        // The reference is leaked and the object made immortal, so the raw pointer handed out
        // stays valid for the whole process. The category starts as SoloAmbient.
        AVAudioSession* s = AVAudioSession::alloc().leak();
        s->category_ = AVAudioSessionCategorySoloAmbient.get();
        s->makeImmortal();
        return s;
    }();
    // The route is read as the program starts, so that the first change is told against the real
    // one; the server's thread may ask for the session as soon as this has started it.
    static const bool following = (media::detail::followSoundServer(), true);
    (void)following;
    // Because `following` is declared after `session`, followSoundServer runs only once the
    // session exists, and it runs exactly once; a concurrent first caller waits on the static's
    // initialization.
    return session;
}

bool AVAudioSession::setCategoryError(NSString* category, rt::Ref<NSError>*) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null category keeps the previous one, and the call still answers success.
    if (category) category_ = category;
    return true;
}

rt::Ref<NSString> AVAudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

bool AVAudioSession::setActiveError(bool active, rt::Ref<NSError>*) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Activation is only recorded; nothing else depends on it here.
    active_ = active;
    return true;
}

bool AVAudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

NSObject* AVAudioSession::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The session is immortal and main-thread code holds the delegate; borrowed for the caller.
    return delegate_.lock().get();
}

void AVAudioSession::setDelegate(NSObject* delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

void AVAudioSession::addRouteChangeListener(AudioSessionPropertyListener listener, void* clientData) {
    // A null function is ignored. Duplicates are kept, so the same pair registered twice is called
    // twice per change.
    if (!listener) return;
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.push_back({listener, clientData});
}

std::string AVAudioSession::currentRouteName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A route never named reads as the empty name.
    return route_.value_or("");
}

void AVAudioSession::setCurrentRouteName(std::optional<std::string> name) {
    std::lock_guard<std::mutex> lock(mutex_);
    route_ = std::move(name);
}

void AVAudioSession::raiseInterruption(bool began) {
    // Capturing the raw `this` relies on the session being immortal. The delegate is read when the
    // block runs, not when the event is raised, so a delegate set in between still hears it.
    NSRunLoop::mainRunLoop()->performBlock([this, began] {
        rt::Ref<NSObject> d;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            d = delegate_.lock();
        }
        // The delegate hears first, then the notification goes out with type Began (1) or Ended
        // (0).
        if (began) rt::sendIfResponds(d, AVAudioSessionDelegate::beginInterruption);
        else rt::sendIfResponds(d, AVAudioSessionDelegate::endInterruption);
        rt::Ref<NSDictionary> info = NSDictionary::with(
            {{AVAudioSessionInterruptionTypeKey.get(),
              NSNumber::numberWithUnsignedInteger(began ? AVAudioSessionInterruptionTypeBegan : AVAudioSessionInterruptionTypeEnded)
                  .get()}});
        NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(AVAudioSessionInterruptionNotification,
                                                                                  this, info.get());
    });
}

void AVAudioSession::raiseRouteChange(int32_t reason, const std::string& oldRoute, const std::string& newRoute) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The new route is stored at once, so currentRouteName already answers it before listeners
        // hear the change on the main loop.
        route_ = newRoute;
    }
    // Only the reason and the old route travel to the listeners; the new one is read from the
    // session.
    NSRunLoop::mainRunLoop()->performBlock([this, reason, oldRoute] { deliverRouteChange(reason, oldRoute); });
}

void AVAudioSession::deliverRouteChange(int32_t reason, const std::string& oldRoute) {
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy lets the callbacks run without the lock held, so a listener that registers
        // another one neither deadlocks nor disturbs the loop.
        listeners = listeners_;
    }
    // Scopes the objects made for this delivery to the block.
    rt::AutoreleasePool pool;
    rt::Ref<NSDictionary> info = NSDictionary::with({
        {kAudioSession_AudioRouteChangeKey_Reason.get(), NSNumber::numberWithInt(reason).get()},
        {kAudioSession_AudioRouteChangeKey_OldRoute.get(), NSString::with(oldRoute).get()},
    });
    // Each listener gets the dictionary pointer as its data and the pointer's size as dataSize,
    // for example 8 on a 64-bit build. The dictionary is borrowed for the call only.
    for (const Listener& l : listeners)
        l.fn(l.clientData, kAudioSessionProperty_AudioRouteChange, uint32_t(sizeof(NSDictionary*)), info.get());
    // The notification carries the signed reason as an unsigned number, so reason 2 (old device
    // unavailable) posts 2.
    rt::Ref<NSDictionary> note = NSDictionary::with(
        {{AVAudioSessionRouteChangeReasonKey.get(), NSNumber::numberWithUnsignedInteger(NSUInteger(reason)).get()}});
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(AVAudioSessionRouteChangeNotification, this,
                                                                              note.get());
}

int32_t AudioSessionAddPropertyListener(AudioSessionPropertyID property, AudioSessionPropertyListener listener,
                                        void* clientData) {
    // Only the route change has listeners here; other properties never change.
    if (property == kAudioSessionProperty_AudioRouteChange)
        AVAudioSession::sharedInstance()->addRouteChangeListener(listener, clientData);
    // Always answers 0, even for ignored properties and null listeners.
    return 0;
}
