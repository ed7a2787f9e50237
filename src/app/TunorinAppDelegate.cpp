/*
 * Runs the application's launch, lifecycle and sign-in flow for the runtime, which reaches these
 * members through the selectors bound in the class definition. Launch starts analytics and applies
 * store repairs that run once per installation, each guarded by a flag in the user defaults. It
 * then builds the window, with the factory's tab container as root of the content navigation
 * controller, hands the player screen the window's remote-control events, and either schedules
 * applicationReady or presents the sign-in screen. Sign-in completion, intro completion and logout
 * move between those states, and applicationReady shows the intro once. Background, foreground and
 * termination forward to the analytics session, whose failures are only logged.
 */
#include "app/TunorinAppDelegate.h"

#include "app/AppServices.h"
#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/storage/metadataRetriever.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKAPI.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>

// Registers the class with the runtime: the four protocols it adopts and, for each selector, the
// member function the runtime calls when a screen or service sends it.
TN_DEFINE_CLASS(TunorinAppDelegate) {
    using D = TunorinAppDelegate;
    b.adopt(UIApplicationDelegate::protocol());
    b.adopt(TunorinAppDelegateProtocol::protocol());
    b.adopt(LoginViewControllerDelegate::protocol());
    b.adopt(IntroViewControllerDelegate::protocol());
    b.method<&D::applicationDidFinishLaunchingWithOptions>(UIApplicationDelegate::applicationDidFinishLaunchingWithOptions);
    b.method<&D::applicationDidEnterBackground>(UIApplicationDelegate::applicationDidEnterBackground);
    b.method<&D::applicationWillEnterForeground>(UIApplicationDelegate::applicationWillEnterForeground);
    b.method<&D::applicationWillTerminate>(UIApplicationDelegate::applicationWillTerminate);
    b.method<&D::applicationDidBecomeActive>(UIApplicationDelegate::applicationDidBecomeActive);
    // The contract's window selector is answered by applicationWindow, which returns the same
    // window typed as a plain UIWindow.
    b.method<&D::applicationWindow>(UIApplicationDelegate::window);
    b.method<&D::contentNavigationController>(TunorinAppDelegateProtocol::contentNavigationController);
    b.method<&D::tabsViewController>(TunorinAppDelegateProtocol::tabsViewController);
    b.method<&D::isVisibleSongCell>(TunorinAppDelegateProtocol::isVisibleSongCell);
    b.method<&D::animateFavoritesIcon>(TunorinAppDelegateProtocol::animateFavoritesIcon);
    b.method<&D::logout>(TunorinAppDelegateProtocol::logout);
    b.method<&D::applicationReady>(TunorinAppDelegateProtocol::applicationReady);
    b.method<&D::loginViewControllerFinished>(LoginViewControllerDelegate::loginViewControllerFinished);
    b.method<&D::introViewControllerDidFinished>(IntroViewControllerDelegate::introViewControllerDidFinished);
}

namespace {

NSUserDefaults* defaults() { return NSUserDefaults::standardUserDefaults(); }

void saveStore() { CoreDataStack::sharedInstance()->saveContextForCurrentThread(); }

// Each song of a fetch (nil for none).
void eachSong(NSArray* songs, const std::function<void(Song*)>& body) {
    if (!songs) return;
    // Each fetched object is treated as a Song without a check, so the fetch passed in must return
    // songs only.
    for (NSObject* o : *songs) body(static_cast<Song*>(o));
}

// The analytics library raises for a key it refuses; the application starts all the same.
void withAnalytics(const char* what, const std::function<void(app::AnalyticsSession&)>& call) {
    std::shared_ptr<app::AnalyticsSession> session = app::AppServices::analyticsSession();
    // With no registered session, the call is skipped silently. Only std::exception is caught;
    // anything else the library throws still propagates.
    if (!session) return;
    try {
        call(*session);
    } catch (const std::exception& e) {
        tn::Log::warning("Tunorin", std::string("analytics ") + what + " failed: " + e.what());
    }
}

// Every cookie of the process: the web views keep theirs in WebKit's store, which a deletion
// of the listed cookies one by one would not reach.
void deleteAllCookies() { NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies(); }

// The song file of an identifier, when the identifier is a plain file name.
std::optional<std::string> songFilePath(const std::string& uid) {
    // Anything that could leave Documents/Songs or cut the path short gives no path: empty, ".",
    // "..", any slash or an embedded NUL. For example "12345" gives <documents>/Songs/12345.mp3,
    // while "../x" gives nothing.
    if (uid.empty() || uid == "." || uid == ".." || uid.find('/') != std::string::npos ||
        uid.find('\0') != std::string::npos)
        return std::nullopt;
    return LocalStorage::sharedInstance()->documentsPath() + "/Songs/" + uid + ".mp3";
}

// The whole-number value of a decimal text: its leading integer, 0 for none ("---").
int32_t wholeNumber(const std::string& text) {
    char* end = nullptr;
    // Parsing stops at the first non-digit, so "215 sec" gives 215 and "---" gives 0, since strtol
    // reads nothing there.
    long value = std::strtol(text.c_str(), &end, 10);
    // Where long is wider than 32 bits, a value outside int32_t's range gives 0 rather than a
    // truncated number, for example "99999999999" gives 0.
    if (value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<int32_t>(value);
}

std::shared_ptr<app::ScreenFactory> screens() {
    std::shared_ptr<app::ScreenFactory> factory = app::AppServices::screenFactory();
    // Raises instead of returning null, so the screen factory must be registered before launch
    // builds the interface or any later screen is made.
    if (!factory) rt::raise(rt::NSInternalInconsistencyException, "TunorinAppDelegate: no screens are registered");
    return factory;
}

}  // namespace

void TunorinAppDelegate::initialize() {
    static std::once_flag once;
    // call_once keeps the prompt configuration from being registered twice when init runs for
    // several instances or on several threads.
    std::call_once(once, [] {
        // Applied by the registry when a prompt is there, now or once one is registered.
        app::AppServices::setRatingPromptConfiguration([](app::RatingPromptSettings& prompt) {
            // Each label is a localized-strings lookup keyed by its Russian text.
            auto text = [](const char* key) { return NSLocalizedString(key, "")->utf8(); };
            prompt.setAppStoreID(tn::Configuration::current().appStoreId);
            prompt.setUsesUntilPrompt(kUsesUntilPrompt);
            prompt.setDaysUntilPrompt(kDaysUntilPrompt);
            prompt.setMessageTitle(text("Оцените \"Тунорин\"!"));
            prompt.setMessage(text(
                "Вам нравится слушать песни ВКонтакте вместе с нашим приложением? Оцените его и расскажите другим!"));
            prompt.setCancelButtonLabel(text("Нет, спасибо"));
            prompt.setRemindButtonLabel(text("Оценю позже"));
            prompt.setRateButtonLabel(text("Оценю сейчас"));
        });
    });
}

rt::Ref<TunorinAppDelegate> TunorinAppDelegate::init() {
    // Every instance passes through initialize, so the rating prompt is configured before the
    // delegate is used.
    initialize();
    return rt::Ref<TunorinAppDelegate>(this);
}

TunorinAppDelegate::~TunorinAppDelegate() {
    window_ = nullptr;
    contentNavigationController_ = nullptr;
    tabsViewController_ = nullptr;
}

void TunorinAppDelegate::setContentNavigationController(UINavigationController* controller) {
    contentNavigationController_ = rt::Ref<UINavigationController>(controller);
}

void TunorinAppDelegate::setTabsViewController(UIViewController* controller) {
    tabsViewController_ = rt::Ref<UIViewController>(controller);
}

// Launch

bool TunorinAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication* application, NSDictionary*) {
    startAnalytics();
    // Runs before the other repairs and the temp-song deletion, so that a store marked for
    // recreation drops the favourites-numbering flag before numberFavoritesOnce checks it at the
    // end of launch.
    recreateDatabaseIfNeeded();
    Song::deleteAllTempSongs();
    setIsTempValueForAllSongsOneTime();
    setFavOnlyValueForAllSongsOneTime();
    // Must come before the audio setup: the audio service needs the content navigation controller,
    // and the responder is set on the window this creates.
    buildInterface();

    ApplicationAudioService* audio = ApplicationAudioService::sharedInstance();
    audio->setupWithNavigationController(contentNavigationController_.get());
    application->beginReceivingRemoteControlEvents();
    // From here the window passes every remote-control event to the player screen, whatever screen
    // is on top; the window does not retain it.
    window_->setResponder(audio->playerViewController());

    // A new launch starts without cookies from earlier runs, whatever the sign-in state.
    deleteAllCookies();

    rt::Ref<NSArray> accounts = SocialAccount::findAll();
    // Both conditions are needed: synchronised but with no stored account, or with accounts but
    // not synchronised, shows the sign-in screen instead.
    if (TunorinSettings::sharedInstance()->isSynchronized() && accounts && accounts->count() > 0) {
        // Delayed by kReadyDelay (1 s) so that the interface is on screen before applicationReady
        // may present the intro over it.
        NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, TunorinAppDelegateProtocol::applicationReady,
                                                                 nullptr, kReadyDelay);
    } else {
        // Not animated, so the sign-in screen appears as the first thing the user sees.
        presentLoginAnimated(contentNavigationController_.get(), false);
    }

    // Runs on every launch, but does work only while the favourites-numbered flag is absent.
    numberFavoritesOnce();
    return true;
}

void TunorinAppDelegate::startAnalytics() {
    // The key comes from the configuration: the analytics library takes only hexadecimal digits
    // and dashes, and whatever it answers, the application starts.
    std::string key = tn::Configuration::current().analyticsAppKey;
    withAnalytics("start", [&](app::AnalyticsSession& s) { s.startSession(key); });
}

void TunorinAppDelegate::buildInterface() {
    std::shared_ptr<app::ScreenFactory> factory = screens();
    tabsViewController_ = factory->makeTabsViewController();
    contentNavigationController_ = factory->makeContentNavigationController();
    // The tab container is the root of the stack with the bar hidden, so the tabs show no
    // navigation bar of their own.
    contentNavigationController_->setNavigationBarHidden(true);
    contentNavigationController_->pushViewControllerAnimated(tabsViewController_.get(), false);
    // A window given through setWindow before launch is kept. A new one covering the main screen
    // is made only when none was set.
    if (!window_) {
        window_ = TunorinWindow::alloc();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
    }
    window_->setRootViewController(contentNavigationController_.get());
    window_->makeKeyAndVisible();
}

void TunorinAppDelegate::presentLoginAnimated(UIViewController* presenter, bool animated) {
    // With no presenter, for example a logout before the tabs exist, no sign-in screen is shown.
    if (!presenter) return;
    rt::Ref<UIViewController> login = screens()->makeLoginViewController(this);
    presenter->presentViewControllerAnimatedCompletion(login.get(), animated, nullptr);
}

void TunorinAppDelegate::numberFavoritesOnce() {
    // Favourites get 0, 1, 2 and so on in fetch order, once per installation. Removing the flag,
    // as recreateDatabaseIfNeeded does, makes the next launch number them again.
    if (defaults()->boolForKey(VTfavOrderChangedKey.get())) return;
    int32_t index = 0;
    eachSong(Song::findAllFavoritesSongs().get(), [&](Song* song) { song->setFavOrderValue(index++); });
    saveStore();
    defaults()->setBoolForKey(true, VTfavOrderChangedKey.get());
    defaults()->synchronize();
}

// Lifecycle

void TunorinAppDelegate::applicationDidEnterBackground(UIApplication*) {
    // Close comes before upload, so the uploaded data includes the closed session.
    withAnalytics("close", [](app::AnalyticsSession& s) { s.close(); });
    withAnalytics("upload", [](app::AnalyticsSession& s) { s.upload(); });
}

void TunorinAppDelegate::applicationWillEnterForeground(UIApplication*) {
    withAnalytics("resume", [](app::AnalyticsSession& s) { s.resume(); });
    withAnalytics("upload", [](app::AnalyticsSession& s) { s.upload(); });
}

void TunorinAppDelegate::applicationWillTerminate(UIApplication*) {
    // Temp songs are removed both here and at the next launch, so none outlive the process.
    Song::deleteAllTempSongs();
    // Whatever the main context still holds reaches the store before the process ends.
    saveStore();
    withAnalytics("close", [](app::AnalyticsSession& s) { s.close(); });
    withAnalytics("upload", [](app::AnalyticsSession& s) { s.upload(); });
    // The process ends after this: the close line is stored and the upload sent first, or at
    // least given a few seconds.
    withAnalytics("wait", [](app::AnalyticsSession& s) { s.waitForCriticalWork(kTerminationWait); });
}

void TunorinAppDelegate::applicationDidBecomeActive(UIApplication* application) {
    // Re-enables the automatic screen lock each time the application becomes active.
    application->setIdleTimerDisabled(false);
}

// Store repairs

void TunorinAppDelegate::recreateDatabaseIfNeeded() {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    // A pending recreation clears its own flag and the favourites-numbering flag and ends there.
    // The nil-owner cleanup then waits for a later launch, since its flag stays unset.
    if (stack->isNeedToRecreateDatabase()) {
        stack->setIsNeedToRecreateDatabase(false);
        defaults()->removeObjectForKey(VTfavOrderChangedKey.get());
        defaults()->synchronize();
        return;
    }
    if (defaults()->boolForKey(songsWithoutOwnerIDDeletedOnceKey.get())) return;
    NSManagedObjectContext* context = stack->contextForCurrentThread();
    // Deletes the cached songs that have no owner ID from this thread's context; the save that
    // follows makes the deletion permanent.
    eachSong(Song::findAllCachedWithNilOwnerID().get(), [&](Song* song) { context->deleteObject(song); });
    saveStore();
    defaults()->setBoolForKey(true, songsWithoutOwnerIDDeletedOnceKey.get());
    defaults()->synchronize();
}

void TunorinAppDelegate::setIsTempValueForAllSongsOneTime() {
    if (defaults()->boolForKey(allSongsMarkedAsNotTempKey.get())) return;
    // The flag is stored before the songs are marked, so this step runs at most once even if the
    // save that follows does not complete.
    defaults()->setBoolForKey(true, allSongsMarkedAsNotTempKey.get());
    defaults()->synchronize();
    eachSong(Song::findAll().get(), [](Song* song) { song->setIsTempValue(false); });
    saveStore();
}

void TunorinAppDelegate::setFavOnlyValueForAllSongsOneTime() {
    if (defaults()->boolForKey(VTfavOnlyWasSetupKey.get())) return;
    eachSong(Song::findAll().get(), [](Song* song) {
        if (!song->favOnlyValue()) song->setFavOnlyValue(false);
    });
    // The flag is stored after the songs pass, so an interrupted run repeats the pass on the next
    // launch.
    defaults()->setBoolForKey(true, VTfavOnlyWasSetupKey.get());
    defaults()->synchronize();
    saveStore();
}

// Song files without rows

void TunorinAppDelegate::deleteFavOnlySongsWithArray(const std::vector<std::string>& uids) {
    for (const std::string& uid : uids) {
        // Only identifiers with no song row lose their file; a file that backs a row stays.
        if (Song::findOneWithUID(NSString::with(uid).get())) continue;
        // Through the storage, which refuses names that are not plain file names and keeps its
        // song count and total in step with what it removes.
        LocalStorage::sharedInstance()->deleteResourceWithTypeName(LocalResourceTypeSong, uid + ".mp3");
    }
}

void TunorinAppDelegate::createFavOnlySongsWithArray(const std::vector<std::string>& uids) {
    // The index counts every input entry, skipped ones included. With ["7", "8"] where "7" already
    // has a row, song "8" gets order and favourite order 1.
    for (size_t i = 0; i < uids.size(); ++i) {
        const std::string& name = uids[i];
        std::optional<std::string> path = songFilePath(name);
        // Names that are not plain file names make no song, and no metadata is read for them.
        if (!path) continue;
        rt::Ref<NSString> uid = NSString::with(name);
        if (Song::findOneWithUID(uid.get())) continue;
        // The four metadata strings supply the artist (0), the title (1) and the duration text
        // (3).
        std::array<std::string, 4> tags = metadataRetriever::getMetadataForFile(*path);
        rt::Ref<Song> song = Song::createOne();
        song->setFavOrderValue(static_cast<int32_t>(i));
        song->setUid(uid.get());
        song->setArtist(NSString::with(tags[0]).get());
        // A decimal identifier takes its title from the file's metadata. Any other identifier is
        // used as the title itself.
        song->setTitle(vk::isDecimal(name) ? NSString::with(tags[1]).get() : uid.get());
        // Unparsable or missing duration text gives 0 seconds.
        song->setDurationValue(wholeNumber(tags[3]));
        song->setIsCachedValue(true);
        song->setIsTempValue(false);
        song->setOrderValue(static_cast<int32_t>(i));
        song->setFavOnlyValue(true);
        song->setUrl(NSString::with("").get());
    }
}

// Services to the screens

bool TunorinAppDelegate::isVisibleSongCell(UIView* cell) {
    // While the player screen is visible, no song cell counts as visible.
    if (ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible()) return false;
    if (!tabsViewController_ || !cell) return false;
    // The current tab's screen is reached through the runtime, and it must adopt
    // SongCellsScreenProtocol for its cells to be asked at all.
    UIViewController* current = rt::send(tabsViewController_, TunorinTabsViewControllerProtocol::currentViewController);
    if (!current || !current->conformsToProtocol(SongCellsScreenProtocol::protocol())) return false;
    NSArray* cells = rt::send(current, SongCellsScreenProtocol::searchResultsVisibleCells);
    // Visible search results take precedence. The table's cells are checked only when the search
    // shows none.
    if (!cells || cells->count() == 0) cells = rt::send(current, SongCellsScreenProtocol::tableViewVisibleCells);
    return cells && cells->containsObject(cell);
}

void TunorinAppDelegate::animateFavoritesIcon() {
    if (tabsViewController_) rt::send(tabsViewController_, TunorinTabsViewControllerProtocol::animateFavoritesIcon);
}

void TunorinAppDelegate::logout() {
    // Runs before the accounts are deleted: the context reset drops unsaved changes, and then the
    // deletion is the only change saved.
    cleanup();
    SocialAccount::deleteAll();
    saveStore();
    // Presented over the tab container with animation, unlike the unanimated sign-in at launch.
    presentLoginAnimated(tabsViewController_.get(), true);
}

void TunorinAppDelegate::cleanup() {
    deleteAllCookies();
    TunorinSettings::sharedInstance()->setSynchronized(false);
    ApplicationAudioService::sharedInstance()->resetPlayer();
    TransfersCenter::sharedInstance()->reset();
    // Discards the current thread's unsaved object changes and cached objects.
    CoreDataStack::sharedInstance()->contextForCurrentThread()->reset();
}

void TunorinAppDelegate::applicationReady() {
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    // Shows the intro once: before the interface is built nothing happens, and the shown flag is
    // set right after presenting, so later calls, such as the delayed one at launch and the one
    // after sign-in, return early.
    if (settings->isIntroShowed() || !contentNavigationController_) return;
    std::shared_ptr<app::ScreenFactory> factory = screens();
    // Kept in introViewController_ until introViewControllerDidFinished releases it.
    introViewController_ = factory->makeIntroViewController(this);
    rt::Ref<UINavigationController> wrapper = factory->makeLightContentNVC(introViewController_.get());
    contentNavigationController_->presentViewControllerAnimatedCompletion(wrapper.get(), true, nullptr);
    settings->markIntroAsShowed();
}

void TunorinAppDelegate::loginViewControllerFinished(UIViewController* controller) {
    TunorinSettings::sharedInstance()->setSynchronized(true);
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    // Both notifications are posted even when no controller is given, so observers refresh
    // whatever happens to the screens.
    center->postNotificationNameObject(AllModelsUpdatedNotification.get(), nullptr);
    center->postNotificationNameObject(UserLoggedInNotification.get(), nullptr);
    if (!controller) return;
    // The completion block holds this reference, so the delegate lives until the dismissal ends
    // and applicationReady runs.
    rt::Ref<TunorinAppDelegate> self(this);
    // Dismissed from its presenter, so that a screen the sign-in presented goes with it.
    UIViewController* presenter = controller->presentingViewController();
    (presenter ? presenter : controller)
        ->dismissViewControllerAnimatedCompletion(true, [self] { self->applicationReady(); });
}

void TunorinAppDelegate::introViewControllerDidFinished(UIViewController*) {
    // The intro was presented from the content navigation controller, so dismissing from it
    // removes the intro's wrapper.
    if (contentNavigationController_) contentNavigationController_->dismissViewControllerAnimatedCompletion(true, nullptr);
    introViewController_ = nullptr;
}
