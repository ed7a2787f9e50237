// The modal screen on which the user signs in to VK with an e-mail and a password. It drives the
// scripted sign-in (VKAuthenticator), stores the session and the credentials in TunorinSettings,
// then loads the user's albums and runs the first synchronisation (VKInitializationQueue) while
// showing its progress, and finally tells its delegate. A vinyl record spins while it works; a
// how-it-works button plays the maker's movie.
//
// States: 0 the form, 1 signing in, 2 signed in and loading. Every failure comes back to 0 with
// one of three messages. Made by the application delegate at launch when the account is not
// synchronised and after logout; the delegate (not retained) dismisses it once told. Main
// thread; the queue's reports arrive on its worker thread and hop to the main queue.
#pragma once

#include "core/vk/VKAuthenticator.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

#include <string>

class AsyncTask;
class AsyncTaskQueue;
class NSNotification;

class LoginViewController : public UIViewController {
    TN_DECLARE_CLASS(LoginViewController, UIViewController)
public:
    enum LoginViewState { LoginViewStateForm = 0, LoginViewStateSigningIn = 1, LoginViewStateLoading = 2 };

    // The mask character (U+2219) the screen shows for typed password characters before 6.0.
    static constexpr const char* kMaskCharacter = "\u2219";
    // The song-list task's name, whose progress the label counts.
    static constexpr const char* kSongsTaskName = "Загрузка списка песен:";

    // Making and the view
    LoginViewController* initWithDelegate(NSObject* delegate);
    void loadView() override;
    void viewDidLoad() override;

    // Orientation: portrait only.
    bool shouldAutorotate() override { return false; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;
    NSUInteger supportedInterfaceOrientations() override;

    // The form's fields (their delegate)
    bool textFieldShouldReturn(UITextField* field);
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField* field, NSRange range, NSString* replacement);
    bool textFieldShouldClear(UITextField* field);
    void hideTextInTextFieldExceptOne(NSObject* ignored);
    void hideTextInTextField();

    // Signing in
    void loginWithEmailPassword(const std::string& email, const std::string& password);
    void authenticatorDidFinished(VKAuthenticator* authenticator, bool success, NSString* accessToken, NSString* userId,
                                  NSString* email, NSString* password);
    // Nothing posts "UseDefaultAuth"; the screen listens and does nothing.
    void useDefaultAuth() {}

    // What the user sees
    void showErrorViewWithMessage(const std::string& message);
    void hideErrorView();
    void updateUIToDefaultState() { setLoginViewState(LoginViewStateForm); }
    void setLoginViewState(LoginViewState state);
    void rotateImage();

    // The first load
    void startSync();
    void queueDeallocated(AsyncTaskQueue* queue);
    void taskStartedInQueue(AsyncTask* task, AsyncTaskQueue* queue);
    void taskChangedInQueue(AsyncTask* task, AsyncTaskQueue* queue);

    // The movie
    void howItWorksTapped();
    void moviePlaybackComplete(NSNotification* notification);

    // Outlets and values
    UIActivityIndicatorView* activityView() const noexcept { return activityView_.get(); }
    UITextField* emailTextField() const noexcept { return emailTextField_.get(); }
    UITextField* passwordTextField() const noexcept { return passwordTextField_.get(); }
    UIImageView* formImageView() const noexcept { return formImageView_.get(); }
    VKAuthenticator* authenticator() const noexcept { return authenticator_.get(); }
    UIView* errorView() const noexcept { return errorView_.get(); }
    UILabel* errorLabel() const noexcept { return errorLabel_.get(); }
    NSTimer* timer() const noexcept { return timer_.get(); }
    float angle() const noexcept { return angle_; }
    void setAngle(float angle) noexcept { angle_ = angle; }
    UIImageView* vinilImageView() const noexcept { return vinilImageView_.get(); }
    UILabel* messageLabel() const noexcept { return messageLabel_.get(); }
    UILabel* forgottenAccountLabel() const noexcept { return forgottenAccountLabel_.get(); }
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    UILabel* informationLabel() const noexcept { return informationLabel_.get(); }
    UIImageView* informationBackground() const noexcept { return informationBackground_.get(); }
    UIButton* howItWorksButton() const noexcept { return howItWorksButton_.get(); }
    const std::string& password() const noexcept { return password_; }
    UIImageView* backgroundImageView() const noexcept { return backgroundImageView_.get(); }
    LoginViewState loginViewState() const noexcept { return state_; }

    LoginViewController() = default;
    ~LoginViewController() override;

private:
    // The system masks the password field itself from 6.0 on.
    bool screenMasksPassword() const;
    void dismissKeyboard();
    void stopTimer();

    rt::Ref<UIActivityIndicatorView> activityView_;
    rt::Ref<UITextField> emailTextField_;
    rt::Ref<UITextField> passwordTextField_;
    rt::Ref<UIImageView> formImageView_;
    rt::Ref<VKAuthenticator> authenticator_;
    rt::Ref<UIView> errorView_;
    rt::Ref<UILabel> errorLabel_;
    rt::Ref<NSTimer> timer_;
    float angle_ = 0;
    rt::Ref<UIImageView> vinilImageView_;
    rt::Ref<UILabel> messageLabel_;
    rt::Ref<UILabel> forgottenAccountLabel_;
    rt::Weak<NSObject> delegate_;
    rt::Ref<UILabel> informationLabel_;
    rt::Ref<UIImageView> informationBackground_;
    rt::Ref<UIButton> howItWorksButton_;
    std::string password_;
    rt::Ref<UIImageView> backgroundImageView_;
    LoginViewState state_ = LoginViewStateForm;
};
