/*
 * Builds the process's one notification centre and its two notices. The sent-files picture is a
 * view added to the application delegate's window, then faded in, held, faded out and removed by
 * two chained animations. The error notice is an alert built and shown in one call. Neither method
 * waits for the animations or for the user before it returns.
 */
#include "core/device/UserNotificationsCenter.h"

#include "platform/foundation/NSError.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIWindow.h"

TN_DEFINE_CLASS(UserNotificationsCenter) {}

UserNotificationsCenter* UserNotificationsCenter::sharedInstance() {
    // The lambda runs once, even under concurrent first calls, as C++ guarantees for a
    // function-local static. The reference is leaked and the object made immortal, so the pointer
    // handed out stays valid.
    static UserNotificationsCenter* const center = [] {
        UserNotificationsCenter* c = alloc().leak();
        c->makeImmortal();
        return c;
    }();
    return center;
}

void UserNotificationsCenter::showSendFilesNotificationWithSuccessFiles(bool success, bool files) {
    if (!success) return;
    NSObject* delegate = UIApplication::sharedApplication()->delegate();
    // No delegate, or a null window, ends the call with nothing shown.
    UIWindow* window = delegate ? rt::sendIfResponds(delegate, UIApplicationDelegate::window) : nullptr;
    if (!window) return;

    rt::Ref<UIImageView> notice = UIImageView::alloc();
    notice->initWithImage(UIImage::imageNamed(files ? kFilesSentImage : kFileSentImage).get());
    notice->setFrame(CGRectMake(kNoticeX, kNoticeY, kNoticeWidth, kNoticeHeight));
    // Alpha starts at 0 so that the first animation fades the picture in from invisible.
    notice->setAlpha(0);
    window->addSubview(notice.get());

    // The closures keep the view until it has left the window.
    UIView::animateWithDurationAnimationsCompletion(
        kFadeDuration, [notice] { notice->setAlpha(1); },
        [notice](bool) {
            // Starts only once the fade-in has completed, whatever its finished flag says. It
            // waits kShowDuration and fades out over kFadeDuration, so the picture is removed
            // about 3 s (0.5 + 2 + 0.5) after it was added.
            UIView::animateWithDurationDelayOptionsAnimationsCompletion(
                kFadeDuration, kShowDuration, UIViewAnimationOptionCurveEaseInOut, [notice] { notice->setAlpha(0); },
                [notice](bool) { notice->removeFromSuperview(); });
        });
}

void UserNotificationsCenter::showNetworkErrorNotification(NSError* error) {
    rt::Ref<UIAlertView> alert = UIAlertView::alloc();
    // A null error gives an empty message instead of a description.
    alert->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles("Tunorin", error ? error->description() : "",
                                                                         nullptr, "Ok", {});
    alert->show();
}
