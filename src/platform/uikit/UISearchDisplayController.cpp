/*
 * Runs a search over a contents controller's view by becoming the search bar's delegate. When the
 * bar begins editing, it activates: Cancel is shown, a translucent black cover is laid below the
 * bar, and the field is focused. Non-empty text then adds a lazily made results table over the
 * cover and asks its own delegate whether to reload; empty text removes the table again. Cancel
 * deactivates, removing table and cover and clearing, resigning and resetting the bar. Its
 * delegate hears will/did pairs around beginning and ending the search and around the table's
 * load, show and hide. The contents controller, the delegate and the table's data source and
 * delegate are read through weak references at each use.
 */
#include "platform/uikit/UISearchDisplayController.h"

#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

#include <algorithm>

namespace UISearchDisplayDelegate {
const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerWillBeginSearch(
    "searchDisplayControllerWillBeginSearch:");
const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerDidBeginSearch(
    "searchDisplayControllerDidBeginSearch:");
const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerWillEndSearch(
    "searchDisplayControllerWillEndSearch:");
const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerDidEndSearch("searchDisplayControllerDidEndSearch:");
const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerDidLoadSearchResultsTableView(
    "searchDisplayController:didLoadSearchResultsTableView:");
const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerWillShowSearchResultsTableView(
    "searchDisplayController:willShowSearchResultsTableView:");
const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerDidShowSearchResultsTableView(
    "searchDisplayController:didShowSearchResultsTableView:");
const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerWillHideSearchResultsTableView(
    "searchDisplayController:willHideSearchResultsTableView:");
const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerDidHideSearchResultsTableView(
    "searchDisplayController:didHideSearchResultsTableView:");
const rt::Sel<bool(UISearchDisplayController*, NSString*)> searchDisplayControllerShouldReloadTableForSearchString(
    "searchDisplayController:shouldReloadTableForSearchString:");

// Built and registered once, on the first call, through the function-local static.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UISearchDisplayDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(searchDisplayControllerWillBeginSearch);
        add(searchDisplayControllerDidBeginSearch);
        add(searchDisplayControllerWillEndSearch);
        add(searchDisplayControllerDidEndSearch);
        add(searchDisplayControllerDidLoadSearchResultsTableView);
        add(searchDisplayControllerWillShowSearchResultsTableView);
        add(searchDisplayControllerDidShowSearchResultsTableView);
        add(searchDisplayControllerWillHideSearchResultsTableView);
        add(searchDisplayControllerDidHideSearchResultsTableView);
        add(searchDisplayControllerShouldReloadTableForSearchString);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UISearchDisplayDelegate

// Only three of the bar's delegate calls are bound; the bar's other calls find no method here.
TN_DEFINE_CLASS(UISearchDisplayController) {
    using namespace UISearchBarDelegate;
    b.adopt(UISearchBarDelegate::protocol());
    b.method<&UISearchDisplayController::searchBarTextDidBeginEditing>(searchBarTextDidBeginEditing);
    b.method<&UISearchDisplayController::searchBarTextDidChange>(searchBarTextDidChange);
    b.method<&UISearchDisplayController::searchBarCancelButtonClicked>(searchBarCancelButtonClicked);
}

namespace {

// The cover the platform lays over the list while a search has no text yet.
constexpr CGFloat kCoverAlpha = 0.8;

}  // namespace

UISearchDisplayController::~UISearchDisplayController() = default;

// Replaces any delegate the bar already had. A null bar is accepted, and every later use of the
// bar checks for it.
UISearchDisplayController* UISearchDisplayController::initWithSearchBarContentsController(
    UISearchBar* searchBar, UIViewController* contentsController) {
    searchBar_ = searchBar;
    contents_ = contentsController;
    if (searchBar_) searchBar_->setDelegate(this);
    return this;
}

UIViewController* UISearchDisplayController::searchContentsController() const { return contents_.lock().get(); }

// Made on first request, taking whatever data source and delegate were stored before. The load
// notice is sent once, after set-up. The frame stays zero until showResults sizes it.
UITableView* UISearchDisplayController::searchResultsTableView() {
    if (!results_) {
        results_ = UITableView::alloc();
        results_->initWithFrameStyle(CGRectZero, UITableViewStylePlain);
        results_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        results_->setDataSource(resultsDataSource_.lock().get());
        results_->setDelegate(resultsDelegate_.lock().get());
        tellTable(UISearchDisplayDelegate::searchDisplayControllerDidLoadSearchResultsTableView);
    }
    return results_.get();
}

// Stored for a table made later and passed on at once to an existing one.
void UISearchDisplayController::setSearchResultsDataSource(NSObject* dataSource) {
    resultsDataSource_ = dataSource;
    if (results_) results_->setDataSource(dataSource);
}

void UISearchDisplayController::setSearchResultsDelegate(NSObject* delegate) {
    resultsDelegate_ = delegate;
    if (results_) results_->setDelegate(delegate);
}

void UISearchDisplayController::tell(const rt::Sel<void(UISearchDisplayController*)>& sel) {
    rt::sendIfResponds(delegate_.lock().get(), sel, this);
}

void UISearchDisplayController::tellTable(const rt::Sel<void(UISearchDisplayController*, UITableView*)>& sel) {
    rt::sendIfResponds(delegate_.lock().get(), sel, this, results_.get());
}

// Example: view bounds (0,0,320,460), bar converting to y 0..44 gives top 44 and (0,44,320,416).
// With no bar, or a bar in another window, the whole bounds are used; a bar below the view clamps
// the height at 0. With no contents the result is a zero rect.
CGRect UISearchDisplayController::areaBelowBar() {
    rt::Ref<UIViewController> contents = contents_.lock();
    if (!contents) return CGRectZero;
    UIView* view = contents->view();
    CGRect b = view->bounds();
    CGFloat top = b.origin.y;
    if (searchBar_ && searchBar_->window() == view->window()) {
        CGRect bar = searchBar_->convertRectToView(searchBar_->bounds(), view);
        top = std::max(top, CGRectGetMaxY(bar));
    }
    return CGRectMake(b.origin.x, top, b.size.width, std::max(CGFloat(0), CGRectGetMaxY(b) - top));
}

// The search

void UISearchDisplayController::setActiveAnimated(bool active, bool) {
    // A request for the current state returns at once, so repeated begin-editing adds no second
    // cover. The animated flag is ignored.
    if (active == active_) return;
    // Keeps the controller alive through the delegate calls that follow.
    rt::Ref<UISearchDisplayController> self(this);
    rt::Ref<UIViewController> contents = contents_.lock();
    if (active) {
        // The delegate hears will-begin while the controller is still inactive.
        tell(UISearchDisplayDelegate::searchDisplayControllerWillBeginSearch);
        active_ = true;
        if (searchBar_) searchBar_->setShowsCancelButtonAnimated(true, false);
        if (contents) {
            // The cover is sized once, here; autoresizing makes it follow the view afterwards.
            cover_ = UIView::make(areaBelowBar());
            cover_->setBackgroundColor(UIColor::blackColor());
            cover_->setAlpha(kCoverAlpha);
            cover_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
            contents->view()->addSubview(cover_.get());
        }
        // When activation came from the field's own begin-editing the field already has focus, so
        // it is not requested again.
        if (searchBar_ && !searchBar_->searchField()->isFirstResponder()) searchBar_->becomeFirstResponder();
        tell(UISearchDisplayDelegate::searchDisplayControllerDidBeginSearch);
        return;
    }
    // Order of ending: will-end, flag off, table hidden with its own hide notices, cover removed,
    // bar cleared, resigned and Cancel hidden, then did-end.
    tell(UISearchDisplayDelegate::searchDisplayControllerWillEndSearch);
    active_ = false;
    hideResults();
    // The cover is moved out of the member first, so cover_ is already empty while it is removed.
    if (rt::Ref<UIView> cover = std::move(cover_)) cover->removeFromSuperview();
    if (searchBar_) {
        searchBar_->setText("");
        searchBar_->resignFirstResponder();
        searchBar_->setShowsCancelButtonAnimated(false, false);
    }
    tell(UISearchDisplayDelegate::searchDisplayControllerDidEndSearch);
}

// Does nothing when already showing or when there are no contents. The frame is recomputed on each
// show, so it follows the bar's current place. Will-show is sent before the table is added.
void UISearchDisplayController::showResults() {
    rt::Ref<UIViewController> contents = contents_.lock();
    if (showingResults_ || !contents) return;
    UITableView* table = searchResultsTableView();
    table->setFrame(areaBelowBar());
    tellTable(UISearchDisplayDelegate::searchDisplayControllerWillShowSearchResultsTableView);
    contents->view()->addSubview(table);
    showingResults_ = true;
    tellTable(UISearchDisplayDelegate::searchDisplayControllerDidShowSearchResultsTableView);
}

// When showingResults_ is set, showResults has already created results_, so the table exists here.
void UISearchDisplayController::hideResults() {
    if (!showingResults_) return;
    tellTable(UISearchDisplayDelegate::searchDisplayControllerWillHideSearchResultsTableView);
    results_->removeFromSuperview();
    showingResults_ = false;
    tellTable(UISearchDisplayDelegate::searchDisplayControllerDidHideSearchResultsTableView);
}

// The bar

void UISearchDisplayController::searchBarTextDidBeginEditing(UISearchBar*) { setActiveAnimated(true, true); }

// Ignored while inactive. Null or empty text drops back to the cover. Otherwise the table is shown
// and reloaded unless the delegate implements the should-reload question and answers false; for
// example, typing one letter shows and reloads, and deleting it hides.
void UISearchDisplayController::searchBarTextDidChange(UISearchBar*, NSString* text) {
    if (!active_) return;
    rt::Ref<UISearchDisplayController> self(this);
    if (!text || text->length() == 0) {
        hideResults();
        return;
    }
    showResults();
    rt::Ref<NSObject> d = delegate_.lock();
    bool reload = !rt::respondsTo(d.get(), UISearchDisplayDelegate::searchDisplayControllerShouldReloadTableForSearchString) ||
                  rt::send(d.get(), UISearchDisplayDelegate::searchDisplayControllerShouldReloadTableForSearchString, this,
                           text);
    if (reload) searchResultsTableView()->reloadData();
}

// Cancel ends the search through the same path as setActive:NO.
void UISearchDisplayController::searchBarCancelButtonClicked(UISearchBar*) { setActiveAnimated(false, true); }
