// The windowed program on the test's display (Xvfb under scripts/test) with a session bus of its
// own: the demo account typed into the sign-in form, the intro closed by its button, then a walk
// through the window by taps: the tab bar where the layout puts it, each tab, an album, a search
// typed into the songs tab, the song found played in the player (told to the desktop's media
// controls) and answering the media keys, its lyrics, the share screen from its sheet, and the
// player's close. A PNG of each step goes to the test
// output folder. One run per process.
#include "app/HeadlessProgram.h"

#include "DemoSignIn.h"

#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/storage/TunorinSettings.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Configuration.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/window/WindowHost.h"
#include "mockvk/Server.h"
#include "screens/account/IntroViewController.h"
#include "screens/account/LoginViewController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/MFMailComposeViewController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "screens/lists/AlbumSongsViewController.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/settings/AllDownloadController.h"
#include "screens/settings/LyricsViewController.h"
#include "screens/settings/MailViewController.h"
#include "screens/settings/MyViewController.h"
#include "screens/settings/PullRefreshTableViewController.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/settings/StoreViewController.h"
#include "screens/settings/VideoController.h"
#include "screens/lists/SongCell.h"
#include "screens/settings/TellFriendsController.h"
#include "screens/lists/SongsViewController.h"
#include "screens/player/PlayerViewController.h"
#include "screens/tabs/ContentNavigationController.h"
#include "screens/tabs/TunorinTabsViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Writes the window's snapshot as `<name>.png` under the test output folder's png directory,
// creating the folders first. A name used twice overwrites the earlier picture.
void savePicture(UIWindow* window, const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(TN_GRAPHICS_TEST_OUTPUT) / "png";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> png = window->snapshotPNG();
    std::ofstream(dir / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The walk: steps run one after another on the program's main loop, each when its condition
// holds; a step that waits beyond its bound fails the walk and ends the run.
class Walk {
public:
    // One stage of the walk. `ready` is polled on each tick until it returns true, and a null
    // `ready` counts as ready at once. `act` then runs exactly once. `bound` is how many seconds
    // the step may keep waiting.
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
        // The 30 seconds count from the moment the previous step acted, or from `start()` for the
        // first step.
        double bound = 30;
    };
    // Steps run in the order they are added. The test adds them all before the run begins.
    void add(Step step) { steps_.push_back(std::move(step)); }
    // Resets the clock so the first step's bound counts from here. It then schedules a repeating
    // timer every 0.05 s on the main loop, so each step runs between the program's own events
    // rather than inside them.
    void start() {
        started_ = secondsNow();
        timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.05, true, [this](NSTimer*) { tick(); });
    }
    // Names of the steps that acted, in order. The test reads its last entry to tell whether the
    // whole walk ran.
    std::vector<std::string> done;
    // Empty unless a step outwaited its bound. It then holds that step's name.
    std::string failed;

private:
    // The program runs on real time: the bounds are real seconds.
    static double secondsNow() {
        // A monotonic clock, so a change of the wall clock cannot stretch or cut a bound.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // At most one step acts per tick. A step whose `ready` holds right after the previous one
    // acted is therefore still checked only on the following tick, 0.05 s later, giving the window
    // a pass of its loop in between.
    void tick() {
        // Every step done: the timer stops and the program is asked to terminate.
        if (next_ >= steps_.size()) return finish();
        Step& step = steps_[next_];
        // `ready` is checked before `act` on the same tick, so `act` may rely on what `ready`
        // found. A step added with `nullptr` acts on the first tick it reaches.
        if (!step.ready || step.ready()) {
            if (step.act) step.act();
            done.push_back(step.name);
            ++next_;
            // Each bound restarts here. Example: a step acting at 12 s on the clock gives the next
            // step until 42 s with the default bound.
            started_ = secondsNow();
            return;
        }
        // Only a step still waiting is timed. Once it fails, no later step runs.
        if (secondsNow() - started_ > step.bound) {
            // Recording the name before `finish()` lets the test report which step it stopped at.
            failed = step.name;
            // What the window showed when the walk gave up.
            if (UIWindow* window = UIApplication::sharedApplication()->keyWindow()) savePicture(window, "window-stopped");
            // A timed-out walk also ends the run, so `runProgram` returns instead of waiting
            // forever.
            finish();
        }
    }
    // Both endings come here. Invalidating the timer first keeps further ticks from running steps
    // while the application is terminating.
    void finish() {
        timer_->invalidate();
        // Terminates the application as the desktop would, which makes `runProgram` in the test
        // return.
        UIApplication::sharedApplication()->raiseTerminate();
    }
    // The steps, indexed by `next_`.
    std::vector<Step> steps_;
    // Index of the step now waiting; equal to `steps_.size()` once all have acted.
    size_t next_ = 0;
    // Clock reading, in seconds, when the current step began waiting.
    double started_ = 0;
    // Held so `finish()` can invalidate the timer.
    rt::Ref<NSTimer> timer_;
};

TEST(ProgramWindowWalkTest, TheWindowShowsTheTabsAndPlaysASong) {
    const char* display = std::getenv("DISPLAY");
    // Without `DISPLAY` the program would have no window, so the test is skipped rather than
    // failed.
    if (!display || !*display) GTEST_SKIP() << "the window needs a display: run under xvfb-run (scripts/test does)";
    tn::ScopedConfiguration config;
    // The program reads its home from this variable, so its store and settings land in the scoped
    // sandbox.
    setenv("TUNORIN_HOME", config.sandboxRoot().c_str(), 1);

    Walk walk;
    // Returns null until the application delegate exists and has built its tabs. The ready
    // conditions that run early in the program's start can therefore call it safely.
    auto delegateTabs = []() -> TunorinTabsViewController* {
        NSObject* d = UIApplication::sharedApplication()->delegate();
        auto* delegate = rt::as<TunorinAppDelegate>(d);
        return delegate ? rt::as<TunorinTabsViewController>(delegate->tabsViewController()) : nullptr;
    };
    auto window = [] { return UIApplication::sharedApplication()->keyWindow(); };
    // Null until the audio service has a player controller. Steps call it only after a song has
    // been tapped.
    auto player = [] {
        return rt::as<PlayerViewController>(ApplicationAudioService::sharedInstance()->playerViewController());
    };
    rt::Ref<Song> song;
    // Whatever the content navigation controller presents modally: the sign-in form, the intro's
    // navigation controller, the settings navigation controller, or the wish sheet. Null when
    // nothing is presented, which later steps use as "back on the tabs".
    auto presented = []() -> UIViewController* {
        auto* d = rt::as<TunorinAppDelegate>(UIApplication::sharedApplication()->delegate());
        UINavigationController* content = d ? d->contentNavigationController() : nullptr;
        return content ? content->presentedViewController() : nullptr;
    };
    // The sign-in form, typed into as a user types: the demo account of the bundled server.
    walk.add({"the sign-in form", [&] { return rt::as<LoginViewController>(presented()) != nullptr; },
              [&] {
                  savePicture(window(), "window-sign-in");
                  // Fills in and submits the form with the bundled server's demo account. The
                  // helper reports whether it could type.
                  EXPECT_TRUE(tn_test::typeDemoAccount(rt::as<LoginViewController>(presented())));
              }});
    walk.add({"the intro after the first synchronisation",
              [&] {
                  // Waits both for the intro on top and for the navigation view to have no running
                  // animations, so the picture is not taken mid-slide.
                  auto* nav = rt::as<UINavigationController>(presented());
                  return nav && rt::as<IntroViewController>(nav->topViewController()) &&
                         nav->view()->layer()->animationKeys().empty();
              },
              [&] {
                  savePicture(window(), "window-intro");
                  auto* nav = rt::as<UINavigationController>(presented());
                  // Calls the Done handler directly, as the intro's button would.
                  rt::as<IntroViewController>(nav->topViewController())->doneButtonTapped(nullptr);
              }});
    walk.add({"signed in and the intro closed",
              [&] {
                  // Ready only once settings say the first synchronisation finished, the intro is
                  // gone and nothing is presented over the content.
                  TunorinAppDelegate* d = rt::as<TunorinAppDelegate>(UIApplication::sharedApplication()->delegate());
                  return d && delegateTabs() && TunorinSettings::sharedInstance()->isSynchronized() &&
                         !d->introViewController() && !d->contentNavigationController()->presentedViewController();
              },
              [&] {
                  TunorinAppDelegate* d = rt::as<TunorinAppDelegate>(UIApplication::sharedApplication()->delegate());
                  // The window's root must be the content navigation controller, with the tabs
                  // inside it.
                  EXPECT_TRUE(rt::as<ContentNavigationController>(d->contentNavigationController()));
                  EXPECT_EQ(window()->rootViewController(), d->contentNavigationController());
                  TunorinTabsViewController* tabs = delegateTabs();
                  // The tab bar along the bottom of the window.
                  CGRect bar = tabs->tabBarHolder()->convertRectToView(tabs->tabBarHolder()->bounds(), nullptr);
                  // The bar's rectangle is converted to window coordinates. Its top must sit one
                  // bar height above the screen's bottom edge; for a 480-point screen and a
                  // 49-point bar that would be y = 431.
                  const CGFloat height = UIScreen::mainScreen()->bounds().size.height;
                  EXPECT_EQ(bar.origin.y, height - TunorinTabsViewController::kTabBarHeight);
                  // The bar spans the full 320-point width.
                  EXPECT_EQ(bar.size.width, 320);
                  // A fresh sign-in opens on the first tab.
                  EXPECT_EQ(tabs->currentTabIndex(), 0);
                  savePicture(window(), "window-tabs-0");
              }});
    // Visits tabs 1, 2 and 3, then returns to 0. Later steps expect the songs tab to be current,
    // since they cast the current controller to the songs screen.
    for (int i : {1, 2, 3, 0}) {
        // No condition: each tab acts on the tick after the previous step. `i` is captured by
        // value because the loop variable dies before the step runs.
        walk.add({"tab " + std::to_string(i), nullptr, [&, i] {
                      TunorinTabsViewController* tabs = delegateTabs();
                      // The array order matches tab indices 0 to 3, so `buttons[i]` is the button
                      // of tab `i`.
                      UIButton* buttons[4] = {tabs->songsTabButton(), tabs->playlistsTabButton(),
                                              tabs->friendsTabButton(), tabs->settingsTabButton()};
                      EXPECT_TRUE(tn_test::tapControl(buttons[i]));
                      // The tap must switch tabs at once, without waiting for a later tick.
                      EXPECT_EQ(tabs->currentTabIndex(), i);
                      savePicture(window(), "window-tabs-" + std::to_string(i));
                  }});
    }
    // A search of VK's catalogue typed into the songs tab's search bar.
    auto songsScreen = [&] { return rt::as<SongsViewController>(delegateTabs()->currentViewController()); };
    // Null until the search results table is visible and attached to a window. A cell matches when
    // its title, a space, and its artist together contain the query, so the text can fall in
    // either label.
    auto foundCell = [&]() -> SongCell* {
        SongsViewController* screen = songsScreen();
        UITableView* results = screen ? screen->searchController()->searchResultsTableView() : nullptr;
        if (!results || results->isHidden() || !results->window()) return nullptr;
        // Only cells on screen are examined; a match scrolled out of view is not found.
        for (const rt::Ref<UITableViewCell>& cell : results->visibleCells()) {
            auto* songCell = rt::as<SongCell>(cell.get());
            if (songCell && (songCell->titleLabel()->text() + " " + songCell->artistLabel()->text()).find("Night Ferry") !=
                                std::string::npos)
                return songCell;
        }
        return nullptr;
    };
    // An album of the user, from the first row of the songs tab, and back.
    walk.add({"an album", [&] { return songsScreen() != nullptr; }, [&] {
                  // Row 0 of section 0 of the songs tab opens one of the user's albums.
                  UITableView* table = songsScreen()->tableView();
                  EXPECT_TRUE(tn_test::tapRow(table, NSIndexPath::indexPathForRowInSection(0, 0).get()));
              }});
    // Controller 0 of the tabs is the songs tab's navigation stack.
    auto songsNavigation = [&] { return rt::as<UINavigationController>(delegateTabs()->controllers()->objectAtIndex(0)); };
    walk.add({"the album's songs",
              [&] {
                  UINavigationController* nav = songsNavigation();
                  // Requires both the stack's view and the album screen's own view to have
                  // finished animating before the picture.
                  return rt::as<AlbumSongsViewController>(nav->topViewController()) &&
                         nav->view()->layer()->animationKeys().empty() &&
                         nav->topViewController()->view()->layer()->animationKeys().empty();
              },
              [&] {
                  savePicture(window(), "window-album");
                  // An unanimated pop returns to the songs list within this act.
                  songsNavigation()->popViewControllerAnimated(false);
              }});
    walk.add({"the search", [&] { return songsScreen() != nullptr; }, [&] {
                  // An `ASSERT` inside a step returns only from the lambda: the failure is
                  // recorded, the step still counts as done, and the walk goes on.
                  ASSERT_TRUE(tn_test::tapView(songsScreen()->searchBar()));
                  // Types into whatever holds the keyboard focus, which the tap just gave to the
                  // search bar.
                  EXPECT_TRUE(UIApplication::sharedApplication()->raiseInsertText("Night Ferry"));
              }});
    walk.add({"a song found by search", [&] { return foundCell() != nullptr; }, [&] {
                  savePicture(window(), "window-search");
                  SongCell* cell = foundCell();
                  // Kept in the test's `song` so the next step can compare the now-playing title
                  // with it.
                  song = Song::findOneWithUID(cell->songUID());
                  // Without the song the act returns here and the row is never tapped. The player
                  // step then times out.
                  ASSERT_TRUE(song);
                  // The finger on the row: the row plays.
                  EXPECT_TRUE(tn_test::tapView(cell));
              }});
    // The player's frame equal to the application frame marks the end of its slide up. Together
    // with no animation keys, this keeps the picture and the checks off a moving view.
    walk.add({"the player shows it and tells the media controls",
              [&] {
                  // Playing, and the slide up has ended.
                  return player() && player()->player() && player()->player()->isPlaying() &&
                         player()->view()->frame() == UIScreen::mainScreen()->applicationFrame() &&
                         player()->view()->layer()->animationKeys().empty();
              },
              [&] {
                  // The audio service must count the player as shown.
                  EXPECT_TRUE(ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible());
                  rt::Ref<NSDictionary> info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
                  ASSERT_TRUE(info);
                  // The title published to the desktop's media controls must match the stored
                  // song's title.
                  auto* title = rt::as<NSString>(info->objectForKey(MPMediaItemPropertyTitle.get()));
                  ASSERT_TRUE(title);
                  EXPECT_EQ(title->utf8(), song->title()->utf8());
                  savePicture(window(), "window-player");
                  // A media key: pause.
                  EXPECT_TRUE(UIApplication::sharedApplication()->raiseRemoteControlEvent(UIEventSubtypeRemoteControlPause));
              }});
    // Waits for the pause key to take effect, under the step's bound.
    walk.add({"the media key paused it", [&] { return !player()->player()->isPlaying(); },
              [&] {
                  // Play/pause toggles back to playing, which the next step waits for.
                  EXPECT_TRUE(UIApplication::sharedApplication()->raiseRemoteControlEvent(
                      UIEventSubtypeRemoteControlTogglePlayPause));
              }});
    walk.add({"and plays it again", [&] { return player()->player()->isPlaying(); },
              [&] {
                  // A tap on the cover: the lyrics in its place (the song has them or not).
                  EXPECT_TRUE(tn_test::tapView(player()->coverImageViewContainer()));
              }});
    // Either the lyrics view is showing, or the show button is hidden. The condition treats a
    // hidden button as a song without lyrics, so the walk continues in both cases.
    walk.add({"the lyrics", [&] { return !player()->lyricsTextView()->isHidden() || player()->lyricsShowButton()->isHidden(); },
              [&] {
                  savePicture(window(), "window-lyrics");
                  // The song's sheet, its second button: the share to the VK wall.
                  player()->openActionSheet();
                  // Exactly one sheet must be open. Button index 1 is its second button.
                  std::vector<rt::Ref<UIActionSheet>> sheets = UIActionSheet::shownActionSheets();
                  ASSERT_EQ(sheets.size(), 1u);
                  EXPECT_TRUE(sheets[0]->raiseButtonTap(1));
              }});
    walk.add({"the share screen",
              [&] {
                  // The share screen is presented by the player itself, not by the content
                  // controller.
                  auto* share = rt::as<TellFriendsController>(player()->presentedViewController());
                  return share && share->view()->layer()->animationKeys().empty() &&
                         share->view()->window() != nullptr;
              },
              [&] {
                  savePicture(window(), "window-share");
                  // The share screen is dismissed unanimated first, then the player is closed in
                  // the same act.
                  player()->dismissViewControllerAnimatedCompletion(false, nullptr);
                  // The close button of the player's bar.
                  player()->popPlayerView();
              }});
    // A player view with no superview has finished sliding away.
    walk.add({"the player slid away", [&] { return !player()->view()->superview(); },
              [&] { savePicture(window(), "window-after-player"); }});

    // The friends tab, a friend's songs, and back.
    auto tabNavigation = [&](NSUInteger i) {
        // Index 2 is the friends tab's stack and 3 the extras tab's, in the same order as the tab
        // buttons.
        return rt::as<UINavigationController>(delegateTabs()->controllers()->objectAtIndex(i));
    };
    // On screen, and its slide in over.
    auto settled = [](UIViewController* c) {
        // Settled means: non-null, in a window, and neither the view nor its navigation
        // controller's view has animations running.
        return c && c->view()->window() && c->view()->layer()->animationKeys().empty() &&
               (!c->navigationController() || c->navigationController()->view()->layer()->animationKeys().empty());
    };
    // Null while a friend's songs screen is on top of the friends stack.
    auto friendsScreen = [&] { return rt::as<FriendsViewController>(tabNavigation(2)->topViewController()); };
    walk.add({"the friends tab", nullptr,
              [&] { EXPECT_TRUE(tn_test::tapControl(delegateTabs()->friendsTabButton())); }});
    // Waits for the friends list to load at least one friend before tapping.
    walk.add({"the friends listed",
              [&] { return settled(friendsScreen()) && friendsScreen()->friendsArray()->count() > 0; },
              [&] {
                  savePicture(window(), "window-friends");
                  // The first friend's row pushes that friend's songs.
                  EXPECT_TRUE(tn_test::tapRow(friendsScreen()->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
              }});
    walk.add({"a friend's songs",
              [&] {
                  auto* songs = rt::as<FriendSongsViewController>(tabNavigation(2)->topViewController());
                  // Waits for at least one of the friend's songs to be listed.
                  return settled(songs) && songs->tableView()->numberOfRowsInSection(0) > 0;
              },
              [&] {
                  savePicture(window(), "window-friend-songs");
                  // Unanimated, so the friends list is back on top within this act.
                  tabNavigation(2)->popViewControllerAnimated(false);
              }});
    // The extras tab and its one row: the lyrics of every song.
    auto extrasScreen = [&] { return rt::as<StoreViewController>(tabNavigation(3)->topViewController()); };
    // Ready once the friends list is on top again, i.e. after the pop above.
    walk.add({"the extras tab", [&] { return friendsScreen() != nullptr; },
              [&] { EXPECT_TRUE(tn_test::tapControl(delegateTabs()->settingsTabButton())); }});
    walk.add({"the extras menu", [&] { return settled(extrasScreen()); },
              [&] {
                  // The extras menu must hold exactly one row.
                  EXPECT_EQ(extrasScreen()->tableView()->numberOfRowsInSection(0), 1);
                  savePicture(window(), "window-extras");
                  // That single row opens the lyrics of every song.
                  EXPECT_TRUE(tn_test::tapRow(extrasScreen()->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
              }});
    walk.add({"the lyrics of every song",
              [&] { return settled(rt::as<LyricsViewController>(tabNavigation(3)->topViewController())); },
              [&] {
                  savePicture(window(), "window-extras-lyrics");
                  // Back to the extras menu, which the next step checks for.
                  tabNavigation(3)->popViewControllerAnimated(false);
              }});
    // Screens no tap of the program reaches, opened here on the extras tab's stack one by one.
    walk.add({"the screens no flow opens", [&] { return extrasScreen() != nullptr; },
              [&] {
                  // A label for the trace and the picture name, plus a factory making a new
                  // controller.
                  struct Unreached {
                      const char* name;
                      std::function<rt::Ref<UIViewController>()> make;
                  };
                  // Each screen is pushed and popped unanimated within one act, so the extras
                  // stack ends as it began.
                  const Unreached screens[] = {
                      {"download-all", [] { return rt::Ref<UIViewController>(AllDownloadController::alloc()->init()); }},
                      {"my-page", [] { return rt::Ref<UIViewController>(MyViewController::alloc()->initWithPageNumber(1)); }},
                      {"stars-legend",
                       [] { return rt::Ref<UIViewController>(IntroStarsLegendController::alloc()->init()); }},
                      {"video",
                       [] {
                           // Built from its nib name with no bundle given.
                           return rt::Ref<UIViewController>(
                               VideoController::alloc()->initWithNibNameBundle("VideoController", nullptr));
                       }},
                      {"pull-refresh-table",
                       [] { return rt::Ref<UIViewController>(PullRefreshTableViewController::alloc()->init()); }},
                  };
                  for (const Unreached& screen : screens) {
                      // Failures below are reported with the screen's name attached.
                      SCOPED_TRACE(screen.name);
                      rt::Ref<UIViewController> made = screen.make();
                      // A failure here leaves the whole act. The remaining screens and the wish
                      // sheet are skipped, and the next step then times out.
                      ASSERT_TRUE(made);
                      tabNavigation(3)->pushViewControllerAnimated(made.get(), false);
                      // Pushing unanimated must put the new view in the window at once.
                      EXPECT_TRUE(made->view()->window());
                      savePicture(window(), std::string("window-unreached-") + screen.name);
                      tabNavigation(3)->popViewControllerAnimated(false);
                  }
                  // The wish sheet of the extras menu.
                  extrasScreen()->showComposeViewController();
              }});
    // Ready when whatever is presented over the content has settled.
    walk.add({"the wish sheet", [&] { return settled(presented()); },
              [&] {
                  savePicture(window(), "window-wish-sheet");
                  // The wish sheet is dismissed unanimated, leaving nothing presented for the next
                  // step.
                  presented()->dismissViewControllerAnimatedCompletion(false, nullptr);
              }});
    // Settings from the songs tab's bar button.
    std::string systemVersion;
    // Null unless a navigation controller is presented and the settings screen is on its top.
    auto settingsScreen = [&]() -> SettingsViewController* {
        auto* nav = rt::as<UINavigationController>(presented());
        return nav ? rt::as<SettingsViewController>(nav->topViewController()) : nullptr;
    };
    // Back on the songs tab, the search still open from before: its Cancel ends it.
    walk.add({"the search ended", [&] { return presented() == nullptr; },
              [&] {
                  // Returns to the songs tab, where the search started earlier is still active,
                  // then cancels it.
                  EXPECT_TRUE(tn_test::tapControl(delegateTabs()->songsTabButton()));
                  EXPECT_TRUE(tn_test::tapControl(songsScreen()->searchBar()->cancelButton()));
              }});
    // Ready once the search controller is no longer active.
    walk.add({"the songs tab's settings button", [&] { return !songsScreen()->searchController()->isActive(); },
              [&] {
                  savePicture(window(), "window-search-ended");
                  // The songs screen's right bar button opens settings.
                  UIBarButtonItem* item = songsScreen()->navigationItem()->rightBarButtonItem();
                  ASSERT_TRUE(item);
                  // The item's view holds the button that takes the touch.
                  EXPECT_TRUE(tn_test::tapView(item->customView()));
              }});
    walk.add({"the settings screen", [&] { return settled(settingsScreen()); },
              [&] {
                  savePicture(window(), "window-settings");
                  // Feedback by mail: the system composer on a system before 5.0.
                  tn::Settings older = tn::Configuration::current();
                  systemVersion = older.systemVersion;
                  // Per the comment above, a version below 5.0 makes the feedback row use the
                  // system mail composer.
                  older.systemVersion = "4.3";
                  tn::Configuration::set(older);
                  // The desktop's mail program stands in for the phone's mail account: a launcher
                  // that sends nothing.
                  MFMailComposeViewController::setMailLauncher(
                      [](const std::vector<std::string>&, std::function<void(bool)> done) { done(false); });
                  // The feedback row lies below the fold: scrolled to, as a finger would.
                  rt::Ref<NSIndexPath> feedback = NSIndexPath::indexPathForRowInSection(4, 3);
                  // Row 4 of section 3 is the feedback row. Scrolling without animation, then
                  // laying out at once, creates its cell before the tap.
                  UITableView* table = settingsScreen()->tableView();
                  table->scrollToRowAtIndexPathAtScrollPositionAnimated(feedback.get(), UITableViewScrollPositionMiddle, false);
                  table->layoutIfNeeded();
                  savePicture(window(), "window-settings-below");
                  EXPECT_TRUE(tn_test::tapRow(table, feedback.get()));
              }});
    // Waits for the settings screen to present a settled mail composer.
    walk.add({"the mail composer",
              [&] { return settingsScreen() && settled(rt::as<MailViewController>(settingsScreen()->presentedViewController())); },
              [&] {
                  // The system version and the mail launcher are restored before anything else in
                  // this act, so the remaining steps run with the configuration they had before.
                  tn::Settings now = tn::Configuration::current();
                  now.systemVersion = systemVersion;
                  tn::Configuration::set(now);
                  MFMailComposeViewController::setMailLauncher(nullptr);
                  savePicture(window(), "window-mail");
                  // The settings screen dismisses the composer it presented.
                  settingsScreen()->dismissViewControllerAnimatedCompletion(false, nullptr);
              }});
    // Logout, confirmed: back to the sign-in form.
    walk.add({"logout", [&] { return settingsScreen() && !settingsScreen()->presentedViewController(); },
              [&] {
                  // The account row at the top again.
                  UITableView* table = settingsScreen()->tableView();
                  // Scrolls back to the top so the logout button is in the window before the tap.
                  table->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(0, 0).get(),
                                                                        UITableViewScrollPositionTop, false);
                  table->layoutIfNeeded();
                  EXPECT_TRUE(tn_test::tapControl(settingsScreen()->logoutLoginButton()));
                  // Exactly one alert must be up. Button 1 confirms the logout.
                  std::vector<rt::Ref<UIAlertView>> alerts = UIAlertView::shownAlerts();
                  ASSERT_EQ(alerts.size(), 1u);
                  EXPECT_TRUE(alerts[0]->raiseButtonTap(1));
              }});
    walk.add({"the sign-in form after logout", [&] { return settled(rt::as<LoginViewController>(presented())); },
              [&] {
                  // The form's email field must be in the window, not only the controller
                  // presented.
                  EXPECT_TRUE(rt::as<LoginViewController>(presented())->emailTextField()->window());
                  savePicture(window(), "window-sign-in-after-logout");
              }});

    // Queued before the run starts, so the walk begins once the program's main loop is running.
    NSRunLoop::mainRunLoop()->performBlock([&] { walk.start(); });
    char name[] = "tunorin";
    char* argv[] = {name, nullptr};
    // Returns after `finish()` terminates the application, both when the walk completes and when
    // it times out.
    EXPECT_EQ(app::runProgram(1, argv), 0);
    unsetenv("TUNORIN_HOME");
    // Names the step that outwaited its bound, if any.
    EXPECT_EQ(walk.failed, "") << "the walk stopped waiting at this step";
    ASSERT_FALSE(walk.done.empty());
    // The last step's name shows the walk went all the way to the sign-in form after logout.
    EXPECT_EQ(walk.done.back(), "the sign-in form after logout");
    // Drops the test's reference to the song before the test ends.
    song = nullptr;
}

}  // namespace
