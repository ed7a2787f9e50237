// The console presentation of the screens: what the program shows while it runs without a
// display (and until the windowed screens exist). Each screen is a view controller that takes
// part in the start-up exactly as the windowed one would, adopts the same runtime protocols
// (core/playback/ScreenServices.h), and prints what it does as plain lines instead of drawing:
// the sign-in signs in with the given account and runs the first synchronisation, the intro
// dismisses itself, the player plays through the audio engine, the tab container holds the four
// tabs with the favourites list in the second.
//
// Main thread, except the sign-in's reports of the synchronisation, which print from the task
// queue's worker thread. The printer must accept lines from any thread.
#pragma once

#include "app/AppServices.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSArray;
class NSMutableArray;
class NSString;
class Song;
class UniversalAudioPlayer;
class VKAuthenticator;

namespace app {

using ConsolePrinter = std::function<void(const std::string& line)>;

// The account the console sign-in uses (the demo account of the bundled server by default).
struct ConsoleAccount {
    std::string email;
    std::string password;
};

class ConsoleScreenFactory : public ScreenFactory {
public:
    ConsoleScreenFactory(ConsolePrinter print, ConsoleAccount account);

    rt::Ref<UIViewController> makeTabsViewController() override;
    rt::Ref<UINavigationController> makeContentNavigationController() override;
    rt::Ref<UINavigationController> makeLightContentNVC(UIViewController* root) override;
    rt::Ref<UIViewController> makeLoginViewController(NSObject* delegate) override;
    rt::Ref<UIViewController> makeIntroViewController(NSObject* delegate) override;
    rt::Ref<UIViewController> makePlayerViewController() override;

    // Told on the main thread: the sign-in failed (nothing else will happen), a song ended
    // (with an error when it could not be played).
    void setSignInFailedHandler(std::function<void()> handler) { shared_->signInFailed = std::move(handler); }
    void setPlayerFinishedHandler(std::function<void(bool error)> handler) {
        shared_->playerFinished = std::move(handler);
    }

    // What the screens share with the factory.
    struct Shared {
        ConsolePrinter print;
        ConsoleAccount account;
        std::function<void()> signInFailed;
        std::function<void(bool)> playerFinished;
    };

private:
    std::shared_ptr<Shared> shared_;
};

// The screens, for the factory and the tests.

class ConsoleTabsViewController : public UIViewController {
    TN_DECLARE_CLASS(ConsoleTabsViewController, UIViewController)
public:
    void setShared(std::shared_ptr<ConsoleScreenFactory::Shared> shared);
    rt::Ref<NSArray> controllers();
    // The top of the selected tab; nil while no tab is selected.
    UIViewController* currentViewController();
    void animateFavoritesIcon();
    void setSelectedIndex(NSInteger index) { selectedIndex_ = index; }

private:
    std::shared_ptr<ConsoleScreenFactory::Shared> shared_;
    std::vector<rt::Ref<UINavigationController>> tabs_;
    NSInteger selectedIndex_ = -1;
};

class ConsoleFavoritesViewController : public UIViewController {
    TN_DECLARE_CLASS(ConsoleFavoritesViewController, UIViewController)
public:
    // The favourites in their order.
    rt::Ref<NSMutableArray> songsToPlay();
};

class ConsoleLoginViewController : public UIViewController {
    TN_DECLARE_CLASS(ConsoleLoginViewController, UIViewController)
public:
    void setup(std::shared_ptr<ConsoleScreenFactory::Shared> shared, NSObject* delegate);
    // The sign-in starts when the screen is first shown.
    void viewDidAppear(bool animated) override;

    // Runtime methods: the sign-in driver's outcome and the synchronisation queue's reports.
    void authenticatorDidFinished(VKAuthenticator* authenticator, bool success, NSString* accessToken, NSString* userId,
                                  NSString* email, NSString* password);
    void taskFinishedBecauseInQueue(AsyncTask* task, TaskFinishReason reason, AsyncTaskQueue* queue);
    void allTasksFinishedBecauseInQueue(TaskFinishReason reason, AsyncTaskQueue* queue);
    void queueDeallocated(AsyncTaskQueue* queue);

private:
    void fail(const std::string& why);

    std::shared_ptr<ConsoleScreenFactory::Shared> shared_;
    rt::Weak<NSObject> delegate_;
    rt::Ref<VKAuthenticator> authenticator_;
    bool started_ = false;
    std::atomic<int> queueReason_{-1};
};

class ConsoleIntroViewController : public UIViewController {
    TN_DECLARE_CLASS(ConsoleIntroViewController, UIViewController)
public:
    void setup(std::shared_ptr<ConsoleScreenFactory::Shared> shared, NSObject* delegate);
    // Shown once: says so and presses its own done button.
    void viewDidAppear(bool animated) override;

private:
    std::shared_ptr<ConsoleScreenFactory::Shared> shared_;
    rt::Weak<NSObject> delegate_;
    bool done_ = false;
};

class ConsolePlayerViewController : public UIViewController {
    TN_DECLARE_CLASS(ConsolePlayerViewController, UIViewController)
public:
    void setShared(std::shared_ptr<ConsoleScreenFactory::Shared> shared) { shared_ = std::move(shared); }
    void loadView() override;

    // The player screen's operations (ScreenServices.h).
    void setupWithAudioAutoplay(Song* song, bool autoplay);
    Song* audio() const { return audio_.get(); }
    void setDataSource(NSObject* dataSource) { dataSource_ = dataSource; }
    UIView* containerView() const { return container_.get(); }
    // The audio engine's report.
    void playerFinishedWithError(UniversalAudioPlayer* player, bool error);
    // Play, pause, toggle; the track buttons have no list to move in here.
    void remoteControlReceivedWithEvent(UIEvent* event) override;

    UniversalAudioPlayer* audioPlayer() const { return player_.get(); }

private:
    void setupWithAudioInternal(Song* song);
    void dropPlayer();
    void print(const std::string& line);

    std::shared_ptr<ConsoleScreenFactory::Shared> shared_;
    rt::Ref<Song> audio_;
    rt::Ref<UniversalAudioPlayer> player_;
    rt::Weak<NSObject> dataSource_;
    rt::Ref<UIView> container_;
};

// "Artist — Title" of a song.
std::string songLine(Song* song);

// The count of a list that may be missing.
size_t countOf(const NSArray* a);

}  // namespace app
