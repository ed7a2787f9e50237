/*
 * Moves each web view's GTK page between its own offscreen window and a window's host container,
 * and records where it put it. The container comes from one process-wide provider function. Inside
 * the container, each page sits in a GtkLayout frame that is sized to the view's visible
 * rectangle, and the page is offset within that frame so that clipping comes out right. The frame
 * and the last Placement hang on the page widget as object data, and placementOf reads the
 * Placement back. updatePlacements walks a window's views and calls place on each web view, while
 * webViewMovedToWindow places a single view.
 */
#include "platform/web/WebPageHosting.h"

#include "platform/foundation/FoundationTypes.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"
#include "platform/web/detail/WebPage.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kFrameKey = "tn-host-frame";
constexpr const char* kPlacementKey = "tn-placement";

// Allocated once and never deleted, so every later call returns the same function object.
WebPageHosting::ContainerForWindow& containerProvider() {
    static auto* const provider = new WebPageHosting::ContainerForWindow;
    return *provider;
}

// The page's clipping frame in a host's container: a GtkLayout, which clips what it holds to
// its own size. It goes with the page.
GtkWidget* hostFrameOf(GtkWidget* page) { return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(page), kFrameKey)); }

// The key is cleared before the frame is destroyed, so a second call finds nothing to do. The
// unref drops the reference that place took with g_object_ref_sink. The signature also lets this
// serve as the page's "destroy" handler.
void destroyHostFrame(GtkWidget* page, gpointer) {
    if (GtkWidget* frame = hostFrameOf(page)) {
        g_object_set_data(G_OBJECT(page), kFrameKey, nullptr);
        gtk_widget_destroy(frame);
        g_object_unref(frame);
    }
}

// On first use this creates a default Placement (not hosted, not shown), which the widget frees
// when it is finalized.
WebPageHosting::Placement& recordedPlacement(GtkWidget* page) {
    auto* p = static_cast<WebPageHosting::Placement*>(g_object_get_data(G_OBJECT(page), kPlacementKey));
    if (!p) {
        p = new WebPageHosting::Placement;
        g_object_set_data_full(G_OBJECT(page), kPlacementKey, p,
                               [](gpointer data) { delete static_cast<WebPageHosting::Placement*>(data); });
    }
    return *p;
}

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3.
int whole(CGFloat v) { return int(std::lround(v)); }

// The view's frame, what is left of it by clipping, its alpha and visibility, in the window's
// coordinates, from the values on screen.
WebPageHosting::Placement measure(UIWebView* view, UIWindow* window) {
    WebPageHosting::Placement p;
    p.hosted = true;
    CGRect bounds = view->presentationBounds();
    CGRect frame = CGRectMake(0, 0, bounds.size.width, bounds.size.height);
    CGRect visible = frame;
    bool shown = true;
    double alpha = 1;
    // Each step maps the rectangles from v's bounds space into its superview's bounds space.
    // Example: a view with bounds size 100x50 and frame origin (10,20), inside a superview
    // scrolled to bounds origin (0,30) at frame (0,0), ends up at (10,-10) in the window's bounds
    // space.
    for (UIView* v = view; v; v = v->superview()) {
        CGRect b = v->presentationBounds();
        if (v->isHidden()) shown = false;
        alpha *= v->presentationAlpha();
        // The view's own clipsToBounds is skipped because the starting rectangle already is its
        // bounds. Ancestors clip in their own bounds space, before the offset is applied.
        if (v != view && v->clipsToBounds()) visible = CGRectIntersection(visible, b);
        // The window always clips, whatever its clipsToBounds says. The walk stops there, so the
        // result is in the window's bounds space.
        if (v == window) {
            visible = CGRectIntersection(visible, b);
            break;
        }
        // From v's bounds space to its superview's.
        CGRect f = v->presentationFrame();
        CGFloat dx = f.origin.x - b.origin.x, dy = f.origin.y - b.origin.y;
        frame = CGRectOffset(frame, dx, dy);
        // Disjoint rectangles intersect to the null rectangle, which is left unshifted and so
        // stays null for the rest of the walk.
        visible = CGRectIsNull(visible) ? visible : CGRectOffset(visible, dx, dy);
    }
    p.frame = frame;
    p.visible = CGRectIsNull(visible) ? CGRectZero : visible;
    p.alpha = alpha;
    // A page needs at least one whole point of visible width and height to show.
    p.shown = shown && alpha > 0 && p.visible.size.width >= 1 && p.visible.size.height >= 1;
    return p;
}

void place(UIWebView* view) {
    web::detail::WebPage* page = view->page();
    if (!page) return;
    GtkWidget* widget = page->widget();
    UIWindow* window = view->window();
    // With no provider set, or no window, there is no container, so the page goes back offscreen
    // and its record is reset.
    GtkWidget* container = window && containerProvider() ? containerProvider()(window) : nullptr;
    if (!container) {
        page->returnToOffscreenWindow();
        destroyHostFrame(widget, nullptr);
        recordedPlacement(widget) = WebPageHosting::Placement{};
        return;
    }
    GtkWidget* frame = hostFrameOf(widget);
    // A frame that belongs to another window's container is thrown away and rebuilt in this one.
    if (frame && gtk_widget_get_parent(frame) != container) {
        destroyHostFrame(widget, nullptr);
        frame = nullptr;
    }
    if (!frame) {
        frame = GTK_WIDGET(g_object_ref_sink(gtk_layout_new(nullptr, nullptr)));
        g_object_set_data(G_OBJECT(widget), kFrameKey, frame);
        // The flag keeps the destroy handler to a single connection, even though a frame is made
        // again after each change of container.
        if (!g_object_get_data(G_OBJECT(widget), "tn-host-destroy-connected")) {
            g_signal_connect(widget, "destroy", G_CALLBACK(destroyHostFrame), nullptr);
            g_object_set_data(G_OBJECT(widget), "tn-host-destroy-connected", GINT_TO_POINTER(1));
        }
        gtk_fixed_put(GTK_FIXED(container), frame, 0, 0);
    }
    if (gtk_widget_get_parent(widget) != frame) {
        // The extra reference keeps the widget alive while its old parent lets go of it.
        g_object_ref(widget);
        if (GtkWidget* old = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(old), widget);
        gtk_layout_put(GTK_LAYOUT(frame), widget, 0, 0);
        g_object_unref(widget);
    }
    WebPageHosting::Placement p = measure(view, window);
    gtk_fixed_move(GTK_FIXED(container), frame, whole(p.visible.origin.x), whole(p.visible.origin.y));
    gtk_widget_set_size_request(frame, std::max(1, whole(p.visible.size.width)), std::max(1, whole(p.visible.size.height)));
    // The page is offset by the frame's distance from the visible rectangle. For example, a frame
    // at (10,-10) seen through a visible area at (10,0) puts the page at (0,-10), and the layout
    // clips its top 10 pixels.
    gtk_layout_move(GTK_LAYOUT(frame), widget, whole(p.frame.origin.x - p.visible.origin.x),
                    whole(p.frame.origin.y - p.visible.origin.y));
    gtk_widget_set_size_request(widget, std::max(1, whole(p.frame.size.width)), std::max(1, whole(p.frame.size.height)));
    gtk_widget_set_opacity(frame, p.alpha);
    if (p.shown) gtk_widget_show_all(frame);
    else gtk_widget_hide(frame);
    recordedPlacement(widget) = p;
}

// Parents are placed before their children, and children in subview order, so the web views are
// collected back to front.
void placeTree(UIView* view, std::vector<rt::Ref<UIWebView>>& shown) {
    if (auto* web = rt::as<UIWebView>(view)) {
        place(web);
        if (web->page() && recordedPlacement(web->page()->widget()).shown) shown.emplace_back(web);
    }
    // Iterates over a copy of the subview list.
    std::vector<rt::Ref<UIView>> children = view->subviews();
    for (const rt::Ref<UIView>& child : children) placeTree(child.get(), shown);
}

}  // namespace

void WebPageHosting::setContainerForWindow(ContainerForWindow containerForWindow) {
    containerProvider() = std::move(containerForWindow);
}

std::vector<rt::Ref<UIWebView>> WebPageHosting::updatePlacements(UIWindow* window) {
    std::vector<rt::Ref<UIWebView>> shown;
    if (window) placeTree(window, shown);
    return shown;
}

WebPageHosting::Placement WebPageHosting::placementOf(UIWebView* webView) {
    // A view with no page reads as the default: not hosted and not shown.
    if (!webView || !webView->page()) return Placement{};
    return recordedPlacement(webView->page()->widget());
}

void WebPageHosting::webViewMovedToWindow(UIWebView* webView) {
    if (webView) place(webView);
}
