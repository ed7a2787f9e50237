/*
 * Tests a search display controller over a song list. SongListScreen is the data source and
 * delegate both for its own table and for the search's results table; it tells them apart by
 * comparing the table pointer with searchResultsTableView(). As the search's delegate it refilters
 * found on every reload request. The fixture puts a search bar above the main table, ties the
 * search controller to the bar and the screen, and lays the window out. Tests then type through
 * the application, tap through the window, and read the screen's counters and log.
 */
#include "UIKitTesting.h"

#include "platform/foundation/NSIndexPath.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A song list's screen: one data source and delegate for its own table and the search's, told
// apart by pointer, filtering with the case- and diacritic-insensitive search.
class SongListScreen : public UIViewController {
    TN_DECLARE_CLASS(SongListScreen, UIViewController)
public:
    NSInteger rows(UITableView* table, NSInteger) {
        // search is still null while the fixture wires up the main table, so the check guards it.
        // Separate counts per table let a test see whether the results table was reloaded.
        bool results = search && table == search->searchResultsTableView();
        ++(results ? resultQueries : mainQueries);
        return static_cast<NSInteger>(results ? found.size() : songs.size());
    }
    UITableViewCell* cell(UITableView* table, NSIndexPath* path) {
        bool results = search && table == search->searchResultsTableView();
        // Reuses a cell queued under "song" when there is one, and creates one only when dequeuing
        // returns null.
        rt::Ref<UITableViewCell> c = table->dequeueReusableCellWithIdentifier("song");
        if (!c) c = UITableViewCell::cellWithStyle<UITableViewCell>(UITableViewCellStyleDefault, "song");
        const auto& list = results ? found : songs;
        // The row index comes from the same list whose size rows() reported for this table.
        c->textLabel()->setText(list[static_cast<size_t>(path->row())]);
        return rt::autorelease(std::move(c));
    }
    void selected(UITableView* table, NSIndexPath* path) {
        log.push_back(std::string(search && table == search->searchResultsTableView() ? "result " : "song ") +
                      std::to_string(path->row()));
    }
    // Refilters found on every call, even when it answers NO; holdReload makes the answer NO, so
    // the results table keeps showing its old rows.
    bool shouldReload(UISearchDisplayController*, NSString* text) {
        log.push_back("shouldReload " + text->utf8());
        found.clear();
        for (const std::string& s : songs)
            if (NSString::with(s)->rangeOfString(text, NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch).location !=
                static_cast<NSUInteger>(NSNotFound))
                found.push_back(s);
        return !holdReload;
    }
    void willBegin(UISearchDisplayController*) { log.push_back("willBegin"); }
    void didBegin(UISearchDisplayController*) { log.push_back("didBegin"); }
    void willEnd(UISearchDisplayController*) { log.push_back("willEnd"); }
    void didEnd(UISearchDisplayController*) { log.push_back("didEnd"); }

    std::vector<std::string> songs{"Елка", "Кино — Группа крови", "ёлочка гори", "Кукрыниксы — Никто"};
    std::vector<std::string> found;
    rt::Ref<UITableView> table;
    rt::Ref<UISearchDisplayController> search;
    int mainQueries = 0, resultQueries = 0;
    bool holdReload = false;
    Log log;
};

}  // namespace

TN_DEFINE_CLASS(SongListScreen) {
    using namespace UITableViewDataSource;
    b.method<&SongListScreen::rows>(tableViewNumberOfRowsInSection);
    b.method<&SongListScreen::cell>(tableViewCellForRowAtIndexPath);
    b.method<&SongListScreen::selected>(UITableViewDelegate::tableViewDidSelectRowAtIndexPath);
    b.method<&SongListScreen::shouldReload>(UISearchDisplayDelegate::searchDisplayControllerShouldReloadTableForSearchString);
    b.method<&SongListScreen::willBegin>(UISearchDisplayDelegate::searchDisplayControllerWillBeginSearch);
    b.method<&SongListScreen::didBegin>(UISearchDisplayDelegate::searchDisplayControllerDidBeginSearch);
    b.method<&SongListScreen::willEnd>(UISearchDisplayDelegate::searchDisplayControllerWillEndSearch);
    b.method<&SongListScreen::didEnd>(UISearchDisplayDelegate::searchDisplayControllerDidEndSearch);
}

namespace {

class UISearchDisplayControllerTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        screen = SongListScreen::alloc();
        screen->init();
        window->setRootViewController(screen.get());
        UIView* view = screen->view();
        auto bar = UIView::make<UISearchBar>(CGRectMake(0, 0, view->bounds().size.width, 44));
        bar->setPlaceholder("Поиск");
        view->addSubview(bar.get());
        screen->table = UIView::make<UITableView>(CGRectMake(0, 44, view->bounds().size.width, view->bounds().size.height - 44));
        screen->table->setDataSource(screen.get());
        screen->table->setDelegate(screen.get());
        view->addSubview(screen->table.get());
        screen->search = UISearchDisplayController::alloc();
        // Ties the bar to the screen's contents; the first test checks that this also makes the
        // search controller the bar's delegate.
        screen->search->initWithSearchBarContentsController(bar.get(), screen.get());
        screen->search->setDelegate(screen.get());
        screen->search->setSearchResultsDataSource(screen.get());
        screen->search->setSearchResultsDelegate(screen.get());
        // Laying out now gives the main table its cells before any test taps a row.
        window->layoutIfNeeded();
    }
    void TearDown() override {
        // Both references are dropped before WindowTest tears down its window.
        screen->search = nullptr;
        screen = nullptr;
        WindowTest::TearDown();
    }
    UISearchBar* bar() { return screen->search->searchBar(); }
    UIApplication* app() { return UIApplication::sharedApplication(); }

    rt::Ref<SongListScreen> screen;
};

TEST_F(UISearchDisplayControllerTest, TypingReloadsTheResultsOnlyWhenTheDelegateSaysSo) {
    EXPECT_EQ(bar()->delegate(), screen->search.get()) << "the search takes the bar over";
    // The bar's placeholder serves as the field's accessibility label, so tapping it begins the
    // search.
    EXPECT_NE(window->raiseTapOnAccessibilityLabel("Поиск"), nullptr) << "a tap on the bar's field begins the search";
    EXPECT_TRUE(screen->search->isActive());
    EXPECT_EQ(screen->log, (Log{"willBegin", "didBegin"}));
    EXPECT_TRUE(bar()->showsCancelButton());
    EXPECT_FALSE(screen->search->isShowingResults()) << "no text, no results";

    app()->raiseInsertText("ё");
    window->layoutIfNeeded();
    ASSERT_TRUE(screen->search->isShowingResults());
    UITableView* results = screen->search->searchResultsTableView();
    EXPECT_EQ(results->window(), window.get());
    EXPECT_EQ(screen->found, (std::vector<std::string>{"Елка", "ёлочка гори"})) << "ё finds е, in any case";
    EXPECT_EQ(results->visibleCells().size(), 2u);

    // The delegate answers NO for the next letter, so the query count and the visible rows must
    // stay unchanged.
    screen->holdReload = true;
    int queries = screen->resultQueries;
    app()->raiseInsertText("л");
    window->layoutIfNeeded();
    EXPECT_EQ(screen->resultQueries, queries) << "the delegate said NO: the results table is not reloaded";
    EXPECT_EQ(results->visibleCells().size(), 2u);
    screen->holdReload = false;
    app()->raiseInsertText("о");
    window->layoutIfNeeded();
    EXPECT_GT(screen->resultQueries, queries) << "YES: reloaded";
    EXPECT_EQ(results->visibleCells().size(), 1u) << "only \"ёлочка гори\" has ёло";
    EXPECT_EQ(screen->log.back(), "shouldReload ёло");

    ASSERT_TRUE(tn_test::tapRow(results, NSIndexPath::indexPathForRowInSection(0, 0).get()));
    EXPECT_EQ(screen->log.back(), "result 0") << "one delegate for both tables, told apart";

    // Three deletions remove all three typed letters, leaving no text.
    app()->raiseDeleteBackward();
    app()->raiseDeleteBackward();
    app()->raiseDeleteBackward();
    EXPECT_FALSE(screen->search->isShowingResults()) << "the text gone, the results go";
}

TEST_F(UISearchDisplayControllerTest, EndingTheSearchRestoresTheMainTable) {
    int mainQueries = screen->mainQueries;
    ASSERT_TRUE(bar()->becomeFirstResponder());
    // Typing "кино" matches one song, so the results are shown before Cancel is tapped.
    app()->raiseInsertText("кино");
    ASSERT_TRUE(screen->search->isShowingResults());
    screen->log.clear();
    EXPECT_NE(window->raiseTapOnAccessibilityLabel("Cancel"), nullptr);
    EXPECT_EQ(screen->log, (Log{"willEnd", "didEnd"}));
    EXPECT_FALSE(screen->search->isActive());
    EXPECT_FALSE(screen->search->isShowingResults());
    // Ending the search detaches the results table from the view hierarchy.
    EXPECT_EQ(screen->search->searchResultsTableView()->superview(), nullptr);
    EXPECT_EQ(bar()->text(), "");
    EXPECT_FALSE(bar()->showsCancelButton());
    EXPECT_FALSE(bar()->searchField()->isFirstResponder()) << "the keyboard goes down";
    EXPECT_EQ(screen->view()->subviews().size(), 2u) << "the bar and the main table, nothing laid over them";
    EXPECT_EQ(screen->mainQueries, mainQueries) << "the main table was left as it was";

    window->layoutIfNeeded();
    // Row 3 of the main table is the fourth song; its selection is logged as "song 3", not "result
    // 3".
    ASSERT_TRUE(tn_test::tapRow(screen->table.get(), NSIndexPath::indexPathForRowInSection(3, 0).get()));
    EXPECT_EQ(screen->log.back(), "song 3") << "the main table takes taps again";
}

}  // namespace
