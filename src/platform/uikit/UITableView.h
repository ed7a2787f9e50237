// A scrolling list of rows in sections, plain (section headers stay at the top while their
// section passes) or grouped (inset rows under titled groups). The data source says how many
// sections and rows there are and makes the cell of a row; the delegate (the scroll view's
// delegate) gives heights, header and footer views and titles, and hears selection and editing.
// Both are asked through the runtime, only for what they implement, and are not retained.
//
// Only the rows on screen have cells: the geometry of every row is kept as running offsets (one
// height query per row on a reload, none when the delegate gives no heights), the rows in the
// visible rectangle are found by search, and a cell that leaves the screen goes to the reuse pool
// of its identifier, from which dequeueReusableCellWithIdentifier: hands it out again. Layout runs
// with the display cycle, and at once when the visible cells are asked for.
//
// Updates (insert and delete rows) apply at once, outside or at the end of beginUpdates/
// endUpdates, after the platform's consistency check: a section whose new count is not its old
// count plus the inserted less the deleted rows raises NSInternalInconsistencyException. Taps
// select rows; in editing the rows show their edit controls and reorder grips; a sideways swipe
// on a row offers to delete it (swipe to delete). Main thread only.
#pragma once

#include "platform/foundation/NSIndexPath.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class NSString;
class UITableView;

enum UITableViewStyle : NSInteger {
    UITableViewStylePlain = 0,
    UITableViewStyleGrouped = 1,
};
enum UITableViewScrollPosition : NSInteger {
    UITableViewScrollPositionNone = 0,
    UITableViewScrollPositionTop = 1,
    UITableViewScrollPositionMiddle = 2,
    UITableViewScrollPositionBottom = 3,
};
// Kept as given: rows change at once.
enum UITableViewRowAnimation : NSInteger {
    UITableViewRowAnimationFade = 0,
    UITableViewRowAnimationRight = 1,
    UITableViewRowAnimationLeft = 2,
    UITableViewRowAnimationTop = 3,
    UITableViewRowAnimationBottom = 4,
    UITableViewRowAnimationNone = 5,
    UITableViewRowAnimationMiddle = 6,
    UITableViewRowAnimationAutomatic = 100,
};

// The data source's contract: the first two are required.
namespace UITableViewDataSource {
extern const rt::Sel<NSInteger(UITableView*, NSInteger)> tableViewNumberOfRowsInSection;             // "tableView:numberOfRowsInSection:"
extern const rt::Sel<UITableViewCell*(UITableView*, NSIndexPath*)> tableViewCellForRowAtIndexPath;   // "tableView:cellForRowAtIndexPath:"
extern const rt::Sel<NSInteger(UITableView*)> numberOfSectionsInTableView;                           // "numberOfSectionsInTableView:"
extern const rt::Sel<NSString*(UITableView*, NSInteger)> tableViewTitleForHeaderInSection;           // "tableView:titleForHeaderInSection:"
extern const rt::Sel<NSString*(UITableView*, NSInteger)> tableViewTitleForFooterInSection;           // "tableView:titleForFooterInSection:"
extern const rt::Sel<bool(UITableView*, NSIndexPath*)> tableViewCanEditRowAtIndexPath;               // "tableView:canEditRowAtIndexPath:"
extern const rt::Sel<bool(UITableView*, NSIndexPath*)> tableViewCanMoveRowAtIndexPath;               // "tableView:canMoveRowAtIndexPath:"
extern const rt::Sel<void(UITableView*, UITableViewCellEditingStyle, NSIndexPath*)>
    tableViewCommitEditingStyleForRowAtIndexPath;                                                     // "tableView:commitEditingStyle:forRowAtIndexPath:"
extern const rt::Sel<void(UITableView*, NSIndexPath*, NSIndexPath*)> tableViewMoveRowAtIndexPathToIndexPath;  // "tableView:moveRowAtIndexPath:toIndexPath:"
rt::Protocol* protocol();
}  // namespace UITableViewDataSource

// The delegate's contract (all optional; the scroll view's delegate calls come too).
namespace UITableViewDelegate {
extern const rt::Sel<CGFloat(UITableView*, NSIndexPath*)> tableViewHeightForRowAtIndexPath;          // "tableView:heightForRowAtIndexPath:"
extern const rt::Sel<CGFloat(UITableView*, NSInteger)> tableViewHeightForHeaderInSection;            // "tableView:heightForHeaderInSection:"
extern const rt::Sel<CGFloat(UITableView*, NSInteger)> tableViewHeightForFooterInSection;            // "tableView:heightForFooterInSection:"
extern const rt::Sel<UIView*(UITableView*, NSInteger)> tableViewViewForHeaderInSection;              // "tableView:viewForHeaderInSection:"
extern const rt::Sel<UIView*(UITableView*, NSInteger)> tableViewViewForFooterInSection;              // "tableView:viewForFooterInSection:"
extern const rt::Sel<void(UITableView*, UITableViewCell*, NSIndexPath*)> tableViewWillDisplayCellForRowAtIndexPath;  // "tableView:willDisplayCell:forRowAtIndexPath:"
extern const rt::Sel<NSIndexPath*(UITableView*, NSIndexPath*)> tableViewWillSelectRowAtIndexPath;    // "tableView:willSelectRowAtIndexPath:"
extern const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewDidSelectRowAtIndexPath;             // "tableView:didSelectRowAtIndexPath:"
extern const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewDidDeselectRowAtIndexPath;           // "tableView:didDeselectRowAtIndexPath:"
extern const rt::Sel<UITableViewCellEditingStyle(UITableView*, NSIndexPath*)> tableViewEditingStyleForRowAtIndexPath;  // "tableView:editingStyleForRowAtIndexPath:"
extern const rt::Sel<NSString*(UITableView*, NSIndexPath*)> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath;  // "tableView:titleForDeleteConfirmationButtonForRowAtIndexPath:"
extern const rt::Sel<bool(UITableView*, NSIndexPath*)> tableViewShouldIndentWhileEditingRowAtIndexPath;  // "tableView:shouldIndentWhileEditingRowAtIndexPath:"
extern const rt::Sel<NSInteger(UITableView*, NSIndexPath*)> tableViewIndentationLevelForRowAtIndexPath;  // "tableView:indentationLevelForRowAtIndexPath:"
extern const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewWillBeginEditingRowAtIndexPath;      // "tableView:willBeginEditingRowAtIndexPath:"
extern const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewDidEndEditingRowAtIndexPath;         // "tableView:didEndEditingRowAtIndexPath:"
rt::Protocol* protocol();
}  // namespace UITableViewDelegate

class UITableView : public UIScrollView {
    TN_DECLARE_CLASS(UITableView, UIScrollView)
public:
    // Making (answers the receiver, borrowed; see UIView). initWithFrame: is the plain style.
    virtual UITableView* initWithFrameStyle(CGRect frame, UITableViewStyle style);
    UITableView* initWithFrame(CGRect frame) override;
    // Coding: the view's values and the style ("UIStyle").
    UITableView* initWithCoder(NSCoder* coder) override;
    void encodeWithCoder(NSCoder* coder) override;
    UITableViewStyle style() const noexcept { return style_; }

    // Data source and delegate (not retained; runtime methods "dataSource", "setDataSource:")
    NSObject* dataSource() const;
    void setDataSource(NSObject* dataSource);
    void setDelegate(NSObject* delegate) override;

    // Sizes, used where the delegate gives none
    CGFloat rowHeight() const noexcept { return rowHeight_; }
    void setRowHeight(CGFloat height);
    CGFloat sectionHeaderHeight() const noexcept { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat height);
    CGFloat sectionFooterHeight() const noexcept { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat height);

    // Look
    UITableViewCellSeparatorStyle separatorStyle() const noexcept { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style);
    UIColor* separatorColor() const noexcept { return separatorColor_.get(); }
    void setSeparatorColor(UIColor* color);
    // Above the first section and below the last (their heights are kept; widths follow).
    UIView* tableHeaderView() const noexcept { return tableHeaderView_.get(); }
    void setTableHeaderView(UIView* view);
    UIView* tableFooterView() const noexcept { return tableFooterView_.get(); }
    void setTableFooterView(UIView* view);
    // Behind everything, filling the bounds.
    UIView* backgroundView() const noexcept { return backgroundView_.get(); }
    void setBackgroundView(UIView* view);

    // Data
    void reloadData();
    NSInteger numberOfSections() const;
    NSInteger numberOfRowsInSection(NSInteger section) const;

    // Cells: only rows on screen have one.
    rt::Ref<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Null when the row is not on screen.
    UITableViewCell* cellForRowAtIndexPath(const NSIndexPath* indexPath);
    std::vector<rt::Ref<UITableViewCell>> visibleCells();
    std::vector<rt::Ref<NSIndexPath>> indexPathsForVisibleRows();
    rt::Ref<NSIndexPath> indexPathForCell(const UITableViewCell* cell);
    rt::Ref<NSIndexPath> indexPathForRowAtPoint(CGPoint point) const;

    // Geometry (content coordinates); null rectangles for sections and rows that do not exist.
    CGRect rectForSection(NSInteger section) const;
    CGRect rectForHeaderInSection(NSInteger section) const;
    CGRect rectForFooterInSection(NSInteger section) const;
    CGRect rectForRowAtIndexPath(const NSIndexPath* indexPath) const;
    // The view shown for a section's header or footer while the section is on screen.
    UIView* headerViewForSection(NSInteger section);
    UIView* footerViewForSection(NSInteger section);

    // Scrolling
    void scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath* indexPath, UITableViewScrollPosition position,
                                                        bool animated);

    // Selection
    bool allowsSelection() const noexcept { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsSelectionDuringEditing() const noexcept { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
    rt::Ref<NSIndexPath> indexPathForSelectedRow() const;
    void selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath* indexPath, bool animated,
                                                    UITableViewScrollPosition position);
    void deselectRowAtIndexPathAnimated(const NSIndexPath* indexPath, bool animated);

    // Updates (the platform's consistency check; see above)
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPathsWithRowAnimation(const std::vector<rt::Ref<NSIndexPath>>& indexPaths,
                                                UITableViewRowAnimation animation);
    void deleteRowsAtIndexPathsWithRowAnimation(const std::vector<rt::Ref<NSIndexPath>>& indexPaths,
                                                UITableViewRowAnimation animation);
    void reloadRowsAtIndexPathsWithRowAnimation(const std::vector<rt::Ref<NSIndexPath>>& indexPaths,
                                                UITableViewRowAnimation animation);

    // Editing (a runtime method "setEditing:animated:")
    bool isEditing() const noexcept { return editing_; }
    void setEditing(bool editing);
    virtual void setEditingAnimated(bool editing, bool animated);

    // Touches: row taps, the sideways swipe, the reorder grip.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    // The reorder grip keeps its touches, as controls do.
    bool touchesShouldCancelInContentView(UIView* view) override;

    void layoutSubviews() override;

    // Inside the interface layer: the cells' controls report here.
    void cellEditControlTapped(UITableViewCell* cell);
    void cellDeleteConfirmed(UITableViewCell* cell);
    // How many cells the table has made room for: on screen and in the reuse pools.
    size_t cellCountForTesting() const;

    // Runtime methods: the data source's storage.
    NSObject* dataSource_r() { return dataSource(); }

    UITableView();
    ~UITableView() override;

protected:
    // The set-up of every initialiser (see UIView), by the style.
    void commonInit() override;

private:
    using Path = std::pair<NSInteger, NSInteger>;  // section, row
    struct Section {
        CGFloat top = 0, headerHeight = 0, footerHeight = 0;
        NSInteger rows = 0;
        // Running row offsets from the first row (rows + 1 entries) when heights vary; empty when
        // every row is `rowHeight`.
        std::vector<CGFloat> offsets;
        CGFloat uniformHeight = 0;
        CGFloat rowsHeight() const { return offsets.empty() ? uniformHeight * CGFloat(rows) : offsets.back(); }
        CGFloat height() const { return headerHeight + rowsHeight() + footerHeight; }
        CGFloat rowTop(NSInteger row) const { return offsets.empty() ? uniformHeight * CGFloat(row) : offsets[size_t(row)]; }
    };
    struct Updates {
        std::map<NSInteger, std::vector<NSInteger>> inserted, deleted, reloaded;
    };
    struct Touch {
        rt::Weak<UITouch> touch;
        CGPoint start{};
        std::optional<Path> row;
        bool swiped = false;
        bool reordering = false;
        CGFloat grabOffset = 0;
    };

    // Geometry
    void rebuildGeometry();
    void ensureGeometry() const;
    CGFloat headerHeightFor(NSInteger section) const;
    CGFloat footerHeightFor(NSInteger section) const;
    bool validPath(const NSIndexPath* indexPath) const;
    std::optional<Path> rowAt(CGFloat y) const;
    CGRect rowRect(Path path) const;
    CGFloat rowInset() const;
    // Cells and section views on screen
    void updateVisibleCells();
    rt::Ref<UITableViewCell> makeCell(Path path);
    void configureCell(UITableViewCell* cell, Path path);
    void enqueue(UITableViewCell* cell);
    void updateSectionViews(NSInteger first, NSInteger last);
    rt::Ref<UIView> makeSectionView(NSInteger section, bool header, CGSize size);
    void dropAllCells();
    // Updates
    void applyUpdates(const Updates& updates);
    // Editing
    void endSwipeConfirmation();
    std::optional<Path> pathOfCell(const UITableViewCell* cell) const;
    // The row whose cell holds the view.
    std::optional<Path> rowOfTouchedView(const UIView* view) const;
    void finishReorder(Touch& t, CGPoint point);
    void selectFromTouch(Path path);

    UITableViewStyle style_ = UITableViewStylePlain;
    rt::Weak<NSObject> dataSource_;
    // Sizes and look
    CGFloat rowHeight_ = 44, sectionHeaderHeight_ = 22, sectionFooterHeight_ = 22;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    rt::Ref<UIColor> separatorColor_;
    rt::Ref<UIView> tableHeaderView_, tableFooterView_, backgroundView_;
    // Geometry
    mutable bool geometryValid_ = false;
    std::vector<Section> sections_;
    CGFloat sectionsTop_ = 0, sectionsHeight_ = 0;
    // Cells on screen (by section and row), the reuse pools and the section views on screen
    std::map<Path, rt::Ref<UITableViewCell>> visible_;
    std::unordered_map<std::string, std::vector<rt::Ref<UITableViewCell>>> pools_;
    std::map<NSInteger, rt::Ref<UIView>> headers_, footers_;
    // Selection, editing, updates, touches
    std::optional<Path> selected_;
    bool allowsSelection_ = true, allowsSelectionDuringEditing_ = false, editing_ = false;
    std::optional<Path> swipeRow_;
    bool updatingCells_ = false;
    int updateDepth_ = 0;
    Updates pending_;
    std::optional<Touch> touch_;
};
