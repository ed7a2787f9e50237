// The settings screen: the signed-in VK account, the storage used by saved songs, the Wi-Fi and
// status switches, information rows (version, the movie, about, legal information, feedback) and
// a row for a job application. It clears the saved songs, signs out, and posts feedback and job
// applications as comments in the maker's VK communities.
//
// Opened by the song lists and the friends screen inside a navigation controller presented on
// the content navigation controller; "Закрыть" dismisses it. Every VK call that changes the
// user's state runs the token check first. Main thread only.
#pragma once

#include "platform/foundation/NSIndexPath.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIViewController.h"
#include "screens/common/MainThreadObservation.h"

#include <cstdint>
#include <string>
#include <vector>

class NSNotification;

class SettingsViewController : public UIViewController {
    TN_DECLARE_CLASS(SettingsViewController, UIViewController)
public:
    // The confirmation that is open.
    enum Operation { OperationNone = 0, OperationLogout = 1, OperationClear = 2 };
    // The tag of the quota label inside the storage cell.
    static constexpr NSInteger kQuotaLabelTag = 66;

    SettingsViewController* init() override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotate() override { return false; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    void cancelTapped();

    // What the screen shows
    void updateAccountData();
    void updateLocalStorageData();
    void openVKAtAccountPage();
    // "0", "%lli bytes", then whole kilobytes, megabytes and gigabytes with one decimal.
    static std::string stringFromFileSize(uint64_t bytes);
    // The storage bar: whole megabytes used over whole megabytes allowed.
    static float storageProgress(uint64_t usedBytes, uint64_t maximumBytes);

    // The table
    NSInteger numberOfSectionsInTableView(UITableView* table);
    rt::Ref<NSString> tableViewTitleForHeaderInSection(UITableView* table, NSInteger section);
    NSInteger tableViewNumberOfRowsInSection(UITableView* table, NSInteger section);
    UITableViewCell* tableViewCellForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath);
    CGFloat tableViewHeightForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath);
    UIView* tableViewViewForFooterInSection(UITableView* table, NSInteger section);
    CGFloat tableViewHeightForFooterInSection(UITableView* table, NSInteger section);
    void tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath);

    // Actions
    void showTutorialVideo();
    void moviePlaybackComplete(NSNotification* notification);
    void clearButtonTapped(NSObject* sender);
    void logoutButtonTapped(NSObject* sender);
    void wifiSwitchChanged(NSObject* sender);
    void transferToStatusSwitchChanged(NSObject* sender);
    void alertViewClickedButtonAtIndex(UIAlertView* alert, NSInteger index);
    void introViewControllerDidFinished(UIViewController* controller);
    void legalInfoViewControllerDidFinished(UIViewController* controller);

    // Outlets and values
    UITableView* tableView() const noexcept { return tableView_.get(); }
    const std::vector<std::vector<rt::Ref<UITableViewCell>>>& cells() const noexcept { return cells_; }
    UITableViewCell* userAvatarCell() const noexcept { return userAvatarCell_.get(); }
    UITableViewCell* totalAudioStorageSizeCell() const noexcept { return totalAudioStorageSizeCell_.get(); }
    UITableViewCell* totalAudioCountCell() const noexcept { return totalAudioCountCell_.get(); }
    UITableViewCell* audioOptionCell() const noexcept { return audioOptionCell_.get(); }
    UITableViewCell* transferMusicToStatusCell() const noexcept { return transferMusicToStatusCell_.get(); }
    UITableViewCell* versionCell() const noexcept { return versionCell_.get(); }
    UITableViewCell* howItWorksCell() const noexcept { return howItWorksCell_.get(); }
    UITableViewCell* aboutCell() const noexcept { return aboutCell_.get(); }
    UITableViewCell* legalInfoCell() const noexcept { return legalInfoCell_.get(); }
    UITableViewCell* feedbackCell() const noexcept { return feedbackCell_.get(); }
    UITableViewCell* sendUsAResumeCell() const noexcept { return sendUsAResumeCell_.get(); }
    UIView* deleteAllAudioCell() const noexcept { return deleteAllAudioCell_.get(); }
    UIView* changeUserCell() const noexcept { return changeUserCell_.get(); }
    UIView* sendUsAResumeFooter() const noexcept { return sendUsAResumeFooter_.get(); }
    UILabel* totalSizeLabel() const noexcept { return totalSizeLabel_.get(); }
    UIProgressView* totalSizeProgressBar() const noexcept { return totalSizeProgressBar_.get(); }
    UILabel* totalCountLabel() const noexcept { return totalCountLabel_.get(); }
    UILabel* fullNameLabel() const noexcept { return fullNameLabel_.get(); }
    UILabel* emailLabel() const noexcept { return emailLabel_.get(); }
    UILabel* versionCellLabel() const noexcept { return versionCellLabel_.get(); }
    UIImageView* userAvatarImageView() const noexcept { return userAvatarImageView_.get(); }
    UISwitch* audioWifiSwitch() const noexcept { return audioWifiSwitch_.get(); }
    UISwitch* transferToStatusSwitch() const noexcept { return transferToStatusSwitch_.get(); }
    UIButton* logoutLoginButton() const noexcept { return logoutLoginButton_.get(); }
    UIButton* clearButton() const noexcept { return clearButton_.get(); }
    Operation currentOperation() const noexcept { return currentOperation_; }

    SettingsViewController() = default;
    ~SettingsViewController() override;

private:
    rt::Ref<UITableViewCell> makeCell(const std::string& text);
    // Posts the sheet's text as the kind of comment (MakerComments) when the user posted.
    void showCommentSheet(int kind, const std::string& text);
    void stopObserving();
    // Asks "Да" / "Нет" under the application's title; the answer comes to this screen as the
    // alert's delegate, for the operation remembered here.
    void confirmOperation(const std::string& question, Operation operation);

    rt::Ref<UITableView> tableView_;
    std::vector<std::vector<rt::Ref<UITableViewCell>>> cells_;
    rt::Ref<UITableViewCell> userAvatarCell_, totalAudioStorageSizeCell_, totalAudioCountCell_, audioOptionCell_,
        transferMusicToStatusCell_, versionCell_, howItWorksCell_, aboutCell_, legalInfoCell_, feedbackCell_,
        sendUsAResumeCell_;
    rt::Ref<UIView> deleteAllAudioCell_, changeUserCell_, sendUsAResumeFooter_;
    rt::Ref<UILabel> totalSizeLabel_, totalCountLabel_, fullNameLabel_, emailLabel_, versionCellLabel_;
    rt::Ref<UIProgressView> totalSizeProgressBar_;
    rt::Ref<UIImageView> userAvatarImageView_;
    rt::Ref<UISwitch> audioWifiSwitch_, transferToStatusSwitch_;
    rt::Ref<UIButton> logoutLoginButton_, clearButton_;
    Operation currentOperation_ = OperationNone;
    bool observing_ = false;
    rt::Ref<MainThreadObservation> storageObservation_;
};
