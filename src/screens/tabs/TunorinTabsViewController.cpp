/*
 * Builds the application's tab container. init makes one navigation controller per kTabs entry as
 * a child and registers for store saves. loadView draws a custom bottom bar of four tab buttons
 * around a central player button. viewDidLoad styles each navigation bar and shows the first tab.
 * A tap swaps the shown tab view inside a placeholder and records the index in the settings. The
 * bar also hosts a fading hint label and a favorites highlight, and saves from other contexts are
 * merged into the main thread's context.
 */
#include "screens/tabs/TunorinTabsViewController.h"

#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIImage.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "screens/tabs/ContentNavigationController.h"
#include "screens/tabs/NavigationCategories.h"

#include <algorithm>

// Posted once the container's tabs have their views (nothing in the program observes it).
inline constinit rt::StringConstant AllViewsAreLoadedNotification{"AllViewsAreLoadedNotification"};

namespace TunorinTabsViewControllerSel {
// The runtime dispatches target-action, notification-center and runtime callers to the methods
// registered below under these selector names.
const rt::Sel<void(NSObject*)> tabButtonTapped("tabButtonTapped:");
const rt::Sel<void(NSObject*)> playerButtonTapped("playerButtonTapped:");
const rt::Sel<void(NSNotification*)> contextDidChangedAsync("contextDidChangedAsync:");
const rt::Sel<void(bool)> showHint("showHint:");
const rt::Sel<void(int)> showSelectedSongsCount("showSelectedSongsCount:");
}  // namespace TunorinTabsViewControllerSel

// Registers the protocol methods and the action, notification and hint selectors with the runtime.
// The protocol's controllers entry goes through controllersForRuntime, which returns a plain
// pointer rather than a counted reference.
TN_DEFINE_CLASS(TunorinTabsViewController) {
    using T = TunorinTabsViewController;
    using namespace TunorinTabsViewControllerSel;
    b.adopt(TunorinTabsViewControllerProtocol::protocol());
    b.method<&T::controllersForRuntime>(TunorinTabsViewControllerProtocol::controllers);
    b.method<&T::currentViewController>(TunorinTabsViewControllerProtocol::currentViewController);
    b.method<&T::animateFavoritesIcon>(TunorinTabsViewControllerProtocol::animateFavoritesIcon);
    b.method<&T::tabButtonTapped>(tabButtonTapped);
    b.method<&T::playerButtonTapped>(playerButtonTapped);
    b.method<&T::contextDidChangedAsync>(contextDidChangedAsync);
    b.method<&T::showHint>(showHint);
    b.method<&T::showSelectedSongsCount>(showSelectedSongsCount);
}

namespace tabs_container {

// Makes a custom button. It shows the icon only if the image exists, and has a white 10-point
// title that is also its accessibility label. Touch-up-inside sends the action to the target.
rt::Ref<UIButton> tabButton(CGRect frame, const char* image, const std::string& title, rt::SEL action,
                            NSObject* target) {
    rt::Ref<UIButton> b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setFrame(frame);
    if (rt::Ref<UIImage> i = UIImage::imageNamed(image)) b->setImageForState(i.get(), UIControlStateNormal);
    b->setTitleForState(title, UIControlStateNormal);
    b->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(10).get());
    b->setAccessibilityLabel(title);
    b->addTargetActionForControlEvents(target, action, UIControlEventTouchUpInside);
    return b;
}

}  // namespace tabs_container

TunorinTabsViewController* TunorinTabsViewController::init() {
    UIViewController::init();
    // Installs the navigation overrides before any navigation controller is made here. If the load
    // hook has already run, this call does nothing.
    navigation_categories::install();
    controllers_ = NSMutableArray::arrayWithCapacity(4);
    populateConrollers();
    // -1 means no tab is shown yet, so the first setCurrentTabIndex(0) from viewDidLoad is not
    // skipped as a repeat.
    currentTabIndex_ = -1;
    currentTabView_ = nullptr;
    // Saves on the task threads reach the screens' objects through this merge, from creation on.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, TunorinTabsViewControllerSel::contextDidChangedAsync, NSManagedObjectContextDidSaveNotification.get(),
        nullptr);
    return this;
}

TunorinTabsViewController::~TunorinTabsViewController() {
    // Matches the registration in init, so the center no longer sends saves to this controller
    // once it is destroyed.
    NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, NSManagedObjectContextDidSaveNotification.get(),
                                                                    nullptr);
}

void TunorinTabsViewController::populateConrollers() {
    // Makes one navigation controller per kTabs entry, in order. A tab's index in controllers_
    // therefore lines up with kTabs[i], which also titles the i-th button in loadView.
    for (const Tab& tab : kTabs) {
        rt::Ref<UINavigationController> nav =
            controllerWithTitleClass(NSLocalizedString(tab.title, "")->utf8(), rt::Class::named(tab.rootClass));
        controllers_->addObject(nav.get());
        // The tabs are the container's children, so the shown one hears when the container appears
        // and disappears (the platform forwards that to children whose views it shows); a switch
        // of tabs only swaps the views and tells no one.
        addChildViewController(nav.get());
    }
}

rt::Ref<UINavigationController> TunorinTabsViewController::controllerWithTitleClass(const std::string& title,
                                                                                     rt::Class* cls) {
    // An unknown class name, or an instance that is not a view controller, falls back to a plain
    // UIViewController, so every tab gets a root.
    rt::Ref<NSObject> made = cls ? cls->createInstance() : nullptr;
    rt::Ref<UIViewController> root(rt::as<UIViewController>(made.get()));
    if (!root) root = UIViewController::alloc();
    // init is called on the root however it was made, and view() loads its view now rather than
    // when the tab is first shown.
    root->init();
    root->view();
    rt::Ref<UINavigationController> nav = UINavigationController::alloc();
    nav->initWithRootViewController(root.get());
    nav->navigationBar()->setBackgroundColor(UIColor::clearColor());
    // The title is upper-cased for the title view, so "abc" becomes "ABC".
    std::string upper = NSString::with(title)->uppercaseString()->utf8();
    root->navigationItem()->setTitleView(TunorinSettings::titleWithText(upper).get());
    return nav;
}

// The view

void TunorinTabsViewController::loadView() {
    namespace sel = TunorinTabsViewControllerSel;
    // The application's frame: the screen below the status bar.
    const CGRect screen = UIScreen::mainScreen()->applicationFrame();
    const CGFloat W = screen.size.width, H = screen.size.height;
    rt::Ref<UIView> root = UIView::make(CGRectMake(0, 0, W, H));
    root->setBackgroundColor(UIColor::blackColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(root.get());

    // The placeholder takes the height above the tab bar and clips, so a tab's view never draws
    // over the bar. setCurrentTabIndex sizes each tab view to the placeholder's bounds.
    placeholder_ = UIView::make(CGRectMake(0, 0, W, H - kTabBarHeight));
    placeholder_->setClipsToBounds(true);
    placeholder_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(placeholder_.get());

    tabBarHolder_ = UIView::make(CGRectMake(0, H - kTabBarHeight, W, kTabBarHeight));
    // A flexible top margin keeps the bar pinned to the bottom edge when the root view changes
    // height.
    tabBarHolder_->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    rt::Ref<UIImageView> barBackground = UIImageView::make<UIImageView>(CGRectMake(0, 0, W, kTabBarHeight));
    barBackground->setImage(UIImage::imageNamed("tabbar_bg.png").get());
    barBackground->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.12, 1).get());
    tabBarHolder_->addSubview(barBackground.get());
    root->addSubview(tabBarHolder_.get());

    // Four tabs of 56 points on each side of the player button (64 points) in the middle.
    const CGFloat tabWidth = 64;
    // Tab x-origins: with 64-point tabs, the four cover 0–128 and 192–320. That leaves 128–192 for
    // the player button, which is placed after the loop.
    const CGFloat xs[4] = {0, 64, 192, 256};
    const char* marks[4] = {"tab_songs_bg.png", "tab_favs_bg.png", "tab_friends_bg.png", "tab_adds_bg.png"};
    const char* icons[4] = {"tab_songs.png", "tab_favs.png", "tab_friends.png", "tab_adds.png"};
    // Pointers to the member fields let one loop fill the i-th mark and the i-th button. Marks are
    // held weakly; the tab bar holder they are added to keeps them alive.
    rt::Weak<UIImageView>* markFields[4] = {&songsBg_, &favsBg_, &friendsBg_, &addsBg_};
    rt::Ref<UIButton>* buttonFields[4] = {&songsTabButton_, &playlistsTabButton_, &friendsTabButton_,
                                          &settingsTabButton_};
    for (int i = 0; i < 4; ++i) {
        const CGRect frame = CGRectMake(xs[i], 0, tabWidth, kTabBarHeight);
        rt::Ref<UIImageView> mark = UIImageView::make<UIImageView>(frame);
        mark->setImage(UIImage::imageNamed(marks[i]).get());
        mark->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(105 / 255.0, 143 / 255.0, 188 / 255.0, 0.6).get());
        // The container opens on the songs tab, whose mark the tab bar shows from the start.
        mark->setHidden(i != 0);
        tabBarHolder_->addSubview(mark.get());
        *markFields[i] = mark.get();
        *buttonFields[i] = tabs_container::tabButton(frame, icons[i], NSLocalizedString(kTabs[i].title, "")->utf8(),
                                                     sel::tabButtonTapped, this);
        tabBarHolder_->addSubview(buttonFields[i]->get());
    }
    playerTabButton_ = tabs_container::tabButton(CGRectMake(128, 0, 64, kTabBarHeight), "tab_player.png",
                                                 NSLocalizedString("Плеер", "")->utf8(), sel::playerButtonTapped, this);
    tabBarHolder_->addSubview(playerTabButton_.get());

    favoritesLightOverlay_ = UIImageView::make<UIImageView>(CGRectMake(xs[1], 0, tabWidth, kTabBarHeight));
    favoritesLightOverlay_->setImage(UIImage::imageNamed("tab_favs_light.png").get());
    favoritesLightOverlay_->setBackgroundColor(UIColor::colorWithWhiteAlpha(1, 0.5).get());
    // The overlay lies above the favorites button, so it must not take touches. It starts
    // invisible until animateFavoritesIcon runs.
    favoritesLightOverlay_->setUserInteractionEnabled(false);
    favoritesLightOverlay_->setAlpha(0);
    tabBarHolder_->addSubview(favoritesLightOverlay_.get());

    // The hint spans the whole bar, over the buttons. viewDidLoad makes it transparent, and
    // showHint fades it in against the four tab buttons.
    hintLabel_ = UILabel::make<UILabel>(CGRectMake(8, 0, W - 16, kTabBarHeight));
    hintLabel_->setBackgroundColor(UIColor::clearColor());
    hintLabel_->setTextColor(UIColor::whiteColor());
    hintLabel_->setFont(UIFont::systemFontOfSize(13).get());
    hintLabel_->setTextAlignment(NSTextAlignmentCenter);
    hintLabel_->setNumberOfLines(2);
    tabBarHolder_->addSubview(hintLabel_.get());
}

void TunorinTabsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    for (NSObject* o : *controllers_) {
        auto* nav = static_cast<UINavigationController*>(o);
        UINavigationBar* bar = nav->navigationBar();
        bar->setBarStyle(UIBarStyleBlack);
        // Our bar takes a background image per bar metrics.
        bar->setBackgroundImageForBarMetrics(UIImage::imageNamed("navBarBg").get(), UIBarMetricsDefault);
        bar->setClipsToBounds(false);
        // Loads the root view of every tab now, not only of the first one shown.
        if (UIViewController* top = nav->topViewController()) top->view();
    }
    // Filled here because loadView has created the buttons by now. The player button is left out,
    // so it maps to no tab index and does not fade with the hint.
    tabButtons_ = {songsTabButton_, playlistsTabButton_, friendsTabButton_, settingsTabButton_};
    // Shows the songs tab, matching the mark that loadView left visible.
    setCurrentTabIndex(0);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(AllViewsAreLoadedNotification.get(), nullptr);
    hintLabel_->setAlpha(0);
    if (content_navigation::systemSevenOrLater()) setNeedsStatusBarAppearanceUpdate();
}

// Tabs

rt::Ref<NSArray> TunorinTabsViewController::controllers() const { return rt::Ref<NSArray>(controllers_.get()); }

NSArray* TunorinTabsViewController::controllersForRuntime() const { return controllers_.get(); }

void TunorinTabsViewController::setCurrentTabIndex(int index) {
    // Re-selecting the shown tab stops here and leaves its view in place. An index outside
    // controllers_ raises NSRangeException instead.
    if (index == currentTabIndex_) return;
    if (index < 0 || static_cast<NSUInteger>(index) >= controllers_->count())
        rt::raise(rt::NSRangeException, "TunorinTabsViewController: no tab " + std::to_string(index));
    currentTabIndex_ = index;
    // The old tab's view is reached through a weak reference and detached before the new one is
    // added. The child controllers themselves stay.
    if (rt::Ref<UIView> old = currentTabView_.lock()) old->removeFromSuperview();
    auto* nav = static_cast<UINavigationController*>(controllers_->objectAtIndex(static_cast<NSUInteger>(index)));
    UIView* tabView = nav->view();
    tabView->setFrame(placeholder_->bounds());
    placeholder_->addSubview(tabView);
    currentTabView_ = tabView;
}

// Matches the sender against the four tab buttons by identity. Any other sender, the player button
// included, gets null.
UIImageView* TunorinTabsViewController::imageViewForButton(NSObject* button) const {
    if (!button) return nullptr;
    if (button == songsTabButton_.get()) return songsBg();
    if (button == playlistsTabButton_.get()) return favsBg();
    if (button == friendsTabButton_.get()) return friendsBg();
    if (button == settingsTabButton_.get()) return addsBg();
    return nullptr;
}

void TunorinTabsViewController::tabButtonTapped(NSObject* sender) {
    // Hides the current tab's mark first, then shows the sender's. For example, tapping the
    // friends button while on songs hides songsBg, shows friendsBg, shows tab 2 and saves 2 as the
    // last tab index.
    if (currentTabIndex_ >= 0 && static_cast<size_t>(currentTabIndex_) < tabButtons_.size())
        if (UIImageView* mark = imageViewForButton(tabButtons_[static_cast<size_t>(currentTabIndex_)].get()))
            mark->setHidden(true);
    if (UIImageView* mark = imageViewForButton(sender)) mark->setHidden(false);
    auto it = std::find_if(tabButtons_.begin(), tabButtons_.end(),
                           [sender](const rt::Ref<UIButton>& b) { return b.get() == sender; });
    // A sender outside tabButtons_ stops here, without changing the tab or the saved index.
    if (it == tabButtons_.end()) return;
    const int index = static_cast<int>(it - tabButtons_.begin());
    setCurrentTabIndex(index);
    TunorinSettings::sharedInstance()->setLastTabIndex(static_cast<uint32_t>(index));
}

void TunorinTabsViewController::playerButtonTapped(NSObject*) { ApplicationAudioService::sharedInstance()->pushPlayerView(); }

UIViewController* TunorinTabsViewController::currentViewController() {
    // Returns null before the first tab is shown, while the index is still -1.
    if (currentTabIndex_ < 0 || static_cast<NSUInteger>(currentTabIndex_) >= controllers_->count()) return nullptr;
    auto* nav = static_cast<UINavigationController*>(controllers_->objectAtIndex(static_cast<NSUInteger>(currentTabIndex_)));
    return nav->topViewController();
}

// Hint and highlight

void TunorinTabsViewController::showHint(bool show) {
    // Text is set only when showing. Hiding fades out whatever text was set last.
    if (show) hintLabel_->setText(NSLocalizedString("Выберите песни для скачивания и нажмите \"Готово\"", "")->utf8());
    // The strong reference keeps the controller alive until the animation block has run.
    rt::Ref<TunorinTabsViewController> self(this);
    UIView::animateWithDurationAnimations(kFadeDuration, [self, show] {
        for (const rt::Ref<UIButton>& b : self->tabButtons_) b->setAlpha(show ? 0 : 1);
        self->hintLabel_->setAlpha(show ? 1 : 0);
    });
}

void TunorinTabsViewController::showSelectedSongsCount(int count) {
    // Replaces the hint text with the localized count format filled in by %d. It leaves the
    // label's alpha alone, so the text shows only while the hint is faded in.
    hintLabel_->setText(NSString::stringWithFormat(NSLocalizedString("Выбрано песенок: %d", "").get(), count)->utf8());
}

void TunorinTabsViewController::animateFavoritesIcon() {
    // Fades the overlay in, then fades it out from the completion block. The captured reference
    // keeps the overlay alive through both animations.
    rt::Ref<UIImageView> overlay = favoritesLightOverlay_;
    UIView::animateWithDurationAnimationsCompletion(
        kFadeDuration, [overlay] { overlay->setAlpha(1); },
        [overlay](bool) { UIView::animateWithDurationAnimations(kFadeDuration, [overlay] { overlay->setAlpha(0); }); });
}

// The store's saves

void TunorinTabsViewController::contextDidChangedAsync(NSNotification* notification) {
    // Retained because the block runs later on the main queue, after this call has returned to the
    // posting thread.
    rt::Ref<NSNotification> saved(notification);
    dispatch_async(dispatch_get_main_queue(), [saved] {
        CoreDataStack* stack = CoreDataStack::sharedInstance();
        // The block runs on the main queue, so the context is looked up for the main thread.
        // Without a stack, nothing is merged.
        NSManagedObjectContext* main = stack ? stack->contextForCurrentThread() : nullptr;
        // The main context's own saves are in it already.
        if (main && saved->object() != main) main->mergeChangesFromContextDidSaveNotification(saved.get());
    });
}
