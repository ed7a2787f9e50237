/*
 * Registers the fake screens with the runtime under their own names. Each one adopts the protocol
 * the core uses for that screen and binds the protocol's selectors to the fake's members. The file
 * also defines the fakes' non-inline members.
 */
#include "core/playback/FakeScreens.h"

TN_DEFINE_CLASS_NAMED(tn_test::FakePlayerScreen, "FakePlayerScreen") {
    using P = tn_test::FakePlayerScreen;
    b.adopt(PlayerViewControllerProtocol::protocol());
    b.method<&P::setupWithAudioAutoplay>(PlayerViewControllerProtocol::setupWithAudioAutoplay);
    b.method<&P::audio>(PlayerViewControllerProtocol::audio);
    b.method<&P::setDataSource>(PlayerViewControllerProtocol::setDataSource);
    b.method<&P::containerView>(PlayerViewControllerProtocol::containerView);
}

TN_DEFINE_CLASS_NAMED(tn_test::FakeFavoritesScreen, "FakeFavoritesScreen") {
    b.adopt(FavoritesViewControllerProtocol::protocol());
    b.method<&tn_test::FakeFavoritesScreen::songsToPlay>(FavoritesViewControllerProtocol::songsToPlay);
}

TN_DEFINE_CLASS_NAMED(tn_test::FakeSongListScreen, "FakeSongListScreen") {
    using S = tn_test::FakeSongListScreen;
    b.adopt(SongCellsScreenProtocol::protocol());
    b.method<&S::searchResultsVisibleCells>(SongCellsScreenProtocol::searchResultsVisibleCells);
    b.method<&S::tableViewVisibleCells>(SongCellsScreenProtocol::tableViewVisibleCells);
}

TN_DEFINE_CLASS_NAMED(tn_test::FakeTabsScreen, "FakeTabsScreen") {
    using T = tn_test::FakeTabsScreen;
    b.adopt(TunorinTabsViewControllerProtocol::protocol());
    b.method<&T::controllers>(TunorinTabsViewControllerProtocol::controllers);
    b.method<&T::currentViewController>(TunorinTabsViewControllerProtocol::currentViewController);
    b.method<&T::animateFavoritesIcon>(TunorinTabsViewControllerProtocol::animateFavoritesIcon);
}

// Only tabsViewController is bound, and no protocol is adopted.
TN_DEFINE_CLASS_NAMED(tn_test::FakeTabsAppDelegate, "FakeTabsAppDelegate") {
    b.method<&tn_test::FakeTabsAppDelegate::tabsViewController>(TunorinAppDelegateProtocol::tabsViewController);
}

namespace tn_test {

// Adds a container the size of the view as soon as the view loads; the pop test reads this
// container's frame.
void FakePlayerScreen::loadView() {
    UIViewController::loadView();
    container_ = UIView::make(view()->bounds());
    view()->addSubview(container_.get());
}

// Every call is logged, with a null song as "<nil>". A null song sets playing false and returns
// before audio_ is touched, so the last song stays loaded.
void FakePlayerScreen::setupWithAudioAutoplay(Song* song, bool autoplay) {
    rt::Ref<NSString> uid = song ? song->uid() : nullptr;
    setups.push_back({uid ? uid->utf8() : "<nil>", autoplay});
    if (!song) {
        playing = false;
        return;
    }
    audio_ = rt::Ref<Song>(song);
    playing = autoplay;
}

// Tab 1's root is the shared favorites screen, initialised once here. The other three roots are
// plain controllers initialised in the loop.
FakeTabsScreen::FakeTabsScreen() {
    favorites->init();
    for (int i = 0; i < 4; ++i) {
        rt::Ref<UIViewController> root = i == 1 ? rt::Ref<UIViewController>(favorites) : UIViewController::alloc();
        if (i != 1) root->init();
        rt::Ref<UINavigationController> nav = UINavigationController::alloc();
        nav->initWithRootViewController(root.get());
        tabs.push_back(nav);
    }
}

rt::Ref<NSArray> FakeTabsScreen::controllers() {
    // Copies the tabs into NSObject references, the element type arrayWithVector takes.
    std::vector<rt::Ref<NSObject>> items(tabs.begin(), tabs.end());
    return NSArray::arrayWithVector(std::move(items));
}

// at() throws if selected is past the four tabs.
UIViewController* FakeTabsScreen::currentViewController() { return tabs.at(selected)->topViewController(); }

}  // namespace tn_test
