// A horizontal slider: a thumb on a track between the minimum and maximum values, the track
// left of the thumb in the minimum track's look and right of it in the maximum track's. Images
// for the thumb and both track parts can be set per state (a resizable track image stretches by
// its caps); without them the slider draws the platform's plain look. A finger that goes down on
// the thumb drags it: the value follows the finger (value changed at each move while continuous,
// once at the end otherwise); a touch elsewhere on the track does nothing. Main thread only.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"

#include <map>

class UIImageView;

class UISlider : public UIControl {
    TN_DECLARE_CLASS(UISlider, UIControl)
public:
    // The value, kept within the range
    float value() const noexcept { return value_; }
    void setValue(float value);
    void setValueAnimated(float value, bool animated);
    float minimumValue() const noexcept { return minimum_; }
    void setMinimumValue(float value);
    float maximumValue() const noexcept { return maximum_; }
    void setMaximumValue(float value);
    bool isContinuous() const noexcept { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }

    // Look, per state (a state without its own image shows the normal one)
    void setThumbImageForState(UIImage* image, UIControlState state);
    UIImage* thumbImageForState(UIControlState state) const;
    void setMinimumTrackImageForState(UIImage* image, UIControlState state);
    UIImage* minimumTrackImageForState(UIControlState state) const;
    void setMaximumTrackImageForState(UIImage* image, UIControlState state);
    UIImage* maximumTrackImageForState(UIControlState state) const;
    UIImage* currentThumbImage() const { return thumbImageForState(state()); }
    UIColor* minimumTrackTintColor() const noexcept { return minimumTint_.get(); }
    void setMinimumTrackTintColor(UIColor* color);
    UIColor* maximumTrackTintColor() const noexcept { return maximumTint_.get(); }
    void setMaximumTrackTintColor(UIColor* color);

    // Geometry (bounds space)
    CGRect trackRectForBounds(CGRect bounds) const;
    CGRect thumbRectForBoundsTrackRectValue(CGRect bounds, CGRect trackRect, float value) const;

    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;

    bool beginTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;

    UISlider() = default;
    ~UISlider() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;
    void stateDidChange() override;
    unsigned ownGestures() const override { return OwnSidewaysSwipe | OwnSidewaysPan; }

private:
    using PerState = std::map<NSUInteger, rt::Ref<UIImage>>;
    static UIImage* lookup(const PerState& images, UIControlState state);
    CGSize thumbSize() const;
    float valueForThumbX(CGFloat x) const;
    void applyImages();

    float value_ = 0, minimum_ = 0, maximum_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    CGFloat grabOffset_ = 0;
    PerState thumbs_, minimumTracks_, maximumTracks_;
    rt::Ref<UIColor> minimumTint_, maximumTint_;
    rt::Ref<UIImage> defaultMinimumTrack_, defaultMaximumTrack_;
    rt::Ref<UIImageView> minimumTrackView_, maximumTrackView_, thumbView_;
};
