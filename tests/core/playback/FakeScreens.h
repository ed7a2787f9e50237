// Stand-ins for the screens the music core and the start-up talk to: a player screen that
// records what it is asked, a tab container of four navigation controllers, a favourites list
// with a given playing order, a song list with visible cells, and an application delegate that
// answers its tab container. They adopt the protocols of ScreenServices.h as the screens do.
#pragma once

#include "core/model/Song.h"
#include "core/playback/ScreenServices.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/uikit/UIKit.h"

#include <string>
#include <vector>

namespace tn_test {

class FakePlayerScreen : public UIViewController {
    TN_DECLARE_CLASS(FakePlayerScreen, UIViewController)
public:
    struct Loaded {
        std::string uid;  // "<nil>" for none
        bool autoplay;
        bool operator==(const Loaded&) const = default;
    };

    void loadView() override;
    // As the player screen: a song is loaded and (with autoplay) played; nil stops and keeps it.
    void setupWithAudioAutoplay(Song* song, bool autoplay);
    Song* audio() { return audio_.get(); }
    void setDataSource(NSObject* dataSource) { dataSource_ = dataSource; }
    UIView* containerView() { return container_.get(); }
    void remoteControlReceivedWithEvent(UIEvent* event) override { remoteEvents.push_back(event->subtype()); }

    std::vector<Loaded> setups;
    std::vector<UIEventSubtype> remoteEvents;
    bool playing = false;
    NSObject* dataSource() const { return dataSource_.lock().get(); }

private:
    rt::Ref<Song> audio_;
    rt::Weak<NSObject> dataSource_;
    rt::Ref<UIView> container_;
};

// A favourites list: adopts the favourites protocol and answers its playing order.
class FakeFavoritesScreen : public UIViewController {
    TN_DECLARE_CLASS(FakeFavoritesScreen, UIViewController)
public:
    rt::Ref<NSMutableArray> songsToPlay() { return order; }
    rt::Ref<NSMutableArray> order = NSMutableArray::array();
};

// A song list whose cells may be visible in its table or in its search results.
class FakeSongListScreen : public UIViewController {
    TN_DECLARE_CLASS(FakeSongListScreen, UIViewController)
public:
    rt::Ref<NSArray> searchResultsVisibleCells() { return NSArray::arrayWithVector(searchCells); }
    rt::Ref<NSArray> tableViewVisibleCells() { return NSArray::arrayWithVector(tableCells); }
    std::vector<rt::Ref<NSObject>> searchCells;
    std::vector<rt::Ref<NSObject>> tableCells;
};

// The tab container: four navigation controllers; tab 1 holds `favorites` at its root. The
// current view controller is the top of the selected tab.
class FakeTabsScreen : public UIViewController {
    TN_DECLARE_CLASS(FakeTabsScreen, UIViewController)
public:
    FakeTabsScreen();
    rt::Ref<NSArray> controllers();
    UIViewController* currentViewController();
    void animateFavoritesIcon() { ++favoriteIconPulses; }

    std::vector<rt::Ref<UINavigationController>> tabs;
    rt::Ref<FakeFavoritesScreen> favorites = FakeFavoritesScreen::alloc();
    size_t selected = 0;
    int favoriteIconPulses = 0;
};

// An application delegate that answers only its tab container.
class FakeTabsAppDelegate : public NSObject {
    TN_DECLARE_CLASS(FakeTabsAppDelegate, NSObject)
public:
    UIViewController* tabsViewController() { return tabs.get(); }
    rt::Ref<FakeTabsScreen> tabs = FakeTabsScreen::alloc();
};

}  // namespace tn_test
