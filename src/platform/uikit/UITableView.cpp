/*
 * Lays out and runs a scrolling table of sections and rows. rebuildGeometry caches each section's
 * top, header and footer heights and row offsets from the data source and delegate. Setters mark
 * that cache stale, and ensureGeometry rebuilds it before any query. layoutSubviews calls
 * updateVisibleCells, which finds the rows inside the bounds, sends off-screen cells to pools
 * keyed by reuse identifier, asks the data source for the missing ones and places section header
 * and footer views. Selection, the swipe-delete row and the followed touch are kept as (section,
 * row) pairs; applyUpdates checks batched inserts, deletes and reloads against the data source's
 * new counts and remaps those pairs.
 */
#include "platform/uikit/UITableView.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace UITableViewDataSource {
const rt::Sel<NSInteger(UITableView*, NSInteger)> tableViewNumberOfRowsInSection("tableView:numberOfRowsInSection:");
const rt::Sel<UITableViewCell*(UITableView*, NSIndexPath*)> tableViewCellForRowAtIndexPath("tableView:cellForRowAtIndexPath:");
const rt::Sel<NSInteger(UITableView*)> numberOfSectionsInTableView("numberOfSectionsInTableView:");
const rt::Sel<NSString*(UITableView*, NSInteger)> tableViewTitleForHeaderInSection("tableView:titleForHeaderInSection:");
const rt::Sel<NSString*(UITableView*, NSInteger)> tableViewTitleForFooterInSection("tableView:titleForFooterInSection:");
const rt::Sel<bool(UITableView*, NSIndexPath*)> tableViewCanEditRowAtIndexPath("tableView:canEditRowAtIndexPath:");
const rt::Sel<bool(UITableView*, NSIndexPath*)> tableViewCanMoveRowAtIndexPath("tableView:canMoveRowAtIndexPath:");
const rt::Sel<void(UITableView*, UITableViewCellEditingStyle, NSIndexPath*)> tableViewCommitEditingStyleForRowAtIndexPath(
    "tableView:commitEditingStyle:forRowAtIndexPath:");
const rt::Sel<void(UITableView*, NSIndexPath*, NSIndexPath*)> tableViewMoveRowAtIndexPathToIndexPath(
    "tableView:moveRowAtIndexPath:toIndexPath:");

// Builds and registers the protocol once. Only the row-count and cell methods are marked required.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UITableViewDataSource");
        auto add = [&](const auto& sel, bool required) { proto->addMethodDescription(sel, sel.types(), required, true); };
        add(tableViewNumberOfRowsInSection, true);
        add(tableViewCellForRowAtIndexPath, true);
        add(numberOfSectionsInTableView, false);
        add(tableViewTitleForHeaderInSection, false);
        add(tableViewTitleForFooterInSection, false);
        add(tableViewCanEditRowAtIndexPath, false);
        add(tableViewCanMoveRowAtIndexPath, false);
        add(tableViewCommitEditingStyleForRowAtIndexPath, false);
        add(tableViewMoveRowAtIndexPathToIndexPath, false);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UITableViewDataSource

namespace UITableViewDelegate {
const rt::Sel<CGFloat(UITableView*, NSIndexPath*)> tableViewHeightForRowAtIndexPath("tableView:heightForRowAtIndexPath:");
const rt::Sel<CGFloat(UITableView*, NSInteger)> tableViewHeightForHeaderInSection("tableView:heightForHeaderInSection:");
const rt::Sel<CGFloat(UITableView*, NSInteger)> tableViewHeightForFooterInSection("tableView:heightForFooterInSection:");
const rt::Sel<UIView*(UITableView*, NSInteger)> tableViewViewForHeaderInSection("tableView:viewForHeaderInSection:");
const rt::Sel<UIView*(UITableView*, NSInteger)> tableViewViewForFooterInSection("tableView:viewForFooterInSection:");
const rt::Sel<void(UITableView*, UITableViewCell*, NSIndexPath*)> tableViewWillDisplayCellForRowAtIndexPath(
    "tableView:willDisplayCell:forRowAtIndexPath:");
const rt::Sel<NSIndexPath*(UITableView*, NSIndexPath*)> tableViewWillSelectRowAtIndexPath("tableView:willSelectRowAtIndexPath:");
const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewDidSelectRowAtIndexPath("tableView:didSelectRowAtIndexPath:");
const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewDidDeselectRowAtIndexPath("tableView:didDeselectRowAtIndexPath:");
const rt::Sel<UITableViewCellEditingStyle(UITableView*, NSIndexPath*)> tableViewEditingStyleForRowAtIndexPath(
    "tableView:editingStyleForRowAtIndexPath:");
const rt::Sel<NSString*(UITableView*, NSIndexPath*)> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
    "tableView:titleForDeleteConfirmationButtonForRowAtIndexPath:");
const rt::Sel<bool(UITableView*, NSIndexPath*)> tableViewShouldIndentWhileEditingRowAtIndexPath(
    "tableView:shouldIndentWhileEditingRowAtIndexPath:");
const rt::Sel<NSInteger(UITableView*, NSIndexPath*)> tableViewIndentationLevelForRowAtIndexPath(
    "tableView:indentationLevelForRowAtIndexPath:");
const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewWillBeginEditingRowAtIndexPath("tableView:willBeginEditingRowAtIndexPath:");
const rt::Sel<void(UITableView*, NSIndexPath*)> tableViewDidEndEditingRowAtIndexPath("tableView:didEndEditingRowAtIndexPath:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UITableViewDelegate");
        // Every delegate method is registered as optional.
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(tableViewHeightForRowAtIndexPath);
        add(tableViewHeightForHeaderInSection);
        add(tableViewHeightForFooterInSection);
        add(tableViewViewForHeaderInSection);
        add(tableViewViewForFooterInSection);
        add(tableViewWillDisplayCellForRowAtIndexPath);
        add(tableViewWillSelectRowAtIndexPath);
        add(tableViewDidSelectRowAtIndexPath);
        add(tableViewDidDeselectRowAtIndexPath);
        add(tableViewEditingStyleForRowAtIndexPath);
        add(tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath);
        add(tableViewShouldIndentWhileEditingRowAtIndexPath);
        add(tableViewIndentationLevelForRowAtIndexPath);
        add(tableViewWillBeginEditingRowAtIndexPath);
        add(tableViewDidEndEditingRowAtIndexPath);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UITableViewDelegate

namespace {

const rt::Sel<NSObject*()> dataSourceSel("dataSource");
const rt::Sel<void(NSObject*)> setDataSourceSel("setDataSource:");
const rt::Sel<void(bool, bool)> setEditingAnimatedSel("setEditing:animated:");

// Grouped rows keep this far from the sides.
constexpr CGFloat kGroupedInset = 10;
// A grouped section's titled header.
constexpr CGFloat kGroupedTitleHeight = 46;
// A sideways movement this long, more across than along, offers to delete the row.
constexpr CGFloat kDeleteSwipeDistance = 40;

// Path holds (section, row); the index path is built from row then section.
rt::Ref<NSIndexPath> indexPathOf(std::pair<NSInteger, NSInteger> p) {
    return NSIndexPath::indexPathForRowInSection(p.second, p.first);
}

// A null string reads as empty, so null and empty titles are treated alike.
std::string text(NSString* s) { return s ? s->utf8() : std::string(); }

using ui::detail::anyTouch;

}  // namespace

// Exposes dataSource, setDataSource: and setEditing:animated: to the runtime. setEditing sends
// through that selector, so whichever method the runtime holds for it is the one run.
TN_DEFINE_CLASS(UITableView) {
    b.method<&UITableView::dataSource_r>(dataSourceSel);
    b.method<&UITableView::setDataSource>(setDataSourceSel);
    b.method<&UITableView::setEditingAnimated>(setEditingAnimatedSel);
}

UITableView::UITableView() = default;
UITableView::~UITableView() = default;

UITableView* UITableView::initWithFrame(CGRect frame) { return initWithFrameStyle(frame, UITableViewStylePlain); }

// style_ is stored before the scroll view's initialiser runs, because commonInit picks colours and
// section heights by style.
UITableView* UITableView::initWithFrameStyle(CGRect frame, UITableViewStyle style) {
    style_ = style;
    UIScrollView::initWithFrame(frame);
    return this;
}

UITableView* UITableView::initWithCoder(NSCoder* coder) {
    // A decode error, or a failed base initialiser, returns null.
    style_ = static_cast<UITableViewStyle>(
        ui::detail::decodeStyle(coder, UITableViewStylePlain, UITableViewStyleGrouped, "a table view"));
    if (coder->error() || !UIScrollView::initWithCoder(coder)) return nullptr;
    return this;
}

void UITableView::encodeWithCoder(NSCoder* coder) {
    UIScrollView::encodeWithCoder(coder);
    coder->encodeIntegerForKey(style_, "UIStyle"_ns);
}

void UITableView::commonInit() {
    UIScrollView::commonInit();
    // A table bounces however short its content, so a pull at the top always works.
    setAlwaysBounceVertical(true);
    // Grouped tables get 10-point section header and footer heights and a blue-grey background.
    // Plain ones keep the heights they were given.
    if (style_ == UITableViewStyleGrouped) {
        sectionHeaderHeight_ = sectionFooterHeight_ = 10;
        setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.77, 0.8, 0.85, 1).get());
        separatorColor_ = UIColor::colorWithWhiteAlpha(0.67, 1).get();
    } else {
        setBackgroundColor(UIColor::whiteColor());
        separatorColor_ = UIColor::colorWithWhiteAlpha(0.88, 1).get();
    }
}

// Data source and delegate

NSObject* UITableView::dataSource() const { return dataSource_.lock().get(); }

void UITableView::setDataSource(NSObject* dataSource) {
    // Held weakly. The cached geometry is marked stale so the next layout or query rebuilds it
    // from the new source.
    dataSource_ = dataSource;
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setDelegate(NSObject* delegate) {
    UIScrollView::setDelegate(delegate);
    geometryValid_ = false;
    setNeedsLayout();
}

// Sizes and look

void UITableView::setRowHeight(CGFloat height) {
    rowHeight_ = height;
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setSectionHeaderHeight(CGFloat height) {
    sectionHeaderHeight_ = height;
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setSectionFooterHeight(CGFloat height) {
    sectionFooterHeight_ = height;
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    // Reconfigures the cells on screen so the change shows now; cells made later pick it up in
    // configureCell.
    for (auto& [path, cell] : visible_) configureCell(cell.get(), path);
}

void UITableView::setSeparatorColor(UIColor* color) {
    separatorColor_ = color;
    for (auto& [path, cell] : visible_) configureCell(cell.get(), path);
}

void UITableView::setTableHeaderView(UIView* view) {
    // The old view is removed only if it is still this table's subview. The geometry is stale
    // because sections start below the header's height.
    if (tableHeaderView_ && tableHeaderView_->superview() == this) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = view;
    if (view) addSubview(view);
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setTableFooterView(UIView* view) {
    if (tableFooterView_ && tableFooterView_->superview() == this) tableFooterView_->removeFromSuperview();
    tableFooterView_ = view;
    if (view) addSubview(view);
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setBackgroundView(UIView* view) {
    if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    // Index 0 puts the background behind every cell and section view.
    if (view) insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

// Geometry

CGFloat UITableView::headerHeightFor(NSInteger section) const {
    // Precedence: the delegate's height, clamped to 0 or more; else the default height if the
    // delegate returns a view; else a title gives 46 points grouped or the default height plain;
    // else the default height grouped and 0 plain. Example: a plain table with no title gets 0,
    // and no header view is made.
    NSObject* d = delegate();
    NSObject* ds = dataSource();
    auto* self = const_cast<UITableView*>(this);
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewHeightForHeaderInSection))
        return std::max(CGFloat(0), rt::send(d, UITableViewDelegate::tableViewHeightForHeaderInSection, self, section));
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewViewForHeaderInSection) &&
        rt::send(d, UITableViewDelegate::tableViewViewForHeaderInSection, self, section))
        return sectionHeaderHeight_;
    if (!text(rt::sendIfResponds(ds, UITableViewDataSource::tableViewTitleForHeaderInSection, self, section)).empty())
        return style_ == UITableViewStyleGrouped ? kGroupedTitleHeight : sectionHeaderHeight_;
    return style_ == UITableViewStyleGrouped ? sectionHeaderHeight_ : 0;
}

CGFloat UITableView::footerHeightFor(NSInteger section) const {
    // Same precedence as headerHeightFor, using the footer methods and the footer height.
    NSObject* d = delegate();
    NSObject* ds = dataSource();
    auto* self = const_cast<UITableView*>(this);
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewHeightForFooterInSection))
        return std::max(CGFloat(0), rt::send(d, UITableViewDelegate::tableViewHeightForFooterInSection, self, section));
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewViewForFooterInSection) &&
        rt::send(d, UITableViewDelegate::tableViewViewForFooterInSection, self, section))
        return sectionFooterHeight_;
    if (!text(rt::sendIfResponds(ds, UITableViewDataSource::tableViewTitleForFooterInSection, self, section)).empty())
        return style_ == UITableViewStyleGrouped ? kGroupedTitleHeight : sectionFooterHeight_;
    return style_ == UITableViewStyleGrouped ? sectionFooterHeight_ : 0;
}

void UITableView::rebuildGeometry() {
    // The pool drains objects the data source and delegate hand back during the rebuild.
    rt::AutoreleasePool pool;
    NSObject* ds = dataSource();
    NSObject* d = delegate();
    NSInteger count = 0;
    // No row-count method means no sections. A missing section-count method means one section, and
    // negative counts become 0.
    if (ds && rt::respondsTo(ds, UITableViewDataSource::tableViewNumberOfRowsInSection)) {
        count = rt::respondsTo(ds, UITableViewDataSource::numberOfSectionsInTableView)
                    ? std::max<NSInteger>(0, rt::send(ds, UITableViewDataSource::numberOfSectionsInTableView, this))
                    : 1;
    }
    // Row heights vary only if the delegate answers the height method. Otherwise each section uses
    // rowHeight_ and stores no offsets.
    bool variable = d && rt::respondsTo(d, UITableViewDelegate::tableViewHeightForRowAtIndexPath);
    sections_.assign(size_t(count), Section{});
    // Sections start below the table header view's height.
    CGFloat y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    sectionsTop_ = y;
    for (NSInteger s = 0; s < count; ++s) {
        Section& sec = sections_[size_t(s)];
        sec.top = y;
        sec.rows = std::max<NSInteger>(0, rt::send(ds, UITableViewDataSource::tableViewNumberOfRowsInSection, this, s));
        sec.headerHeight = headerHeightFor(s);
        sec.footerHeight = footerHeightFor(s);
        sec.uniformHeight = rowHeight_;
        if (variable) {
            // offsets[r] is row r's top from the start of the rows, with one extra entry for the
            // end. Example: heights 30 and 50 give offsets 0, 30, 80; negative heights count as 0.
            sec.offsets.resize(size_t(sec.rows) + 1);
            for (NSInteger r = 0; r < sec.rows; ++r) {
                CGFloat h = rt::send(d, UITableViewDelegate::tableViewHeightForRowAtIndexPath, this,
                                     indexPathOf({s, r}).get());
                sec.offsets[size_t(r) + 1] = sec.offsets[size_t(r)] + std::max(CGFloat(0), h);
            }
        }
        y += sec.height();
    }
    sectionsHeight_ = y - sectionsTop_;
    geometryValid_ = true;
    // Content height is table header plus sections plus table footer; width follows the bounds.
    CGFloat total = y + (tableFooterView_ ? tableFooterView_->frame().size.height : 0);
    setContentSize({bounds().size.width, total});
}

void UITableView::ensureGeometry() const {
    // Lets const queries rebuild a stale cache, so every query sees the geometry of the current
    // data.
    if (!geometryValid_) const_cast<UITableView*>(this)->rebuildGeometry();
}

NSInteger UITableView::numberOfSections() const {
    ensureGeometry();
    return NSInteger(sections_.size());
}

NSInteger UITableView::numberOfRowsInSection(NSInteger section) const {
    ensureGeometry();
    // A section out of range reports 0 rows rather than failing.
    if (section < 0 || size_t(section) >= sections_.size()) return 0;
    return sections_[size_t(section)].rows;
}

bool UITableView::validPath(const NSIndexPath* indexPath) const {
    // False for null, for a path shorter than two indexes and for any section or row out of range.
    if (!indexPath || indexPath->length() < 2) return false;
    ensureGeometry();
    NSInteger s = indexPath->section(), r = indexPath->row();
    return s >= 0 && size_t(s) < sections_.size() && r >= 0 && r < sections_[size_t(s)].rows;
}

CGFloat UITableView::rowInset() const { return style_ == UITableViewStyleGrouped ? kGroupedInset : 0; }

// Does no range check, so callers pass a path already checked. Grouped rows lose 10 points each
// side. Example: width 320 gives x 10, width 300.
CGRect UITableView::rowRect(Path path) const {
    const Section& sec = sections_[size_t(path.first)];
    CGFloat top = sec.top + sec.headerHeight + sec.rowTop(path.second);
    CGFloat height = sec.rowTop(path.second + 1) - sec.rowTop(path.second);
    CGFloat inset = rowInset();
    return CGRectMake(inset, top, bounds().size.width - 2 * inset, height);
}

std::optional<UITableView::Path> UITableView::rowAt(CGFloat y) const {
    ensureGeometry();
    // Sections are ordered by top, so partition_point finds the first section whose bottom is
    // below y.
    auto it = std::partition_point(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return s.top + s.height() <= y; });
    // Nothing is returned for y above the first section (in the table header), past the last
    // section, or inside a header or footer.
    if (it == sections_.end() || y < it->top) return std::nullopt;
    CGFloat rel = y - (it->top + it->headerHeight);
    if (rel < 0 || rel >= it->rowsHeight()) return std::nullopt;
    NSInteger row;
    if (it->offsets.empty()) {
        row = NSInteger(std::floor(rel / it->uniformHeight));
    } else {
        // upper_bound over offsets after the first counts the rows ending at or before rel.
        // Example: offsets 0, 30, 80 and rel 45 give row 1.
        row = NSInteger(std::upper_bound(it->offsets.begin() + 1, it->offsets.end(), rel) - (it->offsets.begin() + 1));
    }
    // The clamp keeps a rounding edge within the section's rows.
    row = std::clamp<NSInteger>(row, 0, it->rows - 1);
    return Path{NSInteger(it - sections_.begin()), row};
}

rt::Ref<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) const {
    auto path = rowAt(point.y);
    return path ? indexPathOf(*path) : nullptr;
}

CGRect UITableView::rectForSection(NSInteger section) const {
    ensureGeometry();
    if (section < 0 || size_t(section) >= sections_.size()) return CGRectNull;
    const Section& sec = sections_[size_t(section)];
    return CGRectMake(0, sec.top, bounds().size.width, sec.height());
}

CGRect UITableView::rectForHeaderInSection(NSInteger section) const {
    ensureGeometry();
    if (section < 0 || size_t(section) >= sections_.size()) return CGRectNull;
    const Section& sec = sections_[size_t(section)];
    return CGRectMake(0, sec.top, bounds().size.width, sec.headerHeight);
}

CGRect UITableView::rectForFooterInSection(NSInteger section) const {
    ensureGeometry();
    if (section < 0 || size_t(section) >= sections_.size()) return CGRectNull;
    const Section& sec = sections_[size_t(section)];
    return CGRectMake(0, sec.top + sec.headerHeight + sec.rowsHeight(), bounds().size.width, sec.footerHeight);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath* indexPath) const {
    if (!validPath(indexPath)) return CGRectNull;
    return rowRect({indexPath->section(), indexPath->row()});
}

// Data

void UITableView::reloadData() {
    // Main thread only.
    ui::detail::assertMainThread("-[UITableView reloadData]");
    // Keeps the table alive while the data source is called during the rebuild.
    rt::Ref<UITableView> self(this);
    dropAllCells();
    // Selection, the swipe confirmation and the followed touch are dropped because their rows may
    // no longer exist.
    selected_.reset();
    swipeRow_.reset();
    touch_.reset();
    rebuildGeometry();
    setNeedsLayout();
}

void UITableView::dropAllCells() {
    // visible_ is emptied before any cell is pooled, and cleared after the move so its state is
    // defined.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : cells) enqueue(cell.get());
    for (auto* views : {&headers_, &footers_}) {
        for (auto& [section, view] : *views)
            if (view->superview() == this) view->removeFromSuperview();
        views->clear();
    }
}

// Cells

rt::Ref<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // Pools are last-in first-out per identifier and return null when empty. prepareForReuse goes
    // through the runtime so a cell's override runs.
    auto it = pools_.find(identifier);
    if (it == pools_.end() || it->second.empty()) return nullptr;
    rt::Ref<UITableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    rt::send(cell.get(), UITableViewCellSel::prepareForReuse);
    return cell;
}

void UITableView::enqueue(UITableViewCell* cell) {
    // The reference keeps the cell alive across removeFromSuperview. A cell with an empty
    // identifier is not pooled and goes when the last reference does.
    rt::Ref<UITableViewCell> keep(cell);
    if (cell->superview() == this) cell->removeFromSuperview();
    cell->setHighlighted(false);
    if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(keep);
}

size_t UITableView::cellCountForTesting() const {
    // Counts on-screen and pooled cells together.
    size_t count = visible_.size();
    for (const auto& [identifier, pool] : pools_) count += pool.size();
    return count;
}

void UITableView::configureCell(UITableViewCell* cell, Path path) {
    NSObject* ds = dataSource();
    NSObject* d = delegate();
    rt::Ref<NSIndexPath> ip = indexPathOf(path);
    cell->setTableView(this);
    // A row is editable unless a data source answers no. An editable row gets the delegate's
    // style, or Delete by default.
    bool canEdit = !ds || !rt::respondsTo(ds, UITableViewDataSource::tableViewCanEditRowAtIndexPath) ||
                   rt::send(ds, UITableViewDataSource::tableViewCanEditRowAtIndexPath, this, ip.get());
    UITableViewCellEditingStyle style = UITableViewCellEditingStyleNone;
    if (canEdit) {
        style = d && rt::respondsTo(d, UITableViewDelegate::tableViewEditingStyleForRowAtIndexPath)
                    ? rt::send(d, UITableViewDelegate::tableViewEditingStyleForRowAtIndexPath, this, ip.get())
                    : UITableViewCellEditingStyleDelete;
    }
    cell->setEditingStyle(style);
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewShouldIndentWhileEditingRowAtIndexPath))
        cell->setShouldIndentWhileEditing(
            rt::send(d, UITableViewDelegate::tableViewShouldIndentWhileEditingRowAtIndexPath, this, ip.get()));
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewIndentationLevelForRowAtIndexPath))
        cell->setIndentationLevel(rt::send(d, UITableViewDelegate::tableViewIndentationLevelForRowAtIndexPath, this, ip.get()));
    // Reordering needs the data source's move method. canMove defaults to yes when that method
    // exists.
    bool canMove = ds && rt::respondsTo(ds, UITableViewDataSource::tableViewMoveRowAtIndexPathToIndexPath) &&
                   (!rt::respondsTo(ds, UITableViewDataSource::tableViewCanMoveRowAtIndexPath) ||
                    rt::send(ds, UITableViewDataSource::tableViewCanMoveRowAtIndexPath, this, ip.get()));
    cell->setReorderAllowed(canMove);
    // No separator style passes a null colour.
    cell->setSeparator(separatorStyle_ == UITableViewCellSeparatorStyleNone ? nullptr : separatorColor_.get());
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath))
        cell->setDeleteConfirmationTitle(
            text(rt::send(d, UITableViewDelegate::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath, this, ip.get())));
    cell->setEditing(editing_);
    // Confirmation and selection are set from the table's state, so a reused cell does not carry
    // its old row's.
    cell->setShowingDeleteConfirmation(swipeRow_ == path);
    cell->setSelected(selected_ == path);
}

rt::Ref<UITableViewCell> UITableView::makeCell(Path path) {
    NSObject* ds = dataSource();
    rt::Ref<NSIndexPath> ip = indexPathOf(path);
    // A null cell raises an inconsistency exception naming the section and row.
    rt::Ref<UITableViewCell> cell(rt::send(ds, UITableViewDataSource::tableViewCellForRowAtIndexPath, this, ip.get()));
    if (!cell)
        rt::raise(rt::NSInternalInconsistencyException,
                  "UITableView: the data source gave no cell for section " + std::to_string(path.first) + ", row " +
                      std::to_string(path.second));
    configureCell(cell.get(), path);
    cell->setFrame(rowRect(path));
    // A cell already in the table is unhidden instead of added again.
    if (cell->superview() != this) addSubview(cell.get());
    else cell->setHidden(false);
    return cell;
}

void UITableView::updateVisibleCells() {
    // A data source that asks for the visible cells while making one gets them as they are.
    if (updatingCells_) return;
    ensureGeometry();
    // Without a data source the cells already shown are left as they are.
    if (!dataSource()) return;
    rt::AutoreleasePool pool;
    rt::Ref<UITableView> self(this);
    // The guard clears the flag on every exit, an exception included.
    updatingCells_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updatingCells_};
    CGRect b = bounds();
    CGFloat minY = b.origin.y, maxY = b.origin.y + b.size.height;
    // The rows on screen, in order.
    std::vector<Path> paths;
    NSInteger firstSection = -1, lastSection = -1;
    auto it = std::partition_point(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return s.top + s.height() <= minY; });
    // Takes each section that overlaps the bounds' vertical span from minY up to maxY.
    for (; it != sections_.end() && it->top < maxY; ++it) {
        NSInteger s = NSInteger(it - sections_.begin());
        if (firstSection < 0) firstSection = s;
        lastSection = s;
        if (it->rows == 0) continue;
        CGFloat rowsTop = it->top + it->headerHeight;
        NSInteger r = 0;
        if (it->offsets.empty()) {
            // A zero or negative uniform height is skipped, which avoids dividing by it.
            if (it->uniformHeight <= 0) continue;
            // Starts at the first row that may reach minY. Example: minY 100, rows top 20, height
            // 44 give floor(80 / 44) = 1.
            r = std::max<NSInteger>(0, NSInteger(std::floor((minY - rowsTop) / it->uniformHeight)));
        } else {
            r = NSInteger(std::upper_bound(it->offsets.begin() + 1, it->offsets.end(), minY - rowsTop) -
                          (it->offsets.begin() + 1));
        }
        // Rows are collected in (section, row) order, which the binary_search below needs.
        for (; r < it->rows && rowsTop + it->rowTop(r) < maxY; ++r)
            if (rowsTop + it->rowTop(r + 1) > minY) paths.emplace_back(s, r);
    }
    // Cells that left the screen go to their pools first, so the new rows reuse them.
    for (auto v = visible_.begin(); v != visible_.end();) {
        if (std::binary_search(paths.begin(), paths.end(), v->first)) {
            ++v;
        } else {
            rt::Ref<UITableViewCell> cell = v->second;
            v = visible_.erase(v);
            enqueue(cell.get());
        }
    }
    NSObject* d = delegate();
    bool tellsDisplay = d && rt::respondsTo(d, UITableViewDelegate::tableViewWillDisplayCellForRowAtIndexPath);
    for (const Path& path : paths) {
        auto found = visible_.find(path);
        if (found != visible_.end()) {
            // Cells staying on screen get their frame again, since the geometry may have changed.
            found->second->setFrame(rowRect(path));
            continue;
        }
        rt::Ref<UITableViewCell> cell = makeCell(path);
        visible_[path] = cell;
        // The delegate hears only about cells made in this pass.
        if (tellsDisplay)
            rt::send(d, UITableViewDelegate::tableViewWillDisplayCellForRowAtIndexPath, this, cell.get(),
                     indexPathOf(path).get());
    }
    // With nothing visible, both indexes are −1, so every section view is removed.
    updateSectionViews(firstSection, lastSection);
}

UITableViewCell* UITableView::cellForRowAtIndexPath(const NSIndexPath* indexPath) {
    if (!indexPath) return nullptr;
    // Brings the cells up to date first. A row off screen returns null.
    updateVisibleCells();
    auto it = visible_.find({indexPath->section(), indexPath->row()});
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<rt::Ref<UITableViewCell>> UITableView::visibleCells() {
    updateVisibleCells();
    std::vector<rt::Ref<UITableViewCell>> out;
    out.reserve(visible_.size());
    for (const auto& [path, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<rt::Ref<NSIndexPath>> UITableView::indexPathsForVisibleRows() {
    updateVisibleCells();
    std::vector<rt::Ref<NSIndexPath>> out;
    out.reserve(visible_.size());
    for (const auto& [path, cell] : visible_) out.push_back(indexPathOf(path));
    return out;
}

std::optional<UITableView::Path> UITableView::pathOfCell(const UITableViewCell* cell) const {
    // Linear search over the cells on screen.
    for (const auto& [path, shown] : visible_)
        if (shown.get() == cell) return path;
    return std::nullopt;
}

rt::Ref<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) {
    auto path = pathOfCell(cell);
    return path ? indexPathOf(*path) : nullptr;
}

// Section headers and footers

rt::Ref<UIView> UITableView::makeSectionView(NSInteger section, bool header, CGSize size) {
    NSObject* d = delegate();
    const auto& viewSel = header ? UITableViewDelegate::tableViewViewForHeaderInSection
                                 : UITableViewDelegate::tableViewViewForFooterInSection;
    // The delegate's view wins. Without it, a title makes a labelled box, and no title means no
    // view.
    if (UIView* view = rt::sendIfResponds(d, viewSel, this, section)) return rt::Ref<UIView>(view);
    const auto& titleSel = header ? UITableViewDataSource::tableViewTitleForHeaderInSection
                                  : UITableViewDataSource::tableViewTitleForFooterInSection;
    std::string title = text(rt::sendIfResponds(dataSource(), titleSel, this, section));
    if (title.empty()) return nullptr;
    rt::Ref<UIView> box = make<UIView>(CGRectMake(0, 0, size.width, size.height));
    rt::Ref<UILabel> label = make<UILabel>();
    label->setText(title);
    // Plain: 12-point inset, bold 18 white text on a grey-blue box. Grouped: 19-point inset, bold
    // 17 header or 15 footer, footer centred.
    CGFloat inset = style_ == UITableViewStylePlain ? 12 : 19;
    label->setFrame(CGRectMake(inset, 0, std::max(CGFloat(0), size.width - 2 * inset), size.height));
    // The label follows the box when the frame set later changes its size.
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (style_ == UITableViewStylePlain) {
        box->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.6, 0.65, 0.7, 0.9).get());
        label->setFont(UIFont::boldSystemFontOfSize(18).get());
        label->setTextColor(UIColor::whiteColor());
    } else {
        label->setFont(UIFont::boldSystemFontOfSize(header ? 17 : 15).get());
        label->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0.3, 0.34, 0.42, 1).get());
        label->setShadowColor(UIColor::whiteColor());
        label->setShadowOffset({0, 1});
        if (!header) label->setTextAlignment(NSTextAlignmentCenter);
    }
    box->addSubview(label.get());
    return box;
}

void UITableView::updateSectionViews(NSInteger first, NSInteger last) {
    CGRect b = bounds();
    // The top of the visible area, below the content inset, where plain headers stick.
    CGFloat top = b.origin.y + contentInset().top;
    for (auto* views : {&headers_, &footers_}) {
        for (auto v = views->begin(); v != views->end();) {
            // Views of sections outside the visible range are removed and forgotten.
            if (v->first < first || v->first > last) {
                if (v->second->superview() == this) v->second->removeFromSuperview();
                v = views->erase(v);
            } else {
                ++v;
            }
        }
    }
    // s ≥ 0 skips the loop when nothing is visible.
    for (NSInteger s = first; s >= 0 && s <= last; ++s) {
        const Section& sec = sections_[size_t(s)];
        for (bool header : {true, false}) {
            CGFloat height = header ? sec.headerHeight : sec.footerHeight;
            // Zero-height headers and footers get no view.
            if (height <= 0) continue;
            auto& views = header ? headers_ : footers_;
            CGRect f = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
            auto found = views.find(s);
            if (found == views.end()) {
                rt::Ref<UIView> view = makeSectionView(s, header, f.size);
                if (!view) continue;
                found = views.emplace(s, view).first;
            }
            UIView* view = found->second.get();
            if (header && style_ == UITableViewStylePlain) {
                // A plain table's header stays at the top while its section passes under it.
                CGFloat sectionEnd = sec.top + sec.height() - sec.headerHeight;
                // Stays at the visible top but within its section. Example: section top 100,
                // height 300, header 22 give end 378; visible top 150 gives y 150, and top 400
                // gives 378 as the next section pushes it up.
                f.origin.y = std::max(sec.top, std::min(top, sectionEnd));
            }
            view->setFrame(f);
            // Brought to the front so section views float over the cells.
            if (view->superview() != this) addSubview(view);
            else bringSubviewToFront(view);
        }
    }
}

UIView* UITableView::headerViewForSection(NSInteger section) {
    // Only sections on screen have views, so others return null.
    updateVisibleCells();
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second.get();
}

UIView* UITableView::footerViewForSection(NSInteger section) {
    updateVisibleCells();
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second.get();
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    ensureGeometry();
    CGRect b = bounds();
    // Keeps the content width equal to the bounds width.
    if (contentSize().width != b.size.width) setContentSize({b.size.width, contentSize().height});
    if (backgroundView_) {
        backgroundView_->setFrame(b);
        // Kept behind everything each layout, since cells are added above it.
        sendSubviewToBack(backgroundView_.get());
    }
    if (tableHeaderView_)
        tableHeaderView_->setFrame(CGRectMake(0, 0, b.size.width, tableHeaderView_->frame().size.height));
    if (tableFooterView_)
        tableFooterView_->setFrame(
            CGRectMake(0, sectionsTop_ + sectionsHeight_, b.size.width, tableFooterView_->frame().size.height));
    updateVisibleCells();
}

// Scrolling

void UITableView::scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath* indexPath,
                                                                 UITableViewScrollPosition position, bool animated) {
    // Invalid paths are ignored.
    if (!validPath(indexPath)) return;
    CGRect row = rowRect({indexPath->section(), indexPath->row()});
    CGRect b = bounds();
    UIEdgeInsets inset = contentInset();
    CGFloat visibleHeight = b.size.height - inset.top - inset.bottom;
    CGFloat visibleTop = b.origin.y + inset.top;
    // With no position, scrolls only if the row is not fully visible: to top when above, to bottom
    // when below.
    if (position == UITableViewScrollPositionNone) {
        if (row.origin.y < visibleTop) position = UITableViewScrollPositionTop;
        else if (row.origin.y + row.size.height > visibleTop + visibleHeight) position = UITableViewScrollPositionBottom;
        else return;
    }
    CGFloat y = b.origin.y;
    switch (position) {
        case UITableViewScrollPositionTop: y = row.origin.y - inset.top; break;
        // Example: row y 400, height 44, visible height 400, insets 0 give 422 − 200 = 222.
        case UITableViewScrollPositionMiddle: y = row.origin.y + row.size.height / 2 - visibleHeight / 2 - inset.top; break;
        case UITableViewScrollPositionBottom: y = row.origin.y + row.size.height - b.size.height + inset.bottom; break;
        case UITableViewScrollPositionNone: break;
    }
    // Clamped to the scroll view's offset limits so rows near either end cannot overscroll.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffsetAnimated({b.origin.x, y}, animated);
}

// Selection

rt::Ref<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    return selected_ ? indexPathOf(*selected_) : nullptr;
}

void UITableView::selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath* indexPath, bool animated,
                                                             UITableViewScrollPosition position) {
    // An invalid path clears the current selection instead.
    if (!validPath(indexPath)) {
        if (selected_) deselectRowAtIndexPathAnimated(indexPathOf(*selected_).get(), animated);
        return;
    }
    Path path{indexPath->section(), indexPath->row()};
    if (selected_ && *selected_ != path) deselectRowAtIndexPathAnimated(indexPathOf(*selected_).get(), animated);
    selected_ = path;
    // A visible cell is told through the runtime; an off-screen row is picked up by configureCell.
    if (auto it = visible_.find(path); it != visible_.end())
        rt::send(it->second.get(), UITableViewCellSel::setSelectedAnimated, true, animated);
    if (position != UITableViewScrollPositionNone)
        scrollToRowAtIndexPathAtScrollPositionAnimated(indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const NSIndexPath* indexPath, bool animated) {
    if (!indexPath) return;
    Path path{indexPath->section(), indexPath->row()};
    // The delegate is not told here.
    if (selected_ == path) selected_.reset();
    if (auto it = visible_.find(path); it != visible_.end())
        rt::send(it->second.get(), UITableViewCellSel::setSelectedAnimated, false, animated);
}

void UITableView::selectFromTouch(Path path) {
    // Does nothing when selection is off, or during editing unless allowed.
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    rt::Ref<UITableView> self(this);
    NSObject* d = delegate();
    rt::Ref<NSIndexPath> ip = indexPathOf(path);
    if (d && rt::respondsTo(d, UITableViewDelegate::tableViewWillSelectRowAtIndexPath)) {
        // The delegate may redirect the selection; a null or invalid answer cancels it.
        rt::Ref<NSIndexPath> chosen(rt::send(d, UITableViewDelegate::tableViewWillSelectRowAtIndexPath, this, ip.get()));
        if (!validPath(chosen.get())) return;
        ip = chosen;
        path = {chosen->section(), chosen->row()};
    }
    if (selected_ && *selected_ != path) {
        rt::Ref<NSIndexPath> old = indexPathOf(*selected_);
        deselectRowAtIndexPathAnimated(old.get(), false);
        // The delegate hears the old row's deselection before the new row's selection.
        rt::sendIfResponds(delegate(), UITableViewDelegate::tableViewDidDeselectRowAtIndexPath, this, old.get());
    }
    selected_ = path;
    if (auto it = visible_.find(path); it != visible_.end()) it->second->setSelected(true);
    rt::sendIfResponds(delegate(), UITableViewDelegate::tableViewDidSelectRowAtIndexPath, this, ip.get());
}

// Updates

void UITableView::beginUpdates() {
    // Builds a stale cache now so sections_ keeps the row counts applyUpdates compares with.
    ensureGeometry();
    ++updateDepth_;
}

void UITableView::endUpdates() {
    // An unmatched endUpdates is ignored; nested pairs apply once, at the outermost end.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    Updates updates = std::move(pending_);
    pending_ = Updates{};
    applyUpdates(updates);
}

void UITableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<rt::Ref<NSIndexPath>>& indexPaths,
                                                         UITableViewRowAnimation) {
    ensureGeometry();
    Updates single;
    // Outside a begin/end pair, each call applies at once.
    Updates& into = updateDepth_ > 0 ? pending_ : single;
    for (const auto& ip : indexPaths)
        if (ip) into.inserted[ip->section()].push_back(ip->row());
    if (updateDepth_ == 0) applyUpdates(single);
}

void UITableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<rt::Ref<NSIndexPath>>& indexPaths,
                                                         UITableViewRowAnimation) {
    ensureGeometry();
    Updates single;
    Updates& into = updateDepth_ > 0 ? pending_ : single;
    for (const auto& ip : indexPaths)
        if (ip) into.deleted[ip->section()].push_back(ip->row());
    if (updateDepth_ == 0) applyUpdates(single);
}

void UITableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<rt::Ref<NSIndexPath>>& indexPaths,
                                                         UITableViewRowAnimation) {
    ensureGeometry();
    Updates single;
    Updates& into = updateDepth_ > 0 ? pending_ : single;
    for (const auto& ip : indexPaths)
        if (ip) into.reloaded[ip->section()].push_back(ip->row());
    if (updateDepth_ == 0) applyUpdates(single);
}

void UITableView::applyUpdates(const Updates& updates) {
    rt::Ref<UITableView> self(this);
    NSObject* ds = dataSource();
    NSInteger oldSections = NSInteger(sections_.size());
    NSInteger newSections = 0;
    if (ds && rt::respondsTo(ds, UITableViewDataSource::tableViewNumberOfRowsInSection))
        newSections = rt::respondsTo(ds, UITableViewDataSource::numberOfSectionsInTableView)
                          ? rt::send(ds, UITableViewDataSource::numberOfSectionsInTableView, this)
                          : 1;
    // The section count must not change in a row update; otherwise this raises.
    if (newSections != oldSections)
        rt::raise(rt::NSInternalInconsistencyException,
                  "Invalid table update: the number of sections went from " + std::to_string(oldSections) + " to " +
                      std::to_string(newSections) + " while only rows were inserted or deleted");
    // Deletes and reloads must lie within the old counts, inserts within the new. A section beyond
    // the old count raises.
    auto checkRows = [&](const std::map<NSInteger, std::vector<NSInteger>>& rows, const char* what, bool useNew,
                         const std::vector<NSInteger>& newCounts) {
        for (const auto& [section, list] : rows) {
            if (section < 0 || section >= oldSections)
                rt::raise(rt::NSInternalInconsistencyException,
                          std::string("Invalid table update: ") + what + " a row of section " + std::to_string(section) +
                              ", which does not exist");
            NSInteger limit = useNew ? newCounts[size_t(section)] : sections_[size_t(section)].rows;
            for (NSInteger row : list)
                if (row < 0 || row >= limit)
                    rt::raise(rt::NSInternalInconsistencyException,
                              std::string("Invalid table update: ") + what + " row " + std::to_string(row) +
                                  " of section " + std::to_string(section) + ", which holds " + std::to_string(limit) +
                                  " rows");
        }
    };
    std::vector<NSInteger> newCounts(static_cast<size_t>(oldSections));
    for (NSInteger s = 0; s < oldSections; ++s)
        newCounts[size_t(s)] = std::max<NSInteger>(0, rt::send(ds, UITableViewDataSource::tableViewNumberOfRowsInSection, this, s));
    checkRows(updates.deleted, "deleting", false, newCounts);
    checkRows(updates.reloaded, "reloading", false, newCounts);
    checkRows(updates.inserted, "inserting", true, newCounts);
    // Sorted and without duplicates, so a row listed twice counts once.
    auto sorted = [](const std::map<NSInteger, std::vector<NSInteger>>& m, NSInteger s) {
        std::vector<NSInteger> v;
        if (auto it = m.find(s); it != m.end()) v = it->second;
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    const size_t sectionCount = static_cast<size_t>(oldSections);
    std::vector<std::vector<NSInteger>> deleted(sectionCount), inserted(sectionCount), reloaded(sectionCount);
    for (NSInteger s = 0; s < oldSections; ++s) {
        deleted[size_t(s)] = sorted(updates.deleted, s);
        inserted[size_t(s)] = sorted(updates.inserted, s);
        reloaded[size_t(s)] = sorted(updates.reloaded, s);
        NSInteger before = sections_[size_t(s)].rows;
        // Each section's new count must equal old plus inserted minus deleted. Example: 5 rows, 1
        // deleted and 2 inserted means the data source must report 6.
        NSInteger expected = before + NSInteger(inserted[size_t(s)].size()) - NSInteger(deleted[size_t(s)].size());
        if (newCounts[size_t(s)] != expected)
            rt::raise(rt::NSInternalInconsistencyException,
                      "Invalid table update: section " + std::to_string(s) + " holds " +
                          std::to_string(newCounts[size_t(s)]) + " rows after the update but held " +
                          std::to_string(before) + " before it, with " + std::to_string(inserted[size_t(s)].size()) +
                          " inserted and " + std::to_string(deleted[size_t(s)].size()) + " deleted");
    }
    // Where each old row goes: deletions are taken out first, then insertions push rows down.
    auto remap = [&](Path p) -> std::optional<Path> {
        const auto& del = deleted[size_t(p.first)];
        // Example: deleted {1, 3}, inserted {0}: old row 3 goes, and old row 4 becomes 4 − 2 = 2,
        // then 3 after the insert at 0. The ascending inserts each compare with the row shifted so
        // far.
        if (std::binary_search(del.begin(), del.end(), p.second)) return std::nullopt;
        NSInteger row = p.second - NSInteger(std::lower_bound(del.begin(), del.end(), p.second) - del.begin());
        for (NSInteger at : inserted[size_t(p.first)])
            if (at <= row) ++row;
        return Path{p.first, row};
    };
    std::map<Path, rt::Ref<UITableViewCell>> kept;
    for (auto& [path, cell] : visible_) {
        auto next = remap(path);
        const auto& rel = reloaded[size_t(path.first)];
        // Reloaded rows' cells are pooled too, so the data source is asked for them afresh.
        if (next && !std::binary_search(rel.begin(), rel.end(), path.second)) kept[*next] = cell;
        else enqueue(cell.get());
    }
    visible_ = std::move(kept);
    // A selection or swipe on a deleted row is cleared.
    if (selected_) selected_ = remap(*selected_);
    if (swipeRow_) swipeRow_ = remap(*swipeRow_);
    if (touch_) touch_.reset();
    rebuildGeometry();
    // Kept cells are reconfigured, since the per-row answers may have moved; updateVisibleCells
    // then fixes frames and fills gaps.
    for (auto& [path, cell] : visible_) configureCell(cell.get(), path);
    updateVisibleCells();
}

// Editing

void UITableView::setEditing(bool editing) { rt::send(this, setEditingAnimatedSel, editing, false); }

void UITableView::setEditingAnimated(bool editing, bool animated) {
    if (editing == editing_) return;
    rt::Ref<UITableView> self(this);
    // The swipe confirmation closes before the mode changes.
    endSwipeConfirmation();
    editing_ = editing;
    // A copy is iterated so a cell's setEditing can reach back into the table without breaking the
    // loop.
    auto cells = visible_;
    for (auto& [path, cell] : cells) rt::send(cell.get(), UITableViewCellSel::setEditingAnimated, editing, animated);
}

void UITableView::endSwipeConfirmation() {
    // The delegate hears didEndEditing only when a swipe confirmation was showing.
    if (!swipeRow_) return;
    Path path = *swipeRow_;
    swipeRow_.reset();
    if (auto it = visible_.find(path); it != visible_.end()) it->second->setShowingDeleteConfirmation(false);
    rt::sendIfResponds(delegate(), UITableViewDelegate::tableViewDidEndEditingRowAtIndexPath, this, indexPathOf(path).get());
}

void UITableView::cellEditControlTapped(UITableViewCell* cell) {
    auto path = pathOfCell(cell);
    if (!path) return;
    rt::Ref<UITableView> self(this);
    // The insert style commits at once; other styles toggle the cell's delete confirmation.
    if (cell->editingStyle() == UITableViewCellEditingStyleInsert) {
        rt::sendIfResponds(dataSource(), UITableViewDataSource::tableViewCommitEditingStyleForRowAtIndexPath, this,
                           UITableViewCellEditingStyleInsert, indexPathOf(*path).get());
        return;
    }
    cell->setShowingDeleteConfirmation(!cell->showingDeleteConfirmation());
}

void UITableView::cellDeleteConfirmed(UITableViewCell* cell) {
    auto path = pathOfCell(cell);
    // Acts only while the cell shows its confirmation.
    if (!path || !cell->showingDeleteConfirmation()) return;
    rt::Ref<UITableView> self(this);
    // The commit may change the table's rows and cells; these references hold the table and cell
    // for the steps after.
    rt::Ref<UITableViewCell> keep(cell);
    rt::Ref<NSIndexPath> ip = indexPathOf(*path);
    // Read before the commit, since an update there can remap or clear swipeRow_.
    bool swiping = swipeRow_ == path;
    // The data source hears while the cell still shows the confirmation.
    rt::sendIfResponds(dataSource(), UITableViewDataSource::tableViewCommitEditingStyleForRowAtIndexPath, this,
                       UITableViewCellEditingStyleDelete, ip.get());
    cell->setShowingDeleteConfirmation(false);
    if (swiping) {
        swipeRow_.reset();
        rt::sendIfResponds(delegate(), UITableViewDelegate::tableViewDidEndEditingRowAtIndexPath, this, ip.get());
    }
}

// Touches

bool UITableView::touchesShouldCancelInContentView(UIView* view) {
    // A touch on a reorder grip is not cancelled for scrolling, so dragging a row does not become
    // a scroll.
    for (const auto& [path, cell] : visible_)
        if (UIView* grip = cell->reorderControl(); grip && view && view->isDescendantOfView(grip)) return false;
    return UIScrollView::touchesShouldCancelInContentView(view);
}

std::optional<UITableView::Path> UITableView::rowOfTouchedView(const UIView* view) const {
    // Walks up to a cell that sits directly in the table; headers and other subviews give no row.
    for (const UIView* v = view; v && v != this; v = v->superview())
        if (v->superview() == this && v->isKindOfClass(UITableViewCell::staticClass()))
            return pathOfCell(static_cast<const UITableViewCell*>(v));
    return std::nullopt;
}

void UITableView::touchesBeganWithEvent(NSSet* touches, UIEvent*) {
    UITouch* t = anyTouch(touches);
    if (!t) return;
    // A touch the table followed may have ended where the table could not hear it (its cell
    // left the table under the finger); only a live one keeps the table busy.
    if (touch_) {
        rt::Ref<UITouch> old = touch_->touch.lock();
        // A live followed touch makes the table ignore new ones, so it follows one touch at a
        // time.
        if (old && old->phase() != UITouchPhaseEnded && old->phase() != UITouchPhaseCancelled) return;
        touch_.reset();
    }
    rt::Ref<UITableView> self(this);
    // A delete confirmation on show: the touch elsewhere puts it away and does nothing else.
    if (swipeRow_) {
        endSwipeConfirmation();
        return;
    }
    CGPoint p = t->locationInView(this);
    Touch state;
    state.touch = t;
    state.start = p;
    // Only a touch on a cell is a row's: headers float over rows.
    state.row = rowOfTouchedView(t->view());
    // While editing, a touch on a grip starts reordering. The grab offset keeps the cell under the
    // finger, and bringing it to the front lets it slide over others.
    if (editing_) {
        for (const auto& [path, cell] : visible_) {
            UIView* grip = cell->reorderControl();
            if (!grip || !t->view() || !t->view()->isDescendantOfView(grip)) continue;
            state.reordering = true;
            state.row = path;
            state.grabOffset = p.y - cell->frame().origin.y;
            bringSubviewToFront(cell.get());
            touch_ = state;
            return;
        }
    }
    touch_ = state;
    // Highlights only when the row could be selected.
    bool selectable = allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_);
    if (state.row && selectable)
        if (auto it = visible_.find(*state.row); it != visible_.end()) it->second->setHighlighted(true);
}

void UITableView::touchesMovedWithEvent(NSSet* touches, UIEvent*) {
    UITouch* t = anyTouch(touches);
    // Ignores any touch other than the followed one.
    if (!t || !touch_ || touch_->touch.lock().get() != t) return;
    rt::Ref<UITableView> self(this);
    CGPoint p = t->locationInView(this);
    Touch& state = *touch_;
    if (state.reordering) {
        if (auto it = visible_.find(*state.row); it != visible_.end()) {
            CGRect f = it->second->frame();
            // The cell follows the finger within the sections' span. Example: top 0, height 440
            // and a 44-point cell keep y within 0…396.
            f.origin.y = std::clamp(p.y - state.grabOffset, sectionsTop_, std::max(sectionsTop_, sectionsTop_ + sectionsHeight_ - f.size.height));
            it->second->setFrame(f);
        }
        return;
    }
    if (!state.row) return;
    CGFloat dx = p.x - state.start.x, dy = p.y - state.start.y;
    auto cellIt = visible_.find(*state.row);
    // A swipe is over 40 points sideways with vertical drift under half that. Example: dx 50, dy
    // 20 qualifies. The row is dropped either way, so lifting will not select it.
    if (!editing_ && std::fabs(dx) > kDeleteSwipeDistance && std::fabs(dy) < std::fabs(dx) / 2) {
        Path path = *state.row;
        state.row.reset();
        if (cellIt != visible_.end()) cellIt->second->setHighlighted(false);
        NSObject* ds = dataSource();
        // The confirmation shows only when the data source can commit and the cell's style is
        // Delete.
        if (!ds || !rt::respondsTo(ds, UITableViewDataSource::tableViewCommitEditingStyleForRowAtIndexPath) ||
            cellIt == visible_.end() || cellIt->second->editingStyle() != UITableViewCellEditingStyleDelete)
            return;
        rt::Ref<UITableViewCell> cell = cellIt->second;
        state.swiped = true;
        swipeRow_ = path;
        rt::sendIfResponds(delegate(), UITableViewDelegate::tableViewWillBeginEditingRowAtIndexPath, this,
                           indexPathOf(path).get());
        cell->setShowingDeleteConfirmation(true);
        return;
    }
    // Leaving the row's rectangle drops the highlight and the row, so lifting will not select.
    if (!CGRectContainsPoint(rowRect(*state.row), p)) {
        if (cellIt != visible_.end()) cellIt->second->setHighlighted(false);
        state.row.reset();
    }
}

void UITableView::touchesEndedWithEvent(NSSet* touches, UIEvent*) {
    UITouch* t = anyTouch(touches);
    if (!t || !touch_ || touch_->touch.lock().get() != t) return;
    rt::Ref<UITableView> self(this);
    Touch state = *touch_;
    // Cleared first, so calls made below find the table idle.
    touch_.reset();
    CGPoint p = t->locationInView(this);
    if (state.reordering) {
        finishReorder(state, p);
        return;
    }
    if (!state.row || state.swiped) return;
    if (auto it = visible_.find(*state.row); it != visible_.end()) it->second->setHighlighted(false);
    // Selects only when lifted over the same row it began on.
    if (rowAt(p.y) == state.row) selectFromTouch(*state.row);
}

void UITableView::touchesCancelledWithEvent(NSSet* touches, UIEvent*) {
    UITouch* t = anyTouch(touches);
    if (!t || !touch_ || touch_->touch.lock().get() != t) return;
    Touch state = *touch_;
    touch_.reset();
    if (state.row)
        if (auto it = visible_.find(*state.row); it != visible_.end()) it->second->setHighlighted(false);
    // A cancelled reorder lays the dragged cell back at its row.
    if (state.reordering) updateVisibleCells();
}

void UITableView::finishReorder(Touch& state, CGPoint) {
    Path from = *state.row;
    auto it = visible_.find(from);
    if (it == visible_.end()) return;
    rt::Ref<UITableViewCell> moving = it->second;
    CGRect f = moving->frame();
    // Where the cell's centre lies chooses the target. The last section takes anything below it,
    // and a centre above a section's rows gives row 0.
    CGFloat centre = f.origin.y + f.size.height / 2;
    // The row the grip was let go over: a section's first or last row outside its rows.
    Path to = from;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        bool last = s + 1 == sections_.size();
        if (centre >= sec.top + sec.height() && !last) continue;
        // Counts the section's rows without the moving one. Example: moving row 0 of 5 over row 3
        // gives the target (s, 3) within 0…4.
        NSInteger rowsWithout = sec.rows - (NSInteger(s) == from.first ? 1 : 0);
        CGFloat rel = centre - (sec.top + sec.headerHeight);
        NSInteger row = 0;
        if (rel > 0) row = rowAt(centre) ? rowAt(centre)->second : rowsWithout;
        to = {NSInteger(s), std::clamp<NSInteger>(row, 0, std::max<NSInteger>(0, rowsWithout))};
        break;
    }
    // Only a data source with the move method moves the row. Otherwise updateVisibleCells snaps
    // the cell back.
    if (to != from && rt::respondsTo(dataSource(), UITableViewDataSource::tableViewMoveRowAtIndexPathToIndexPath)) {
        rt::send(dataSource(), UITableViewDataSource::tableViewMoveRowAtIndexPathToIndexPath, this,
                 indexPathOf(from).get(), indexPathOf(to).get());
        // The other rows close the gap and open one at the destination.
        auto shift = [&](Path p) -> Path {
            if (p == from) return to;
            // Rows after the source close up, and rows from the target on open a gap. Example:
            // from (0,1) to (0,3), (0,2) becomes (0,1) and (0,4) stays (0,4).
            if (p.first == from.first && p.second > from.second) --p.second;
            if (p.first == to.first && p.second >= to.second) ++p.second;
            return p;
        };
        std::map<Path, rt::Ref<UITableViewCell>> moved;
        for (auto& [path, cell] : visible_) moved[shift(path)] = cell;
        visible_ = std::move(moved);
        if (selected_) selected_ = shift(*selected_);
        rebuildGeometry();
    }
    // Places every cell, the moved one included, at its row's frame.
    updateVisibleCells();
}
