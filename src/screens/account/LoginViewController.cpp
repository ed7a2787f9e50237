/*
 * Runs the sign-in screen: an email and password form over a background, a spinning disc while
 * signing in or loading, and an error panel that slides in from the left. Return in the password
 * field calls loginWithEmailPassword, which hands the values to the VKAuthenticator made in
 * viewDidLoad. Its authenticatorDidFinished answer either saves the credentials and starts the
 * first synchronisation, or restores the form with a message. The synchronisation queue's task
 * reports go to the message label, and its deallocation tells the delegate
 * loginViewControllerFinished. Below system 6.0 the password is masked by hand and kept in
 * password_.
 */
#include "screens/account/LoginViewController.h"

#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKAuthenticator.h"
#include "core/vk/VKInitializationQueue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "screens/account/PromoMovie.h"

#include <cmath>
#include <numbers>

namespace {

const rt::Sel<void()> useDefaultAuthSel("useDefaultAuth");
const rt::Sel<void()> rotateImageSel("rotateImage");
const rt::Sel<void()> hideTextInTextFieldSel("hideTextInTextField");
const rt::Sel<void(NSObject*)> hideTextExceptOneSel("hideTextInTextFieldExceptOne:");
const rt::Sel<void()> howItWorksTappedSel("howItWorksTapped");
const rt::Sel<void(NSNotification*)> moviePlaybackCompleteSel("moviePlaybackComplete:");
// Name of the notification that calls useDefaultAuth once viewDidLoad has registered this screen
// for it.
constinit rt::StringConstant UseDefaultAuthNotification{"UseDefaultAuth"};

std::string localized(const char* key) { return NSLocalizedString(key, "")->utf8(); }

rt::Ref<UILabel> label(CGRect frame, CGFloat size, UIColor* color) {
    rt::Ref<UILabel> l = UIView::make<UILabel>(frame);
    l->setFont(UIFont::systemFontOfSize(size).get());
    l->setTextColor(color);
    l->setBackgroundColor(UIColor::clearColor());
    l->setTextAlignment(NSTextAlignmentCenter);
    return l;
}

// A null name leaves the image unset, as for the background chosen later in viewDidLoad.
rt::Ref<UIImageView> imageView(CGRect frame, const char* name) {
    rt::Ref<UIImageView> v = UIView::make<UIImageView>(frame);
    if (name) v->setImage(UIImage::imageNamed(name).get());
    return v;
}

}  // namespace

TN_DEFINE_CLASS(LoginViewController) {
    b.adopt(VKAuthenticatorDelegate::protocol());
    b.adopt(AsyncTaskQueueDelegate::protocol());
    b.method<&LoginViewController::authenticatorDidFinished>(VKAuthenticatorDelegate::authenticatorDidFinished);
    b.method<&LoginViewController::textFieldShouldReturn>(UITextFieldDelegate::textFieldShouldReturn);
    b.method<&LoginViewController::textFieldShouldChangeCharactersInRangeReplacementString>(
        UITextFieldDelegate::textFieldShouldChangeCharactersInRangeReplacementString);
    b.method<&LoginViewController::textFieldShouldClear>(UITextFieldDelegate::textFieldShouldClear);
    b.method<&LoginViewController::hideTextInTextFieldExceptOne>(hideTextExceptOneSel);
    b.method<&LoginViewController::hideTextInTextField>(hideTextInTextFieldSel);
    b.method<&LoginViewController::useDefaultAuth>(useDefaultAuthSel);
    b.method<&LoginViewController::rotateImage>(rotateImageSel);
    b.method<&LoginViewController::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated);
    b.method<&LoginViewController::taskStartedInQueue>(AsyncTaskQueueDelegate::taskStartedInQueue);
    b.method<&LoginViewController::taskChangedInQueue>(AsyncTaskQueueDelegate::taskChangedInQueue);
    b.method<&LoginViewController::howItWorksTapped>(howItWorksTappedSel);
    b.method<&LoginViewController::moviePlaybackComplete>(moviePlaybackCompleteSel);
}

// Tears down everything that could call back: both notification registrations, the disc timer, a
// pending hideTextInTextField from a keystroke, and the authenticator's delegate link.
LoginViewController::~LoginViewController() {
    NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, UseDefaultAuthNotification.get(), nullptr);
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    stopTimer();
    NSDelayedPerforming::cancelPreviousPerformRequestsWithTarget(this);
    if (authenticator_) authenticator_->setDelegate(nullptr);
}

LoginViewController* LoginViewController::initWithDelegate(NSObject* delegate) {
    initWithNibNameBundle("LoginViewController", nullptr);
    delegate_ = delegate;
    // Starts with no remembered password for the hand-masked field.
    password_.clear();
    return this;
}

void LoginViewController::loadView() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    rt::Ref<UIView> root = UIView::make<UIView>(CGRectMake(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(UIColor::blackColor());
    // The background fills the root's bounds; its image is picked by screen size in viewDidLoad.
    backgroundImageView_ = imageView(root->bounds(), nullptr);
    root->addSubview(backgroundImageView_.get());
    vinilImageView_ = imageView(CGRectMake(60, 40, 200, 200), "vinil.png");
    root->addSubview(vinilImageView_.get());
    formImageView_ = imageView(CGRectMake(20, 250, 280, 90), "grid_with_line");
    root->addSubview(formImageView_.get());
    UIColor* white = UIColor::whiteColor();
    emailTextField_ = UIView::make<UITextField>(CGRectMake(30, 255, 260, 36));
    emailTextField_->setPlaceholder("E-mail");
    passwordTextField_ = UIView::make<UITextField>(CGRectMake(30, 299, 260, 36));
    passwordTextField_->setPlaceholder(localized("Пароль"));
    for (UITextField* field : {emailTextField_.get(), passwordTextField_.get()}) {
        field->setBorderStyle(UITextBorderStyleRoundedRect);
        field->setClearButtonMode(UITextFieldViewModeWhileEditing);
        field->setDelegate(this);
        root->addSubview(field);
    }
    // Centred over the form at (160, 300); hidesWhenStopped is off because setLoginViewState sets
    // its hidden flag itself.
    activityView_ = UIActivityIndicatorView::alloc();
    activityView_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
    activityView_->setCenter(CGPointMake(160, 300));
    activityView_->setHidesWhenStopped(false);
    root->addSubview(activityView_.get());
    messageLabel_ = label(CGRectMake(10, 340, 300, 24), 16, white);
    root->addSubview(messageLabel_.get());
    forgottenAccountLabel_ = label(CGRectMake(10, 345, 300, 20), 12, white);
    forgottenAccountLabel_->setText(localized("Используйте e-mail и пароль от ВКонтакте"));
    root->addSubview(forgottenAccountLabel_.get());
    informationBackground_ = imageView(CGRectMake(10, 372, 300, 56), "info_bg");
    root->addSubview(informationBackground_.get());
    informationLabel_ = label(CGRectMake(20, 376, 280, 48), 12, white);
    informationLabel_->setNumberOfLines(0);
    informationLabel_->setText(localized("Тунорин слушает вашу музыку ВКонтакте и сохраняет её в телефоне"));
    root->addSubview(informationLabel_.get());
    howItWorksButton_ = UIButton::buttonWithType(UIButtonTypeRoundedRect);
    howItWorksButton_->setFrame(CGRectMake(80, 434, 160, 32));
    howItWorksButton_->setTitleForState(localized("Как это работает?"), UIControlStateNormal);
    howItWorksButton_->addTargetActionForControlEvents(this, howItWorksTappedSel, UIControlEventTouchUpInside);
    root->addSubview(howItWorksButton_.get());
    // The error panel starts one screen width to the left, off screen; showErrorViewWithMessage
    // slides it to x 0 and hideErrorView back to -320.
    errorView_ = UIView::make<UIView>(CGRectMake(-320, 200, 320, 44));
    errorView_->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.75, 0.1, 0.1, 0.9).get());
    errorLabel_ = label(CGRectMake(10, 0, 300, 44), 14, white);
    errorView_->addSubview(errorLabel_.get());
    root->addSubview(errorView_.get());
    setView(root.get());
}

void LoginViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    navigationItem()->setTitle(localized("Авторизация"));
    // shouldUseDefaultAuthIfFailed starts false; authenticatorDidFinished sets it after a failed
    // attempt.
    authenticator_ = VKAuthenticator::alloc()->initWithDelegate(this);
    authenticator_->setShouldUseDefaultAuthIfFailed(false);
    updateUIToDefaultState();
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    // Any saved token and user id are cleared while the sign-in screen is up.
    settings->saveAccessToken(std::nullopt);
    settings->saveUserId(std::nullopt);
    // Secure entry only where the screen does not mask by hand: from 6.0 the field hides its text,
    // below it the text is replaced with mask characters.
    passwordTextField_->setSecureTextEntry(!screenMasksPassword());
    UIScreen* screen = UIScreen::mainScreen();
    // Tall background only for a 568-point screen at scale 2; e.g. a 480-point screen, or scale 1,
    // gets login_bg.png.
    bool tall = screen->bounds().size.height == 568 && screen->scale() == 2.0;
    backgroundImageView_->setImage(UIImage::imageNamed(tall ? "login_bg-568h@2x.png" : "login_bg.png").get());
    emailTextField_->becomeFirstResponder();
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, useDefaultAuthSel,
                                                                        UseDefaultAuthNotification.get(), nullptr);
    if (UIDevice::currentDevice()->isSystemVersionAtLeast("7.0")) setNeedsStatusBarAppearanceUpdate();
}

bool LoginViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    return orientation == UIInterfaceOrientationPortrait;
}

NSUInteger LoginViewController::supportedInterfaceOrientations() { return UIInterfaceOrientationMaskPortrait; }

bool LoginViewController::screenMasksPassword() const { return !UIDevice::currentDevice()->isSystemVersionAtLeast("6.0"); }

bool LoginViewController::textFieldShouldReturn(UITextField* field) {
    if (field == emailTextField_.get()) {
        passwordTextField_->becomeFirstResponder();
    } else if (field == passwordTextField_.get()) {
        // Return in the password field submits; with hand masking the field shows mask characters,
        // so the real value comes from password_.
        loginWithEmailPassword(emailTextField_->text(), screenMasksPassword() ? password_ : passwordTextField_->text());
    }
    return true;
}

bool LoginViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField* field, NSRange range,
                                                                                    NSString* replacement) {
    // A null replacement counts as a deletion.
    rt::Ref<NSString> empty = NSString::with("");
    NSString* with = replacement ? replacement : empty.get();
    // Ranges are UTF-16 units, as the field reports them.
    rt::Ref<NSString> current = NSString::with(field->text());
    // Out-of-range edits are refused; the location is checked first so the subtraction cannot
    // wrap. E.g. text abc with range {2,2}: 2 is within 3, but 2 exceeds 3-2=1.
    if (range.location > current->length() || range.length > current->length() - range.location) return false;
    // The edit is applied here and false returned below, so the field does not apply it a second
    // time.
    field->setText(current->stringByReplacingCharactersInRange(range, with)->utf8());
    if (field == passwordTextField_.get() && screenMasksPassword()) {
        rt::Ref<NSString> typed = NSString::with(password_);
        // password_ gets the same edit only when the range fits it; otherwise it keeps its old
        // value.
        if (range.location <= typed->length() && range.length <= typed->length() - range.location) {
            password_ = typed->stringByReplacingCharactersInRange(range, with)->utf8();
        }
        // Every character but the newest shows as a mask character, and one second later all of
        // them do.
        hideTextInTextFieldExceptOne(nullptr);
        NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, hideTextInTextFieldSel, nullptr, 1.0);
    }
    return false;
}

bool LoginViewController::textFieldShouldClear(UITextField*) {
    // The clear button also forgets the hand-masked password.
    password_.clear();
    return true;
}

void LoginViewController::hideTextInTextFieldExceptOne(NSObject*) {
    rt::Ref<NSString> text = NSString::with(passwordTextField_->text());
    NSUInteger length = text->length();
    // Nothing to mask under two characters; e.g. a length of 3 gives two mask characters then the
    // last character, lengths counted in UTF-16 units.
    if (length < 2) return;
    std::string masked;
    for (NSUInteger i = 0; i + 1 < length; ++i) masked += kMaskCharacter;
    masked += text->substringFromIndex(length - 1)->utf8();
    passwordTextField_->setText(masked);
}

void LoginViewController::hideTextInTextField() {
    NSUInteger length = NSString::with(passwordTextField_->text())->length();
    std::string masked;
    for (NSUInteger i = 0; i < length; ++i) masked += kMaskCharacter;
    passwordTextField_->setText(masked);
}

void LoginViewController::dismissKeyboard() {
    // A zero-size scratch field takes and gives up first responder, so whichever field held the
    // keyboard loses it; the scratch field is then removed.
    rt::Ref<UITextField> scratch = UIView::make<UITextField>(CGRectZero);
    view()->addSubview(scratch.get());
    scratch->becomeFirstResponder();
    scratch->resignFirstResponder();
    scratch->removeFromSuperview();
}

void LoginViewController::loginWithEmailPassword(const std::string& email, const std::string& password) {
    hideErrorView();
    setLoginViewState(LoginViewStateSigningIn);
    dismissKeyboard();
    // The values are written back to the fields, masked by hand when needed, before the
    // authenticator gets the same values.
    emailTextField_->setText(email);
    passwordTextField_->setText(password);
    if (screenMasksPassword()) {
        password_ = password;
        hideTextInTextField();
    }
    authenticator_->loginWithNamePassword(email, password);
}

void LoginViewController::showErrorViewWithMessage(const std::string& message) {
    errorLabel_->setText(message);
    rt::Ref<UIView> panel = errorView_;
    UIView::animateWithDurationAnimations(0.2, [panel] {
        CGRect f = panel->frame();
        f.origin.x = 0;
        panel->setFrame(f);
    });
}

void LoginViewController::hideErrorView() {
    rt::Ref<UIView> panel = errorView_;
    UIView::animateWithDurationAnimations(0.2, [panel] {
        CGRect f = panel->frame();
        f.origin.x = -320.0;
        panel->setFrame(f);
    });
}

void LoginViewController::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void LoginViewController::setLoginViewState(LoginViewState state) {
    state_ = state;
    // Only the form state shows the fields and information; signing in and loading show the
    // message label and the spinning disc, and the activity indicator runs only while signing in.
    bool form = state == LoginViewStateForm;
    formImageView_->setImage(UIImage::imageNamed(form ? "grid_with_line" : "grid").get());
    for (UIView* v : std::initializer_list<UIView*>{emailTextField_.get(), passwordTextField_.get(), informationLabel_.get(),
                                                    informationBackground_.get(), forgottenAccountLabel_.get(),
                                                    howItWorksButton_.get()}) {
        v->setHidden(!form);
    }
    activityView_->setHidden(state != LoginViewStateSigningIn);
    if (state == LoginViewStateSigningIn) activityView_->startAnimating();
    else activityView_->stopAnimating();
    messageLabel_->setHidden(form);
    if (form) messageLabel_->setText(localized("Авторизация..."));
    // Any running disc timer stops before a new one starts, so at most one runs.
    stopTimer();
    if (!form) {
        // The timer holds the screen weakly, so it stops with the screen instead of keeping it.
        rt::Weak<LoginViewController> weak(this);
        // Every 0.05 s the disc turns 15 degrees: 300 degrees a second, a full turn in 1.2 s.
        timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.05, true, [weak](NSTimer*) {
            if (rt::Ref<LoginViewController> self = weak.lock()) self->rotateImage();
        });
    }
}

void LoginViewController::rotateImage() {
    angle_ += 15.0f;
    // Kept in (0, 360]: from 360 the next step gives 375, then 15.
    if (angle_ > 360.0f) angle_ -= 360.0f;
    vinilImageView_->layer()->setTransform(
        CATransform3DRotate(CATransform3DIdentity, angle_ / 180.0 * std::numbers::pi, 0, 0, 1));
}

void LoginViewController::authenticatorDidFinished(VKAuthenticator*, bool success, NSString* accessToken,
                                                   NSString* userId, NSString* email, NSString* password) {
    // Null strings are saved as absent values.
    auto text = [](NSString* s) { return s ? std::optional<std::string>(s->utf8()) : std::nullopt; };
    if (success) {
        // The first load starts once, however many successes an attempt reports.
        if (state_ == LoginViewStateLoading) return;
        hideErrorView();
        setLoginViewState(LoginViewStateLoading);
        TunorinSettings* settings = TunorinSettings::sharedInstance();
        settings->saveAccessToken(text(accessToken));
        settings->saveUserId(text(userId));
        settings->saveUserEmail(text(email));
        settings->saveUserPassword(text(password));
        startSync();
        return;
    }
    // Any failure sets the fallback flag for the next attempt; a cancel by the user clears it
    // again below.
    authenticator_->setShouldUseDefaultAuthIfFailed(true);
    updateUIToDefaultState();
    // Checked in order: network errors, then a cancel by the user, then wrong credentials.
    if (authenticator_->isNetworkErrorsOccurred()) {
        showErrorViewWithMessage(localized("Нет соединения с интернетом"));
    } else if (authenticator_->isUserCanceledAuthentification()) {
        authenticator_->setShouldUseDefaultAuthIfFailed(false);
        showErrorViewWithMessage(localized("Не хотим авторизовываться, да?"));
        // Cleared once shown, so the next failure is not taken for a cancel.
        authenticator_->setIsUserCanceledAuthentification(false);
    } else {
        showErrorViewWithMessage(localized("Неверные данные пользователя"));
    }
    // The email field takes the keyboard again for another try.
    emailTextField_->becomeFirstResponder();
}

void LoginViewController::startSync() {
    messageLabel_->setText(localized("Загрузка альбомов..."));
    rt::Ref<LoginViewController> self(this);
    // Albums are fetched for the user id just saved; the callback ignores the result.
    VKAPIService::albumsForUserIdWithCallback(TunorinSettings::sharedInstance()->userId(), [self](NSArray*) {
        // Whatever the albums gave, the first synchronisation runs; the queue keeps itself alive.
        rt::Ref<VKInitializationQueue> queue = VKInitializationQueue::alloc()->init();
        // This screen is the queue's owner and observer: queueDeallocated tells the delegate, and
        // the task methods below update the message.
        queue->setOwner(self.get());
        queue->addObserver(self.get());
        queue->start();
    });
}

void LoginViewController::taskStartedInQueue(AsyncTask* task, AsyncTaskQueue*) {
    std::string name = task->name();
    rt::Ref<LoginViewController> self(this);
    // Label updates are posted to the main queue, whatever thread the queue reports from; the
    // songs task shows its count, starting at 0.
    dispatch_async(dispatch_get_main_queue(), [self, name] {
        self->messageLabel_->setText(name == kSongsTaskName ? name + " 0" : name);
    });
}

void LoginViewController::taskChangedInQueue(AsyncTask* task, AsyncTaskQueue*) {
    std::string name = task->name();
    // Progress is converted to int for display, e.g. the task name followed by 42.
    int progress = static_cast<int>(task->progress());
    rt::Ref<LoginViewController> self(this);
    dispatch_async(dispatch_get_main_queue(), [self, name, progress] {
        self->messageLabel_->setText(name == kSongsTaskName ? name + " " + std::to_string(progress) : name);
    });
}

void LoginViewController::queueDeallocated(AsyncTaskQueue*) {
    rt::Ref<LoginViewController> self(this);
    // Stops the disc, then tells the delegate loginViewControllerFinished on the main queue; the
    // delegate is locked for the call.
    dispatch_async(dispatch_get_main_queue(), [self] {
        self->stopTimer();
        rt::send(self->delegate_.lock(), LoginViewControllerDelegate::loginViewControllerFinished, self.get());
    });
}

// PromoMovie::present gets this screen and moviePlaybackComplete: as the callback, which hands the
// notification to PromoMovie::complete.
void LoginViewController::howItWorksTapped() { PromoMovie::present(this, this, moviePlaybackCompleteSel); }

void LoginViewController::moviePlaybackComplete(NSNotification* notification) {
    PromoMovie::complete(this, this, notification);
}
