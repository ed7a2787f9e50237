// A push button: a control showing, for its current state, a title (with its colour and shadow
// colour), an image beside it and a background image under both. Each value is set per state
// (normal, highlighted, selected, disabled or a combination); a state without its own value shows
// the normal one. The button lays its content out within the content insets by the control's
// alignments, shows the new state's content as soon as the state changes (a touch highlights
// it), and can glow under the finger (showsTouchWhenHighlighted). Subclasses may draw their own
// face in drawRect: under the title and image.
//
// Only the custom type is drawn; the other types are kept as records and look like it. Main
// thread only; the button owns its label and image views.
#pragma once

#include "platform/graphics/UIGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"

#include <map>
#include <string>

class UIImageView;
class UILabel;

enum UIButtonType : NSInteger {
    UIButtonTypeCustom = 0,
    UIButtonTypeRoundedRect = 1,
    UIButtonTypeDetailDisclosure = 2,
    UIButtonTypeInfoLight = 3,
    UIButtonTypeInfoDark = 4,
    UIButtonTypeContactAdd = 5,
};

class UIButton : public UIControl {
    TN_DECLARE_CLASS(UIButton, UIControl)
public:
    static rt::Ref<UIButton> buttonWithType(UIButtonType type);
    // Made from an archive, a button has its parts as initWithFrame makes them (titles and
    // images per state are not archived).
    UIButtonType buttonType() const noexcept { return type_; }

    // Per-state content (an empty title or a null value clears the state's own value)
    void setTitleForState(const std::string& title, UIControlState state);
    std::string titleForState(UIControlState state) const;
    void setTitleColorForState(UIColor* color, UIControlState state);
    UIColor* titleColorForState(UIControlState state) const;
    void setTitleShadowColorForState(UIColor* color, UIControlState state);
    UIColor* titleShadowColorForState(UIControlState state) const;
    void setImageForState(UIImage* image, UIControlState state);
    UIImage* imageForState(UIControlState state) const;
    void setBackgroundImageForState(UIImage* image, UIControlState state);
    UIImage* backgroundImageForState(UIControlState state) const;

    // The content of the current state
    std::string currentTitle() const { return titleForState(state()); }
    // Read out as one piece, by its name, else by its title.
    std::string accessibilityLabel() const override {
        std::string set = UIView::accessibilityLabel();
        return set.empty() ? currentTitle() : set;
    }
    bool isAccessibilityElement() const override { return true; }
    UIColor* currentTitleColor() const { return titleColorForState(state()); }
    UIColor* currentTitleShadowColor() const { return titleShadowColorForState(state()); }
    UIImage* currentImage() const { return imageForState(state()); }
    UIImage* currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The views showing it (the label's font and shadow offset are the caller's to set)
    UILabel* titleLabel() const noexcept { return titleLabel_.get(); }
    UIImageView* imageView() const noexcept { return imageView_.get(); }

    // Look
    bool showsTouchWhenHighlighted() const noexcept { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool on);
    bool reversesTitleShadowWhenHighlighted() const noexcept { return reversesShadow_; }
    void setReversesTitleShadowWhenHighlighted(bool on);
    UIEdgeInsets contentEdgeInsets() const noexcept { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets titleEdgeInsets() const noexcept { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets imageEdgeInsets() const noexcept { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets insets);

    // Geometry of the parts (bounds space)
    CGRect backgroundRectForBounds(CGRect bounds) const { return bounds; }
    CGRect contentRectForBounds(CGRect bounds) const;
    CGRect titleRectForContentRect(CGRect contentRect) const;
    CGRect imageRectForContentRect(CGRect contentRect) const;

    // The content's size plus the content insets, at least the background image's size.
    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;

    UIButton() = default;
    ~UIButton() override;

protected:
    // The background, image and title views, hidden until there is content for them.
    void commonInit() override;
    void stateDidChange() override;
    unsigned ownGestures() const override { return OwnTap; }

private:
    template <class V>
    using PerState = std::map<NSUInteger, V>;
    template <class V>
    static V lookup(const PerState<V>& values, UIControlState state);
    // Puts the current state's content into the views.
    void applyState();
    CGSize titleSize() const;
    CGSize imageSize() const;

    UIButtonType type_ = UIButtonTypeCustom;
    PerState<std::string> titles_;
    PerState<rt::Ref<UIColor>> titleColors_, shadowColors_;
    PerState<rt::Ref<UIImage>> images_, backgrounds_;
    rt::Ref<UILabel> titleLabel_;
    rt::Ref<UIImageView> imageView_, backgroundView_;
    rt::Ref<UIView> glow_;
    bool showsTouch_ = false, reversesShadow_ = false;
    UIEdgeInsets contentInsets_{}, titleInsets_{}, imageInsets_{};
};
