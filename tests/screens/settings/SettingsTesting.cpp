/*
 * Sets up the fixture for the settings screens' tests: the song model's file storage and account
 * settings, the demo account signed in, metadata requests pointed at the local server, a key
 * window rooted on the content navigation controller, and the test delegate installed as the
 * application's delegate. The destructor undoes these in reverse order: services, then alerts,
 * then the previous delegate, then the window. The fixture also offers helpers to store songs,
 * dismiss alerts and save snapshots, and it registers the delegate's methods so that messages sent
 * to the application delegate reach the C++ members.
 */
#include "screens/settings/SettingsTesting.h"

#include "core/playback/ScreenServices.h"
#include "core/model/SongModelServices.h"
#include "core/storage/StoredSongServices.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"

namespace tn_test {

SettingsScreenTest::SettingsScreenTest() {
    // These services must be installed before the demo sign-in and before any screen is made,
    // because the model reaches storage and account data through them. The destructor sets both
    // back to null.
    model::SongModelServices::setFileStorage(std::make_shared<StoredSongFiles>());
    model::SongModelServices::setAccountSettings(std::make_shared<SettingsAccount>());
    signInDemoAccount();
    // The cover search stays on the local server and finds nothing unless a test asks for covers.
    server.state().setCoverSizes({});
    tn::Settings settings = tn::Configuration::current();
    settings.metadataBase = server.baseUrl();
    settings.vkWebBase = "https://vk.com";
    tn::Configuration::set(settings);

    window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    app->content = UINavigationController::alloc();
    app->content->init();
    // The content controller hides its bar, so screens presented over it bring their own
    // navigation bars.
    app->content->setNavigationBarHidden(true);
    window->setRootViewController(app->content.get());
    // The previous delegate is kept alive here so that the destructor can hand it back.
    previousDelegate_ = rt::Ref<NSObject>(UIApplication::sharedApplication()->delegate());
    UIApplication::sharedApplication()->setDelegate(app.get());
}

SettingsScreenTest::~SettingsScreenTest() {
    model::SongModelServices::setFileStorage(nullptr);
    model::SongModelServices::setAccountSettings(nullptr);
    dismissAlerts();
    UIApplication::sharedApplication()->setDelegate(previousDelegate_.get());
    window->setRootViewController(nullptr);
    window->setHidden(true);
}

// Artist and title fall back to the mock song's own fields when empty. The song is stored as
// neither temporary nor favourite-only, and the context is saved so that queries made later on
// this thread see it.
rt::Ref<Song> SettingsScreenTest::storedSong(const mockvk::Song& song, const std::string& artist,
                                             const std::string& title) {
    rt::Ref<Song> stored = Song::createOne();
    stored->setUid(NSString::with(song.aid).get());
    stored->setOwnerID(NSString::with(song.ownerId).get());
    stored->setArtist(NSString::with(artist.empty() ? song.artist : artist).get());
    stored->setTitle(NSString::with(title.empty() ? song.title : title).get());
    stored->setIsTempValue(false);
    stored->setFavOnlyValue(false);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    return stored;
}

void SettingsScreenTest::dismissAlerts() {
    // Index -1 names none of an alert's buttons.
    for (const rt::Ref<UIAlertView>& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(-1, false);
}

void SettingsScreenTest::saveScreen(UIView* view, const std::string& name) {
    // For example, the name "SettingsViewController" is written as SettingsViewController.png
    // under TN_GRAPHICS_TEST_OUTPUT.
    view->writeSnapshotPNG(std::string(TN_GRAPHICS_TEST_OUTPUT) + "/" + name + ".png");
}

}  // namespace tn_test

// Binds the delegate protocol's selectors to the C++ members, so that screens asking the
// application delegate for its content controller, or asking it to log out, reach this object.
TN_DEFINE_CLASS(tn_test::ScreensAppDelegate) {
    b.method<&tn_test::ScreensAppDelegate::contentNavigationController>(TunorinAppDelegateProtocol::contentNavigationController);
    b.method<&tn_test::ScreensAppDelegate::logout>(TunorinAppDelegateProtocol::logout);
}
