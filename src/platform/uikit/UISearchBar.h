// The bar a list is searched from: a rounded search field (a text field with a placeholder and
// a clear button) over the bar's background, with a Cancel button on the right while
// showsCancelButton is set. The bar is its field's delegate and hands on what the field tells:
// its delegate (not retained; through the runtime, only what it implements) hears whether
// editing may begin and end and that it did, searchBar:shouldChangeTextInRange:replacementText:
// for each edit (UTF-16 ranges), searchBar:textDidChange: after each change the user makes
// (typing, deleting, the clear button), searchBarSearchButtonClicked: for the return key and
// searchBarCancelButtonClicked: for Cancel. Main thread only.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/uikit/UIView.h"

#include <string>

class UIButton;
class UISearchBar;
class UITextField;

namespace UISearchBarDelegate {
extern const rt::Sel<bool(UISearchBar*)> searchBarShouldBeginEditing;  // "searchBarShouldBeginEditing:"
extern const rt::Sel<void(UISearchBar*)> searchBarTextDidBeginEditing;  // "searchBarTextDidBeginEditing:"
extern const rt::Sel<bool(UISearchBar*)> searchBarShouldEndEditing;    // "searchBarShouldEndEditing:"
extern const rt::Sel<void(UISearchBar*)> searchBarTextDidEndEditing;    // "searchBarTextDidEndEditing:"
extern const rt::Sel<void(UISearchBar*, NSString*)> searchBarTextDidChange;  // "searchBar:textDidChange:"
// "searchBar:shouldChangeTextInRange:replacementText:"
extern const rt::Sel<bool(UISearchBar*, NSRange, NSString*)> searchBarShouldChangeTextInRangeReplacementText;
extern const rt::Sel<void(UISearchBar*)> searchBarSearchButtonClicked;  // "searchBarSearchButtonClicked:"
extern const rt::Sel<void(UISearchBar*)> searchBarCancelButtonClicked;  // "searchBarCancelButtonClicked:"
rt::Protocol* protocol();
}  // namespace UISearchBarDelegate

class UISearchBar : public UIView {
    TN_DECLARE_CLASS(UISearchBar, UIView)
public:
    // The text and the look
    std::string text() const;
    // Setting the text tells no delegate (only the user's changes do).
    void setText(const std::string& text);
    std::string placeholder() const;
    void setPlaceholder(const std::string& placeholder);
    UIBarStyle barStyle() const noexcept { return barStyle_; }
    void setBarStyle(UIBarStyle style);
    UIColor* tintColor() const noexcept { return tintColor_.get(); }
    void setTintColor(UIColor* color);
    bool showsCancelButton() const noexcept { return showsCancel_; }
    void setShowsCancelButton(bool shows) { setShowsCancelButtonAnimated(shows, false); }
    void setShowsCancelButtonAnimated(bool shows, bool animated);

    // The delegate (not retained)
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // Editing happens in the field.
    UITextField* searchField() const noexcept { return field_.get(); }
    UIButton* cancelButton() const noexcept { return cancel_.get(); }
    // The field becomes and resigns first responder in the bar's place.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    // Runtime methods: the field's delegate and the buttons' actions.
    bool fieldShouldBeginEditing(UITextField* field);
    void fieldDidBeginEditing(UITextField* field);
    bool fieldShouldEndEditing(UITextField* field);
    void fieldDidEndEditing(UITextField* field);
    bool fieldShouldChange(UITextField* field, NSRange range, NSString* replacement);
    bool fieldShouldReturn(UITextField* field);
    void fieldChanged(NSObject* sender);
    void cancelTapped(NSObject* sender);

    UISearchBar() = default;
    ~UISearchBar() override;

protected:
    // The set-up of every initialiser (see UIView): 44 points high whatever the frame says, the
    // field and the cancel button.
    void commonInit() override;

private:
    rt::Ref<UITextField> field_;
    rt::Ref<UIButton> cancel_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    rt::Ref<UIColor> tintColor_;
    bool showsCancel_ = false;
    rt::Weak<NSObject> delegate_;
};
