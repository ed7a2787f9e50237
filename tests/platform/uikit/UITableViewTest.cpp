/*
 * Tests a table view against small data sources that record what the table asks of them. RowSource
 * holds rows of text per section and counts row-count queries, cell requests and cells built; its
 * subclasses add section titles and row heights, per-row editing rules, or a loading row with a
 * spinning wheel. RowDelegate logs selection and editing calls and can refuse a selection. The
 * TN_DEFINE_CLASS blocks bind these C++ methods to data source and delegate selectors, so an
 * object answers only the questions its class registers. Each test calls show() or sets both roles
 * and reloads before reading cells, then drives the table through offsets, batch updates,
 * simulated fingers or snapshots and checks cells, frames, logs and pixels.
 */
#include "UIKitTesting.h"

#include "platform/foundation/NSString.h"
#include "platform/graphics/GraphicsSettings.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UITableViewController.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using tn_test::Finger;
using Log = std::vector<std::string>;

namespace {

// Index path for row r of section s; most tests use one section, so s defaults to 0.
rt::Ref<NSIndexPath> row(NSInteger r, NSInteger s = 0) { return NSIndexPath::indexPathForRowInSection(r, s); }

// Writes a path as "section.row", the form the logs and visibleRows() compare against; row 4 of
// section 1 gives "1.4".
std::string pathText(const NSIndexPath* ip) { return std::to_string(ip->section()) + "." + std::to_string(ip->row()); }

// A cell that writes down its state changes and reuses.
class TrackedCell : public UITableViewCell {
    TN_DECLARE_CLASS(TrackedCell, UITableViewCell)
public:
    // Calls the base first so the cell's own transition still happens, then records each mask in
    // order; tests read states.back() for the latest state and the whole vector to prove no other
    // transition happened.
    void willTransitionToState(UITableViewCellStateMask state) override {
        UITableViewCell::willTransitionToState(state);
        states.push_back(state);
    }
    // Counts each time the cell is handed out again from the reuse pool;
    // AReusedCellIsPreparedAgain expects exactly one per cell after one long jump.
    void prepareForReuse() override {
        UITableViewCell::prepareForReuse();
        ++reuses;
    }
    std::vector<UITableViewCellStateMask> states;
    int reuses = 0;
};

// Rows of text in sections, the data source of the tests' tables; it counts what it is asked.
class RowSource : public NSObject {
    TN_DECLARE_CLASS(RowSource, NSObject)
public:
    // The section count is the size of the outer vector, so a section created by fill() counts
    // even when it holds no rows.
    NSInteger sectionCount(UITableView*) { return NSInteger(sections.size()); }
    // Counted so tests can prove the counts are read once per reload and not again while
    // scrolling; s indexes the vector unchecked, so it must name an existing section.
    NSInteger rowCount(UITableView*, NSInteger s) {
        ++rowCountQueries;
        return NSInteger(sections[size_t(s)].size());
    }
    // Dequeues under "Row" and builds a TrackedCell only when the pool is empty, counting both, so
    // cellsMade set against cellRequests shows how much reuse happened. The label is always reset
    // from the model because a reused cell still carries the text of its previous row.
    rt::Ref<UITableViewCell> cellFor(UITableView* table, NSIndexPath* ip) {
        ++cellRequests;
        rt::Ref<UITableViewCell> cell = table->dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = UITableViewCell::cellWithStyle<TrackedCell>(UITableViewCellStyleDefault, "Row");
            ++cellsMade;
        }
        cell->textLabel()->setText(sections[size_t(ip->section())][size_t(ip->row())]);
        return cell;
    }
    // Logs the style as its number, the path, and " confirming" when the row's cell still shows
    // its delete confirmation as the commit arrives. Only deletes change anything: the row leaves
    // the model first and the table is told afterwards, because the table checks its new row count
    // against the data source and raises when they disagree.
    void commit(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath* ip) {
        auto* cell = static_cast<TrackedCell*>(table->cellForRowAtIndexPath(ip));
        log.push_back("commit " + std::to_string(style) + " " + pathText(ip) +
                      (cell && cell->showingDeleteConfirmation() ? " confirming" : ""));
        if (style != UITableViewCellEditingStyleDelete) return;
        auto& rows = sections[size_t(ip->section())];
        rows.erase(rows.begin() + ip->row());
        table->deleteRowsAtIndexPathsWithRowAnimation({rt::Ref<NSIndexPath>(ip)}, UITableViewRowAnimationTop);
    }
    // Copies the text before erasing it, then inserts at the target index counted after the
    // removal; moving row 4 to row 1 of six rows gives row 0, row 4, row 1, row 2, row 3, row 5.
    // Only the model changes; the table is not called back.
    void move(UITableView*, NSIndexPath* from, NSIndexPath* to) {
        log.push_back("move " + pathText(from) + " to " + pathText(to));
        std::string moving = sections[size_t(from->section())][size_t(from->row())];
        auto& source = sections[size_t(from->section())];
        source.erase(source.begin() + from->row());
        auto& target = sections[size_t(to->section())];
        target.insert(target.begin() + to->row(), moving);
    }
    // Fills one section with "row 0", "row 1"…
    void fill(size_t count, size_t section = 0) {
        // Grows the outer vector when the section is new, so fill(3, 1) on a one-section source
        // adds section 1; an existing section is cleared first, which lets a test refill the same
        // source between cases.
        if (sections.size() <= section) sections.resize(section + 1);
        sections[section].clear();
        for (size_t i = 0; i < count; ++i) sections[section].push_back("row " + std::to_string(i));
    }
    std::vector<std::vector<std::string>> sections;
    // None of these counters is reset by fill(), so a test reads them after a single show() or
    // compares differences.
    int cellsMade = 0, cellRequests = 0, rowCountQueries = 0;
    // Commit and move calls, in the order they arrive.
    Log log;
};

// The same rows with titled sections and rows of three heights.
class VaryingSource : public RowSource {
    TN_DECLARE_CLASS(VaryingSource, RowSource)
public:
    // Registering a title gives each section a header; the tests expect it 22 high in a plain
    // table and 46 in a grouped one.
    rt::Ref<NSString> title(UITableView*, NSInteger s) {
        return NSString::stringWithUTF8String(("Раздел " + std::to_string(s)).c_str());
    }
    // Heights cycle by row: 0 gives 30, 1 gives 45, 2 gives 60, so each run of three rows is 135
    // high. It is bound as a delegate method, so the table asks it only while this object is also
    // the delegate.
    CGFloat height(UITableView*, NSIndexPath* ip) {
        ++heightQueries;
        return 30 + 15 * (ip->row() % 3);
    }
    int heightQueries = 0;
};

// Rows that differ in editing: row 0 cannot be edited, row 1 inserts, row 2 does not indent and is
// indented two levels, row 3 cannot move.
class ShapedSource : public RowSource {
    TN_DECLARE_CLASS(ShapedSource, RowSource)
public:
    // Row 0 is not editable at all, so it gets style None, no edit control and no swipe.
    bool canEdit(UITableView*, NSIndexPath* ip) { return ip->row() != 0; }
    // Row 3 keeps its editing control but loses its reorder grip.
    bool canMove(UITableView*, NSIndexPath* ip) { return ip->row() != 3; }
    // Row 1 answers insert; every other editable row deletes.
    UITableViewCellEditingStyle style(UITableView*, NSIndexPath* ip) {
        return ip->row() == 1 ? UITableViewCellEditingStyleInsert : UITableViewCellEditingStyleDelete;
    }
    // Row 2 keeps its content in place while editing, yet its level of 2 still shifts its text
    // label by two indentation steps of 10.
    bool indents(UITableView*, NSIndexPath* ip) { return ip->row() != 2; }
    NSInteger level(UITableView*, NSIndexPath* ip) { return ip->row() == 2 ? 2 : 0; }
};

// The rows of RowSource with row 0 a loading row: a cell with a turning wheel, kept for reuse
// under an identifier of its own.
class LoadingRowSource : public RowSource {
    TN_DECLARE_CLASS(LoadingRowSource, RowSource)
public:
    // Rows other than 0 take the ordinary cell path. Row 0 dequeues under its own identifier so a
    // pooled "Row" cell is never given to it, and a pooled loading cell comes back with its wheel
    // still inside. Only a new cell builds a wheel, so wheel always names the last one built and a
    // test can tell whether the cell came from the pool.
    rt::Ref<UITableViewCell> loadingCellFor(UITableView* table, NSIndexPath* ip) {
        if (ip->row() != 0) return cellFor(table, ip);
        rt::Ref<UITableViewCell> cell = table->dequeueReusableCellWithIdentifier("Loading");
        if (cell) return cell;
        cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "Loading");
        wheel = UIActivityIndicatorView::alloc();
        wheel->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
        // The centre of a 320 by 44 row.
        wheel->setCenter({160, 22});
        wheel->startAnimating();
        cell->contentView()->addSubview(wheel.get());
        return cell;
    }
    rt::Ref<UIActivityIndicatorView> wheel;
};

// Hears the table delegate's selection and editing calls.
class RowDelegate : public NSObject {
    TN_DECLARE_CLASS(RowDelegate, NSObject)
public:
    // Logs the path, then returns it to allow the selection, or null when refuse is set, which
    // stops the table selecting the row.
    rt::Ref<NSIndexPath> willSelect(UITableView*, NSIndexPath* ip) {
        log.push_back("willSelect " + pathText(ip));
        if (refuse) return nullptr;
        return rt::Ref<NSIndexPath>(ip);
    }
    void didSelect(UITableView*, NSIndexPath* ip) { log.push_back("didSelect " + pathText(ip)); }
    void didDeselect(UITableView*, NSIndexPath* ip) { log.push_back("didDeselect " + pathText(ip)); }
    void willBeginEditing(UITableView*, NSIndexPath* ip) { log.push_back("willBeginEditing " + pathText(ip)); }
    void didEndEditing(UITableView*, NSIndexPath* ip) { log.push_back("didEndEditing " + pathText(ip)); }
    Log log;
    bool refuse = false;
};

}  // namespace

// TrackedCell registers no selectors: its hooks are virtual overrides of the cell class.
TN_DEFINE_CLASS(TrackedCell) {}
// The table reaches these members only through the selectors bound here; the subclasses below add
// or rebind their own.
TN_DEFINE_CLASS(RowSource) {
    using namespace UITableViewDataSource;
    b.adopt(protocol());
    b.method<&RowSource::sectionCount>(numberOfSectionsInTableView);
    b.method<&RowSource::rowCount>(tableViewNumberOfRowsInSection);
    b.method<&RowSource::cellFor>(tableViewCellForRowAtIndexPath);
    b.method<&RowSource::commit>(tableViewCommitEditingStyleForRowAtIndexPath);
    b.method<&RowSource::move>(tableViewMoveRowAtIndexPathToIndexPath);
}
// Rebinds cell-for-row to loadingCellFor, which passes rows other than 0 back to
// RowSource::cellFor.
TN_DEFINE_CLASS(LoadingRowSource) {
    b.method<&LoadingRowSource::loadingCellFor>(UITableViewDataSource::tableViewCellForRowAtIndexPath);
}
// The height is bound under the delegate protocol, so tests also make this source the delegate
// when they want varying rows; the title belongs to the data source.
TN_DEFINE_CLASS(VaryingSource) {
    b.method<&VaryingSource::title>(UITableViewDataSource::tableViewTitleForHeaderInSection);
    b.method<&VaryingSource::height>(UITableViewDelegate::tableViewHeightForRowAtIndexPath);
}
// Edit permission and moving are data source questions, while style, indentation and level are
// delegate ones, which is why the test sets this source in both roles.
TN_DEFINE_CLASS(ShapedSource) {
    b.method<&ShapedSource::canEdit>(UITableViewDataSource::tableViewCanEditRowAtIndexPath);
    b.method<&ShapedSource::canMove>(UITableViewDataSource::tableViewCanMoveRowAtIndexPath);
    b.method<&ShapedSource::style>(UITableViewDelegate::tableViewEditingStyleForRowAtIndexPath);
    b.method<&ShapedSource::indents>(UITableViewDelegate::tableViewShouldIndentWhileEditingRowAtIndexPath);
    b.method<&ShapedSource::level>(UITableViewDelegate::tableViewIndentationLevelForRowAtIndexPath);
}
// Only selection and editing notifications are bound, so with this delegate the rows keep the
// default height of 44.
TN_DEFINE_CLASS(RowDelegate) {
    using namespace UITableViewDelegate;
    b.adopt(protocol());
    b.method<&RowDelegate::willSelect>(tableViewWillSelectRowAtIndexPath);
    b.method<&RowDelegate::didSelect>(tableViewDidSelectRowAtIndexPath);
    b.method<&RowDelegate::didDeselect>(tableViewDidDeselectRowAtIndexPath);
    b.method<&RowDelegate::willBeginEditing>(tableViewWillBeginEditingRowAtIndexPath);
    b.method<&RowDelegate::didEndEditing>(tableViewDidEndEditingRowAtIndexPath);
}

class UITableViewTest : public tn_test::WindowTest {
protected:
    // The table is 320 by 440 inside the window and holds no rows until a data source is set and
    // reloaded; source and listener are fresh for each test.
    void SetUp() override {
        WindowTest::SetUp();
        table = UIView::make<UITableView>(CGRectMake(0, 0, 320, 440));
        window->addSubview(table.get());
        source = RowSource::alloc();
        listener = RowDelegate::alloc();
    }
    // Sets both roles and reloads; cells are not built here but at the next layout, as the first
    // test checks with cellRequests still 0.
    void show(RowSource* rows) {
        table->setDataSource(rows);
        table->setDelegate(listener.get());
        table->reloadData();
    }
    // The visible rows as "section.row".
    Log visibleRows() {
        Log out;
        for (const auto& ip : table->indexPathsForVisibleRows()) out.push_back(pathText(ip.get()));
        return out;
    }
    // Label texts of the visible cells from top to bottom, directly comparable with a section of
    // the model.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (const auto& cell : table->visibleCells()) out.push_back(cell->textLabel()->text());
        return out;
    }

    // The clock the tests advance to run animations and fades.
    tn_test::ManualClock clock;
    rt::Ref<UITableView> table;
    rt::Ref<RowSource> source;
    rt::Ref<RowDelegate> listener;
};

TEST_F(UITableViewTest, TwentyThousandRowsCostOnlyTheVisibleRows) {
    // Twenty thousand rows of the default 44 give a content height of 880,000, while the row count
    // is read once and no cell is built before layout.
    source->fill(20'000);
    show(source.get());
    EXPECT_EQ(table->contentSize(), CGSizeMake(320, 20'000 * 44));
    EXPECT_EQ(source->rowCountQueries, 1) << "the counts are read once per reload";
    EXPECT_EQ(source->cellRequests, 0) << "cells are made when the rows are laid out";

    size_t mostVisible = 0;
    // One screen per step down, a few jumps, and back up.
    std::vector<CGFloat> offsets;
    // Offsets step a screen at a time with a drift of 0 to 78 so most land mid-row; i = 3 gives
    // 1320 + 39 = 1359, whose first row is 1359 / 44 = 30.
    for (int i = 0; i < 60; ++i) offsets.push_back(i * 440.0 + (i % 7) * 13);
    // 879,560 is 880,000 less one screen of 440, the last offset, showing rows 19990 to 19999;
    // 123,456.5 tries a fractional offset.
    for (CGFloat y : {500'000.0, 879'560.0, 123'456.5, 0.0}) offsets.push_back(y);
    for (CGFloat y : offsets) {
        table->setContentOffset({0, y});
        // visibleCells() lays the rows out, so the requests counted from here are the ones this
        // offset needed, no more than one per visible cell.
        int before = source->cellRequests;
        auto cells = table->visibleCells();
        mostVisible = std::max(mostVisible, cells.size());
        ASSERT_LE(source->cellRequests - before, int(cells.size()));
        // The cells show the rows under the bounds, top to bottom.
        auto paths = table->indexPathsForVisibleRows();
        ASSERT_EQ(paths.size(), cells.size());
        // The first visible row is the offset divided by 44, truncated.
        ASSERT_EQ(paths.front()->row(), NSInteger(y / 44));
        for (size_t i = 0; i < cells.size(); ++i) {
            ASSERT_EQ(cells[i]->textLabel()->text(), "row " + std::to_string(paths[i]->row()));
            // With every row 44 high, row r sits at 44 r in content coordinates, and its cell is a
            // direct subview of the table.
            ASSERT_EQ(cells[i]->frame().origin.y, 44.0 * CGFloat(paths[i]->row()));
            ASSERT_EQ(cells[i]->superview(), table.get());
        }
    }
    // A 440-high window onto 44-high rows shows 10 rows when the offset is a multiple of 44 and 11
    // when it cuts a row at both edges; offset 1359 shows rows 30 to 40.
    EXPECT_EQ(mostVisible, 11u);
    // With reuse, at most one cell beyond the busiest screen is ever built, however far the table
    // scrolled.
    EXPECT_LE(size_t(source->cellsMade), mostVisible + 1);
    EXPECT_LE(table->cellCountForTesting(), mostVisible + 1);
    EXPECT_EQ(source->rowCountQueries, 1) << "scrolling asks the data source for nothing but cells";
    // Counts cells among the table's subviews, so a cell sitting in the reuse pool must have been
    // removed from the table.
    size_t subviewCells = std::count_if(table->subviews().begin(), table->subviews().end(), [](const auto& v) {
        return v->isKindOfClass(UITableViewCell::staticClass());
    });
    EXPECT_EQ(subviewCells, table->visibleCells().size()) << "cells off the screen leave the table";

    // Rows off the screen have no cell.
    EXPECT_EQ(table->cellForRowAtIndexPath(row(5000).get()), nullptr);
    EXPECT_NE(table->cellForRowAtIndexPath(row(3).get()), nullptr);
}

TEST_F(UITableViewTest, VaryingHeightsAndTitledSectionsLayOutByRunningOffsets) {
    auto varying = VaryingSource::alloc();
    varying->fill(5000, 0);
    varying->fill(3, 1);
    show(varying.get());
    // show() made the listener the delegate, which has no height method; this second reload, with
    // the varying source as delegate, is the only one that asks heights, hence 5000 + 3 queries.
    table->setDelegate(varying.get());
    table->reloadData();
    EXPECT_EQ(varying->heightQueries, 5003) << "one height per row and reload";
    // Section 0: header 22, then rows of 30, 45, 60 repeating.
    EXPECT_EQ(table->rectForHeaderInSection(0), CGRectMake(0, 0, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath(row(0).get()), CGRectMake(0, 22, 320, 30));
    // Row 4 follows the 22 header, one run of 135 for rows 0 to 2 and row 3's 30, so it starts at
    // 187 and, since 4 % 3 = 1, is 45 high.
    EXPECT_EQ(table->rectForRowAtIndexPath(row(4).get()), CGRectMake(0, 22 + 135 + 30, 320, 45));
    // Section 0 holds 1666 full runs for rows 0 to 4997, then rows 4998 and 4999 of 30 and 45: 22
    // + 224,910 + 75 = 225,007.
    CGFloat section0 = 22 + 1666 * 135 + 30 + 45;
    EXPECT_EQ(table->rectForHeaderInSection(1), CGRectMake(0, section0, 320, 22));
    // Row 2 of section 1 comes after its header and rows of 30 and 45.
    EXPECT_EQ(table->rectForRowAtIndexPath(row(2, 1).get()).origin.y, section0 + 22 + 75);
    EXPECT_EQ(table->contentSize().height, section0 + 22 + 135);
    // Section 1 has only rows 0 to 2, so row 3 gets a null rect rather than a frame.
    EXPECT_TRUE(CGRectIsNull(table->rectForRowAtIndexPath(row(3, 1).get())));

    // Deep in the first section the visible rows are found by search, and its header floats.
    table->setContentOffset({0, 100'000});
    // Every reported path must cross the bounds and the first must contain the top edge at
    // 100,000, which holds only if the row under that offset was found exactly.
    auto paths = table->indexPathsForVisibleRows();
    ASSERT_FALSE(paths.empty());
    for (const auto& ip : paths) {
        CGRect r = table->rectForRowAtIndexPath(ip.get());
        EXPECT_TRUE(CGRectIntersectsRect(r, table->bounds())) << pathText(ip.get());
    }
    CGRect first = table->rectForRowAtIndexPath(paths.front().get());
    EXPECT_LE(first.origin.y, 100'000);
    EXPECT_GT(first.origin.y + first.size.height, 100'000);
    UIView* header = table->headerViewForSection(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().origin.y, 100'000) << "a plain table's header stays at the top";
    // The title is the header's first subview, a label inset 12 on each side and as tall as the
    // header.
    auto* label = static_cast<UILabel*>(header->subviews().front().get());
    EXPECT_EQ(label->text(), "Раздел 0");
    EXPECT_EQ(label->frame(), CGRectMake(12, 0, 320 - 24, 22)) << "the title fills the header";

    // Across the boundary both sections show.
    table->setContentOffset({0, section0 - 100});
    Log rows = visibleRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "1.2");
    EXPECT_NE(table->headerViewForSection(1), nullptr);
}

TEST_F(UITableViewTest, UpdatesAreCheckedAgainstTheDataSource) {
    // Each case edits the model and then tells the table; the table must raise when the rows it is
    // told of do not explain the new count or lie outside the old or new range.
    struct Case {
        const char* name;
        std::vector<NSInteger> modelRemoved, modelAdded;  // rows taken out of the model, then put in
        std::vector<NSInteger> deleted, inserted;         // what the table is told
        bool raises;
    };
    // From 5 rows, removing 0 and 4 then adding at 1 gives row 1, new 1, row 2, row 3, a count of
    // 5 - 2 + 1 = 4, which matches. Removing one but inserting one expects 6 against the model's
    // 4; deleting row 5 or inserting row 6 points past the last of the 5 or 6 rows in play.
    const Case cases[] = {
        {"one removed, one deleted", {1}, {}, {1}, {}, false},
        {"one added, one inserted", {}, {0}, {}, {0}, false},
        {"two removed, one added, told so", {0, 4}, {1}, {0, 4}, {1}, false},
        {"one removed, one inserted", {1}, {}, {}, {0}, true},
        {"nothing changed, one deleted", {}, {}, {2}, {}, true},
        {"one removed, a row past the end deleted", {4}, {}, {5}, {}, true},
        {"one added, a row past the new end inserted", {}, {5}, {}, {6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case refills the model and reloads, so a case that raised leaves nothing behind for
        // the next.
        source->fill(5);
        show(source.get());
        // Five rows of 44 fit the 440 bounds, so every row has a cell before the update.
        ASSERT_EQ(table->visibleCells().size(), 5u);
        auto& rows = source->sections[0];
        // Removals run from the highest row down so the lower indices still name the rows the case
        // means.
        for (auto r = c.modelRemoved.rbegin(); r != c.modelRemoved.rend(); ++r) rows.erase(rows.begin() + *r);
        for (NSInteger r : c.modelAdded) rows.insert(rows.begin() + r, "new " + std::to_string(r));
        std::vector<rt::Ref<NSIndexPath>> inserted, deleted;
        for (NSInteger r : c.inserted) inserted.push_back(row(r));
        for (NSInteger r : c.deleted) deleted.push_back(row(r));
        // Deletions use row numbers from before the change and insertions row numbers from after
        // it, all inside one begin and end pair.
        auto update = [&] {
            table->beginUpdates();
            table->deleteRowsAtIndexPathsWithRowAnimation(deleted, UITableViewRowAnimationFade);
            table->insertRowsAtIndexPathsWithRowAnimation(inserted, UITableViewRowAnimationFade);
            table->endUpdates();
        };
        if (c.raises) {
            try {
                update();
                ADD_FAILURE() << "no exception";
            } catch (const rt::Exception& e) {
                // A raising case must throw the runtime's internal inconsistency exception;
                // reaching ADD_FAILURE means it did not throw.
                EXPECT_EQ(e.name(), rt::NSInternalInconsistencyException);
            }
            continue;
        }
        update();
        EXPECT_EQ(table->numberOfRowsInSection(0), NSInteger(rows.size()));
        // The cells that stayed moved with their rows; new rows got new cells.
        EXPECT_EQ(visibleTexts(), rows);
    }
}

TEST_F(UITableViewTest, UpdatesKeepTheCellsOfRowsThatStay) {
    source->fill(8);
    show(source.get());
    // Of eight rows, deleting row 1 and inserting at new row 5 moves rows 2 to 4 up one place, so
    // the cell that showed row 3 must now be the cell of row 2, not a new one.
    UITableViewCell* third = table->cellForRowAtIndexPath(row(3).get());
    auto& rows = source->sections[0];
    rows.erase(rows.begin() + 1);
    rows.insert(rows.begin() + 5, "inserted");
    table->beginUpdates();
    table->deleteRowsAtIndexPathsWithRowAnimation({row(1)}, UITableViewRowAnimationAutomatic);
    table->insertRowsAtIndexPathsWithRowAnimation({row(5)}, UITableViewRowAnimationAutomatic);
    table->endUpdates();
    EXPECT_EQ(table->cellForRowAtIndexPath(row(2).get()), third) << "row 3 became row 2 with its cell";
    EXPECT_EQ(visibleTexts(), rows);
}

TEST_F(UITableViewTest, ScrollToRowPutsTheRowAtTheAskedPlace) {
    source->fill(100);
    show(source.get());
    struct Case {
        NSInteger row;
        UITableViewScrollPosition position;
        CGFloat offset;
        std::string first, last;
    };
    // 100 rows give 4400 of content and a highest offset of 4400 - 440 = 3960. Top puts row 50's
    // top, 2200, at the top; middle centres it, 2200 + 22 - 220 = 2002, showing rows 45 to 55;
    // bottom puts its end, 2244, at the bottom, 2244 - 440 = 1804. The cases run in order, each
    // starting from the offset the previous one left.
    const Case cases[] = {
        {50, UITableViewScrollPositionTop, 2200, "0.50", "0.59"},
        {50, UITableViewScrollPositionMiddle, 2002, "0.45", "0.55"},
        {50, UITableViewScrollPositionBottom, 1804, "0.41", "0.50"},
        {0, UITableViewScrollPositionBottom, 0, "0.0", "0.9"},     // clamped at the top
        {99, UITableViewScrollPositionTop, 3960, "0.90", "0.99"},  // clamped at the bottom
        {95, UITableViewScrollPositionNone, 3960, "0.90", "0.99"}, // below: brought in at the bottom
        {93, UITableViewScrollPositionNone, 3960, "0.90", "0.99"}, // already visible: no move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " position " << c.position);
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(row(c.row).get(), c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.offset);
        Log rows = visibleRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), c.first);
        EXPECT_EQ(rows.back(), c.last);
    }
    // Animated: the rows follow on the clock.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(row(10).get(), UITableViewScrollPositionTop, true);
    clock.advance(0.5);
    EXPECT_EQ(visibleRows().front(), "0.10");
}

TEST_F(UITableViewTest, ATapHighlightsThenSelectsAndADragDoesNot) {
    source->fill(30);
    show(source.get());
    UITableViewCell* cell = table->cellForRowAtIndexPath(row(2).get());
    // Constructing a Finger puts a touch down: the row highlights at once, but the delegate hears
    // nothing until the lift.
    Finger finger(window.get(), tn_test::centreInWindow(cell->contentView()));
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_TRUE(listener->log.empty());
    finger.lift();
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_TRUE(cell->isSelected());
    EXPECT_EQ(listener->log, (Log{"willSelect 0.2", "didSelect 0.2"}));

    listener->log.clear();
    // Selecting another row asks willSelect for the new row first, then deselects the old one
    // before reporting the new selection.
    ASSERT_TRUE(tn_test::tapRow(table.get(), row(4).get()));
    EXPECT_EQ(listener->log, (Log{"willSelect 0.4", "didDeselect 0.2", "didSelect 0.4"}));
    EXPECT_FALSE(cell->isSelected());
    EXPECT_EQ(pathText(table->indexPathForSelectedRow().get()), "0.4");
    table->deselectRowAtIndexPathAnimated(row(4).get(), true);
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);

    // A drag scrolls the table: the row loses its highlight and is not selected.
    listener->log.clear();
    UITableViewCell* dragged = table->cellForRowAtIndexPath(row(6).get());
    Finger drag(window.get(), tn_test::centreInWindow(dragged->contentView()));
    EXPECT_TRUE(dragged->isHighlighted());
    // Moving the finger 40 up scrolls the content by 40 and takes the highlight away, so the lift
    // selects nothing.
    drag.moveBy(0, -40);
    EXPECT_FALSE(dragged->isHighlighted());
    drag.lift();
    EXPECT_EQ(table->contentOffset().y, 40);
    EXPECT_TRUE(listener->log.empty());

    // The delegate may refuse a selection.
    listener->refuse = true;
    ASSERT_TRUE(tn_test::tapRow(table.get(), row(8).get()));
    EXPECT_EQ(listener->log, (Log{"willSelect 0.8"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);
}

TEST_F(UITableViewTest, EditingDeleteCommitsOnce) {
    source->fill(6);
    show(source.get());
    auto* cell = static_cast<TrackedCell*>(table->cellForRowAtIndexPath(row(2).get()));
    // Entering editing moves each visible cell into the edit-control state once, and the content
    // view shifts right to make room.
    table->setEditingAnimated(true, true);
    EXPECT_EQ(cell->states, (std::vector<UITableViewCellStateMask>{UITableViewCellStateShowingEditControlMask}));
    EXPECT_GT(cell->contentView()->frame().origin.x, 0) << "the content moves over for the edit control";

    // Tapping the delete control adds the confirmation state on top of the edit-control state.
    ASSERT_TRUE(tn_test::tapEditControl(table.get(), row(2).get()));
    EXPECT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(cell->states.back(), UITableViewCellStateShowingEditControlMask | UITableViewCellStateShowingDeleteConfirmationMask);
    // The button's window point is read while the cell still shows it, so the same spot can be
    // tapped after the commit.
    CGPoint deleteButton = tn_test::centreInWindow(cell->deleteConfirmationButton());
    ASSERT_TRUE(tn_test::tapDeleteConfirmation(table.get(), row(2).get()));
    // The log holds the delete style as 1, and " confirming" proves the cell still showed the
    // button when the data source was asked.
    EXPECT_EQ(source->log, (Log{"commit 1 0.2 confirming"})) << "while the row still offers the button";
    // commit removed row 2 from the model and the table, leaving 5 rows.
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(visibleTexts(), source->sections[0]);
    // Another tap where the button was commits nothing more.
    window->raiseTap(deleteButton);
    EXPECT_EQ(source->log.size(), 1u);

    // Leaving editing takes the controls away.
    auto* other = static_cast<TrackedCell*>(table->cellForRowAtIndexPath(row(0).get()));
    table->setEditing(false);
    EXPECT_EQ(other->states.back(), UITableViewCellStateDefaultMask);
    EXPECT_EQ(other->contentView()->frame().origin.x, 0);
}

TEST_F(UITableViewTest, SwipeToDeleteAsksTheDelegateAndCommitsOnce) {
    source->fill(6);
    show(source.get());
    // A swipe shows the delete button without entering table editing, so the edit-control state
    // never appears and the delegate hears willBeginEditing for that row only.
    ASSERT_TRUE(tn_test::swipeRow(table.get(), row(1).get()));
    auto* cell = static_cast<TrackedCell*>(table->cellForRowAtIndexPath(row(1).get()));
    EXPECT_EQ(cell->states, (std::vector<UITableViewCellStateMask>{UITableViewCellStateShowingDeleteConfirmationMask}));
    EXPECT_EQ(listener->log, (Log{"willBeginEditing 0.1"}));
    EXPECT_TRUE(listener->log.size() == 1 && !cell->isSelected()) << "a swipe selects nothing";

    // A tap elsewhere puts the button away without deleting.
    ASSERT_TRUE(tn_test::tapRow(table.get(), row(4).get()));
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_EQ(listener->log, (Log{"willBeginEditing 0.1", "didEndEditing 0.1"}));
    // Hiding the button ends the row's editing without any commit reaching the data source.
    EXPECT_TRUE(source->log.empty());

    listener->log.clear();
    // A second swipe and a tap on the button commit once; the delegate again sees the row's
    // editing begin and end, and the model loses row 1.
    ASSERT_TRUE(tn_test::swipeRow(table.get(), row(1).get()));
    ASSERT_TRUE(tn_test::tapDeleteConfirmation(table.get(), row(1).get()));
    EXPECT_EQ(source->log, (Log{"commit 1 0.1 confirming"}));
    EXPECT_EQ(listener->log, (Log{"willBeginEditing 0.1", "didEndEditing 0.1"}));
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"row 0", "row 2", "row 3", "row 4", "row 5"}));
}

TEST_F(UITableViewTest, TheReorderGripMovesARow) {
    source->fill(6);
    show(source.get());
    auto* cell = static_cast<TrackedCell*>(table->cellForRowAtIndexPath(row(4).get()));
    // The grip is turned on for this cell only, so only row 4 can be dragged.
    cell->setShowsReorderControl(true);
    table->setEditing(true);
    // Dragging row 4 to row 1 calls move once; the same cell then sits at row 1, y = 44, and the
    // content has not scrolled.
    ASSERT_TRUE(tn_test::moveRow(table.get(), row(4).get(), row(1).get()));
    EXPECT_EQ(source->log, (Log{"move 0.4 to 0.1"}));
    EXPECT_EQ(table->cellForRowAtIndexPath(row(1).get()), cell);
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"row 0", "row 4", "row 1", "row 2", "row 3", "row 5"}));
    EXPECT_EQ(table->contentOffset().y, 0) << "the grip's drag does not scroll";
    EXPECT_EQ(cell->frame().origin.y, 44);

    // Without a grip (the cell does not show it) nothing moves.
    EXPECT_FALSE(tn_test::moveRow(table.get(), row(0).get(), row(3).get()));
}

TEST_F(UITableViewTest, GroupedTablesInsetTheirRowsAndPlaceHeaderAndFooterViews) {
    rt::Ref<UITableView> grouped = UITableView::alloc();
    grouped->initWithFrameStyle(CGRectMake(0, 0, 320, 440), UITableViewStyleGrouped);
    window->addSubview(grouped.get());
    auto header = UIView::make(CGRectMake(0, 0, 100, 60));
    auto footer = UIView::make(CGRectMake(0, 0, 100, 30));
    grouped->setTableHeaderView(header.get());
    grouped->setTableFooterView(footer.get());
    auto titled = VaryingSource::alloc();
    titled->fill(2, 0);
    titled->fill(1, 1);
    grouped->setDataSource(titled.get());
    grouped->setDelegate(titled.get());
    grouped->reloadData();
    grouped->layoutIfNeeded();
    // The table header view is stretched to the table's width of 320, keeps its own height of 60
    // and starts the content.
    EXPECT_EQ(header->frame(), CGRectMake(0, 0, 320, 60));
    // Section 0: titled header 46 at 60, rows 30 and 45 inset by 10, footer 10.
    EXPECT_EQ(grouped->rectForHeaderInSection(0), CGRectMake(0, 60, 320, 46));
    EXPECT_EQ(grouped->rectForRowAtIndexPath(row(1).get()), CGRectMake(10, 60 + 46 + 30, 300, 45));
    EXPECT_EQ(grouped->rectForFooterInSection(0), CGRectMake(0, 60 + 46 + 75, 320, 10));
    // Table header 60, section 0 of 46 + 75 + 10, section 1 of 46 + 30 + 10: the table footer
    // starts at 277 and the content ends 30 lower, at 307.
    CGFloat end = 60 + 46 + 75 + 10 + 46 + 30 + 10;
    EXPECT_EQ(footer->frame(), CGRectMake(0, end, 320, 30));
    EXPECT_EQ(grouped->contentSize().height, end + 30);
    EXPECT_EQ(grouped->visibleCells().size(), 3u);
    // y = 137 is one point inside row 1, which starts at 60 + 46 + 30 = 136; y = 70 falls in
    // section 0's header, which belongs to no row.
    EXPECT_EQ(grouped->indexPathForRowAtPoint({50, 60 + 46 + 31}).get()->row(), 1);
    EXPECT_EQ(grouped->indexPathForRowAtPoint({50, 60 + 10}), nullptr) << "a header is no row";
}

TEST_F(UITableViewTest, CellsLayOutTheirStylesAccessoriesAndIndentation) {
    gfx::FixedTextMetricsScope fixedText;
    auto plain = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "A");
    EXPECT_EQ(plain->detailTextLabel(), nullptr);
    EXPECT_EQ(plain->reuseIdentifier(), "A");
    plain->setFrame(CGRectMake(0, 0, 320, 44));
    plain->textLabel()->setText("Песня");
    plain->layoutIfNeeded();
    EXPECT_EQ(plain->contentView()->frame(), CGRectMake(0, 0, 320, 44));
    // A default cell's content view fills the cell and its label is inset 10 on each side.
    EXPECT_EQ(plain->textLabel()->frame(), CGRectMake(10, 0, 300, 44));
    plain->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    plain->setIndentationLevel(2);
    plain->layoutIfNeeded();
    // A disclosure accessory takes 30 off the content width, 320 - 10 - 20 = 290, and two
    // indentation levels of 10 push the label from 10 to 30.
    EXPECT_EQ(plain->contentView()->frame().size.width, 320 - 10 - 20) << "the chevron takes the right side";
    EXPECT_EQ(plain->textLabel()->frame().origin.x, 10 + 2 * 10);

    auto subtitle = UITableViewCell::cellWithStyle(UITableViewCellStyleSubtitle, "B");
    subtitle->setFrame(CGRectMake(0, 0, 320, 60));
    subtitle->textLabel()->setText("Заголовок");
    subtitle->detailTextLabel()->setText("Campaign ID: 7");
    subtitle->imageView()->setImage(tn_test::solidImage(20, 20, UIColor::redColor()).get());
    subtitle->layoutIfNeeded();
    CGRect title = subtitle->textLabel()->frame(), detail = subtitle->detailTextLabel()->frame();
    // The 20 by 20 image sits 10 from the left, centred in the 60-high cell at (60 - 20) / 2 = 20;
    // the title starts after it and a gap of 10, at 40.
    EXPECT_EQ(subtitle->imageView()->frame(), CGRectMake(10, 20, 20, 20));
    EXPECT_EQ(title.origin.x, 40);
    EXPECT_EQ(detail.origin.y, title.origin.y + title.size.height) << "the detail goes under the title";
    // Title and detail stack as one block, centred vertically with the spare height rounded down.
    EXPECT_EQ(std::floor((60 - title.size.height - detail.size.height) / 2), title.origin.y);

    // Selection lights the labels up; the selection style none shows no background.
    subtitle->setSelected(true);
    EXPECT_TRUE(subtitle->textLabel()->isHighlighted());
    // Setting the selection style to none while selected takes the highlight off the labels at
    // once.
    subtitle->setSelectionStyle(UITableViewCellSelectionStyleNone);
    EXPECT_FALSE(subtitle->textLabel()->isHighlighted());
}

TEST_F(UITableViewTest, AReusedCellIsPreparedAgain) {
    source->fill(100);
    show(source.get());
    auto cells = table->visibleCells();
    // Jumping to row 50 leaves none of rows 0 to 9 on screen, so each cell now shown is one of the
    // first ones, taken from the pool and prepared for reuse exactly once.
    table->setContentOffset({0, 44 * 50});
    auto later = table->visibleCells();
    int reuses = 0;
    for (const auto& cell : later) reuses += static_cast<TrackedCell*>(cell.get())->reuses;
    EXPECT_EQ(reuses, int(later.size()));
    for (const auto& cell : later) EXPECT_NE(std::find(cells.begin(), cells.end(), cell), cells.end());
}

// A loading row's wheel scrolled away waits in the table's pool of cells: it neither turns nor
// asks for frames there, and turns again once its cell is back on the screen.
TEST_F(UITableViewTest, AWheelInTheReusePoolDoesNotTurn) {
    rt::Ref<LoadingRowSource> loading = LoadingRowSource::alloc();
    loading->fill(100);
    show(loading.get());
    // The result is unused; the call lays out the rows, which builds row 0's loading cell and its
    // wheel.
    table->visibleCells();
    rt::Ref<UIActivityIndicatorView> wheel = loading->wheel;
    ASSERT_TRUE(wheel);
    EXPECT_TRUE(wheel->isStepping());
    int told = 0;
    // Counts each layer change reported within the screen's bounds until the observer is cleared
    // at the end.
    CALayer::setChangeObserver([&] { ++told; }, UIScreen::mainScreen()->bounds());
    table->setContentOffset({0, 44 * 50});
    table->visibleCells();
    EXPECT_EQ(wheel->window(), nullptr) << "its cell is in the pool";
    EXPECT_FALSE(wheel->isStepping());
    // Once the scroll's own indicators have faded, nothing more is asked for.
    clock.advance(2);
    // Damage recorded so far is taken and the counter reset, so only what the next second changes
    // is counted.
    CALayer::takeScreenDamage();
    told = 0;
    clock.advance(1);
    EXPECT_EQ(told, 0);
    table->setContentOffset({0, 0});
    table->visibleCells();
    EXPECT_EQ(loading->wheel, wheel) << "the same cell, from the pool";
    EXPECT_TRUE(wheel->isStepping());
    // Cleared because the observer refers to the local counter, which must not be touched after
    // the test returns.
    CALayer::setChangeObserver(nullptr);
}

TEST_F(UITableViewTest, TheEditButtonOfAControllerTogglesItsTable) {
    rt::Ref<UITableViewController> controller = UITableViewController::alloc();
    controller->init();
    // The controller builds its own table and makes itself both its data source and its delegate.
    UITableView* own = controller->tableView();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->dataSource(), controller.get());
    EXPECT_EQ(own->delegate(), controller.get());
    rt::Ref<UINavigationController> nav = UINavigationController::alloc();
    nav->initWithRootViewController(controller.get());
    controller->navigationItem()->setRightBarButtonItem(controller->editButtonItem());
    window->setRootViewController(nav.get());
    UIBarButtonItem* edit = controller->editButtonItem();
    EXPECT_EQ(edit->title(), "Edit");
    // Each tap on the bar button toggles editing on the controller and its table; while editing,
    // the item reads Done in the done style, and a second tap returns it to Edit.
    ASSERT_TRUE(tn_test::tapView(nav->navigationBar()->rightButtonView()));
    EXPECT_TRUE(controller->isEditing());
    EXPECT_TRUE(own->isEditing());
    EXPECT_EQ(edit->title(), "Done");
    EXPECT_EQ(edit->style(), UIBarButtonItemStyleDone);
    ASSERT_TRUE(tn_test::tapView(nav->navigationBar()->rightButtonView()));
    EXPECT_FALSE(own->isEditing());
    EXPECT_EQ(edit->title(), "Edit");
}

TEST_F(UITableViewTest, AScreenOfRowsAndControlsDrawsWhereItsViewsAre) {
    using tn_test::near;
    using tn_test::pixelAt;
    source->fill(40);
    show(source.get());
    // The table is cut to 380 high so the panel of controls fits the 100 points below it in the
    // 320 by 480 window.
    table->setFrame(CGRectMake(0, 0, 320, 380));
    table->layoutIfNeeded();
    for (const auto& cell : table->visibleCells()) cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    // Row 1, from y = 44 to 88, is selected without scrolling, so the sample at y = 60 falls on
    // it.
    table->selectRowAtIndexPathAnimatedScrollPosition(row(1).get(), false, UITableViewScrollPositionNone);

    auto panel = UIView::make(CGRectMake(0, 380, 320, 100));
    panel->setBackgroundColor(UIColor::darkGrayColor());
    window->addSubview(panel.get());
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(10, 10, 100, 36));
    button->setBackgroundColor(UIColor::orangeColor());
    button->setTitleForState("Скачать", UIControlStateNormal);
    panel->addSubview(button.get());
    auto toggle = UIView::make<UISwitch>(CGRectMake(220, 14, 0, 0));
    toggle->setOn(true);
    panel->addSubview(toggle.get());
    auto slider = UIView::make<UISlider>(CGRectMake(10, 60, 300, 23));
    slider->setValue(0.25f);
    panel->addSubview(slider.get());

    rt::Ref<UIImage> shot = window->snapshotImage();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), CGSizeMake(320, 480));
    // The snapshot is also written to the test output directory as a PNG for inspection by eye.
    std::string path = tn_test::outputDirectory() + "/uikit-table-and-controls.png";
    ASSERT_TRUE(window->writeSnapshotPNG(path));

    // Samples are in window points: the panel starts at y = 380, so the button's (10, 10) becomes
    // (10, 390), the switch's (220, 14) becomes (220, 394) and the slider spans y 440 to 463. With
    // the slider at 0.25, x = 30 lies in the filled part of its track and x = 250 in the empty
    // part.
    EXPECT_TRUE(near(pixelAt(shot.get(), 200, 20), tn_test::kWhite)) << "a plain row";
    EXPECT_TRUE(near(pixelAt(shot.get(), 200, 43), {224, 224, 224, 255})) << "the separator under it";
    EXPECT_TRUE(near(pixelAt(shot.get(), 200, 60), {5, 115, 237, 255})) << "the selected row";
    EXPECT_TRUE(near(pixelAt(shot.get(), 15, 395), {255, 128, 0, 255})) << "the button";
    EXPECT_TRUE(near(pixelAt(shot.get(), 232, 407), {0, 128, 235, 255}, 4)) << "the switch, on";
    EXPECT_TRUE(near(pixelAt(shot.get(), 30, 451), {41, 115, 235, 255}, 4)) << "the slider's filled track";
    EXPECT_TRUE(near(pixelAt(shot.get(), 250, 451), {209, 209, 209, 255}, 4)) << "the slider's empty track";
}

TEST_F(UITableViewTest, TheDataSourceAndDelegateShapeEachRowsEditing) {
    auto shaped = ShapedSource::alloc();
    shaped->fill(5);
    table->setDataSource(shaped.get());
    table->setDelegate(shaped.get());
    table->reloadData();
    // Every visible cell is given a grip; canMove then decides which cells keep it while editing.
    for (const auto& cell : table->visibleCells()) cell->setShowsReorderControl(true);
    table->setEditing(true);
    auto cellAt = [&](NSInteger r) { return static_cast<TrackedCell*>(table->cellForRowAtIndexPath(row(r).get())); };
    struct Case {
        NSInteger row;
        UITableViewCellEditingStyle style;
        bool editControl, grip;
        CGFloat contentX, textX;
    };
    // Row 0 is not editable, so it has no control and no shift; rows 1 and 3 move their content 32
    // for the edit control; row 2 keeps its content at 0 because it does not indent, but its level
    // of 2 moves its text to 30. Only row 3 loses its grip.
    const Case cases[] = {
        {0, UITableViewCellEditingStyleNone, false, true, 0, 10},
        {1, UITableViewCellEditingStyleInsert, true, true, 32, 10},
        {2, UITableViewCellEditingStyleDelete, true, true, 0, 10 + 2 * 10},
        {3, UITableViewCellEditingStyleDelete, true, false, 32, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TrackedCell* cell = cellAt(c.row);
        EXPECT_EQ(cell->editingStyle(), c.style);
        EXPECT_EQ(cell->editControl() && cell->editControl()->superview() == cell, c.editControl);
        EXPECT_EQ(cell->reorderControl() && cell->reorderControl()->superview() == cell, c.grip);
        EXPECT_EQ(cell->contentView()->frame().origin.x, c.contentX);
        EXPECT_EQ(cell->textLabel()->frame().origin.x, c.textX);
        // A cell that never changed state has an empty log, which counts as the default state.
        EXPECT_EQ(cell->states.empty() ? UITableViewCellStateDefaultMask : cell->states.back(),
                  c.editControl ? UITableViewCellStateShowingEditControlMask : UITableViewCellStateDefaultMask);
    }
    // The insert control commits an insertion at once.
    ASSERT_TRUE(tn_test::tapEditControl(table.get(), row(1).get()));
    // Style 2 is insertion, and no confirmation comes between the tap and the commit.
    EXPECT_EQ(shaped->log, (Log{"commit 2 0.1"}));
    // A row that cannot be edited offers no swipe either.
    table->setEditing(false);
    EXPECT_FALSE(tn_test::swipeRow(table.get(), row(0).get()));
}

TEST_F(UITableViewTest, TheBackgroundViewStaysBehindAsTheRowsScroll) {
    source->fill(50);
    show(source.get());
    auto background = UIView::make();
    background->setBackgroundColor(UIColor::blueColor());
    table->setBackgroundView(background.get());
    // At offset 700 the background still covers exactly the visible bounds and is the first
    // subview, behind every cell.
    table->setContentOffset({0, 700});
    table->layoutIfNeeded();
    EXPECT_EQ(background->frame(), table->bounds());
    EXPECT_EQ(table->subviews().front().get(), background.get());
    // Two rows end at y = 88, so y = 300 shows the blue background below them while y = 20 lies in
    // a white row drawn over it.
    source->fill(2);
    table->reloadData();
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();
    rt::Ref<UIImage> shot = window->snapshotImage();
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(shot.get(), 160, 300), tn_test::kBlue)) << "below the last row";
    EXPECT_TRUE(tn_test::near(tn_test::pixelAt(shot.get(), 160, 20), tn_test::kWhite)) << "a row over it";
}

TEST_F(UITableViewTest, OnlyATouchOnACellIsARows) {
    auto titled = VaryingSource::alloc();
    titled->fill(60, 0);
    titled->fill(5, 1);
    table->setDataSource(titled.get());
    table->setDelegate(listener.get());
    table->reloadData();
    // At offset 400 section 0's header floats at the top of the bounds, over the rows beneath it.
    table->setContentOffset({0, 400});
    UIView* header = table->headerViewForSection(0);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->frame().origin.y, 400) << "floating over the rows";
    // The point is given in the header's coordinates and converted to the window's before the tap.
    window->raiseTap(header->convertPointToView({100, 10}, nullptr));
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr) << "the header's tap selects no row under it";
    EXPECT_TRUE(listener->log.empty());

    // A finger whose cell leaves the table before it lifts does not keep the table busy.
    rt::Ref<NSIndexPath> first = table->indexPathsForVisibleRows().front();
    Finger finger(window.get(), tn_test::centreInWindow(table->cellForRowAtIndexPath(first.get())->contentView()));
    table->setContentOffset({0, 2000});
    table->layoutIfNeeded();
    finger.lift();
    rt::Ref<NSIndexPath> target = table->indexPathsForVisibleRows()[3];
    ASSERT_TRUE(tn_test::tapRow(table.get(), target.get()));
    EXPECT_EQ(listener->log, (Log{"willSelect " + pathText(target.get()), "didSelect " + pathText(target.get())}));
}
