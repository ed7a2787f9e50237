// The extras menu, root of the fourth tab: a table of extra functions, one row each, that push
// their screens on the tab's navigation stack. It shows the lyrics row; the download-all and
// wish rows are complete but not offered by the table. Made once by the tab container with plain
// initialisation. Main thread only.
#pragma once

#include "platform/foundation/NSIndexPath.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIViewController.h"

class StoreViewController : public UIViewController {
    TN_DECLARE_CLASS(StoreViewController, UIViewController)
public:
    // Every row's height.
    static constexpr CGFloat kRowHeight = 87;

    StoreViewController* init() override;
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    // Dismisses what the content navigation controller presents.
    void cancelTapped();

    // The table
    NSInteger tableViewNumberOfRowsInSection(UITableView* table, NSInteger section);
    CGFloat tableViewHeightForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath);
    UITableViewCell* tableViewCellForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath);
    void tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath);

    // The wish sheet: its posted text goes to the maker's wish topic.
    void showComposeViewController();

    // Outlets
    UITableView* tableView() const noexcept { return tableView_.get(); }
    UITableViewCell* lyricsCell() const noexcept { return lyricsCell_.get(); }
    UILabel* lyricsTextLabel() const noexcept { return lyricsTextLabel_.get(); }
    UIImageView* lyricsImage() const noexcept { return lyricsImage_.get(); }
    UITableViewCell* allDownloadCell() const noexcept { return allDownloadCell_.get(); }
    UITableViewCell* wishCell() const noexcept { return wishCell_.get(); }
    bool needToStop() const noexcept { return needToStop_; }

    StoreViewController() = default;
    ~StoreViewController() override;

private:
    bool needToStop_ = false;
    rt::Ref<UITableView> tableView_;
    rt::Ref<UITableViewCell> lyricsCell_;
    rt::Ref<UILabel> lyricsTextLabel_;
    rt::Ref<UIImageView> lyricsImage_;
    rt::Ref<UITableViewCell> allDownloadCell_;
    rt::Ref<UITableViewCell> wishCell_;
};
