/*
 * Implements the console versions of the screens and wires them into the object runtime: each
 * class definition registers a C++ class under a runtime name and binds its member functions to
 * the protocol methods it adopts. The factory creates one Shared block (printer, account,
 * handlers) and gives it to every screen it makes, so handlers set on the factory later still
 * reach screens already made. Sign-in runs in this order: viewDidAppear starts the authenticator,
 * authenticatorDidFinished saves the credentials and starts the initialisation queue, the queue
 * reports each task and its overall reason, and queueDeallocated finishes on the main queue by
 * telling the delegate. The player refreshes the song, builds a UniversalAudioPlayer and passes
 * the engine's end report on to the shared playerFinished handler.
 */
#include "app/ConsoleScreens.h"

#include "core/model/Album.h"
#include "core/model/Song.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKAuthenticator.h"
#include "core/vk/VKInitializationQueue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UINavigationBar.h"

#include <cmath>
#include <cstdio>

// Adopting the protocol and binding each member to its protocol method is what lets rt::send
// through that protocol reach these C++ functions.
TN_DEFINE_CLASS_NAMED(app::ConsoleTabsViewController, "ConsoleTabsViewController") {
    using T = app::ConsoleTabsViewController;
    b.adopt(TunorinTabsViewControllerProtocol::protocol());
    b.method<&T::controllers>(TunorinTabsViewControllerProtocol::controllers);
    b.method<&T::currentViewController>(TunorinTabsViewControllerProtocol::currentViewController);
    b.method<&T::animateFavoritesIcon>(TunorinTabsViewControllerProtocol::animateFavoritesIcon);
}

TN_DEFINE_CLASS_NAMED(app::ConsoleFavoritesViewController, "ConsoleFavoritesViewController") {
    b.adopt(FavoritesViewControllerProtocol::protocol());
    b.method<&app::ConsoleFavoritesViewController::songsToPlay>(FavoritesViewControllerProtocol::songsToPlay);
}

TN_DEFINE_CLASS_NAMED(app::ConsoleLoginViewController, "ConsoleLoginViewController") {
    using L = app::ConsoleLoginViewController;
    b.adopt(VKAuthenticatorDelegate::protocol());
    b.adopt(AsyncTaskQueueDelegate::protocol());
    b.adopt(AsyncTaskQueueOwner::protocol());
    b.method<&L::authenticatorDidFinished>(VKAuthenticatorDelegate::authenticatorDidFinished);
    b.method<&L::taskFinishedBecauseInQueue>(AsyncTaskQueueDelegate::taskFinishedBecauseInQueue);
    b.method<&L::allTasksFinishedBecauseInQueue>(AsyncTaskQueueDelegate::allTasksFinishedBecauseInQueue);
    b.method<&L::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated);
}

// The intro adopts no protocol; its only outward call is the rt::send to its delegate.
TN_DEFINE_CLASS_NAMED(app::ConsoleIntroViewController, "ConsoleIntroViewController") {}

TN_DEFINE_CLASS_NAMED(app::ConsolePlayerViewController, "ConsolePlayerViewController") {
    using P = app::ConsolePlayerViewController;
    b.adopt(PlayerViewControllerProtocol::protocol());
    b.adopt(UniversalAudioPlayerDelegate::protocol());
    b.method<&P::setupWithAudioAutoplay>(PlayerViewControllerProtocol::setupWithAudioAutoplay);
    b.method<&P::audio>(PlayerViewControllerProtocol::audio);
    b.method<&P::setDataSource>(PlayerViewControllerProtocol::setDataSource);
    b.method<&P::containerView>(PlayerViewControllerProtocol::containerView);
    b.method<&P::playerFinishedWithError>(UniversalAudioPlayerDelegate::playerFinishedWithError);
}

namespace app {

namespace {

// A nil string becomes empty, so a song with no artist prints as " — Title".
std::string text(const NSString* s) { return s ? s->utf8() : ""; }

// count(1, "album", "albums") gives "1 album"; count(0, …) gives "0 albums".
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// A nil array counts as zero, so callers can pass results straight from a lookup.
size_t countOf(const NSArray* a) { return a ? a->count() : 0; }

std::string songLine(Song* song) {
    if (!song) return "(no song)";
    return text(song->artist().get()) + " — " + text(song->title().get());
}

// The factory

ConsoleScreenFactory::ConsoleScreenFactory(ConsolePrinter print, ConsoleAccount account)
    : shared_(std::make_shared<Shared>()) {
    // All screens share this one block; the handler setters write into it after the screens exist.
    shared_->print = std::move(print);
    shared_->account = std::move(account);
}

rt::Ref<UIViewController> ConsoleScreenFactory::makeTabsViewController() {
    rt::Ref<ConsoleTabsViewController> tabs = ConsoleTabsViewController::alloc();
    tabs->init();
    // setShared also builds the four tabs, so it has to come after init.
    tabs->setShared(shared_);
    return tabs;
}

rt::Ref<UINavigationController> ConsoleScreenFactory::makeContentNavigationController() {
    rt::Ref<UINavigationController> nav = UINavigationController::alloc();
    nav->init();
    return nav;
}

rt::Ref<UINavigationController> ConsoleScreenFactory::makeLightContentNVC(UIViewController* root) {
    rt::Ref<UINavigationController> nav = UINavigationController::alloc();
    // The root is passed straight through; no styling is applied here.
    nav->initWithRootViewController(root);
    return nav;
}

rt::Ref<UIViewController> ConsoleScreenFactory::makeLoginViewController(NSObject* delegate) {
    rt::Ref<ConsoleLoginViewController> login = ConsoleLoginViewController::alloc();
    login->init();
    // Both the printer and the delegate have to be in place before the screen appears, because
    // viewDidAppear starts the sign-in.
    login->setup(shared_, delegate);
    return login;
}

rt::Ref<UIViewController> ConsoleScreenFactory::makeIntroViewController(NSObject* delegate) {
    rt::Ref<ConsoleIntroViewController> intro = ConsoleIntroViewController::alloc();
    intro->init();
    intro->setup(shared_, delegate);
    return intro;
}

rt::Ref<UIViewController> ConsoleScreenFactory::makePlayerViewController() {
    rt::Ref<ConsolePlayerViewController> player = ConsolePlayerViewController::alloc();
    player->init();
    player->setShared(shared_);
    return player;
}

// The tab container

void ConsoleTabsViewController::setShared(std::shared_ptr<ConsoleScreenFactory::Shared> shared) {
    shared_ = std::move(shared);
    // Cleared first, so a second setShared rebuilds four fresh tabs instead of appending four
    // more.
    tabs_.clear();
    const char* titles[] = {"Мои песни", "Избранное", "Поиск", "Ещё"};
    for (int i = 0; i < 4; ++i) {
        rt::Ref<UIViewController> root;
        // Index 1, the second title, is the favourites tab; the other three get plain view
        // controllers.
        if (i == 1) root = ConsoleFavoritesViewController::alloc();
        else root = UIViewController::alloc();
        root->init();
        root->setTitle(titles[i]);
        rt::Ref<UINavigationController> nav = UINavigationController::alloc();
        nav->initWithRootViewController(root.get());
        tabs_.push_back(nav);
    }
}

rt::Ref<NSArray> ConsoleTabsViewController::controllers() {
    // The Refs convert to NSObject Refs, keeping the tab order.
    std::vector<rt::Ref<NSObject>> items(tabs_.begin(), tabs_.end());
    return NSArray::arrayWithVector(std::move(items));
}

UIViewController* ConsoleTabsViewController::currentViewController() {
    // selectedIndex_ starts at -1, so the result is nil until setSelectedIndex is called; an index
    // of 4 with four tabs also gives nil.
    if (selectedIndex_ < 0 || static_cast<size_t>(selectedIndex_) >= tabs_.size()) return nullptr;
    return tabs_[static_cast<size_t>(selectedIndex_)]->topViewController();
}

void ConsoleTabsViewController::animateFavoritesIcon() {
    if (shared_) shared_->print("favourites: a song joined the favourites");
}

rt::Ref<NSMutableArray> ConsoleFavoritesViewController::songsToPlay() {
    rt::Ref<NSArray> favourites = Song::findAllFavoritesSongs();
    // Never nil: missing favourites give an empty mutable array.
    return favourites ? NSMutableArray::arrayWithArray(favourites.get()) : NSMutableArray::array();
}

// The sign-in

void ConsoleLoginViewController::setup(std::shared_ptr<ConsoleScreenFactory::Shared> shared, NSObject* delegate) {
    shared_ = std::move(shared);
    delegate_ = delegate;
}

void ConsoleLoginViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // viewDidAppear runs each time the screen reappears; started_ limits the sign-in to the first
    // time.
    if (started_) return;
    started_ = true;
    shared_->print("sign-in: signing in as " + shared_->account.email);
    // Held in a member so the authenticator stays alive until it calls back.
    authenticator_ = VKAuthenticator::alloc()->initWithDelegate(this);
    authenticator_->loginWithNamePassword(shared_->account.email, shared_->account.password);
}

void ConsoleLoginViewController::authenticatorDidFinished(VKAuthenticator* authenticator, bool success,
                                                         NSString* accessToken, NSString* userId, NSString* email,
                                                         NSString* password) {
    // The attempt counts as failed when success is false or when either the token or the user id
    // is missing.
    if (!success || !accessToken || !userId) {
        // A server whose certificate is not trusted was reached: saying it could not be reached
        // would send the user looking for a network fault.
        if (authenticator && authenticator->isServerCertificateUntrusted())
            fail("the VK server's certificate is not trusted");
        else if (authenticator && authenticator->isNetworkErrorsOccurred())
            fail("the VK server could not be reached");
        else
            fail("VK refused the e-mail or password");
        return;
    }
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    settings->saveAccessToken(accessToken->utf8());
    settings->saveUserId(userId->utf8());
    // A nil e-mail or password is saved as no value rather than as an empty string.
    settings->saveUserEmail(email ? std::optional<std::string>(email->utf8()) : std::nullopt);
    settings->saveUserPassword(password ? std::optional<std::string>(password->utf8()) : std::nullopt);
    shared_->print("sign-in: signed in as VK user " + userId->utf8());

    // The callback captures its own copy of the shared block, so it can still print if it runs
    // after this controller is gone.
    std::shared_ptr<ConsoleScreenFactory::Shared> shared = shared_;
    VKAPIService::albumsForUserIdWithCallback(userId->utf8(), [shared](NSArray* albums) {
        shared->print("sync: " + count(countOf(albums), "album", "albums"));
    });
    shared_->print("sync: loading the profile and the song list");
    rt::Ref<VKInitializationQueue> queue = VKInitializationQueue::alloc()->init();
    // The controller is both owner and observer: as observer it gets each task's outcome, and as
    // owner it gets queueDeallocated, which is where the sign-in completes.
    queue->setOwner(this);
    queue->addObserver(this);
    queue->start();
}

void ConsoleLoginViewController::taskFinishedBecauseInQueue(AsyncTask* task, TaskFinishReason reason, AsyncTaskQueue*) {
    // The reason indexes this table, so reason 2 prints "cancelled" and any value outside 0 to 2
    // prints "ended".
    static const char* const outcomes[] = {"done", "failed", "cancelled"};
    std::string outcome = reason >= 0 && reason <= 2 ? outcomes[reason] : "ended";
    std::string line = "sync: " + (task ? task->name() : std::string("task")) + " " + outcome;
    if (reason == TaskFinishReasonFailed && task && task->error())
        line += " (" + text(task->error()->localizedDescription().get()) + ")";
    shared_->print(line);
}

void ConsoleLoginViewController::allTasksFinishedBecauseInQueue(TaskFinishReason reason, AsyncTaskQueue*) {
    // Written on the queue's worker thread and read on the main queue, hence the atomic; it stays
    // at -1 if this report never arrives.
    queueReason_ = reason;
}

void ConsoleLoginViewController::queueDeallocated(AsyncTaskQueue*) {
    // Retains the controller until the main-queue block has run.
    rt::Ref<ConsoleLoginViewController> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        // Any reason other than done, including the initial -1, ends the sign-in as failed.
        if (self->queueReason_ != TaskFinishReasonDone) {
            self->fail("the first synchronisation did not finish");
            return;
        }
        self->shared_->print("sync: " + count(countOf(Song::findAllInCommonList().get()), "song", "songs") +
                             " in the library");
        // The delegate is held weakly; if it is gone, nothing is sent.
        rt::Ref<NSObject> delegate = self->delegate_.lock();
        if (delegate)
            rt::send(delegate, LoginViewControllerDelegate::loginViewControllerFinished,
                     static_cast<UIViewController*>(self.get()));
    });
}

void ConsoleLoginViewController::fail(const std::string& why) {
    shared_->print("sign-in: failed: " + why);
    // The handler is optional; without one the failure is only printed.
    if (shared_->signInFailed) shared_->signInFailed();
}

// The intro

void ConsoleIntroViewController::setup(std::shared_ptr<ConsoleScreenFactory::Shared> shared, NSObject* delegate) {
    shared_ = std::move(shared);
    delegate_ = delegate;
}

void ConsoleIntroViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // done_ makes the intro finish only once, however often it reappears.
    if (done_) return;
    done_ = true;
    shared_->print("intro: shown once, closed");
    rt::Ref<ConsoleIntroViewController> self(this);
    // Deferred to the main queue so the delegate is told after viewDidAppear has returned, not in
    // the middle of the appearance.
    dispatch_async(dispatch_get_main_queue(), [self] {
        rt::Ref<NSObject> delegate = self->delegate_.lock();
        if (delegate)
            rt::send(delegate, IntroViewControllerDelegate::introViewControllerDidFinished,
                     static_cast<UIViewController*>(self.get()));
    });
}

// The player

void ConsolePlayerViewController::loadView() {
    UIViewController::loadView();
    // The container takes the view's bounds as they are at load time.
    container_ = UIView::make(view()->bounds());
    view()->addSubview(container_.get());
}

void ConsolePlayerViewController::print(const std::string& line) {
    if (shared_) shared_->print(line);
}

void ConsolePlayerViewController::dropPlayer() {
    if (!player_) return;
    // The delegate is cleared before stop, so any report the stop produces does not come back into
    // this controller.
    player_->setDelegate(nullptr);
    player_->stop();
    player_ = nullptr;
}

void ConsolePlayerViewController::setupWithAudioAutoplay(Song* song, bool autoplay) {
    if (!song) {
        // Prints only when a player was actually running.
        if (player_) print("player: stopped");
        dropPlayer();
        return;
    }
    rt::Ref<NSString> uid = song->uid();
    rt::Ref<NSString> loaded = audio_ ? audio_->uid() : nullptr;
    // If the same song is already loaded with a live player, nothing happens; both uids must be
    // non-nil to match, so a song without a uid is always reloaded.
    if (player_ && uid && loaded && uid->isEqual(loaded.get())) return;
    dropPlayer();
    // The outgoing song is announced as finished before the new one is fetched.
    if (audio_)
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackFinishedNotification.get(), audio_.get());
    // keep and self hold the song and the controller until the refresh block runs.
    rt::Ref<Song> keep(song);
    rt::Ref<ConsolePlayerViewController> self(this);
    // The player is built only once the song's data has been refreshed.
    song->refreshDataWithBlock([self, keep, autoplay] {
        self->setupWithAudioInternal(keep.get());
        if (!self->player_) {
            self->print("player: " + songLine(keep.get()) + " cannot be opened");
            return;
        }
        bool fromFile = self->player_->sourceType() == AudioSourceTypeLocalFile;
        if (autoplay) self->player_->start();
        double seconds = self->player_->duration();
        // The duration is rounded, e.g. 215.6 gives " (216 s)"; a duration of zero or less adds
        // nothing.
        std::string length = seconds > 0 ? " (" + std::to_string(std::lround(seconds)) + " s)" : "";
        self->print(std::string("player: ") + (autoplay ? "playing " : "loaded ") + songLine(keep.get()) + length +
                    (fromFile ? " from the saved file" : " from the stream"));
    });
}

void ConsolePlayerViewController::setupWithAudioInternal(Song* song) {
    // audio_ is set even when the player cannot be made, so audio() reports the attempted song.
    audio_ = rt::Ref<Song>(song);
    player_ = UniversalAudioPlayer::alloc()->initWithSong(song);
    if (player_) player_->setDelegate(this);
    // The started notification is posted whether or not a player was made.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackStartedNotification.get(), song);
}

void ConsolePlayerViewController::playerFinishedWithError(UniversalAudioPlayer*, bool error) {
    // Printed before dropPlayer; audio_ survives the drop, so songLine still has the song.
    print(error ? "player: " + songLine(audio_.get()) + " could not be played"
                : "player: " + songLine(audio_.get()) + " finished");
    dropPlayer();
    // A copy: the handler may replace itself.
    std::function<void(bool)> finished = shared_ ? shared_->playerFinished : nullptr;
    if (finished) finished(error);
}

void ConsolePlayerViewController::remoteControlReceivedWithEvent(UIEvent* event) {
    // Without a player, remote events are ignored.
    if (!event || !player_) return;
    switch (event->subtype()) {
    case UIEventSubtypeRemoteControlPlay:
        if (!player_->isPlaying()) player_->start();
        break;
    case UIEventSubtypeRemoteControlPause:
        if (player_->isPlaying()) player_->pause();
        break;
    case UIEventSubtypeRemoteControlTogglePlayPause:
        if (player_->isPlaying()) player_->pause();
        else player_->start();
        break;
    default:
        // Other subtypes return without printing a status line.
        return;
    }
    // Reports the state after the action, not the event received.
    print(player_->isPlaying() ? "player: playing" : "player: paused");
}

}  // namespace app
