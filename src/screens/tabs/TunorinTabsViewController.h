// The root screen: four tabs (the user's songs, the favourites, the friends, the extras menu),
// each a navigation controller made when the container is made, shown one at a time inside the
// placeholder above a tab bar of our own with the button that opens the player, a hint label and
// a highlight that flashes over the favourites tab when a song joins it. It also merges every
// store save made on another thread into the main thread's context, so the screens see what the
// task threads stored.
//
// Main thread only (contextDidChangedAsync may be called on any thread and hops to the main
// queue). Made once at start-up and kept for the run; it retains its four navigation
// controllers (its children: the shown tab hears the container's own appearance, a switch of
// tabs tells no one), its tab bar's views and the hint; the selection marks and the current
// tab's view are held by their superviews.
#pragma once

#include "platform/foundation/NSMutableArray.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

#include <string>
#include <vector>

class NSArray;
class NSMutableArray;
class NSNotification;
class UIButton;
class UIImageView;
class UILabel;
class UINavigationController;

class TunorinTabsViewController : public UIViewController {
    TN_DECLARE_CLASS(TunorinTabsViewController, UIViewController)
public:
    // The tabs in order: title (the Russian text, looked up as a key) and root screen class.
    struct Tab {
        const char* title;
        const char* rootClass;
    };
    static constexpr Tab kTabs[4] = {{"Песни", "SongsViewController"},
                                     {"Избранное", "FavoritesViewController"},
                                     {"Друзья", "FriendsViewController"},
                                     {"Примочки", "StoreViewController"}};
    static constexpr double kFadeDuration = 0.3;
    static constexpr CGFloat kTabBarHeight = 49;

    // Making: the four tabs, none selected; subscribed to the store's saves.
    TunorinTabsViewController* init() override;

    // The view: the placeholder and the tab bar, built in code; viewDidLoad selects tab 0.
    void loadView() override;
    void viewDidLoad() override;

    // Tabs
    void populateConrollers();
    // A navigation controller around a new root screen of the class (a plain screen when the
    // class is not in the program), its view loaded, titled with the tab's title.
    rt::Ref<UINavigationController> controllerWithTitleClass(const std::string& title, rt::Class* cls);
    void setCurrentTabIndex(int index);
    int currentTabIndex() const noexcept { return currentTabIndex_; }
    UIImageView* imageViewForButton(NSObject* button) const;
    void tabButtonTapped(NSObject* sender);
    void playerButtonTapped(NSObject* sender);
    UIViewController* currentViewController();

    // Hint and highlight
    void showHint(bool show);
    void showSelectedSongsCount(int count);
    void animateFavoritesIcon();

    // The store's saves (any thread).
    void contextDidChangedAsync(NSNotification* notification);

    // Fields
    rt::Ref<NSArray> controllers() const;
    // The same, as the runtime answers it.
    NSArray* controllersForRuntime() const;
    NSMutableArray* mutableControllers() const noexcept { return controllers_.get(); }
    UIView* currentTabView() const { return currentTabView_.lock().get(); }
    const std::vector<rt::Ref<UIButton>>& tabButtons() const noexcept { return tabButtons_; }
    UIButton* songsTabButton() const noexcept { return songsTabButton_.get(); }
    UIButton* playlistsTabButton() const noexcept { return playlistsTabButton_.get(); }
    UIButton* friendsTabButton() const noexcept { return friendsTabButton_.get(); }
    UIButton* settingsTabButton() const noexcept { return settingsTabButton_.get(); }
    UIButton* playerTabButton() const noexcept { return playerTabButton_.get(); }
    UIImageView* songsBg() const { return songsBg_.lock().get(); }
    UIImageView* favsBg() const { return favsBg_.lock().get(); }
    UIImageView* friendsBg() const { return friendsBg_.lock().get(); }
    UIImageView* addsBg() const { return addsBg_.lock().get(); }
    UIView* placeholder() const noexcept { return placeholder_.get(); }
    UILabel* hintLabel() const noexcept { return hintLabel_.get(); }
    UIImageView* favoritesLightOverlay() const noexcept { return favoritesLightOverlay_.get(); }
    UIView* tabBarHolder() const noexcept { return tabBarHolder_.get(); }

    TunorinTabsViewController() = default;
    ~TunorinTabsViewController() override;

private:
    int currentTabIndex_ = -1;
    rt::Weak<UIView> currentTabView_;
    rt::Ref<NSMutableArray> controllers_;
    std::vector<rt::Ref<UIButton>> tabButtons_;
    rt::Ref<UIButton> songsTabButton_, playlistsTabButton_, friendsTabButton_, settingsTabButton_;
    rt::Ref<UIButton> playerTabButton_;
    rt::Weak<UIImageView> songsBg_, favsBg_, friendsBg_, addsBg_;
    rt::Ref<UIView> placeholder_;
    rt::Ref<UILabel> hintLabel_;
    rt::Ref<UIImageView> favoritesLightOverlay_;
    rt::Ref<UIView> tabBarHolder_;
};
