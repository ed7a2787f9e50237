// The application delegate: builds the root of the interface at launch, repairs the object
// store once per installation where older data needs it, chooses between the sign-in screen and
// the ready state, follows the application between foreground, background and termination, and
// serves the rest of the program: the window, the root navigation controller, sign-out, whether
// a song cell is on screen, and the import of song files that have no song row.
//
// Main thread, except createFavOnlySongsWithArray, which runs on the synchronising task's
// thread with that thread's store context. Lives as long as the process (the program's main
// keeps it); it retains its window, the root navigation controller, the tab container and the
// intro screen while that is shown. The screens come from the registered app::ScreenFactory,
// the analytics session and the rating prompt from their registrations (AppServices.h); the
// screens and the music core reach it through the runtime (core/playback/ScreenServices.h).
#pragma once

#include "app/TunorinWindow.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <string>
#include <vector>

class NSArray;
class NSDictionary;
class UIApplication;
class UINavigationController;
class UIView;
class UIViewController;

// The one-time flags in the user defaults.
inline constinit rt::StringConstant VTfavOnlyWasSetupKey{"VTfavOnlyWasSetup"};
inline constinit rt::StringConstant allSongsMarkedAsNotTempKey{"allSongsMarkedAsNotTemp"};
inline constinit rt::StringConstant songsWithoutOwnerIDDeletedOnceKey{"songsWithoutOwnerIDDeletedOnce"};

class TunorinAppDelegate : public NSObject {
    TN_DECLARE_CLASS(TunorinAppDelegate, NSObject)
public:
    // The rating prompt's settings (the store identifier is the deployment's setting appStoreId).
    static constexpr int kUsesUntilPrompt = 30;
    static constexpr float kDaysUntilPrompt = 10;
    // Seconds from launch to applicationReady for a signed-in account.
    static constexpr double kReadyDelay = 1.0;
    // How long termination waits for the analytics session's close and upload.
    static constexpr double kTerminationWait = 5.0;

    // Gives the rating prompt its settings, once per process (the class's first use); a prompt
    // registered only later gets them at its registration.
    static void initialize();

    // Making: a delegate with no window yet (launch makes one when none was set).
    rt::Ref<TunorinAppDelegate> init();

    // The application's lifecycle (runtime methods of the application-delegate contract).
    bool applicationDidFinishLaunchingWithOptions(UIApplication* application, NSDictionary* options);
    void applicationDidEnterBackground(UIApplication* application);
    void applicationWillEnterForeground(UIApplication* application);
    void applicationWillTerminate(UIApplication* application);
    void applicationDidBecomeActive(UIApplication* application);

    // Store repairs, each once per installation (flags in the user defaults).
    void setFavOnlyValueForAllSongsOneTime();
    void setIsTempValueForAllSongsOneTime();
    void recreateDatabaseIfNeeded();

    // Song files without a song row (identifiers, the files being "<uid>.mp3" in Documents/Songs).
    // Removes the files of identifiers that have no row.
    void deleteFavOnlySongsWithArray(const std::vector<std::string>& uids);
    // Makes a favourites-only song for each file that has no row; does not save.
    void createFavOnlySongsWithArray(const std::vector<std::string>& uids);

    // Services to the screens
    bool isVisibleSongCell(UIView* cell);
    void animateFavoritesIcon();
    void logout();
    void applicationReady();
    void cleanup();

    // The screens' delegate operations
    void loginViewControllerFinished(UIViewController* controller);
    void introViewControllerDidFinished(UIViewController* controller);

    // Properties
    TunorinWindow* window() const noexcept { return window_.get(); }
    // The window as the application-delegate contract answers it.
    UIWindow* applicationWindow() const noexcept { return window_.get(); }
    void setWindow(TunorinWindow* window) { window_ = rt::Ref<TunorinWindow>(window); }
    UINavigationController* contentNavigationController() const noexcept { return contentNavigationController_.get(); }
    void setContentNavigationController(UINavigationController* controller);
    UIViewController* tabsViewController() const noexcept { return tabsViewController_.get(); }
    void setTabsViewController(UIViewController* controller);
    // The intro screen while it is shown (owned by the delegate until its done button).
    UIViewController* introViewController() const noexcept { return introViewController_.get(); }

    TunorinAppDelegate() = default;
    ~TunorinAppDelegate() override;

private:
    // Launch steps
    void startAnalytics();
    void buildInterface();
    void presentLoginAnimated(UIViewController* presenter, bool animated);
    void numberFavoritesOnce();

    rt::Ref<TunorinWindow> window_;
    rt::Ref<UINavigationController> contentNavigationController_;
    rt::Ref<UIViewController> tabsViewController_;
    rt::Ref<UIViewController> introViewController_;
};
