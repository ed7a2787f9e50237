/*
 * Sets up and tears down the song lists' test world. The app delegate's methods are registered
 * with the runtime under its name. The VK song updater is wrapped so refreshes can be counted. A
 * window and content navigation controller are built, and the player service gets a fresh fake
 * player screen. The destructor first waits for counted refreshes, then undoes the setup in
 * roughly reverse order. The helpers store songs directly, and move the manual clock and drain the
 * main queue so timers and animations run on demand.
 */
#include "ListsTesting.h"

#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/TransfersCenter.h"
#include "core/model/SongModelServices.h"
#include "core/storage/StoredSongServices.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPIService.h"
#include "core/store/CoreDataStack.h"
#include "platform/runtime/Runtime.h"
#include "screens/lists/BaseSongsViewController.h"

#include <filesystem>
#include <fstream>

// Lets the lists reach the delegate's window, content controller, visible-cell check and
// favourites pulse through the protocol selectors they send.
TN_DEFINE_CLASS_NAMED(tn_test::ListsAppDelegate, "ListsAppDelegate") {
    using D = tn_test::ListsAppDelegate;
    b.method<&D::window>(UIApplicationDelegate::window)
        .method<&D::contentNavigationController>(TunorinAppDelegateProtocol::contentNavigationController)
        .method<&D::isVisibleSongCell>(TunorinAppDelegateProtocol::isVisibleSongCell)
        .method<&D::animateFavoritesIcon>(TunorinAppDelegateProtocol::animateFavoritesIcon);
}

namespace tn_test {

namespace {

// The VK client's song refresh, counted: a test waits for the refreshes it started to end.
class CountingUpdater : public model::SongUpdater {
public:
    CountingUpdater(std::shared_ptr<model::SongUpdater> real, int* started, int* finished)
        : real_(std::move(real)), started_(started), finished_(finished) {}
    void updateSongCompleteBlock(Song* song, std::function<void()> completeBlock) override {
        ++*started_;
        int* finished = finished_;
        real_->updateSongCompleteBlock(song, [finished, completeBlock = std::move(completeBlock)] {
            if (completeBlock) completeBlock();
            ++*finished;
        });
    }

private:
    std::shared_ptr<model::SongUpdater> real_;
    int* started_;
    int* finished_;
};

}  // namespace

ListsTest::ListsTest() {
    signInDemoAccount();
    model::SongModelServices::setFileStorage(std::make_shared<StoredSongFiles>());
    model::SongModelServices::setAccountSettings(std::make_shared<SettingsAccount>());
    VKAPIService::registerWithSongModel();
    model::SongModelServices::setSongUpdater(
        std::make_shared<CountingUpdater>(model::SongModelServices::songUpdater(), &refreshesStarted, &refreshesFinished));
    TransfersCenter::sharedInstance();
    ApplicationAudioService::setPlayerViewControllerFactory([] {
        rt::Ref<FakePlayerScreen> screen = FakePlayerScreen::alloc();
        screen->init();
        return rt::Ref<UIViewController>(screen);
    });
    appDelegate = ListsAppDelegate::alloc();
    appDelegate->window_ = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    appDelegate->window_->setBackgroundColor(UIColor::whiteColor());
    appDelegate->content = UINavigationController::alloc();
    rt::Ref<UIViewController> placeholder = UIViewController::alloc();
    placeholder->init();
    // A placeholder root that show() later replaces.
    appDelegate->content->initWithRootViewController(placeholder.get());
    appDelegate->window_->setRootViewController(appDelegate->content.get());
    appDelegate->window_->makeKeyAndVisible();
    UIApplication::sharedApplication()->setDelegate(appDelegate.get());
    ApplicationAudioService* service = ApplicationAudioService::sharedInstance();
    service->setupWithNavigationController(appDelegate->content.get());
    // A fresh player for each test: the service's one player would keep an earlier test's song.
    rt::Ref<FakePlayerScreen> freshPlayer = FakePlayerScreen::alloc();
    freshPlayer->init();
    // Loads the player's view before the service gets it.
    freshPlayer->view();
    service->setPlayerViewController(freshPlayer.get());
    BaseSongsViewController::setRandomSource(nullptr);
}

ListsTest::~ListsTest() {
    // A refresh still under way would run its closure in the next test.
    EXPECT_TRUE(waitForRefreshes());
    TransfersCenter::sharedInstance()->reset();
    ApplicationAudioService* service = ApplicationAudioService::sharedInstance();
    service->resetPlayer();
    if (service->isAudioPlayerControllerVisible()) service->popPlayerView();
    // Lets a player slide finish so it does not run in the next test.
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    UIApplication::sharedApplication()->setDelegate(nullptr);
    appDelegate->window_->setRootViewController(nullptr);
    appDelegate->window_->setHidden(true);
    BaseSongsViewController::setRandomSource(nullptr);
    // Removes the counting updater, whose counters die with this fixture.
    model::SongModelServices::setSongUpdater(nullptr);
    model::SongModelServices::setAccountSettings(nullptr);
    model::SongModelServices::setFileStorage(nullptr);
}

// With no owner given, the song belongs to the signed-in user. Its URL points at the mock server's
// /songs/<uid>.mp3. The context is saved so fetches made later see the song.
rt::Ref<Song> ListsTest::addSong(const SongFields& fields) {
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with(fields.uid).get());
    song->setTitle(NSString::with(fields.title).get());
    song->setArtist(NSString::with(fields.artist).get());
    song->setOwnerID(NSString::with(fields.owner.empty() ? demoUid() : fields.owner).get());
    song->setUrl(NSString::with(server.baseUrl() + "/songs/" + fields.uid + ".mp3").get());
    song->setOrderValue(fields.order);
    song->setIsCachedValue(fields.cached);
    song->setIsTempValue(fields.temp);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    return song;
}

std::vector<rt::Ref<Song>> ListsTest::addSongs(int count, const std::string& prefix) {
    std::vector<rt::Ref<Song>> songs;
    for (int i = 0; i < count; ++i)
        songs.push_back(addSong({.uid = prefix + std::to_string(i), .title = "Song " + std::to_string(i), .order = i}));
    return songs;
}

bool ListsTest::waitForRefreshes() {
    return runMainLoopUntil([this] { return refreshesFinished == refreshesStarted; }, 30);
}

void ListsTest::show(UIViewController* screen) {
    // Replaces the whole stack without animation, lays out the window and the screen, then runs
    // the work that loading queued.
    appDelegate->content->setViewControllersAnimated({rt::Ref<UIViewController>(screen)}, false);
    appDelegate->window_->layoutIfNeeded();
    screen->view()->layoutIfNeeded();
    settle();
}

void ListsTest::push(UIViewController* screen) {
    appDelegate->content->pushViewControllerAnimated(screen, true);
    // Animated like a user push; one second of the manual clock finishes the slide.
    advance(1.0);
}

void ListsTest::advance(double seconds) {
    // The clock moves first, so the timers it makes due run during the drain.
    clock.advance(seconds);
    settle();
}

void ListsTest::settle() {
    drainMainQueue();
    appDelegate->window_->layoutIfNeeded();
}

rt::Ref<UIImage> ListsTest::saveScreen(const std::string& name) {
    // Runs queued work and layout before taking the snapshot.
    settle();
    rt::Ref<UIImage> shot = UIScreen::mainScreen()->snapshotImage();
    std::vector<uint8_t> png = UIImagePNGRepresentation(shot.get());
    std::ofstream(std::filesystem::path(outputDirectory()) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return shot;
}

FakePlayerScreen* ListsTest::player() const {
    // The cast relies on the constructor having given the service a FakePlayerScreen.
    return static_cast<FakePlayerScreen*>(ApplicationAudioService::sharedInstance()->playerViewController());
}

}  // namespace tn_test
