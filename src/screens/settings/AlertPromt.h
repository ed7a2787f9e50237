// An alert with a text field for a new name. No screen of the program shows one; it is here for
// callers outside the screens' flow. Main thread only.
#pragma once

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITextField.h"

#include <string>

class AlertPromt : public UIAlertView {
    TN_DECLARE_CLASS(AlertPromt, UIAlertView)
public:
    // Refused: a prompt is made with its texts and buttons.
    AlertPromt* initWithCoder(NSCoder* coder) override;

    AlertPromt* initWithTitleMessageDelegateCancelButtonTitleOkButtonTitle(const std::string& title,
                                                                          const std::string& message, NSObject* delegate,
                                                                          const std::string& cancelButtonTitle,
                                                                          const std::string& okButtonTitle);
    // The field takes the keyboard, then the alert shows.
    void show();
    std::string enteredText() const;

    UITextField* textField() const noexcept { return textField_.get(); }
    void setTextField(UITextField* field) { textField_ = rt::Ref<UITextField>(field); }

    AlertPromt() = default;
    ~AlertPromt() override;

private:
    rt::Ref<UITextField> textField_;
};
