// The download-all screen: downloads every song of the user's own list that is not stored yet,
// three transfers side by side, shows how much of the list is stored, and keeps the device awake
// while it downloads. It takes over the download-all runs that the songs screen or an earlier
// download-all screen started.
//
// A run ends through `setIsUpdating:` whichever way it ends (stop, everything stored, nothing
// left to start and nothing running, storage full), so the idle timer always comes back. The
// next-song pick, the songs a run has tried and the storage check are the songs screen's too
// (DownloadAllRun). "СТОП" aborts every transfer of the download
// manager. The transfers keep the screen as their observer, so it lives until they end. Main
// thread only.
#pragma once

#include "core/playback/SongTransfer.h"
#include "core/net/HttpRequestState.h"
#include "platform/foundation/NSData.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"
#include "support/widgets/confirmbutton/ConfirmButton.h"
#include "support/widgets/preview/PreviewScrollView.h"
#include "support/widgets/styledbutton/StyledButton.h"

#include <string>
#include <vector>

class AllDownloadController : public UIViewController {
    TN_DECLARE_CLASS(AllDownloadController, UIViewController)
public:
    // What the panel's button offers.
    enum ButtonType { ButtonTypeDownload = 0, ButtonTypeStop = 1, ButtonTypeInstalled = 3 };
    // Transfers side by side.
    static constexpr int kParallelTransfers = 3;

    // View and lifecycle
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() override { return false; }

    // The run
    bool isUpdating() const noexcept { return isUpdating_; }
    // Stores the flag; the device stays awake exactly while it is set.
    void setIsUpdating(bool updating);
    // The button: starts a run, or stops the one running.
    void downloadAllSongs();
    void stopAllDownloads();
    // Starts the next song's transfer; ends the run when none can start and none runs.
    void downloadNextSong();

    // What is shown
    // The stored share of the user's list, 0 to 1 (1 for an empty or missing list).
    static float progressForFavorites();
    void setupProgress();
    void setupButton();
    void setupUpdateButton();
    ButtonType currentButtonType() const noexcept { return currentButtonType_; }

    // The transfers' observer
    void transferDidStartLoading(SongTransfer* transfer) {}
    void transferDidChangedState(SongTransfer* transfer, HttpRequestState* state) {}
    void transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data, HttpRequestState* state);

    // The preview strip's delegate
    rt::Ref<UIView> viewForItemAtIndex(PreviewScrollView* view, NSInteger index);
    NSInteger itemCount(PreviewScrollView* view);
    void scrollViewDidScrolltoPage(NSInteger page);

    // Outlets
    UIView* subPanelView() const noexcept { return subPanelView_.get(); }
    UILabel* loadingLabel() const noexcept { return loadingLabel_.get(); }
    UIView* panelView() const noexcept { return panelView_.get(); }
    UIPageControl* pageControl() const noexcept { return pageControl_.get(); }
    PreviewScrollView* scrollViewPreview() const noexcept { return scrollViewPreview_.get(); }
    UIActivityIndicatorView* activityView() const noexcept { return activityView_.get(); }
    UIImageView* allDownloadImage() const noexcept { return allDownloadImage_.get(); }
    UIScrollView* scrollView() const noexcept { return scrollView_.get(); }
    const std::vector<std::string>& scrollPages() const noexcept { return scrollPages_; }
    UILabel* allDownloadDescriptionLabel() const noexcept { return allDownloadDescriptionLabel_.get(); }
    StyledButton* updateButton() const noexcept { return updateButton_.get(); }
    ConfirmButton* installedButton() const noexcept { return installedButton_.get(); }
    UILabel* allDownloadTextLabel() const noexcept { return allDownloadTextLabel_.get(); }

    AllDownloadController() = default;
    ~AllDownloadController() override;

private:
    // The running transfers this screen observes.
    int observedTransfers() const;

    ButtonType currentButtonType_ = ButtonTypeDownload;
    bool isUpdating_ = false;
    rt::Ref<UIView> subPanelView_;
    rt::Ref<UILabel> loadingLabel_;
    rt::Ref<UIView> panelView_;
    rt::Ref<UIPageControl> pageControl_;
    rt::Ref<PreviewScrollView> scrollViewPreview_;
    rt::Ref<UIActivityIndicatorView> activityView_;
    rt::Ref<UIImageView> allDownloadImage_;
    rt::Ref<UIScrollView> scrollView_;
    std::vector<std::string> scrollPages_;
    rt::Ref<UILabel> allDownloadDescriptionLabel_;
    rt::Ref<StyledButton> updateButton_;
    rt::Ref<ConfirmButton> installedButton_;
    rt::Ref<UILabel> allDownloadTextLabel_;
};
