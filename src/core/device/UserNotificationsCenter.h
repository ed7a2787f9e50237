// Transient notices shown over the whole interface: the picture that tells the user that files
// were sent, laid on the application delegate's window and faded in and out, and an alert for
// an error. Library surface: nothing in the program shows these notices yet.
//
// One centre for the process (`sharedInstance`), never released. Main thread only, as every
// view is.
#pragma once

#include "platform/runtime/NSObject.h"

class NSError;

class UserNotificationsCenter : public NSObject {
    TN_DECLARE_CLASS(UserNotificationsCenter, NSObject)
public:
    // The picture's place in the window, and its timing in seconds.
    static constexpr CGFloat kNoticeX = 5, kNoticeY = 360, kNoticeWidth = 309, kNoticeHeight = 59;
    static constexpr double kFadeDuration = 0.5;
    static constexpr double kShowDuration = 2.0;
    // The pictures of the application's resources (resources/notices/make-notice-images.py draws
    // them at the notice's size).
    static constexpr const char* kFilesSentImage = "files_were_send_popup.png";
    static constexpr const char* kFileSentImage = "file_was_send_popup.png";

    static UserNotificationsCenter* sharedInstance();

    // Nothing when `success` is NO. Otherwise the picture for several files (`files`) or one
    // fades in over the application delegate's window, stays, fades out and is removed.
    void showSendFilesNotificationWithSuccessFiles(bool success, bool files);
    // An alert "Tunorin" with the error's description and the one button "Ok", shown at once.
    void showNetworkErrorNotification(NSError* error);

    UserNotificationsCenter() = default;
};
