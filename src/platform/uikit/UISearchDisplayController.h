// A search over a screen's list: it takes over its search bar (it is the bar's delegate) and,
// while the search is active, lays a dimmed cover over the screen below the bar and, once there
// is text, a results table in its place. The results table has the data source and delegate the
// caller gives (usually the screen itself, serving both its own table and this one, and telling
// them apart by pointer); it reloads on each change of the text unless the delegate's
// searchDisplayController:shouldReloadTableForSearchString: answers NO (for a search that fills
// the results later itself).
//
// Editing the bar begins the search (searchDisplayControllerWillBeginSearch:, the Cancel button
// shows, searchDisplayControllerDidBeginSearch:); Cancel ends it (WillEndSearch, the text
// cleared, the keyboard down, the cover and the results table gone, DidEndSearch), which leaves
// the screen's own list as it was. The delegate and the results' data source and delegate are not
// retained; the bar and the results table are. Main thread only.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

class UISearchBar;
class UISearchDisplayController;
class UITableView;
class UIView;
class UIViewController;

namespace UISearchDisplayDelegate {
extern const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerWillBeginSearch;  // "searchDisplayControllerWillBeginSearch:"
extern const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerDidBeginSearch;   // "searchDisplayControllerDidBeginSearch:"
extern const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerWillEndSearch;    // "searchDisplayControllerWillEndSearch:"
extern const rt::Sel<void(UISearchDisplayController*)> searchDisplayControllerDidEndSearch;     // "searchDisplayControllerDidEndSearch:"
// "searchDisplayController:didLoadSearchResultsTableView:"
extern const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerDidLoadSearchResultsTableView;
// "searchDisplayController:willShowSearchResultsTableView:" and the other three of the results table.
extern const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerWillShowSearchResultsTableView;
extern const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerDidShowSearchResultsTableView;
extern const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerWillHideSearchResultsTableView;
extern const rt::Sel<void(UISearchDisplayController*, UITableView*)> searchDisplayControllerDidHideSearchResultsTableView;
// "searchDisplayController:shouldReloadTableForSearchString:"
extern const rt::Sel<bool(UISearchDisplayController*, NSString*)> searchDisplayControllerShouldReloadTableForSearchString;
rt::Protocol* protocol();
}  // namespace UISearchDisplayDelegate

class UISearchDisplayController : public NSObject {
    TN_DECLARE_CLASS(UISearchDisplayController, NSObject)
public:
    UISearchDisplayController* initWithSearchBarContentsController(UISearchBar* searchBar,
                                                                    UIViewController* contentsController);

    UISearchBar* searchBar() const noexcept { return searchBar_.get(); }
    UIViewController* searchContentsController() const;
    // Made on first use (the delegate hears didLoadSearchResultsTableView:).
    UITableView* searchResultsTableView();

    // The delegate, and the results table's data source and delegate (none retained)
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    NSObject* searchResultsDataSource() const { return resultsDataSource_.lock().get(); }
    void setSearchResultsDataSource(NSObject* dataSource);
    NSObject* searchResultsDelegate() const { return resultsDelegate_.lock().get(); }
    void setSearchResultsDelegate(NSObject* delegate);

    // The search
    bool isActive() const noexcept { return active_; }
    void setActive(bool active) { setActiveAnimated(active, false); }
    void setActiveAnimated(bool active, bool animated);
    // Whether the results table stands over the screen now.
    bool isShowingResults() const noexcept { return showingResults_; }

    // Runtime methods: the search bar's delegate.
    void searchBarTextDidBeginEditing(UISearchBar* bar);
    void searchBarTextDidChange(UISearchBar* bar, NSString* text);
    void searchBarCancelButtonClicked(UISearchBar* bar);

    UISearchDisplayController() = default;
    ~UISearchDisplayController() override;

private:
    // Where the cover and the results go: the screen's view below the bar.
    CGRect areaBelowBar();
    void showResults();
    void hideResults();
    void tell(const rt::Sel<void(UISearchDisplayController*)>& sel);
    void tellTable(const rt::Sel<void(UISearchDisplayController*, UITableView*)>& sel);

    rt::Ref<UISearchBar> searchBar_;
    rt::Weak<UIViewController> contents_;
    rt::Ref<UITableView> results_;
    rt::Ref<UIView> cover_;
    rt::Weak<NSObject> delegate_, resultsDataSource_, resultsDelegate_;
    bool active_ = false, showingResults_ = false;
};
