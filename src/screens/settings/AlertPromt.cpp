/*
 * Builds an alert that carries a single-line text field. The initializer first sets up the plain
 * alert with the cancel button and one other button, then places a rounded field with no
 * autocorrection inside it. `show` gives the field the keyboard before the alert appears, and
 * `enteredText` reads whatever the field holds at the moment of the call. Creating the prompt from
 * an archive is refused.
 */
#include "screens/settings/AlertPromt.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AlertPromt) {}

AlertPromt* AlertPromt::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a prompt is made with its texts and buttons");
}

AlertPromt::~AlertPromt() = default;

AlertPromt* AlertPromt::initWithTitleMessageDelegateCancelButtonTitleOkButtonTitle(const std::string& title,
                                                                                  const std::string& message,
                                                                                  NSObject* delegate,
                                                                                  const std::string& cancelButtonTitle,
                                                                                  const std::string& okButtonTitle) {
    // The OK title is the only entry of the other-button titles, so the alert has exactly two
    // buttons; the result of the base initializer is not used, and setup goes on with `this`.
    initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(title, message, delegate, cancelButtonTitle,
                                                                   {okButtonTitle});
    setFrame(CGRectMake(100, 100, 100, 100));
    // The field is created here, so `show` and `enteredText` rely on this initializer having run
    // or on `setTextField` having supplied a field.
    textField_ = UIView::make<UITextField>(CGRectMake(12, 45, 260, 27));
    textField_->setBorderStyle(UITextBorderStyleRoundedRect);
    textField_->setTextColor(UIColor::blackColor());
    textField_->setFont(UIFont::systemFontOfSize(17).get());
    textField_->setPlaceholder("enter new name");
    textField_->setBackgroundColor(UIColor::clearColor());
    textField_->setAutocorrectionType(UITextAutocorrectionTypeNo);
    textField_->setKeyboardType(UIKeyboardTypeDefault);
    textField_->setReturnKeyType(UIReturnKeyDone);
    textField_->setClearButtonMode(UITextFieldViewModeWhileEditing);
    addSubview(textField_.get());
    return this;
}

void AlertPromt::show() {
    // The field takes first responder before the base `show`, so the keyboard belongs to the field
    // as the alert appears.
    textField_->becomeFirstResponder();
    UIAlertView::show();
}

// The text is read live from the field, so it includes every edit made before the call.
std::string AlertPromt::enteredText() const { return textField_->text(); }
