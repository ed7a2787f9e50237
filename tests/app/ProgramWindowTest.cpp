// The program's run in its window on the test's display (Xvfb under scripts/test), with a session
// bus of its own: closing the window terminates the application as a stop signal does, the store
// keeps what the run had not yet saved, and the run ends. One run per process.
#include "app/HeadlessProgram.h"

#include "core/model/Song.h"
#include "core/store/CoreDataStack.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/window/WindowHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace {

// Closes the window once it is on the screen, as the desktop's close button does, after leaving
// a change the run has not saved.
void closeWhenShown(bool* closed) {
    desktop::WindowHost* host = desktop::WindowHost::running();
    ASSERT_NE(host, nullptr) << "a display is present and no --headless: the run has its window";
    auto close = [](GtkWidget* window, GdkEvent*, gpointer data) -> gboolean {
        rt::AutoreleasePool pool;
        rt::Ref<Song> song = Song::createOne();
        song->setUid(NSString::with("window-close-1").get());
        song->setTitle(NSString::with("Ночной паром").get());
        song->setIsTempValue(false);
        *static_cast<bool*>(data) = true;
        gtk_window_close(GTK_WINDOW(window));
        return FALSE;
    };
    if (gtk_widget_get_mapped(host->window())) close(host->window(), nullptr, closed);
    else g_signal_connect(host->window(), "map-event", G_CALLBACK(+close), closed);
}

TEST(ProgramWindowTest, ClosingTheWindowSavesTheStoreAndEndsTheRun) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "the window needs a display: run under xvfb-run (scripts/test does)";
    tn::ScopedConfiguration config;
    // The run keeps its sandbox where the test can look afterwards.
    setenv("TUNORIN_HOME", config.sandboxRoot().c_str(), 1);
    bool closed = false;
    std::vector<std::string> posted;
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIApplicationWillTerminateNotification, nullptr, nullptr,
        [&](NSNotification* n) { posted.push_back(n->name()->utf8()); });
    NSRunLoop::mainRunLoop()->performBlock([&] { closeWhenShown(&closed); });

    char name[] = "tunorin";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app::runProgram(1, argv), 0);
    unsetenv("TUNORIN_HOME");
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());

    EXPECT_TRUE(closed);
    EXPECT_EQ(posted, (std::vector<std::string>{"UIApplicationWillTerminateNotification"}));
    EXPECT_TRUE(UIApplication::sharedApplication()->hasTerminated());
    EXPECT_EQ(desktop::WindowHost::running(), nullptr);
    // What the run had not saved is in the store file.
    CoreDataStack::setSharedInstance(nullptr);
    std::string store = config.sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
    CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
    rt::Ref<Song> saved = Song::findOneWithUID(NSString::with("window-close-1").get());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->title()->utf8(), "Ночной паром");
    saved = nullptr;
    CoreDataStack::setSharedInstance(nullptr);
}

}  // namespace
