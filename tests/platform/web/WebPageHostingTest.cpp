// Pages placed in a real GTK window, as the desktop host will ask: a stand-in host here gives
// a GtkFixed in a toplevel window for the test's UIWindow.
#include "WebTesting.h"

#include "platform/web/WebPageHosting.h"
#include "platform/web/detail/WebEngine.h"
#include "platform/web/detail/WebPage.h"

#include <gtk/gtk.h>

namespace {

using tn_test::waitForWeb;

class WebPageHostingTest : public tn_test::WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        if (IsSkipped()) return;
        // GTK is started by the first page; the stand-in host needs it before.
        ASSERT_TRUE(web::detail::WebEngine::shared().available());
        window = UIView::make<UIWindow>(CGRectMake(0, 0, 320, 480));
        window->setHidden(false);
        hostWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(hostWindow), 320, 480);
        container = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(hostWindow), container);
        gtk_widget_show_all(hostWindow);
        UIWindow* shown = window.get();
        GtkWidget* fixed = container;
        WebPageHosting::setContainerForWindow([shown, fixed](UIWindow* w) { return w == shown ? fixed : nullptr; });
    }
    void TearDown() override {
        if (IsSkipped()) return;
        WebPageHosting::setContainerForWindow(nullptr);
        window = nullptr;
        gtk_widget_destroy(hostWindow);
    }

    // The GTK allocation of the page's widget, once GTK has laid it out.
    bool allocatedAs(UIWebView* view, int x, int y, int width, int height) {
        GtkWidget* page = view->page()->widget();
        GtkWidget* frame = gtk_widget_get_parent(page);
        return waitForWeb([&] {
            GtkAllocation a, f;
            gtk_widget_get_allocation(page, &a);
            gtk_widget_get_allocation(frame, &f);
            // The frame sits in the container at the visible part; the page inside it.
            return f.x + a.x == x && f.y + a.y == y && a.width == width && a.height == height;
        });
    }

    rt::Ref<UIWindow> window;
    GtkWidget* hostWindow = nullptr;
    GtkWidget* container = nullptr;
    tn_test::PageServer server;
};

TEST_F(WebPageHostingTest, PageFollowsTheViewsFrameClippingAlphaAndHiding) {
    rt::Ref<UIView> panel = UIView::make(CGRectMake(10, 20, 200, 100));
    panel->setClipsToBounds(true);
    panel->setAlpha(0.5);
    window->addSubview(panel.get());
    auto view = makeWebView(CGRectMake(50, 40, 300, 200));
    EXPECT_FALSE(WebPageHosting::placementOf(view.get()).hosted);

    panel->addSubview(view.get());
    WebPageHosting::Placement p = WebPageHosting::placementOf(view.get());
    EXPECT_TRUE(p.hosted);
    EXPECT_TRUE(p.shown);
    EXPECT_TRUE(CGRectEqualToRect(p.frame, CGRectMake(60, 60, 300, 200)));
    // The panel clips to its bounds: (10, 20)–(210, 120) in the window.
    EXPECT_TRUE(CGRectEqualToRect(p.visible, CGRectMake(60, 60, 150, 60)));
    EXPECT_DOUBLE_EQ(p.alpha, 0.5);
    EXPECT_FALSE(view->page()->isInOffscreenWindow());
    EXPECT_TRUE(allocatedAs(view.get(), 60, 60, 300, 200));

    // A page in the window still loads and runs.
    ASSERT_TRUE(loadHTML(view.get(), "<title>in the window</title>", server.url("/")));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "in the window");

    // Moves, hiding and fading are followed at the host's next pass.
    panel->setFrame(CGRectMake(0, 0, 320, 480));
    panel->setAlpha(1);
    WebPageHosting::updatePlacements(window.get());
    p = WebPageHosting::placementOf(view.get());
    EXPECT_TRUE(CGRectEqualToRect(p.frame, CGRectMake(50, 40, 300, 200)));
    EXPECT_TRUE(CGRectEqualToRect(p.visible, CGRectMake(50, 40, 270, 200)));
    EXPECT_DOUBLE_EQ(p.alpha, 1);
    EXPECT_TRUE(allocatedAs(view.get(), 50, 40, 300, 200));

    panel->setHidden(true);
    WebPageHosting::updatePlacements(window.get());
    EXPECT_FALSE(WebPageHosting::placementOf(view.get()).shown);
    EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(view->page()->widget())));
    panel->setHidden(false);
    WebPageHosting::updatePlacements(window.get());
    EXPECT_TRUE(WebPageHosting::placementOf(view.get()).shown);

    // Removed from the window, the page goes back to its offscreen window and keeps working.
    view->removeFromSuperview();
    EXPECT_FALSE(WebPageHosting::placementOf(view.get()).hosted);
    EXPECT_TRUE(view->page()->isInOffscreenWindow());
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "in the window");
}

TEST_F(WebPageHostingTest, WindowsTheHostDoesNotShowKeepTheirPagesOffscreen) {
    rt::Ref<UIWindow> other = UIView::make<UIWindow>(CGRectMake(0, 0, 320, 480));
    auto view = makeWebView(CGRectMake(0, 0, 100, 100));
    other->addSubview(view.get());
    EXPECT_FALSE(WebPageHosting::placementOf(view.get()).hosted);
    EXPECT_TRUE(view->page()->isInOffscreenWindow());

    // Moving into the shown window, and the web view going away with that window.
    window->addSubview(view.get());
    EXPECT_TRUE(WebPageHosting::placementOf(view.get()).hosted);
    GtkWidget* frame = gtk_widget_get_parent(view->page()->widget());
    ASSERT_TRUE(GTK_IS_LAYOUT(frame));
    EXPECT_EQ(gtk_widget_get_parent(frame), container);
    g_object_ref(frame);
    view = nullptr;
    window = nullptr;
    // Its clipping frame left the host's container with it.
    EXPECT_EQ(gtk_widget_get_parent(frame), nullptr);
    g_object_unref(frame);
}

}  // namespace
