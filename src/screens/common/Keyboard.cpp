/*
 * Closes a controller's keyboard by making a throwaway text field in its view first responder for
 * a moment, then removing it.
 */
#include "screens/common/Keyboard.h"

#include "platform/uikit/UITextField.h"

void Keyboard::dismissKeyboard(UIViewController* controller) {
    if (!controller) return;
    rt::Ref<UITextField> field = UIView::make<UITextField>(CGRectZero);
    controller->view()->addSubview(field.get());
    field->becomeFirstResponder();
    field->resignFirstResponder();
    field->removeFromSuperview();
}
