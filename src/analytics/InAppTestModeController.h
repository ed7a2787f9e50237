// Test mode of the in-app messages, for a campaign's author previewing messages on a device: a
// small draggable button at the left edge of the screen opens a panel listing every stored rule;
// a row shows its message at once, and an action sheet refreshes the rules or leaves test mode.
// In test mode the rule download and every upload carry "In-App-Test-Mode: 1", the session logs,
// and the "inAppView" event is not tagged. Entered only through the session's URL hook.
//
// The flag is process-wide and may be read from any thread; everything else runs on the main
// thread. The button and the panel live while test mode shows them.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITableViewController.h"

class MetricsSession;
class MetricsInAppSession;
class NSNotification;
class UIActionSheet;
class UIBarButtonItem;
class UIEvent;
class UITapGestureRecognizer;
class UIViewController;

// The floating button: a dark rounded square with a small chart.
class MetricsTestButton : public UIButton {
    TN_DECLARE_CLASS(MetricsTestButton, UIButton)
public:
    // Refused: the test-mode button is made by its controller.
    MetricsTestButton* initWithCoder(NSCoder* coder) override;

    MetricsTestButton* initWithFrame(CGRect frame) override;
    void tap(UITapGestureRecognizer* recognizer);
    void drawRect(CGRect rect) override;
    UITapGestureRecognizer* singleTap() const { return singleTap_.get(); }

protected:
    MetricsTestButton() = default;

private:
    rt::Ref<UITapGestureRecognizer> singleTap_;
};

class InAppTestModeController : public NSObject {
    TN_DECLARE_CLASS(InAppTestModeController, NSObject)
public:
    static constexpr CGRect kHiddenFrame{{-70, 85}, {70, 60}};

    // Switching on turns the session's logging on and brings the button up a second later.
    static void setTestModeEnabled(bool enabled, MetricsInAppSession* session = nullptr);
    static bool testModeEnabled();
    static void refreshCampaigns(NSObject* sender);
    static void showTestModeButton();
    static void hideTestModeButton();
    static void launchControlPanel();
    static void controlPanelClosed();
    // The key window's root view controller (or the next responder of its first subview).
    static UIViewController* rootViewController();
    static void imageMoved(UIButton* button, UIEvent* event);
    // The button while test mode shows it.
    static MetricsTestButton* testModeButton();
    // The session test mode works for (the process's unless one was given).
    static MetricsInAppSession* session();

    // The drag action's target (a control's actions go to an object).
    static InAppTestModeController* sharedTarget();
    void imageMovedWithEvent(UIButton* button, UIEvent* event);

    InAppTestModeController() = default;
};

class InAppControlPanel : public UITableViewController {
    TN_DECLARE_CLASS(InAppControlPanel, UITableViewController)
public:
    static constexpr CGFloat kRowHeight = 70;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Reads the rules on the session's queue and sets them on the main thread.
    void refreshDisplayedCampaigns(NSNotification* notification);
    void close(NSObject* sender);
    void action(UIBarButtonItem* sender);
    void actionSheetClickedButtonAtIndex(UIActionSheet* sheet, NSInteger index);

    // The table
    NSInteger numberOfSectionsInTableView(UITableView* tableView);
    NSInteger tableViewNumberOfRowsInSection(UITableView* tableView, NSInteger section);
    UITableViewCell* tableViewCellForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    CGFloat tableViewHeightForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    void tableViewDidSelectRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);

    NSArray* rules() const { return rules_.get(); }
    void setRules(NSArray* rules);
    UIActionSheet* actionSheet() const { return actionSheet_.get(); }
    ~InAppControlPanel() override;

protected:
    InAppControlPanel() = default;

private:
    rt::Ref<NSArray> rules_;
    rt::Ref<UIActionSheet> actionSheet_;
};
