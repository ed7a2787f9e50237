// What the start-up asks of the layers it assembles and that it may not name: the screens it
// makes (the tab container, the root navigation controller, the sign-in, intro and player
// screens), the analytics session it runs through the application's life, and the rating
// prompt it configures. Each is a small interface that its part implements; the program
// registers them before the application launches. Until one is registered the start-up runs as
// if that part were absent: no analytics are recorded and no rating prompt is configured (the
// screens are always registered: the program registers its console presentation until the
// windowed screens exist). The rating prompt's settings are applied once both the start-up has
// given them and a prompt is registered, whichever comes first, and once to each prompt
// registered after that. Registration and lookup are safe on any thread.
#pragma once

#include "platform/runtime/Runtime.h"

#include <functional>
#include <memory>
#include <string>

class UINavigationController;
class UIViewController;

namespace app {

// The screens, made as the start-up makes them. Operations on the screens made here go through
// the runtime protocols of core/playback/ScreenServices.h.
class ScreenFactory {
public:
    virtual ~ScreenFactory() = default;
    // TunorinTabsViewController with plain initialisation: four tabs, none selected.
    virtual rt::Ref<UIViewController> makeTabsViewController() = 0;
    // ContentNavigationController with plain initialisation (portrait only).
    virtual rt::Ref<UINavigationController> makeContentNavigationController() = 0;
    // LightContentNVC with its root view controller.
    virtual rt::Ref<UINavigationController> makeLightContentNVC(UIViewController* root) = 0;
    // LoginViewController with its delegate (told loginViewControllerFinished:).
    virtual rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate) = 0;
    // IntroViewController with its delegate (told introViewControllerDidFinished:).
    virtual rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate) = 0;
    // PlayerViewController with plain initialisation: the one player screen.
    virtual rt::Ref<UIViewController> makePlayerViewController() = 0;
};

// The analytics session (MetricsSession::sharedMetricsSession). Every call returns at once.
class AnalyticsSession {
public:
    virtual ~AnalyticsSession() = default;
    // Validates the key (the library raises for a key it refuses), opens a session, uploads.
    virtual void startSession(const std::string& applicationKey) = 0;
    virtual void close() = 0;
    virtual void resume() = 0;
    virtual void upload() = 0;
    // Waits until the close and upload work queued so far is done, at most `seconds`; YES when
    // it finished in time.
    virtual bool waitForCriticalWork(double seconds) = 0;
};

// The rating prompt's shared instance, as the start-up configures it.
class RatingPromptSettings {
public:
    virtual ~RatingPromptSettings() = default;
    virtual void setAppStoreID(const std::string& identifier) = 0;
    virtual void setUsesUntilPrompt(int uses) = 0;
    virtual void setDaysUntilPrompt(float days) = 0;
    virtual void setMessageTitle(const std::string& text) = 0;
    virtual void setMessage(const std::string& text) = 0;
    virtual void setCancelButtonLabel(const std::string& text) = 0;
    virtual void setRemindButtonLabel(const std::string& text) = 0;
    virtual void setRateButtonLabel(const std::string& text) = 0;
};

class AppServices {
public:
    static void setScreenFactory(std::shared_ptr<ScreenFactory> factory);
    static void setAnalyticsSession(std::shared_ptr<AnalyticsSession> session);
    static void setRatingPrompt(std::shared_ptr<RatingPromptSettings> prompt);
    // The settings for the rating prompt: applied at once to a registered prompt, else to the
    // next one registered (on the registering thread, outside the registry's lock).
    static void setRatingPromptConfiguration(std::function<void(RatingPromptSettings&)> configure);
    static std::shared_ptr<ScreenFactory> screenFactory();
    static std::shared_ptr<AnalyticsSession> analyticsSession();
    static std::shared_ptr<RatingPromptSettings> ratingPrompt();
};

}  // namespace app
