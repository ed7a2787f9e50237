// The small screens: intro, legal information, and the pieces no screen of the program makes.
#include "core/playback/ScreenServices.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/graphics/GraphicsTesting.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UIKitTesting.h"
#include "platform/web/WebDataStore.h"
#include "screens/account/IntroViewController.h"
#include "screens/settings/AlertPromt.h"
#include "screens/settings/LegalInfoViewController.h"
#include "screens/settings/MyViewController.h"
#include "screens/settings/PullRefreshTableViewController.h"
#include "screens/settings/SettingsTesting.h"
#include "screens/settings/VideoController.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using tn_test::runMainLoopUntil;

// Records each controller that reports its intro or legal page finished, in order, so that tests
// can check a callback arrived once and from which page.
class FinishedPages : public NSObject {
    TN_DECLARE_CLASS(FinishedPages, NSObject)
public:
    std::vector<UIViewController*> intro, legal;
    void introFinished(UIViewController* c) { intro.push_back(c); }
    void legalFinished(UIViewController* c) { legal.push_back(c); }
    FinishedPages() noexcept = default;
};

// Returns true when either an X11 or a Wayland display variable is set and non-empty.
bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* display = std::getenv(name);
        if (display && *display) return true;
    }
    return false;
}

}  // namespace

// Binds the intro and legal delegate selectors to the recorders, so the pages' finish messages
// land in the vectors.
TN_DEFINE_CLASS(FinishedPages) {
    b.method<&FinishedPages::introFinished>(IntroViewControllerDelegate::introViewControllerDidFinished);
    b.method<&FinishedPages::legalFinished>(LegalInfoViewControllerDelegate::legalInfoViewControllerDidFinished);
}

namespace {

class SmallScreensTest : public tn_test::SettingsScreenTest {
protected:
    // Presents the controller inside a navigation controller, as settings does.
    void present(UIViewController* c) {
        rt::Ref<UINavigationController> nav = UINavigationController::alloc();
        nav->initWithRootViewController(c);
        app->content->presentViewControllerAnimatedCompletion(nav.get(), false, nullptr);
    }
    // One recorder per test, passed to the pages as their delegate.
    rt::Ref<FinishedPages> pages = FinishedPages::alloc();
};

TEST_F(SmallScreensTest, IntroTellsItsDelegateWhenDone) {
    rt::Ref<IntroViewController> intro = IntroViewController::alloc();
    intro->initWithDelegate(pages.get());
    present(intro.get());
    // The intro is titled "Описание", has a Done button labelled "doneButton", and does not
    // autorotate.
    EXPECT_EQ(intro->navigationItem()->title(), "Описание");
    UIBarButtonItem* done = intro->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->accessibilityLabel(), "doneButton");
    EXPECT_FALSE(intro->shouldAutorotate());
    // The title is white on the dark bar.
    UINavigationBar* bar = intro->navigationController()->navigationBar();
    // The title colour is read from the bar's text attributes and must be exactly white with full
    // alpha.
    ASSERT_TRUE(bar->titleTextAttributes());
    auto* titleColour = rt::as<UIColor>(bar->titleTextAttributes()->objectForKey(UITextAttributeTextColor));
    ASSERT_TRUE(titleColour);
    CGFloat r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(titleColour->getRedGreenBlueAlpha(&r, &g, &b, &a));
    EXPECT_EQ(std::vector<CGFloat>({r, g, b, a}), std::vector<CGFloat>({1, 1, 1, 1}));
    rt::Ref<UIImage> shot = window->snapshotImage();
    CGRect title = bar->titleView()->convertRectToView(bar->titleView()->bounds(), window.get());
    // Attributes alone are not trusted: the snapshot must also show a white pixel within the title
    // view's rectangle, converted to window coordinates.
    EXPECT_TRUE(tn_test::anyPixelNear(shot->CGImage(), size_t(title.origin.x), size_t(title.origin.y),
                                      size_t(title.size.width), size_t(title.size.height), tn_test::kWhite));
    // The bar's own background is dark: the white there is the title's.
    tn_test::RGBA edge = tn_test::pixel(shot->CGImage(), 2, size_t(title.origin.y) + 2);
    // The pixel is taken 2 points in from the bar's left edge on the title's row. Channels summing
    // below 384, an average under 128, count as dark.
    EXPECT_LT(edge.r + edge.g + edge.b, 3 * 128) << edge;
    saveScreen(intro->navigationController()->view(), "IntroViewController");
    // Tapping Done must report the finish exactly once, naming this intro controller.
    ASSERT_NE(window->raiseTapOnAccessibilityLabel("doneButton"), nullptr);
    ASSERT_EQ(pages->intro.size(), 1u);
    EXPECT_EQ(pages->intro[0], intro.get());
}

// The page's HTML is checked for its heading before any web view is needed, so that part still
// runs without a display.
TEST_F(SmallScreensTest, TheLegalPageLoadsFromTheBundleWithoutNetwork) {
    std::string page = LegalInfoViewController::legalPage();
    ASSERT_NE(page.find("Легальная информация"), std::string::npos);
    if (!hasDisplay()) GTEST_SKIP() << "web views need a display: run under xvfb-run (scripts/test does)";
    // An ephemeral web data store keeps the test from reading or writing persistent web data.
    WebDataStore::setEphemeral(true);
    rt::Ref<LegalInfoViewController> legal = LegalInfoViewController::alloc();
    legal->initWithDelegate(pages.get());
    present(legal.get());
    EXPECT_EQ(legal->navigationItem()->title(), "Легальная информация");
    // The test waits up to 30 s for the document to finish loading and to carry the expected
    // title.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return legal->webView()->stringByEvaluatingJavaScriptFromString("document.readyState") == "complete" &&
                   legal->webView()->stringByEvaluatingJavaScriptFromString("document.title") == "Легальная информация";
        },
        30.0));
    // about:blank shows that the page was loaded from a string, not fetched from an address.
    EXPECT_EQ(legal->webView()->stringByEvaluatingJavaScriptFromString("location.href"), "about:blank");
    saveScreen(legal->navigationController()->view(), "LegalInfoViewController");
    ASSERT_NE(window->raiseTapOnAccessibilityLabel("doneButton"), nullptr);
    EXPECT_EQ(pages->legal.size(), 1u);
}

TEST_F(SmallScreensTest, APullToExactly52PointsLoadsAnd51DoesNot) {
    struct Case {
        bool enabled;
        CGFloat offset;
        bool loads;
        std::string label;
    };
    // 52 points is the threshold: pulls of 52 and 53 start loading, 51 only shows the pull prompt,
    // and with pull-to-refresh off even an 80-point pull leaves the label empty.
    const Case cases[] = {
        {true, -52, true, "Загрузка..."},
        {true, -53, true, "Загрузка..."},
        {true, -51, false, "Потяните для обновления..."},
        {false, -80, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        rt::Ref<PullRefreshTableViewController> table = PullRefreshTableViewController::alloc();
        table->init();
        table->view();
        if (c.enabled) table->enablePullToRefresh();
        // The refresh header sits 52 points above the table's content, inside the table view
        // itself.
        EXPECT_EQ(table->refreshHeaderView()->frame().origin.y, -52);
        EXPECT_EQ(table->refreshHeaderView()->superview(), table->tableView());
        UITableView* scroll = table->tableView();
        // The delegate calls follow a real drag's order: begin dragging, scroll, then end dragging
        // without deceleration.
        table->scrollViewWillBeginDragging(scroll);
        scroll->setContentOffset(CGPointMake(0, c.offset));
        table->scrollViewDidScroll(scroll);
        table->scrollViewDidEndDraggingWillDecelerate(scroll, false);
        EXPECT_EQ(table->isLoading(), c.loads);
        EXPECT_EQ(table->refreshLabel()->text(), c.label);
        if (c.loads) {
            // While loading, a 52-point top inset keeps the header visible. stopLoading removes it
            // again.
            EXPECT_EQ(scroll->contentInset().top, 52);
            table->stopLoading();
            EXPECT_FALSE(table->isLoading());
            EXPECT_EQ(scroll->contentInset().top, 0);
        }
    }
}

TEST_F(SmallScreensTest, TheVideoPageEscapesTheAddress) {
    // Quotes, angle brackets and ampersands in the address must come out as entities inside the
    // src attribute, and no literal script tag may remain.
    std::string page = VideoController::embeddingPage("http://v.example/a?b=1&c=\"><script>x()</script>", {320, 240.4});
    EXPECT_NE(page.find("src=\"http://v.example/a?b=1&amp;c=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\""),
              std::string::npos)
        << page;
    // A height of 240.4 is written as "240" in the embed's attributes.
    EXPECT_NE(page.find("width=\"320\" height=\"240\""), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(SmallScreensTest, TheAlertFieldThePageNumberAndTheEmptyScreen) {
    rt::Ref<AlertPromt> alert = AlertPromt::alloc();
    alert->initWithTitleMessageDelegateCancelButtonTitleOkButtonTitle("Имя", "", nullptr, "Отмена", "OK");
    EXPECT_EQ(alert->textField()->placeholder(), "enter new name");
    EXPECT_EQ(alert->textField()->autocorrectionType(), UITextAutocorrectionTypeNo);
    EXPECT_EQ(alert->textField()->keyboardType(), UIKeyboardTypeDefault);
    EXPECT_EQ(alert->textField()->returnKeyType(), UIReturnKeyDone);
    // The prompt's text field has a fixed frame of 260 by 27 at (12, 45) and starts with no text.
    // Whatever is typed is what enteredText returns.
    EXPECT_EQ(alert->textField()->frame(), CGRectMake(12, 45, 260, 27));
    EXPECT_EQ(alert->numberOfButtons(), 2);
    alert->textField()->setText("новое");
    EXPECT_EQ(alert->enteredText(), "новое");
    // The prompt class is checked as refused by the archive loaders.
    tn_test::expectRefusedByArchives({AlertPromt::staticClass()});

    rt::Ref<MyViewController> page = MyViewController::alloc();
    // Page numbers are zero-based, so page 2 is shown as "Page 3".
    page->initWithPageNumber(2);
    page->view();
    EXPECT_EQ(page->pageNumberLabel()->text(), "Page 3");

    // The stars legend needs only to build its view.
    rt::Ref<IntroStarsLegendController> legend = IntroStarsLegendController::alloc();
    legend->init();
    EXPECT_TRUE(legend->view());
}

}  // namespace
