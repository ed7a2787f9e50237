// A table with a pull-to-refresh header above its content: pulled past 52 points and let go it
// loads (the header holds while loading), `refresh` (for subclasses) stops after 2 s. Inactive
// until `enablePullToRefresh`. No screen of the program makes one; it is here for callers
// outside the screens' flow. Main thread only.
#pragma once

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

#include <string>

class NSNumber;

class PullRefreshTableViewController : public UIViewController {
    TN_DECLARE_CLASS(PullRefreshTableViewController, UIViewController)
public:
    // The header's height: a pull to this depth loads.
    static constexpr CGFloat kRefreshHeaderHeight = 52;

    void loadView() override;
    void viewDidLoad() override;

    void addPullToRefreshHeader();
    void enablePullToRefresh() { isPull2RefreshEnabled_ = true; }

    // The table's scrolling (its delegate)
    void scrollViewWillBeginDragging(UIScrollView* scrollView);
    void scrollViewDidScroll(UIScrollView* scrollView);
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView* scrollView, bool decelerate);

    // Loading
    void startLoading();
    void stopLoading();
    void stopLoadingCompleteFinishedContext(NSString* animationID, NSNumber* finished, void* context);
    // Replaced by subclasses: stops after 2 s here.
    virtual void refresh();

    bool isLoading() const noexcept { return isLoading_; }
    bool isDragging() const noexcept { return isDragging_; }
    UITableView* tableView() const noexcept { return tableView_.get(); }
    UIView* refreshHeaderView() const noexcept { return refreshHeaderView_.get(); }
    UILabel* refreshLabel() const noexcept { return refreshLabel_.get(); }
    UIImageView* refreshArrow() const noexcept { return refreshArrow_.get(); }
    UIActivityIndicatorView* refreshSpinner() const noexcept { return refreshSpinner_.get(); }
    const std::string& textPull() const noexcept { return textPull_; }
    const std::string& textRelease() const noexcept { return textRelease_; }
    const std::string& textLoading() const noexcept { return textLoading_; }

    PullRefreshTableViewController() = default;
    ~PullRefreshTableViewController() override;

private:
    bool isDragging_ = false;
    bool isLoading_ = false;
    bool isPull2RefreshEnabled_ = false;
    std::string textPull_, textRelease_, textLoading_;
    rt::Ref<UIView> refreshHeaderView_;
    rt::Ref<UILabel> refreshLabel_;
    rt::Ref<UIImageView> refreshArrow_;
    rt::Ref<UIActivityIndicatorView> refreshSpinner_;
    rt::Ref<UITableView> tableView_;
};
