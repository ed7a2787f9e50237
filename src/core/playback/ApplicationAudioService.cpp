/*
 * Implements the player presentation service. One process-wide instance, made on the main thread,
 * wraps a single player view controller obtained from a registered factory. It slides that
 * controller's view up over the top navigation controller's view, fades it away again, and
 * forwards data-source, song and stop requests to it through the player protocol. A notification
 * observer records the identifier of the last song announced as started, in a mutex-guarded record
 * shared with the NowPlaying views handed to the song model. Queries off the main thread read that
 * record; queries on the main thread ask the player screen. The factory must be registered before
 * init runs, because init reads it only once.
 */
#include "core/playback/ApplicationAudioService.h"

#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/playback/ScreenServices.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"

#include <mutex>
#include <optional>
#include <string>

TN_DEFINE_CLASS(ApplicationAudioService) {}

// Shared by the service, the notification closure and every NowPlaying view. The mutex guards uid,
// which is nullopt when the last announced object was not a Song or had no identifier.
struct ApplicationAudioService::Announced {
    std::mutex lock;
    std::optional<std::string> uid;
};

namespace {

// Guards the factory, since registration and init may run on different threads.
std::mutex factoryLock;
// A function-local static is built on first call, so no global std::function depends on static
// initialisation order.
ApplicationAudioService::PlayerViewControllerFactory& factory() {
    static ApplicationAudioService::PlayerViewControllerFactory f;
    return f;
}

// Raises NSInternalInconsistencyException naming the operation, e.g. "ApplicationAudioService:
// popPlayerView called off the main thread".
void requireMainThread(const char* operation) {
    if (!NSThread::isMainThread())
        rt::raise(rt::NSInternalInconsistencyException,
                  std::string("ApplicationAudioService: ") + operation + " called off the main thread");
}

// Gives nullopt both for a null song and for a song without an identifier, so neither ever equals
// a queried identifier.
std::optional<std::string> uidOf(Song* song) {
    if (!song) return std::nullopt;
    rt::Ref<NSString> uid = song->uid();
    if (!uid) return std::nullopt;
    return uid->utf8();
}

// The song model's view of the player.
class ServiceNowPlaying : public model::NowPlaying {
public:
    ServiceNowPlaying(ApplicationAudioService* service, std::shared_ptr<ApplicationAudioService::Announced> announced)
        : service_(service), announced_(std::move(announced)) {}
    bool isAudioPlayingNowSongWithUID(const NSString* uid) override;

private:
    // Held weakly, so the view given to the song model never keeps the service alive; once the
    // service is gone, the main-thread answer is false.
    rt::Weak<ApplicationAudioService> service_;
    std::shared_ptr<ApplicationAudioService::Announced> announced_;
};

}  // namespace

bool ServiceNowPlaying::isAudioPlayingNowSongWithUID(const NSString* uid) {
    // On the main thread the player screen itself is asked. Other threads may touch only the
    // announced record, and only under its lock.
    if (NSThread::isMainThread()) {
        rt::Ref<ApplicationAudioService> service = service_.lock();
        return service && service->isAudioPlayingNowSongWithUID(uid);
    }
    std::lock_guard<std::mutex> hold(announced_->lock);
    // False when uid is null or nothing with an identifier has been announced.
    return uid && announced_->uid && *announced_->uid == uid->utf8();
}

ApplicationAudioService* ApplicationAudioService::sharedInstance() {
    // The lambda runs once, even with concurrent first callers, and raises before anything is made
    // if the caller is off the main thread.
    static ApplicationAudioService* const service = [] {
        requireMainThread("sharedInstance");
        ApplicationAudioService* s = alloc()->init().leak();
        s->makeImmortal();
        // Registered only after init, because nowPlaying() shares the announced record that init
        // creates.
        model::SongModelServices::setNowPlaying(s->nowPlaying());
        return s;
    }();
    return service;
}

void ApplicationAudioService::setPlayerViewControllerFactory(PlayerViewControllerFactory f) {
    std::lock_guard<std::mutex> hold(factoryLock);
    factory() = std::move(f);
}

rt::Ref<ApplicationAudioService> ApplicationAudioService::init() {
    announced_ = std::make_shared<Announced>();
    // The closure holds only the shared record, so it never keeps the service alive.
    std::shared_ptr<Announced> announced = announced_;
    // No queue is given, so the closure runs on whichever thread posts the notification, and a
    // null object accepts any sender. That is why the closure only updates the locked record and
    // never calls into the service.
    trackObserver_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        APTrackStartedNotification.get(), nullptr, nullptr, [announced](NSNotification* note) {
            NSObject* object = note->object();
            std::optional<std::string> uid;
            if (object && object->isKindOfClass(Song::staticClass())) uid = uidOf(static_cast<Song*>(object));
            std::lock_guard<std::mutex> hold(announced->lock);
            announced->uid = uid;
        });

    // The factory is copied under the lock and called outside it, so factoryLock is never held
    // while the player screen is built.
    PlayerViewControllerFactory make;
    {
        std::lock_guard<std::mutex> hold(factoryLock);
        make = factory();
    }
    // Without a registered factory there is no player screen. Most operations below then return
    // early, though a push still marks the player visible.
    if (make) playerViewController_ = make();
    // The screen's views must exist before the first push.
    if (playerViewController_) playerViewController_->view();
    isShuffle_ = false;
    currentTrack_ = nullptr;
    isVisible_ = false;
    return rt::Ref<ApplicationAudioService>(this);
}

ApplicationAudioService::~ApplicationAudioService() {
    // Without this removal the block observer would keep firing and keep the shared record alive.
    if (trackObserver_) NSNotificationCenter::defaultCenter()->removeObserver(trackObserver_.get());
}

std::shared_ptr<model::NowPlaying> ApplicationAudioService::nowPlaying() {
    // Each call makes a new view, and all of them share the one announced record.
    return std::make_shared<ServiceNowPlaying>(this, announced_);
}

void ApplicationAudioService::setupWithNavigationController(UINavigationController* controller) {
    requireMainThread("setupWithNavigationController:");
    // Kept weakly, so the reference becomes null once the controller is freed.
    topNavigationController_ = controller;
}

void ApplicationAudioService::setPlayerViewControllerDataSource(NSObject* dataSource) {
    requireMainThread("setPlayerViewControllerDataSource:");
    if (playerViewController_) rt::send(playerViewController_, PlayerViewControllerProtocol::setDataSource, dataSource);
}

void ApplicationAudioService::pushPlayerViewWithAudio(Song* song) {
    requireMainThread("pushPlayerViewWithAudio:");
    // Visibility is set before the player check, so repeated pushes stay ignored until a pop, and
    // the pop completion below sees the push.
    if (isVisible_) return;
    isVisible_ = true;
    // Keeps the song alive across the sends below.
    rt::Ref<Song> keepSong(song);
    rt::Ref<UIViewController> player = playerViewController_;
    if (!player) return;

    // A given song is loaded and played. With no song and an empty player, the favourites list is
    // tried. With no song and a player that already holds audio, the player is shown as it is.
    if (song) {
        rt::send(player, PlayerViewControllerProtocol::setupWithAudioAutoplay, song, true);
    } else if (!rt::send(player, PlayerViewControllerProtocol::audio)) {
        loadFirstFavoriteSong();
    }

    rt::Ref<UINavigationController> top = topNavigationController_.lock();
    UIView* playerView = player->view();
    UIView* container = rt::send(player, PlayerViewControllerProtocol::containerView);
    // A push during the slide away starts from where the player is now.
    playerView->removeAllAnimations();
    if (container) container->removeAllAnimations();
    // Undoes the pop's fade and container shift before the slide starts.
    playerView->setAlpha(1);
    if (container) container->setOriginY(0);
    if (top) {
        UIView* topView = top->view();
        // Starts one top-view height below the top, e.g. at y 480 for a 480-point-high top view,
        // and slides up to the application frame. Without a top controller the view is animated
        // but not added.
        playerView->setOriginY(topView->height());
        topView->addSubview(playerView);
    }
    CGRect shown = UIScreen::mainScreen()->applicationFrame();
    rt::Ref<UIView> keepView(playerView);
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        kSlideDuration, 0, UIViewAnimationOptionCurveEaseOut, [keepView, shown] { keepView->setFrame(shown); },
        nullptr);
}

void ApplicationAudioService::pushPlayerView() { pushPlayerViewWithAudio(nullptr); }

// Walks delegate, tabs controller, second tab, that tab's navigation root, then favourites. Any
// missing or unexpected step returns quietly without loading anything.
void ApplicationAudioService::loadFirstFavoriteSong() {
    NSObject* delegate = UIApplication::sharedApplication()->delegate();
    if (!delegate || !delegate->respondsToSelector(TunorinAppDelegateProtocol::tabsViewController)) return;
    UIViewController* tabs = rt::send(delegate, TunorinAppDelegateProtocol::tabsViewController);
    if (!tabs) return;
    NSArray* controllers = rt::send(tabs, TunorinTabsViewControllerProtocol::controllers);
    if (!controllers || controllers->count() < 2) return;
    NSObject* tab = controllers->objectAtIndex(1);
    UIViewController* root = nullptr;
    if (tab && tab->isKindOfClass(UINavigationController::staticClass())) {
        const auto& stack = static_cast<UINavigationController*>(tab)->viewControllers();
        if (!stack.empty()) root = stack.front().get();
    }
    if (!root || !root->conformsToProtocol(FavoritesViewControllerProtocol::protocol())) return;
    NSMutableArray* songs = rt::send(root, FavoritesViewControllerProtocol::songsToPlay);
    // A list of exactly one song loads nothing.
    if (!songs || songs->count() < 2) return;
    NSObject* first = songs->objectAtIndex(0);
    if (!first || !first->isKindOfClass(Song::staticClass())) return;
    // Used unchecked here, so this is reached only from a push that has already confirmed the
    // player screen exists. Autoplay false loads the song without playing it.
    rt::send(playerViewController_, PlayerViewControllerProtocol::setDataSource, static_cast<NSObject*>(root));
    rt::send(playerViewController_, PlayerViewControllerProtocol::setupWithAudioAutoplay, static_cast<Song*>(first),
             false);
}

void ApplicationAudioService::popPlayerView() {
    requireMainThread("popPlayerView");
    // Cleared before the player check, so a later push is accepted even when there is no player
    // screen.
    isVisible_ = false;
    rt::Ref<UIViewController> player = playerViewController_;
    if (!player) return;
    rt::Ref<UINavigationController> top = topNavigationController_.lock();
    // Without a top controller the container slides to y 0, i.e. it does not move.
    CGFloat below = top ? top->view()->height() : 0;
    rt::Ref<UIView> playerView(player->view());
    rt::Ref<UIView> container(rt::send(player, PlayerViewControllerProtocol::containerView));
    // The completion holds the service only weakly; if the service is gone, the view is removed
    // anyway.
    rt::Weak<ApplicationAudioService> weakSelf(this);
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        kSlideDuration, 0, UIViewAnimationOptionCurveEaseOut,
        [playerView, container, below] {
            // The view fades in place while its container drops by the top view's height.
            playerView->setAlpha(0);
            if (container) container->setOriginY(below);
        },
        [playerView, weakSelf](bool) {
            rt::Ref<ApplicationAudioService> self = weakSelf.lock();
            // A push during the slide away owns the view again: it stays on screen.
            if (self && self->isVisible_) return;
            playerView->removeFromSuperview();
        });
}

void ApplicationAudioService::stopPlaying() {
    requireMainThread("stopPlaying");
    // Handing the player screen a null song with autoplay is how it is asked to stop.
    if (playerViewController_)
        rt::send(playerViewController_, PlayerViewControllerProtocol::setupWithAudioAutoplay,
                 static_cast<Song*>(nullptr), true);
}

void ApplicationAudioService::resetPlayer() { stopPlaying(); }

// Main-thread answer: false when there is no player screen, no uid, no loaded song, or a loaded
// song without an identifier.
bool ApplicationAudioService::isAudioPlayingNowSongWithUID(const NSString* uid) {
    requireMainThread("isAudioPlayingNowSongWithUID:");
    if (!playerViewController_ || !uid) return false;
    Song* song = rt::send(playerViewController_, PlayerViewControllerProtocol::audio);
    std::optional<std::string> loaded = uidOf(song);
    return loaded && *loaded == uid->utf8();
}

// Replaces the player screen without loading its view, unlike init.
void ApplicationAudioService::setPlayerViewController(UIViewController* controller) {
    requireMainThread("setPlayerViewController:");
    playerViewController_ = rt::Ref<UIViewController>(controller);
}

// Null once the controller has been freed.
UINavigationController* ApplicationAudioService::topNavigationController() const {
    return topNavigationController_.lock().get();
}

void ApplicationAudioService::setTopNavigationController(UINavigationController* controller) {
    setupWithNavigationController(controller);
}

void ApplicationAudioService::setCurrentTrack(Song* song) { currentTrack_ = rt::Ref<Song>(song); }
