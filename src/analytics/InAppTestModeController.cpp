/*
 * Runs the in-app test mode from one process-wide TestMode record, which holds the enabled flag,
 * the floating MetricsTestButton and a weak link to the session; the static methods of
 * InAppTestModeController read and change that record. setTestModeEnabled flips the flag and
 * schedules, on the main queue, either showing the button or removing it. A tap on the button
 * hides it and presents an InAppControlPanel inside a navigation controller over the root view
 * controller, and a drag moves the button up or down. The panel lists the rules fetched from the
 * session's database on the session's queue, and choosing a row triggers that rule through the
 * session. Closing the panel brings the button back through controlPanelClosed.
 */
#include "analytics/InAppTestModeController.h"

#include "analytics/InAppDatabase.h"
#include "analytics/InAppValues.h"
#include "analytics/MetricsInAppSession.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSIndexPath.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSSet.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using inapp::equalsIgnoringCase;
using inapp::member;

// Selectors under which the class builders below register the C++ methods, so that a gesture
// recognizer, a control action, the notification centre or a bar item can call them.
const rt::Sel<void(UITapGestureRecognizer*)> tapSel("tap:");
const rt::Sel<void(UIButton*, UIEvent*)> imageMovedSel("imageMoved:withEvent:");
const rt::Sel<void(NSNotification*)> refreshDisplayedSel("refreshDisplayedCampaigns:");
const rt::Sel<void(NSObject*)> closeSel("close:");
const rt::Sel<void(UIBarButtonItem*)> actionSel("action:");

// The process-wide state of test mode.
struct TestMode {
    // Atomic because testModeEnabled reads it while requests are being built, which may happen off
    // the main thread, while setTestModeEnabled writes it.
    std::atomic<bool> enabled{false};
    // Strong reference. showTestModeButton creates it on first need, and switching test mode off
    // drops it; only blocks on the main queue touch it.
    rt::Ref<MetricsTestButton> button;  // main thread
    // Weak, so test mode never keeps a session alive. session() falls back to the shared session
    // once this link is empty.
    rt::Weak<MetricsInAppSession> session;
};

// Heap-allocated on the first call and never freed here, so the record stays valid for blocks that
// are still queued and for calls made late in the process.
TestMode& state() {
    static TestMode* const s = new TestMode;
    return *s;
}


}  // namespace

// The button

TN_DEFINE_CLASS(MetricsTestButton) {
    // Registers drawRect and tap with the runtime class, so UIKit's drawing pass and the tap
    // recognizer's action selector reach the C++ methods.
    b.method<&MetricsTestButton::drawRect>(UIViewSel::drawRect);
    b.method<&MetricsTestButton::tap>(tapSel);
}

// Decoding is refused through refuseArchive; the button is built only by initWithFrame, called
// from showTestModeButton.
MetricsTestButton* MetricsTestButton::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "the test-mode button is made by its controller");
}

MetricsTestButton* MetricsTestButton::initWithFrame(CGRect frame) {
    UIButton::initWithFrame(frame);
    setAlpha(0.8);
    setBackgroundColor(UIColor::blackColor());
    // A corner radius combined with clipsToBounds gives the rounded-square shape.
    layer()->setCornerRadius(5);
    setClipsToBounds(true);
    // A single tap, with delaysTouchesEnded set, opens the panel. The drag that moves the button
    // arrives separately, through the TouchDragInside action that showTestModeButton registers.
    singleTap_ = UITapGestureRecognizer::alloc();
    singleTap_->initWithTargetAction(this, tapSel.sel());
    singleTap_->setNumberOfTapsRequired(1);
    singleTap_->setDelaysTouchesEnded(true);
    addGestureRecognizer(singleTap_.get());
    return this;
}

// Opens the control panel, which first slides the button out of sight.
void MetricsTestButton::tap(UITapGestureRecognizer*) { InAppTestModeController::launchControlPanel(); }

// Paints a fixed figure in absolute points that suit the 70 by 60 frame the controller gives the
// button: five filled rectangles, each in its own colour, then seven 3-point circles, each filled
// and outlined in dark grey. Nothing scales with the bounds.
void MetricsTestButton::drawRect(CGRect) {
    CGContext* c = UIGraphicsGetCurrentContext();
    // Without a current context there is nothing to draw into, so drawing is skipped.
    if (!c) return;
    struct Bar {
        CGRect rect;
        CGFloat r, g, b;
    };
    const Bar bars[] = {{{{21, 36}, {6, 12}}, 0.814, 0.824, 0.824}, {{{30, 27}, {6, 21}}, 0.821, 0.824, 0.824},
                        {{{39, 12}, {6, 36}}, 1, 1, 1},             {{{12, 42}, {6, 6}}, 0.428, 0.428, 0.436},
                        {{{42, 42}, {18, 6}}, 1, 1, 1}};
    for (const Bar& bar : bars) {
        c->setRGBFillColor(bar.r, bar.g, bar.b, 1);
        c->fillRect(bar.rect);
    }
    const CGPoint dots[] = {{65, 40}, {65, 30}, {65, 20}, {65, 10}, {60, 35}, {60, 25}, {60, 15}};
    c->setGrayFillColor(0.18, 1);
    c->setGrayStrokeColor(0.14, 1);
    c->setLineWidth(1);
    for (CGPoint dot : dots) {
        CGRect oval = CGRectMake(dot.x, dot.y, 3, 3);
        c->fillEllipseInRect(oval);
        c->strokeEllipseInRect(oval);
    }
}

// The controller

TN_DEFINE_CLASS(InAppTestModeController) { b.method<&InAppTestModeController::imageMovedWithEvent>(imageMovedSel); }

// The runtime-facing entry for the drag action. It forwards to the static imageMoved, because a
// control's action needs a target object.
void InAppTestModeController::imageMovedWithEvent(UIButton* button, UIEvent* event) { imageMoved(button, event); }

// Created once, made immortal and leaked, so the drag action's target, which a UIKit control
// refers to without owning it, stays valid for the whole process.
InAppTestModeController* InAppTestModeController::sharedTarget() {
    static InAppTestModeController* const target = [] {
        rt::Ref<InAppTestModeController> made = alloc();
        made->makeImmortal();
        return made.leak();
    }();
    return target;
}

bool InAppTestModeController::testModeEnabled() { return state().enabled.load(); }

// Locks the weak session link; if that session has gone or none was given, it falls back to
// MetricsInAppSession::shared(). Callers still check the result for null.
MetricsInAppSession* InAppTestModeController::session() {
    rt::Ref<MetricsInAppSession> s = state().session.lock();
    return s ? s.get() : MetricsInAppSession::shared();
}

MetricsTestButton* InAppTestModeController::testModeButton() { return state().button.get(); }

void InAppTestModeController::setTestModeEnabled(bool enabled, MetricsInAppSession* session) {
    TestMode& s = state();
    // A given session replaces the stored one even when the flag does not change.
    if (session) s.session = session;
    // exchange makes a repeated call with the same value return here, so each real switch
    // schedules only one show or one removal; for example, enabling twice shows the button once.
    if (s.enabled.exchange(enabled) == enabled) return;
    if (enabled) {
        if (MetricsInAppSession* owner = InAppTestModeController::session()) owner->setLoggingEnabled(true);
        // The delay is one second, since NSEC_PER_SEC is 1,000,000,000 nanoseconds.
        // showTestModeButton checks the flag again, so switching back off within that second shows
        // nothing.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(NSEC_PER_SEC)), dispatch_get_main_queue(),
                       [] { showTestModeButton(); });
        return;
    }
    // The button is a view, so removing it hops to the main queue. The state is fetched again
    // inside the block because the block may run after other changes.
    dispatch_async(dispatch_get_main_queue(), [] {
        TestMode& t = state();
        if (t.button) t.button->removeFromSuperview();
        t.button = nullptr;
    });
}

// The sender is ignored. The method asks the session to refresh its in-app campaigns and does
// nothing if there is no session.
void InAppTestModeController::refreshCampaigns(NSObject*) {
    if (MetricsInAppSession* s = session()) s->refreshInAppCampaigns();
}

// Prefers the key window's root view controller. Without one, it takes the first subview's next
// responder, and the cast is checked, so a responder that is not a view controller gives null.
UIViewController* InAppTestModeController::rootViewController() {
    UIWindow* key = UIApplication::sharedApplication()->keyWindow();
    if (!key) return nullptr;
    if (UIViewController* root = key->rootViewController()) return root;
    const auto& subviews = key->subviews();
    if (subviews.empty()) return nullptr;
    return rt::as<UIViewController>(subviews.front()->nextResponder());
}

// Does nothing once test mode is off. The button is created on first need at kHiddenFrame, just
// off the left edge, with its drag action aimed at sharedTarget; it is created even without a root
// controller so that later calls find it.
void InAppTestModeController::showTestModeButton() {
    TestMode& s = state();
    if (!s.enabled.load()) return;
    UIViewController* root = rootViewController();
    if (!s.button) {
        s.button = MetricsTestButton::alloc();
        s.button->initWithFrame(kHiddenFrame);
        s.button->addTargetActionForControlEvents(sharedTarget(), imageMovedSel.sel(),
                                                  UIControlEventTouchDragInside);
    }
    // Without a root controller there is nowhere to put the button; a later call, such as the one
    // made when the panel closes, tries again.
    if (!root) return;
    if (!s.button->superview()) root->view()->addSubview(s.button.get());
    // The animation block captures a strong copy, so it keeps the button even if switching off
    // clears the state before the animation runs.
    rt::Ref<MetricsTestButton> button = s.button;
    UIView::animateWithDurationAnimations(0.2, [button] {
        CGRect f = button->frame();
        // Slides to x = -3 while keeping the current y, so the 70-point button shows all but 3
        // points of its width.
        button->setFrame(CGRectMake(-3, f.origin.y, 70, 60));
    });
}

// Slides the button to x = -70, a full width off screen, keeping its y. The button stays in its
// superview and in the state, so showTestModeButton can slide it back.
void InAppTestModeController::hideTestModeButton() {
    rt::Ref<MetricsTestButton> button = state().button;
    if (!button) return;
    UIView::animateWithDurationAnimations(0.25, [button] {
        CGRect f = button->frame();
        button->setFrame(CGRectMake(-70, f.origin.y, 70, 60));
    });
}

// Moves the button vertically only, following any one touch of the event, with y clamped to the
// middle 70% of the root view. For example, a root height of 600 gives limits of 90 and 510, so a
// touch at y = 40 puts the centre at 90.
void InAppTestModeController::imageMoved(UIButton* button, UIEvent* event) {
    UIViewController* root = rootViewController();
    if (!button || !event || !root) return;
    rt::Ref<NSSet> touches = event->allTouches();
    auto* touch = touches ? rt::as<UITouch>(touches->anyObject()) : nullptr;
    if (!touch) return;
    UIView* view = root->view();
    CGFloat height = view->bounds().size.height;
    CGFloat y = std::clamp(touch->locationInView(view).y, height * 0.15, height * 0.85);
    button->setCenter(CGPointMake(button->center().x, y));
}

// Hides the button first, even when no root controller is found. The panel is a plain-style table
// inside a navigation controller with a black bar, presented modally with animation.
void InAppTestModeController::launchControlPanel() {
    hideTestModeButton();
    UIViewController* root = rootViewController();
    if (!root) return;
    rt::Ref<InAppControlPanel> panel = InAppControlPanel::alloc();
    panel->initWithStyle(UITableViewStylePlain);
    rt::Ref<UINavigationController> navigation = UINavigationController::alloc();
    navigation->initWithRootViewController(panel.get());
    navigation->navigationBar()->setBarStyle(UIBarStyleBlack);
    root->presentViewControllerAnimatedCompletion(navigation.get(), true, nullptr);
}

// Called from the panel's close, so the button slides back in.
void InAppTestModeController::controlPanelClosed() { showTestModeButton(); }

// The panel

TN_DEFINE_CLASS(InAppControlPanel) {
    // Registers the panel's action, notification, action-sheet and table methods with the runtime
    // class. UIKit finds the table callbacks by selector, so a method left out here is never
    // called.
    b.adopt(UIActionSheetDelegate::protocol());
    b.method<&InAppControlPanel::refreshDisplayedCampaigns>(refreshDisplayedSel);
    b.method<&InAppControlPanel::close>(closeSel);
    b.method<&InAppControlPanel::action>(actionSel);
    b.method<&InAppControlPanel::actionSheetClickedButtonAtIndex>(UIActionSheetDelegate::actionSheetClickedButtonAtIndex);
    b.method<&InAppControlPanel::numberOfSectionsInTableView>(UITableViewDataSource::numberOfSectionsInTableView);
    b.method<&InAppControlPanel::tableViewNumberOfRowsInSection>(UITableViewDataSource::tableViewNumberOfRowsInSection);
    b.method<&InAppControlPanel::tableViewCellForRowAtIndexPath>(UITableViewDataSource::tableViewCellForRowAtIndexPath);
    b.method<&InAppControlPanel::tableViewHeightForRowAtIndexPath>(UITableViewDelegate::tableViewHeightForRowAtIndexPath);
    b.method<&InAppControlPanel::tableViewDidSelectRowAtIndexPath>(UITableViewDelegate::tableViewDidSelectRowAtIndexPath);
}

// Removes every observation this panel made, including the rules-updated one from viewDidLoad, so
// the notification centre sends nothing to a freed panel.
InAppControlPanel::~InAppControlPanel() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// Takes a strong reference to the array; refreshDisplayedCampaigns calls it on the main thread.
void InAppControlPanel::setRules(NSArray* rules) { rules_ = rt::Ref<NSArray>(rules); }

// Puts Close on the left and the system action button on the right, then observes
// kInAppRulesUpdatedNotification from any sender, so saving a rule reloads the list.
void InAppControlPanel::viewDidLoad() {
    UITableViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    rt::Ref<UIBarButtonItem> closeItem = UIBarButtonItem::alloc();
    closeItem->initWithTitleStyleTargetAction("Close", UIBarButtonItemStyleBordered, this, closeSel.sel());
    navigationItem()->setLeftBarButtonItem(closeItem.get());
    rt::Ref<UIBarButtonItem> actionItem = UIBarButtonItem::alloc();
    actionItem->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemAction, this, actionSel.sel());
    navigationItem()->setRightBarButtonItem(actionItem.get());
    setTitle("Metrics");
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, refreshDisplayedSel.sel(), NSString::with(kInAppRulesUpdatedNotification).get(), nullptr);
}

// Each appearance asks the session to refresh the rules from the server and at once shows what the
// database already holds; later saves arrive through the rules-updated notification.
void InAppControlPanel::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    InAppTestModeController::refreshCampaigns(this);
    refreshDisplayedCampaigns(nullptr);
}

void InAppControlPanel::refreshDisplayedCampaigns(NSNotification*) {
    MetricsInAppSession* s = InAppTestModeController::session();
    if (!s) return;
    // Strong references keep the panel and the session alive until both blocks have run, even if
    // the panel is dismissed in the meantime.
    rt::Ref<InAppControlPanel> self(this);
    rt::Ref<MetricsInAppSession> owner(s);
    // Posted on the queue when a rule is saved: the hop there is asynchronous (a synchronous one
    // from the queue itself would wait for ever), and the rules are set on the main thread, where
    // the table reads them.
    dispatch_async(s->queue(), [self, owner] {
        rt::Ref<NSArray> rules = owner->inAppDb()->fetchInAppRules();
        dispatch_async(dispatch_get_main_queue(), [self, rules] {
            self->setRules(rules.get());
            self->tableView()->reloadData();
        });
    });
}

// Dismisses the panel, brings the button back, and dismisses any open action sheet with index -1,
// which matches none of the sheet's buttons, then drops the sheet.
void InAppControlPanel::close(NSObject*) {
    dismissViewControllerAnimatedCompletion(true, nullptr);
    InAppTestModeController::controlPanelClosed();
    if (actionSheet_) {
        actionSheet_->dismissWithClickedButtonIndexAnimated(-1, true);
        actionSheet_ = nullptr;
    }
}

// The sheet is built once and reused. Its handler treats index 0 as "Disable Test Mode" and index
// 1 as "Refresh". On an iPad with a sender, the sheet is shown from the bar item; otherwise it is
// shown in the panel's view.
void InAppControlPanel::action(UIBarButtonItem* sender) {
    if (!actionSheet_) {
        actionSheet_ = UIActionSheet::alloc();
        actionSheet_->initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
            "", this, "Cancel", "Disable Test Mode", {"Refresh"});
    }
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad && sender)
        actionSheet_->showFromBarButtonItemAnimated(sender, true);
    else
        actionSheet_->showInView(view());
}

// Index 0 switches test mode off and closes the panel, and index 1 refreshes the rules from the
// server. Any other index, such as Cancel, only dismisses the sheet.
void InAppControlPanel::actionSheetClickedButtonAtIndex(UIActionSheet* sheet, NSInteger index) {
    if (index == 0) {
        InAppTestModeController::setTestModeEnabled(false);
        close(this);
    } else if (index == 1) {
        InAppTestModeController::refreshCampaigns(this);
    }
    if (sheet) sheet->dismissWithClickedButtonIndexAnimated(index, true);
}

NSInteger InAppControlPanel::numberOfSectionsInTableView(UITableView*) { return 1; }

NSInteger InAppControlPanel::tableViewNumberOfRowsInSection(UITableView*, NSInteger) {
    // The row count is the number of fetched rules, and 0 before the first fetch has arrived.
    return rules_ ? static_cast<NSInteger>(rules_->count()) : 0;
}

// Reuses cells by the "Cell" identifier and makes subtitle cells when none is free. A row past the
// array, or an entry that is not a dictionary, gives a null rule; member returns null for a null
// dictionary, so such a cell shows an empty title and "Campaign ID: (null)".
UITableViewCell* InAppControlPanel::tableViewCellForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) {
    rt::Ref<UITableViewCell> cell = table->dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyleSubtitle, "Cell");
    auto* rule = rules_ && indexPath->row() < static_cast<NSInteger>(rules_->count())
                     ? rt::as<NSDictionary>(rules_->objectAtIndex(static_cast<NSUInteger>(indexPath->row())))
                     : nullptr;
    NSObject* name = member(rule, "rule_name");
    NSObject* campaign = member(rule, "campaign_id");
    cell->textLabel()->setText(name ? name->description() : std::string());
    cell->detailTextLabel()->setText("Campaign ID: " + (campaign ? campaign->description() : std::string("(null)")));
    // Autoreleased, so the cell outlives the local reference long enough for the table to take it.
    return rt::autorelease(cell);
}

CGFloat InAppControlPanel::tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath*) { return kRowHeight; }

// Deselects the row at once, with animation. The same bounds check as in the cell method guards
// the lookup, and only a rule whose "rule_id" is a number is triggered through the session.
void InAppControlPanel::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) {
    table->deselectRowAtIndexPathAnimated(indexPath, true);
    auto* rule = rules_ && indexPath->row() < static_cast<NSInteger>(rules_->count())
                     ? rt::as<NSDictionary>(rules_->objectAtIndex(static_cast<NSUInteger>(indexPath->row())))
                     : nullptr;
    auto* id = rt::as<NSNumber>(member(rule, "rule_id"));
    if (id) {
        if (MetricsInAppSession* s = InAppTestModeController::session()) s->triggerRule(id->longLongValue());
    }
}
