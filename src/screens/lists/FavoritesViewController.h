// The root of the second tab: the songs whose files are saved on the device, in the user's own
// order. A favourite can be deleted (its file goes) and the list reordered by dragging (the order
// is stored in each song's favOrder); an empty list shows a centred message instead of rows. The
// list follows the favourites notifications with row animations; its list changes hold the
// screen's lock. Main thread.
#pragma once

#include "screens/lists/BaseSongsViewController.h"

class FavoritesViewController : public BaseSongsViewController {
    TN_DECLARE_CLASS(FavoritesViewController, BaseSongsViewController)
public:
    static constexpr const char* kNibName = "FavoritesViewController";
    static constexpr double kStarFade = 0.3;
    static constexpr double kReloadAfterDelete = 0.3;

    FavoritesViewController* init() override;
    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The list
    void updateCollectionWithSong(Song* song);
    void checkSongsCount();
    void allSongsRefreshed() override;
    void noMoreNewSongsCanBeDownloaded() override;
    void songAddedToFavorites(NSNotification* notification) override;
    void songRemovedFromFavorites(NSNotification* notification) override;
    void allSongsRemovedFromFavorites() override;

    // Cells and editing
    rt::Ref<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView* tableView, UITableViewCellEditingStyle style,
                                                      NSIndexPath* indexPath);
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    bool tableViewCanEditRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    void setEditingNO();
    void setEditingYES();
    void setEditingAnimated(bool editing, bool animated) override;
    void tableViewWillBeginEditingRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    bool tableViewCanMoveRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    NSInteger tableViewIndentationLevelForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    void tableViewMoveRowAtIndexPathToIndexPath(UITableView* tableView, NSIndexPath* from, NSIndexPath* to);

    // The player service's question: the playing order (FavoritesViewControllerProtocol).
    NSMutableArray* songsToPlayOrder() { return songsToPlay(); }

private:
    // Each visible row told its place again (backgrounds follow the new positions).
    void tellVisibleRowsTheirPlaces();
};
