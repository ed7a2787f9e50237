// How the desktop window host shows the pages of the web views that are in its windows. Out of
// a window (or in a window the host does not show) a page lives in an offscreen window of its
// own. The host gives each window it shows a GTK container laid over the window's content, one
// pixel per point with (0, 0) at the window's origin; a web view in that window then puts its
// page into the container, at the view's frame in window coordinates, shown through the
// visible part left by the clipping ancestors, with the product of the alphas, hidden with any
// hidden ancestor, and back in its offscreen window when it leaves the window.
//
// The host calls updatePlacements after each pass of layout and display of a window it shows
// (views moved, hidden, faded or clipped by then are followed); a web view that moves into or
// out of a window places its page at once. Geometry follows the views' values on screen
// (animations in progress), as translations: rotated or scaled ancestors are not followed.
// Main thread.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Ref.h"

#include <functional>
#include <vector>

class UIWebView;
class UIWindow;

typedef struct _GtkWidget GtkWidget;

class WebPageHosting {
public:
    // The host's container for a window (a GtkFixed), or null for a window it does not show.
    using ContainerForWindow = std::function<GtkWidget*(UIWindow* window)>;
    static void setContainerForWindow(ContainerForWindow containerForWindow);

    // Re-places the pages of every web view in the window; answers the web views whose pages
    // show in the host's container, back to front (the order the window's views are drawn in).
    static std::vector<rt::Ref<UIWebView>> updatePlacements(UIWindow* window);

    // Where a web view's page is now.
    struct Placement {
        bool hosted = false;              // in a host's container (else in its offscreen window)
        bool shown = false;               // visible there
        CGRect frame = CGRectZero;        // the view's frame, window coordinates
        CGRect visible = CGRectZero;      // the part left by clipping, window coordinates
        double alpha = 1;
    };
    static Placement placementOf(UIWebView* webView);

    // The web view moved into or out of a window (UIWebView calls it).
    static void webViewMovedToWindow(UIWebView* webView);
};
