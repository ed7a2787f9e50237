#include "platform/window/WindowHost.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/glib/GLibMainContext.h"
#include "platform/graphics/CALayer.h"
#include "platform/graphics/GraphicsSettings.h"
#include "platform/runtime/Runtime.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"
#include "platform/web/WebPageHosting.h"
#include "platform/window/ScreenCompositor.h"
#include "platform/window/StatusBar.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace desktop {

namespace {

constexpr const char* kTitle = "Tunorin";
// How far one step of the wheel moves the content, in points.
constexpr CGFloat kWheelStep = 40;

WindowHost* runningHost = nullptr;

// The visible windows that take touches, front first: by level, and within a level the later
// made in front.
std::vector<rt::Ref<UIWindow>> windowsFrontToBack(UIApplication* app) {
    std::vector<rt::Ref<UIWindow>> windows = app->windows();
    std::erase_if(windows, [](const rt::Ref<UIWindow>& w) { return w->isHidden() || !w->isUserInteractionEnabled(); });
    std::reverse(windows.begin(), windows.end());
    std::stable_sort(windows.begin(), windows.end(),
                     [](const rt::Ref<UIWindow>& a, const rt::Ref<UIWindow>& b) { return a->windowLevel() > b->windowLevel(); });
    return windows;
}

// The front-most window whose views take a point of the screen, the view hit testing finds in
// it, and the point in the window's coordinates.
struct Hit {
    rt::Ref<UIWindow> window;
    UIView* view = nullptr;
    CGPoint point{};
};

Hit hitAt(UIApplication* app, CGPoint screenPoint) {
    for (const rt::Ref<UIWindow>& window : windowsFrontToBack(app)) {
        CGRect f = window->frame();
        CGPoint p{screenPoint.x - f.origin.x, screenPoint.y - f.origin.y};
        UIView* view = rt::send(window.get(), UIViewSel::hitTestWithEvent, p, static_cast<UIEvent*>(nullptr));
        if (view) return {window, view, p};
    }
    return {};
}

}  // namespace

struct WindowHost::Impl {
    WindowHost* owner = nullptr;
    UIApplication* app = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* container = nullptr;
    GtkWidget* area = nullptr;
    // Over the pages: what the view tree has in front of them, taking the pointer there only.
    GtkWidget* front = nullptr;
    std::vector<CGRect> frontPages;
    GdkFrameClock* clock = nullptr;
    gulong updateHandler = 0;
    std::unique_ptr<StatusBar> statusBar;
    ScreenCompositor compositor;
    CGFloat scale = 1;
    CGFloat previousScale = 1;
    bool frameRequested = false;
    uint64_t frames = 0;
    // What the next frame composes again beyond the layers' damage: everything (the first
    // frame, a new scale), the status bar.
    bool wholeFrame = true;
    bool statusBarChanged = false;
    // What the last frame showed that no layer's change tells: whether animations ran, the
    // visible windows with their levels, the status bar's look; and the part it composed.
    bool animated = false;
    std::vector<std::pair<const UIWindow*, UIWindowLevel>> shownWindows;
    std::pair<bool, UIStatusBarStyle> statusBarLook{false, UIStatusBarStyleDefault};
    CGRect composedArea = CGRectNull;

    // The finger: the touch in progress, or a press on the status bar.
    rt::Ref<UITouch> touch;
    rt::Ref<UIWindow> touchWindow;
    bool statusBarPress = false;
    // For tap counts: the last press.
    guint32 lastPressTime = 0;
    CGPoint lastPressPoint{};
    NSUInteger tapCount = 0;

    bool iconified = false;

    // The keys: GTK's input method turns key presses into text in any keyboard layout; the
    // clipboard is the general pasteboard's.
    GtkIMContext* inputMethod = nullptr;
    rt::Ref<NSObject> pasteboardObserver;
    std::string clipboardText;

    // Frames
    void requestFrame();
    void compose(bool whole = false);
    std::vector<std::pair<const UIWindow*, UIWindowLevel>> visibleWindows() const;
    std::vector<ScreenCompositor::HostedPage> placePages();
    void composeInFront(const std::vector<ScreenCompositor::HostedPage>& pages);
    void rescale();

    // Input
    void press(GdkEventButton* event);
    void drag(CGPoint point);
    void release(CGPoint point);
    void cancelTouch();
    void scroll(GdkEventScroll* event);
    bool keyPress(GdkEventKey* event);
    void moveToNextTextInput(bool backwards);
    void copyText();
    void pasteText();
    void clipboardChanged();
    void pasteboardChanged();

    // GTK's signals
    static void onUpdate(GdkFrameClock*, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // The clock updates for GTK's own ticks too (a toplevel's style revalidated when the X
        // server reports the focus or the pointer moving, however late): those compose nothing.
        if (impl->frameRequested) impl->compose();
    }
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean onFrontDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean onGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer self);
    static void onGrabNotify(GtkWidget*, gboolean wasGrabbed, gpointer self) {
        if (wasGrabbed) return;
        rt::AutoreleasePool pool;
        static_cast<Impl*>(self)->cancelTouch();
    }
    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
        rt::AutoreleasePool pool;
        return static_cast<Impl*>(self)->keyPress(event);
    }
    static gboolean onKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self) {
        return gtk_im_context_filter_keypress(static_cast<Impl*>(self)->inputMethod, event);
    }
    static void onCommit(GtkIMContext*, const gchar* text, gpointer self) {
        rt::AutoreleasePool pool;
        if (text && *text) static_cast<Impl*>(self)->app->raiseInsertText(text);
    }
    static void onClipboardOwnerChange(GtkClipboard*, GdkEvent*, gpointer self) {
        static_cast<Impl*>(self)->clipboardChanged();
    }
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void onScaleFactor(GObject*, GParamSpec*, gpointer self) { static_cast<Impl*>(self)->rescale(); }
};

// Frames

void WindowHost::Impl::requestFrame() {
    if (frameRequested) return;
    frameRequested = true;
    if (clock) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
}

std::vector<std::pair<const UIWindow*, UIWindowLevel>> WindowHost::Impl::visibleWindows() const {
    std::vector<std::pair<const UIWindow*, UIWindowLevel>> shown;
    for (const rt::Ref<UIWindow>& w : app->windows())
        if (!w->isHidden()) shown.emplace_back(w.get(), w->windowLevel());
    return shown;
}

// A frame composes again what changed since the last one: the layers' damage (what their
// changes may repaint), the status bar when it changed. It composes the whole screen while
// animations run and once after, and when windows come, go or change level, the status bar
// shows or changes its look, or the scale changes.
void WindowHost::Impl::compose(bool whole) {
    // Layout and display are watched like any change: what they change is in this frame.
    UIScreen::mainScreen()->layoutAndDisplayWindows();
    frameRequested = false;
    CGRect damage = CALayer::takeScreenDamage();
    bool animating = UIScreen::mainScreen()->hasRunningAnimations();
    std::vector<std::pair<const UIWindow*, UIWindowLevel>> shown = visibleWindows();
    std::pair<bool, UIStatusBarStyle> look{app->isStatusBarHidden(), app->statusBarStyle()};
    whole = whole || wholeFrame || animating || animated || shown != shownWindows || look != statusBarLook;
    if (statusBarChanged)
        damage = CGRectUnion(damage, CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, kUIStatusBarHeight));
    wholeFrame = statusBarChanged = false;
    animated = animating;
    shownWindows = std::move(shown);
    statusBarLook = look;
    // What composing changes (the values on screen lent to the layers) is in this frame.
    CALayer::setChangeObserverArmed(false);
    composedArea = whole || !CGRectIsNull(damage) ? compositor.compose(statusBar.get(), scale, whole ? CGRectNull : damage)
                                                   : CGRectNull;
    composeInFront(placePages());
    CALayer::setChangeObserverArmed(true);
    ++frames;
    if (area && !CGRectIsNull(composedArea)) {
        int x0 = int(std::floor(CGRectGetMinX(composedArea))), y0 = int(std::floor(CGRectGetMinY(composedArea)));
        gtk_widget_queue_draw_area(area, x0, y0, int(std::ceil(CGRectGetMaxX(composedArea))) - x0,
                                   int(std::ceil(CGRectGetMaxY(composedArea))) - y0);
    }
    if (animating) requestFrame();
}

std::vector<ScreenCompositor::HostedPage> WindowHost::Impl::placePages() {
    std::vector<ScreenCompositor::HostedPage> pages;
    for (const rt::Ref<UIWindow>& w : app->windows())
        for (const rt::Ref<UIWebView>& web : WebPageHosting::updatePlacements(w.get()))
            pages.push_back({web.get(), web->layer(), WebPageHosting::placementOf(web.get()).visible});
    return pages;
}

namespace {

// Where hit testing may answer a view in front of a page: the views after the page's web view in
// the order views are drawn (later siblings, later subtrees of its ancestors, windows above) that
// take touches (shown, enabled, not transparent), each within its ancestors' bounds, since hit
// testing looks no further; in screen points.
void touchableInFront(UIView* view, const UIView* webView, CGPoint windowOrigin, CGRect within, bool& reached,
                      std::vector<CGRect>& out) {
    if (view == webView) {
        reached = true;
        return;
    }
    if (view->isHidden() || !view->isUserInteractionEnabled() || view->alpha() < 0.01) return;
    CGRect r = CGRectOffset(view->convertRectToView(view->bounds(), nullptr), windowOrigin.x, windowOrigin.y);
    r = CGRectIntersection(r, within);
    if (CGRectIsNull(r) || CGRectIsEmpty(r)) return;
    if (reached) out.push_back(r);
    std::vector<rt::Ref<UIView>> children = view->subviews();
    for (const rt::Ref<UIView>& child : children) touchableInFront(child.get(), webView, windowOrigin, r, reached, out);
}

}  // namespace

// The pages' widgets lie over the frame: what the view tree has in front of them is drawn again
// over them, and takes the pointer where a view in front may take the touch; elsewhere the
// pointer reaches the pages.
void WindowHost::Impl::composeInFront(const std::vector<ScreenCompositor::HostedPage>& pages) {
    if (!front || (pages.empty() && frontPages.empty())) return;
    if (!pages.empty()) compositor.composeInFront(pages, statusBar.get(), scale);
    frontPages.clear();
    cairo_region_t* takesPointer = cairo_region_create();
    std::vector<rt::Ref<UIWindow>> backToFront = windowsFrontToBack(app);
    std::reverse(backToFront.begin(), backToFront.end());
    CGRect screen = UIScreen::mainScreen()->bounds();
    for (const ScreenCompositor::HostedPage& page : pages) {
        frontPages.push_back(page.visible);
        std::vector<CGRect> inFront;
        bool reached = false;
        for (const rt::Ref<UIWindow>& w : backToFront)
            touchableInFront(w.get(), page.webView, w->frame().origin, screen, reached, inFront);
        // The status bar takes its presses over everything.
        if (!app->isStatusBarHidden()) inFront.push_back(CGRectMake(0, 0, screen.size.width, kUIStatusBarHeight));
        for (CGRect r : inFront) {
            r = CGRectIntersection(r, page.visible);
            if (CGRectIsNull(r) || CGRectIsEmpty(r)) continue;
            int x0 = int(std::floor(r.origin.x)), y0 = int(std::floor(r.origin.y));
            cairo_rectangle_int_t rect{x0, y0, int(std::ceil(CGRectGetMaxX(r))) - x0, int(std::ceil(CGRectGetMaxY(r))) - y0};
            cairo_region_union_rectangle(takesPointer, &rect);
        }
    }
    gtk_widget_input_shape_combine_region(front, takesPointer);
    cairo_region_destroy(takesPointer);
    gtk_widget_queue_draw(front);
}

void WindowHost::Impl::rescale() {
    CGFloat next = window ? gtk_widget_get_scale_factor(window) : 1;
    if (next == scale) return;
    scale = next;
    gfx::setScreenScale(scale);
    // The backing stores are redrawn at the new scale.
    for (const rt::Ref<UIWindow>& w : app->windows()) {
        for (const rt::Ref<UIView>& view : w->allSubViews()) {
            view->layer()->setContentsScale(scale);
            view->setNeedsDisplay();
        }
    }
    wholeFrame = true;
    requestFrame();
}

gboolean WindowHost::Impl::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (cairo_surface_t* frame = impl->compositor.frame()) {
        cairo_set_source_surface(cr, frame, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_paint(cr);
    return TRUE;
}

gboolean WindowHost::Impl::onFrontDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    cairo_surface_t* inFront = impl->compositor.frontFrame();
    if (impl->frontPages.empty() || !inFront) return TRUE;
    for (CGRect r : impl->frontPages) cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, inFront, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

// Input

void WindowHost::Impl::press(GdkEventButton* event) {
    CGPoint point{event->x, event->y};
    if (touch || statusBarPress) return;
    // Presses close together in time and place count up, as taps on the phone do.
    gint repeatTime = 400, repeatDistance = 5;
    g_object_get(gtk_widget_get_settings(area), "gtk-double-click-time", &repeatTime, "gtk-double-click-distance",
                 &repeatDistance, nullptr);
    bool again = tapCount > 0 && event->time - lastPressTime <= guint32(repeatTime) &&
                 std::abs(point.x - lastPressPoint.x) <= repeatDistance &&
                 std::abs(point.y - lastPressPoint.y) <= repeatDistance;
    tapCount = again ? tapCount + 1 : 1;
    lastPressTime = event->time;
    lastPressPoint = point;

    if (!app->isStatusBarHidden() && point.y < kUIStatusBarHeight) {
        statusBarPress = true;
        return;
    }
    Hit hit = hitAt(app, point);
    if (!hit.window) return;
    touchWindow = hit.window;
    touch = hit.window->raiseTouchBegan(hit.point, tapCount);
}

void WindowHost::Impl::drag(CGPoint point) {
    if (!touch || !touchWindow) return;
    CGRect f = touchWindow->frame();
    touchWindow->raiseTouchMoved(touch.get(), {point.x - f.origin.x, point.y - f.origin.y});
}

void WindowHost::Impl::release(CGPoint point) {
    if (statusBarPress) {
        statusBarPress = false;
        if (point.y < kUIStatusBarHeight)
            if (UIWindow* key = app->keyWindow()) UIScrollView::scrollToTopInWindow(key);
        return;
    }
    if (!touch || !touchWindow) return;
    rt::Ref<UITouch> t = std::move(touch);
    rt::Ref<UIWindow> w = std::move(touchWindow);
    CGRect f = w->frame();
    w->raiseTouchEnded(t.get(), {point.x - f.origin.x, point.y - f.origin.y});
}

void WindowHost::Impl::cancelTouch() {
    statusBarPress = false;
    if (!touch || !touchWindow) return;
    rt::Ref<UITouch> t = std::move(touch);
    rt::Ref<UIWindow> w = std::move(touchWindow);
    w->raiseTouchCancelled(t.get());
}

void WindowHost::Impl::scroll(GdkEventScroll* event) {
    CGFloat dx = 0, dy = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP: dy = -1; break;
        case GDK_SCROLL_DOWN: dy = 1; break;
        case GDK_SCROLL_LEFT: dx = -1; break;
        case GDK_SCROLL_RIGHT: dx = 1; break;
        case GDK_SCROLL_SMOOTH: {
            gdouble sx = 0, sy = 0;
            gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &sx, &sy);
            dx = sx;
            dy = sy;
            break;
        }
    }
    if (dx == 0 && dy == 0) return;
    Hit hit = hitAt(app, {event->x, event->y});
    for (UIView* v = hit.view; v; v = v->superview()) {
        auto* scrollView = rt::as<UIScrollView>(v);
        if (!scrollView || !scrollView->isScrollEnabled() || scrollView->isHidden()) continue;
        CGPoint low = scrollView->minimumContentOffset(), high = scrollView->maximumContentOffset();
        CGPoint now = scrollView->contentOffset();
        CGPoint next{std::clamp(now.x + dx * kWheelStep, low.x, std::max(low.x, high.x)),
                     std::clamp(now.y + dy * kWheelStep, low.y, std::max(low.y, high.y))};
        if (next == now) continue;
        scrollView->setContentOffset(next);
        return;
    }
}

gboolean WindowHost::Impl::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // The keys go to the screen, whichever of its layers took the press.
    if (!gtk_widget_has_focus(impl->area)) gtk_widget_grab_focus(impl->area);
    // Double and triple presses come as presses of their own too.
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return TRUE;
    rt::AutoreleasePool pool;
    impl->press(event);
    return TRUE;
}

gboolean WindowHost::Impl::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
    rt::AutoreleasePool pool;
    static_cast<Impl*>(self)->release({event->x, event->y});
    return TRUE;
}

gboolean WindowHost::Impl::onMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    if (!(event->state & GDK_BUTTON1_MASK)) return TRUE;
    rt::AutoreleasePool pool;
    static_cast<Impl*>(self)->drag({event->x, event->y});
    return TRUE;
}

gboolean WindowHost::Impl::onGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer self) {
    rt::AutoreleasePool pool;
    static_cast<Impl*>(self)->cancelTouch();
    return TRUE;
}

gboolean WindowHost::Impl::onScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    rt::AutoreleasePool pool;
    static_cast<Impl*>(self)->scroll(event);
    return TRUE;
}

// Keys

namespace {

// The responders that take typed text: fields and text views.
UIView* textInputOf(UIResponder* responder) {
    if (auto* field = rt::as<UITextField>(responder)) return field;
    if (auto* textView = rt::as<UITextView>(responder)) return textView;
    return nullptr;
}

// What a text input holds, for copying; nothing for secure entry, which is never copied.
std::optional<std::string> copyableText(UIResponder* responder) {
    if (auto* field = rt::as<UITextField>(responder)) {
        if (field->isSecureTextEntry()) return std::nullopt;
        return field->text();
    }
    if (auto* textView = rt::as<UITextView>(responder)) return textView->textString()->utf8();
    return std::nullopt;
}

}  // namespace

bool WindowHost::Impl::keyPress(GdkEventKey* event) {
    guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers == GDK_CONTROL_MASK) {
        switch (gdk_keyval_to_lower(event->keyval)) {
            case GDK_KEY_c: copyText(); return TRUE;
            case GDK_KEY_v: pasteText(); return TRUE;
            default: break;
        }
    }
    // Letters of any layout, dead keys and compositions become text through the input method.
    if (gtk_im_context_filter_keypress(inputMethod, event)) return TRUE;
    UIWindow* key = app->keyWindow();
    switch (event->keyval) {
        case GDK_KEY_BackSpace: app->raiseDeleteBackward(); return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: app->raiseReturnKey(); return TRUE;
        case GDK_KEY_Escape:
            // The phone's key that puts the keyboard away: the text input stops being first.
            if (UIResponder* first = key ? key->firstResponder() : nullptr)
                if (textInputOf(first)) first->resignFirstResponder();
            return TRUE;
        case GDK_KEY_Tab: moveToNextTextInput(false); return TRUE;
        case GDK_KEY_ISO_Left_Tab: moveToNextTextInput(true); return TRUE;
        default: return FALSE;
    }
}

// Tab goes on to the next text input of the key window in the views' order (Shift-Tab back),
// round to the first after the last.
void WindowHost::Impl::moveToNextTextInput(bool backwards) {
    UIWindow* key = app->keyWindow();
    if (!key) return;
    std::vector<UIView*> inputs;
    for (const rt::Ref<UIView>& view : key->allSubViews()) {
        UIView* input = textInputOf(view.get());
        if (!input || input->isHidden() || !input->isUserInteractionEnabled() || !input->canBecomeFirstResponder()) continue;
        inputs.push_back(input);
    }
    if (inputs.empty()) return;
    UIResponder* first = key->firstResponder();
    auto at = std::find(inputs.begin(), inputs.end(), first);
    size_t n = inputs.size();
    size_t next = at == inputs.end() ? (backwards ? n - 1 : 0)
                                     : (size_t(at - inputs.begin()) + (backwards ? n - 1 : 1)) % n;
    inputs[next]->becomeFirstResponder();
}

void WindowHost::Impl::copyText() {
    UIWindow* key = app->keyWindow();
    std::optional<std::string> text = copyableText(key ? key->firstResponder() : nullptr);
    if (!text) return;
    UIPasteboard::generalPasteboard()->setString(NSString::with(*text).get());
}

void WindowHost::Impl::pasteText() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The text arrives when its owner has sent it (another program, or this one).
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer) {
            WindowHost* host = WindowHost::running();
            if (!host || !text || !*text) return;
            rt::AutoreleasePool pool;
            host->impl_->app->raiseInsertText(text);
        },
        nullptr);
}

// The desktop's clipboard changed: the general pasteboard holds its text.
void WindowHost::Impl::clipboardChanged() {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer) {
            WindowHost* host = WindowHost::running();
            if (!host || !text || host->impl_->clipboardText == text) return;
            rt::AutoreleasePool pool;
            host->impl_->clipboardText = text;
            UIPasteboard::generalPasteboard()->setString(NSString::with(text).get());
        },
        nullptr);
}

// The general pasteboard changed: the desktop's clipboard takes its text.
void WindowHost::Impl::pasteboardChanged() {
    rt::Ref<NSString> text = UIPasteboard::generalPasteboard()->string();
    if (!text) return;
    std::string utf8 = text->utf8();
    if (utf8 == clipboardText) return;
    clipboardText = utf8;
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), static_cast<gint>(utf8.size()));
}

// Lifecycle

gboolean WindowHost::Impl::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    rt::AutoreleasePool pool;
    // The window stays until the run has ended; terminating ends it.
    static_cast<Impl*>(self)->app->raiseTerminate();
    return TRUE;
}

gboolean WindowHost::Impl::onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    rt::AutoreleasePool pool;
    auto* impl = static_cast<Impl*>(self);
    gtk_im_context_focus_in(impl->inputMethod);
    if (!impl->iconified) impl->app->raiseBecomeActive();
    return FALSE;
}

gboolean WindowHost::Impl::onFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    rt::AutoreleasePool pool;
    auto* impl = static_cast<Impl*>(self);
    gtk_im_context_focus_out(impl->inputMethod);
    impl->cancelTouch();
    impl->app->raiseResignActive();
    return FALSE;
}

gboolean WindowHost::Impl::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    rt::AutoreleasePool pool;
    impl->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (impl->iconified) {
        impl->cancelTouch();
        impl->app->raiseEnterBackground();
    } else {
        impl->app->raiseEnterForeground();
    }
    return FALSE;
}

// The host

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

WindowHost::~WindowHost() {
    if (impl_->window) stop();
}

WindowHost* WindowHost::running() { return runningHost; }

bool WindowHost::start(UIApplication* application) {
    Impl& d = *impl_;
    if (d.window || !application) return d.window != nullptr;
    if (!glib::MainContext::attachToMainRunLoop()) {
        tn::Log::warning("Window", "GLib's main context belongs to another thread: no window");
        return false;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        tn::Log::warning("Window", "no display: running without a window");
        return false;
    }
    d.app = application;
    g_set_application_name(kTitle);

    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), kTitle);
    gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
    // The screen and the pages in one container, and over them (GtkOverlay keeps its overlays'
    // windows above the pages' own) what the view tree has in front of the pages.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(d.window), overlay);
    d.container = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(overlay), d.container);
    d.front = gtk_drawing_area_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), d.front);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), d.front, TRUE);
    {
        cairo_region_t* none = cairo_region_create();
        gtk_widget_input_shape_combine_region(d.front, none);
        cairo_region_destroy(none);
    }
    d.area = gtk_drawing_area_new();
    CGSize size = UIScreen::mainScreen()->bounds().size;
    gtk_widget_set_size_request(d.area, static_cast<int>(size.width), static_cast<int>(size.height));
    gtk_widget_set_can_focus(d.area, TRUE);
    gtk_widget_add_events(d.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                      GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    // The screen first: the pages' widgets, put in the same container later, lie over it.
    gtk_fixed_put(GTK_FIXED(d.container), d.area, 0, 0);

    g_signal_connect(d.area, "draw", G_CALLBACK(Impl::onDraw), &d);
    g_signal_connect(d.front, "draw", G_CALLBACK(Impl::onFrontDraw), &d);
    gtk_widget_add_events(d.front, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    for (GtkWidget* pointerTaker : {d.area, d.front}) {
        g_signal_connect(pointerTaker, "button-press-event", G_CALLBACK(Impl::onButtonPress), &d);
        g_signal_connect(pointerTaker, "button-release-event", G_CALLBACK(Impl::onButtonRelease), &d);
        g_signal_connect(pointerTaker, "motion-notify-event", G_CALLBACK(Impl::onMotion), &d);
        g_signal_connect(pointerTaker, "grab-broken-event", G_CALLBACK(Impl::onGrabBroken), &d);
        g_signal_connect(pointerTaker, "scroll-event", G_CALLBACK(Impl::onScroll), &d);
    }
    // A grab of this program's own (a popup, a drag) takes the pointer from the screen too.
    g_signal_connect(d.area, "grab-notify", G_CALLBACK(Impl::onGrabNotify), &d);
    g_signal_connect(d.area, "key-press-event", G_CALLBACK(Impl::onKeyPress), &d);
    g_signal_connect(d.area, "key-release-event", G_CALLBACK(Impl::onKeyRelease), &d);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(Impl::onDelete), &d);
    g_signal_connect(d.window, "focus-in-event", G_CALLBACK(Impl::onFocusIn), &d);
    g_signal_connect(d.window, "focus-out-event", G_CALLBACK(Impl::onFocusOut), &d);
    g_signal_connect(d.window, "window-state-event", G_CALLBACK(Impl::onWindowState), &d);
    g_signal_connect(d.window, "notify::scale-factor", G_CALLBACK(Impl::onScaleFactor), &d);

    // The scale is known once the window is realized, before any view of the run is made.
    gtk_widget_realize(d.window);
    d.previousScale = gfx::screenScale();
    d.scale = gtk_widget_get_scale_factor(d.window);
    gfx::setScreenScale(d.scale);
    d.clock = gtk_widget_get_frame_clock(d.window);
    d.updateHandler = g_signal_connect(d.clock, "update", G_CALLBACK(Impl::onUpdate), &d);

    d.inputMethod = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(d.inputMethod, gtk_widget_get_window(d.area));
    g_signal_connect(d.inputMethod, "commit", G_CALLBACK(Impl::onCommit), &d);
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change", G_CALLBACK(Impl::onClipboardOwnerChange), &d);
    // Pasteboards change on any thread; the clipboard is the main thread's.
    d.pasteboardObserver = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIPasteboardChangedNotification, UIPasteboard::generalPasteboard(), nullptr, [](NSNotification*) {
            NSRunLoop::mainRunLoop()->performBlock([] {
                if (WindowHost* host = WindowHost::running()) host->impl_->pasteboardChanged();
            });
        });

    d.statusBar = std::make_unique<StatusBar>([impl = &d] {
        impl->statusBarChanged = true;
        impl->requestFrame();
    });
    CALayer::setChangeObserver([impl = &d] { impl->requestFrame(); }, UIScreen::mainScreen()->bounds());
    d.wholeFrame = true;
    GtkWidget* container = d.container;
    WebPageHosting::setContainerForWindow([container](UIWindow* w) { return w && !w->isHidden() ? container : nullptr; });

    gtk_widget_show_all(d.window);
    gtk_widget_grab_focus(d.area);
    runningHost = this;
    d.requestFrame();
    return true;
}

void WindowHost::stop() {
    Impl& d = *impl_;
    if (!d.window) return;
    rt::AutoreleasePool pool;
    d.cancelTouch();
    // The pages go back to their offscreen windows before their container goes.
    WebPageHosting::setContainerForWindow(nullptr);
    d.placePages();
    CALayer::setChangeObserver(nullptr);
    d.statusBar.reset();
    if (d.pasteboardObserver) NSNotificationCenter::defaultCenter()->removeObserver(d.pasteboardObserver.get());
    d.pasteboardObserver = nullptr;
    g_signal_handlers_disconnect_by_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &d);
    if (d.inputMethod) {
        gtk_im_context_set_client_window(d.inputMethod, nullptr);
        g_object_unref(d.inputMethod);
        d.inputMethod = nullptr;
    }
    if (d.clock && d.updateHandler) g_signal_handler_disconnect(d.clock, d.updateHandler);
    d.clock = nullptr;
    d.updateHandler = 0;
    gtk_widget_destroy(d.window);
    d.window = d.container = d.area = d.front = nullptr;
    d.frontPages.clear();
    gfx::setScreenScale(d.previousScale);
    if (runningHost == this) runningHost = nullptr;
}

void WindowHost::present() {
    if (impl_->window) gtk_window_present(GTK_WINDOW(impl_->window));
}

GtkWidget* WindowHost::window() const { return impl_->window; }
GtkWidget* WindowHost::screenWidget() const { return impl_->area; }
uint64_t WindowHost::framesComposed() const { return impl_->frames; }
bool WindowHost::isFrameRequested() const { return impl_->frameRequested; }
CGRect WindowHost::lastComposedArea() const { return impl_->composedArea; }
CGFloat WindowHost::scale() const { return impl_->scale; }

void WindowHost::composeFrame(bool whole) {
    if (impl_->window) impl_->compose(whole);
}

void installWindowHost() {
    ui::setApplicationHostFactory([] { return std::make_unique<WindowHost>(); });
}

}  // namespace desktop
