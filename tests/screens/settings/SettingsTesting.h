// The settings screens' tests: the local VK server (every remote address on it, the demo account
// signed in), a visible key window whose root is the content navigation controller, and an
// application delegate that answers for it and counts sign-outs, as the program's does.
#pragma once

#include "core/model/Song.h"
#include "core/vk/VKTesting.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"

#include "support/RunLoopTesting.h"

#include <string>

namespace tn_test {

// The application delegate's side the screens reach.
class ScreensAppDelegate : public NSObject {
    TN_DECLARE_CLASS(ScreensAppDelegate, NSObject)
public:
    rt::Ref<UINavigationController> content;
    int logouts = 0;
    UINavigationController* contentNavigationController() { return content.get(); }
    void logout() { ++logouts; }
    ScreensAppDelegate() noexcept = default;
};

class SettingsScreenTest : public VKTest {
protected:
    SettingsScreenTest();
    ~SettingsScreenTest() override;

    // A stored song with the mock song's identifiers and texts (artist and title may be given).
    rt::Ref<Song> storedSong(const mockvk::Song& song, const std::string& artist = {}, const std::string& title = {});
    // Dismisses every alert still shown.
    static void dismissAlerts();
    // Saves the view under the test output folder, for people to look at.
    static void saveScreen(UIView* view, const std::string& name);

    rt::Ref<UIWindow> window;
    rt::Ref<ScreensAppDelegate> app = ScreensAppDelegate::alloc();

private:
    rt::Ref<NSObject> previousDelegate_;
};

}  // namespace tn_test
