/*
 * Backs the window host's tests with a fixture that starts the host on an X display, helpers that
 * send input through the XTest extension, and screenshots read back from the host's X window.
 * SetUp launches the application once per process, starts a fresh host, waits until its screen
 * widget is viewable and has composed a frame, and then focuses the window. TearDown hides the
 * windows that showWindow kept, then stops the host. Each wait goes through waitFor, which runs
 * the main loop until a condition holds or time runs out, so input sent to the server takes effect
 * only once the loop handles the resulting events. Pointer and pixel helpers take points and
 * multiply them by the host's scale to get X pixels.
 */
#include "WindowTesting.h"

#include "platform/dispatch/NSRunLoop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>

TN_DEFINE_CLASS(tn_test::TouchRecorderView) {}

namespace tn_test {

// An unset DISPLAY and an empty DISPLAY both count as no display, and the fixture skips its tests
// when this returns false.
bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Gives only the phases of the recorded touches, in arrival order, so a test can compare them
// against an expected sequence.
std::vector<std::string> TouchRecorderView::phases() const {
    std::vector<std::string> out;
    for (const Touch& t : touches) out.push_back(t.phase);
    return out;
}

// Keeps one touch from the set, whichever anyObject gives, so a multi-touch event is recorded as a
// single entry; its point is converted into this view's coordinates.
void TouchRecorderView::note(const char* phase, NSSet* set) {
    auto* touch = static_cast<UITouch*>(set->anyObject());
    touches.push_back({phase, touch->locationInView(this), touch->tapCount()});
}

// Screenshots

Screenshot::Screenshot(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}

// The pixbuf reference taken over in the constructor is dropped here, and copying is deleted so it
// is dropped only once.
Screenshot::~Screenshot() {
    if (pixbuf_) g_object_unref(pixbuf_);
}

// A null pixbuf, from a failed capture, reads as zero by zero.
int Screenshot::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
int Screenshot::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }

// Missing or out-of-range pixels return a fixed value rather than reading past the buffer. Rows
// are located by rowstride, since rows may be padded beyond width times channels, and only the
// first three channels are read, so alpha is ignored. Example: rowstride 400, 4 channels, pixel
// (2, 3) reads bytes 1208 to 1210.
uint32_t Screenshot::pixel(int x, int y) const {
    if (!pixbuf_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0xff00ff;
    const guchar* row = gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_);
    const guchar* p = row + x * gdk_pixbuf_get_n_channels(pixbuf_);
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// False when nothing was captured or GDK fails to write; no GError is passed, so the reason is not
// reported.
bool Screenshot::savePNG(const std::string& path) const {
    return pixbuf_ && gdk_pixbuf_save(pixbuf_, path.c_str(), "png", nullptr, nullptr);
}

// Red, green and blue are compared separately, and one channel beyond tolerance fails. Example:
// 0x102030 and 0x10203f differ by 15 in blue, so they are not near under the default 12.
bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        int ca = int((a >> shift) & 0xff), cb = int((b >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

// The fixture

namespace {

// The raw X display behind GDK's default display, used for the XTest calls; SetUp asserts the
// display is X11 before any helper uses it.
Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

}  // namespace

void WindowHostTest::SetUp() {
    if (!hasDisplay()) GTEST_SKIP() << "the window needs an X display: run under xvfb-run (scripts/test does)";
    UIApplication* app = UIApplication::sharedApplication();
    // Function-static, so only the first test in the process finishes launching the application;
    // later tests reuse it, while each test gets a new host.
    static bool launched = false;
    if (!launched) {
        launched = true;
        app->finishLaunchingWithOptions(nullptr);
    }
    host = std::make_unique<desktop::WindowHost>();
    ASSERT_TRUE(host->start(app));
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default())) << "the tests drive the window through X";
    // Tests begin only after the screen widget's window is viewable and at least one frame is
    // composed, so the first screenshot or input finds something drawn.
    ASSERT_TRUE(waitFor([&] {
        GdkWindow* w = gtk_widget_get_window(host->screenWidget());
        return w && gdk_window_is_viewable(w) && host->framesComposed() > 0;
    }));
    // The keyboard's focus on the window itself, as a user's click on it gives: without a window
    // manager the X server would otherwise let the focus follow the pointer out of the window.
    focusWindow();
}

void WindowHostTest::TearDown() {
    // A skipped fixture never creates the host, so there is nothing to undo.
    if (!host) return;
    // The windows are hidden and released before the host is stopped.
    for (const auto& w : windows) w->setHidden(true);
    windows.clear();
    host->stop();
    host.reset();
}

rt::Ref<UIWindow> WindowHostTest::showWindow(UIColor* background) {
    // Kept in windows so the window lives until TearDown hides it, even if the caller drops its
    // reference.
    rt::Ref<UIWindow> window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    window->setBackgroundColor(background);
    window->makeKeyAndVisible();
    windows.push_back(window);
    return window;
}

bool WindowHostTest::waitFor(const std::function<bool()>& done, double seconds) {
    return runMainLoopUntil(done, seconds);
}

void WindowHostTest::drainEvents() {
    // After a round trip the server's answers and events are with the client; each turn then
    // handles what is ready without waiting.
    gdk_display_sync(gdk_display_get_default());
    // Capped at 1000 turns so a source that is always ready cannot hold the loop forever; it stops
    // sooner once runOnce reports false.
    for (int turns = 0; turns < 1000 && NSRunLoop::mainRunLoop()->runOnce(0); ++turns) {
    }
}

bool WindowHostTest::runThroughClockFrame() {
    drainEvents();
    GdkFrameClock* clock = gtk_widget_get_frame_clock(host->window());
    bool over = false;
    // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK
    // can take.
    auto onOver = +[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; };
    gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onOver), &over);
    // A frame the host asked for is composed at this update; the update itself asks it for none.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
    bool ran = waitFor([&] { return over; });
    // Disconnected before returning, so the handler never writes to the local flag after this
    // frame is gone.
    g_signal_handler_disconnect(clock, handler);
    return ran;
}

bool WindowHostTest::composeWholeFrame() {
    // Uses the screen widget's frame clock, whereas runThroughClockFrame uses the toplevel's; the
    // wait ends at the first after-paint following composeFrame(true).
    GdkFrameClock* clock = gtk_widget_get_frame_clock(host->screenWidget());
    bool painted = false;
    auto onPainted = +[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; };
    gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onPainted), &painted);
    host->composeFrame(true);
    bool shown = waitFor([&] { return painted; });
    g_signal_handler_disconnect(clock, handler);
    return shown;
}

// The count is read before waiting, so only frames composed after this call satisfy the wait.
bool WindowHostTest::waitForFrame() { return waitForFrameSince(host->framesComposed()); }

bool WindowHostTest::waitForFrameSince(uint64_t before) {
    // Both conditions must hold, a newer frame and no frame still requested, so the wait does not
    // end while another frame is pending.
    return waitFor([&] { return host->framesComposed() > before && !host->isFrameRequested(); });
}

std::unique_ptr<Screenshot> WindowHostTest::screenshot() {
    // What GTK drew has reached the server once a round trip has.
    gdk_display_sync(gdk_display_get_default());
    GtkWidget* toplevel = host->window();
    GdkWindow* w = gtk_widget_get_window(toplevel);
    // Captures the toplevel's whole GDK window from its origin; if the capture fails, the
    // Screenshot holds null and valid() is false.
    return std::make_unique<Screenshot>(
        gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w)));
}

bool WindowHostTest::waitForPixel(CGPoint point, uint32_t rgb, int tolerance) {
    CGFloat scale = host->scale();
    // Takes a new screenshot on each check until the colour matches. The point is scaled and
    // truncated to pixels; for example, scale 2 and point (10.6, 5) read pixel (21, 10).
    return waitFor([&] {
        auto shot = screenshot();
        return shot->valid() && near(shot->pixel(int(point.x * scale), int(point.y * scale)), rgb, tolerance);
    });
}

// Input through the X server

void WindowHostTest::movePointer(CGPoint point) {
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(host->screenWidget()), &x, &y);
    CGFloat scale = host->scale();
    // Screen -1 makes XTest take root coordinates, so the widget's screen origin is added before
    // scaling and rounding. Example: origin (100, 50), point (10, 20), scale 2 moves to (220,
    // 140).
    XTestFakeMotionEvent(xDisplay(), -1, int(std::lround((x + point.x) * scale)), int(std::lround((y + point.y) * scale)),
                         CurrentTime);
    // XFlush only sends the request; the motion reaches GTK when a later wait runs the main loop.
    XFlush(xDisplay());
}

void WindowHostTest::pressButton(int button) {
    XTestFakeButtonEvent(xDisplay(), unsigned(button), True, CurrentTime);
    XFlush(xDisplay());
}

void WindowHostTest::releaseButton(int button) {
    XTestFakeButtonEvent(xDisplay(), unsigned(button), False, CurrentTime);
    XFlush(xDisplay());
}

// Nothing runs the main loop here, so callers wait for the click's effect themselves.
void WindowHostTest::click(CGPoint point) {
    movePointer(point);
    pressButton();
    releaseButton();
}

void WindowHostTest::typeKey(unsigned long keysym, bool shift, bool control) {
    Display* d = xDisplay();
    KeyCode code = XKeysymToKeycode(d, keysym);
    // When the layout has no key for the symbol, the highest keycode with no symbol in any column
    // is taken. If every keycode is used, the key is not typed at all.
    if (code == 0) {
        // A keyboard of another layout: a free keycode is given the symbol, as a layout switch
        // would give it one.
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(d, &low, &high);
        KeySym* map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &perCode);
        for (int k = high; k >= low && code == 0; --k) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i) empty = empty && map[(k - low) * perCode + i] == NoSymbol;
            if (empty) code = KeyCode(k);
        }
        XFree(map);
        if (code == 0) return;
        // The symbol goes in both the plain and the shifted column, so pressing it with shift
        // still gives the same symbol.
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(d, code, 2, both, 1);
        XSync(d, False);
        // GDK reads the new mapping from the server's notice; the key comes after it has.
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        EXPECT_TRUE(runMainLoopUntil(
            [&] {
                GdkKeymapKey* keys = nullptr;
                gint count = 0;
                bool mapped = gdk_keymap_get_entries_for_keyval(keymap, guint(keysym), &keys, &count) && count > 0 &&
                              keys[0].keycode == code;
                g_free(keys);
                return mapped;
            },
            kDisplayWait));
    }
    // Modifiers go down before the key and come up after it, in reverse order, as a user's chord
    // would.
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L), controlCode = XKeysymToKeycode(d, XK_Control_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    if (control) XTestFakeKeyEvent(d, controlCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(d, controlCode, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XFlush(d);
}

void WindowHostTest::focusWindow() {
    gtk_window_present(GTK_WINDOW(host->window()));
    // Presenting only asks for focus; the wait checks that GTK reports toplevel focus and adds a
    // test failure if it never does.
    EXPECT_TRUE(waitFor([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(host->window())); }));
}

}  // namespace tn_test
