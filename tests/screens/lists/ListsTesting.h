// For the song lists' tests: the local VK server with the demo account signed in (tests/core/vk),
// a key window with a content navigation controller, an application delegate that answers what
// the lists ask of it, the stand-in player screen behind the player service, the manual clock,
// and helpers that store songs and save each screen as a PNG for people to look at.
#pragma once

#include "core/model/Song.h"
#include "core/playback/FakeScreens.h"
#include "core/vk/VKTesting.h"
#include "platform/graphics/GraphicsTesting.h"
#include "platform/uikit/UIKit.h"
#include "support/RunLoopTesting.h"

#include <string>
#include <vector>

namespace tn_test {

class ListsAppDelegate : public NSObject {
    TN_DECLARE_CLASS(ListsAppDelegate, NSObject)
public:
    UIWindow* window() { return window_.get(); }
    UINavigationController* contentNavigationController() { return content.get(); }
    bool isVisibleSongCell(UIView*) { return visibleCells; }
    void animateFavoritesIcon() { ++pulses; }

    rt::Ref<UIWindow> window_;
    rt::Ref<UINavigationController> content;
    bool visibleCells = true;
    int pulses = 0;
};

class ListsTest : public VKTest {
protected:
    ListsTest();
    ~ListsTest() override;

    struct SongFields {
        std::string uid;
        std::string title = "Song";
        std::string artist = "Artist";
        int order = 0;
        bool cached = false;
        bool temp = false;
        std::string owner;  // the signed-in user when empty
    };
    // A song in the main context, saved.
    rt::Ref<Song> addSong(const SongFields& fields);
    // Songs "s0".."s<n-1>", titled "Song i", in order.
    std::vector<rt::Ref<Song>> addSongs(int count, const std::string& prefix = "s");

    // The screen as the root of the content navigation controller, laid out in the window.
    void show(UIViewController* screen);
    // Pushes the screen on the content navigation controller, finishing the slide.
    void push(UIViewController* screen);
    // Runs the animations and delayed work due after `seconds` of the manual clock.
    void advance(double seconds);
    // Runs what the main queue holds now.
    void settle();
    // The screen as shown, written to <test output>/png/<name>.png.
    rt::Ref<UIImage> saveScreen(const std::string& name);

    FakePlayerScreen* player() const;
    // Waits until every song refresh started has run its closure.
    bool waitForRefreshes();

    ManualClock clock;
    rt::Ref<ListsAppDelegate> appDelegate;
    int refreshesStarted = 0;
    int refreshesFinished = 0;
};

}  // namespace tn_test
