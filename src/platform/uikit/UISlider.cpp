/*
 * Draws and drags a horizontal slider. Per-state images sit in three maps. applyImages resolves
 * each part for the current control state, trying that state, then normal, then the drawn
 * defaults, and puts the result into the image views. The geometry methods read those views'
 * images back, so thumb and track sizes follow whatever applyImages last set. layoutSubviews
 * places the thumb from value_ and splits the track at the thumb's centre. The tracking methods
 * turn the finger's x back into a value through the same geometry.
 */
#include "platform/uikit/UISlider.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <cmath>

namespace {

// The platform's plain slider.
constexpr CGFloat kThumbDiameter = 23;
constexpr CGFloat kTrackHeight = 9;
// A finger this close to the thumb takes it.
constexpr CGFloat kThumbSlop = 10;

// Runs draw in a fresh image context and returns what it drew. The context is ended even when no
// drawing context was available, so begin and end stay paired.
rt::Ref<UIImage> drawnImage(CGSize size, const std::function<void(CGContext*)>& draw) {
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    if (CGContext* ctx = UIGraphicsGetCurrentContext()) draw(ctx);
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

rt::Ref<UIImage> defaultThumb() {
    // Drawn on the first call only and held by the function-local static. Every slider without a
    // thumb image of its own shares this one image.
    static UIImage* const thumb = drawnImage({kThumbDiameter, kThumbDiameter}, [](CGContext* ctx) {
        // Inset by half a point on each side so the one-point stroke, centred on the ellipse's
        // edge, stays inside the 23 × 23 image.
        CGRect r = CGRectMake(0.5, 0.5, kThumbDiameter - 1, kThumbDiameter - 1);
        UIColor::whiteColor()->setFill();
        ctx->fillEllipseInRect(r);
        UIColor::colorWithWhiteAlpha(0.55, 1)->setStroke();
        ctx->setLineWidth(1);
        ctx->strokeEllipseInRect(r);
    }).leak();
    return rt::Ref<UIImage>(thumb);
}

// A rounded bar in one colour that stretches between its rounded ends.
rt::Ref<UIImage> trackImage(UIColor* color) {
    rt::Ref<UIColor> fill(color);
    // The image is 11 × 9: circles at x 0 and x 2 give the rounded ends, and the rectangle from
    // 4.5 to 6.5 fills between their centres.
    rt::Ref<UIImage> bar = drawnImage({kTrackHeight + 2, kTrackHeight}, [&](CGContext* ctx) {
        CGFloat r = kTrackHeight / 2;
        fill->setFill();
        ctx->fillEllipseInRect(CGRectMake(0, 0, kTrackHeight, kTrackHeight));
        ctx->fillEllipseInRect(CGRectMake(2, 0, kTrackHeight, kTrackHeight));
        ctx->fillRect(CGRectMake(r, 0, 2, kTrackHeight));
    });
    // cap = floor(4.5) = 4, so the outer 4 points at each end stay fixed and only the middle 3
    // columns of the 11-point image stretch.
    CGFloat cap = std::floor(kTrackHeight / 2);
    return bar->resizableImageWithCapInsets(UIEdgeInsetsMake(0, cap, 0, cap));
}

}  // namespace

TN_DEFINE_CLASS(UISlider) {}

UISlider::~UISlider() = default;

void UISlider::commonInit() {
    UIControl::commonInit();
    minimumTrackView_ = make<UIImageView>();
    maximumTrackView_ = make<UIImageView>();
    thumbView_ = make<UIImageView>();
    // Added in this order so the thumb draws above both track parts. Interaction is off so touches
    // reach the slider's own tracking methods.
    for (UIView* v : std::initializer_list<UIView*>{minimumTrackView_.get(), maximumTrackView_.get(), thumbView_.get()}) {
        v->setUserInteractionEnabled(false);
        addSubview(v);
    }
    // The tint setters build the default track images and apply them. The image views already
    // exist here, so applyImages does its work.
    setMinimumTrackTintColor(UIColor::colorWithRedGreenBlueAlpha(0.16, 0.45, 0.92, 1).get());
    setMaximumTrackTintColor(UIColor::colorWithWhiteAlpha(0.82, 1).get());
}

// The value

void UISlider::setValue(float value) { setValueAnimated(value, false); }

void UISlider::setValueAnimated(float value, bool animated) {
    // Clamps into the range; max() keeps the upper bound from falling below the minimum. Example:
    // range 0…1 and value 1.5 gives 1. A value already in place returns before any layout.
    float next = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    if (next == value_) return;
    value_ = next;
    // Without animation the new thumb position is laid out at once.
    if (!animated) {
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }
    // The block holds the slider until the animation runs. It calls layoutSubviews inside the
    // animation so the new frames animate.
    rt::Ref<UISlider> self(this);
    UIView::animateWithDurationAnimations(0.2, [self] { self->layoutSubviews(); });
}

// A minimum above the maximum drags the maximum along, and setValue re-clamps the value. Example:
// range 0…1, value 0.5, setMinimumValue(2) leaves range 2…2 and value 2.
void UISlider::setMinimumValue(float value) {
    minimum_ = value;
    if (maximum_ < minimum_) maximum_ = minimum_;
    setValue(value_);
    setNeedsLayout();
}

// Mirror of setMinimumValue: a maximum below the minimum pulls the minimum down, then the value is
// re-clamped.
void UISlider::setMaximumValue(float value) {
    maximum_ = value;
    if (minimum_ > maximum_) minimum_ = maximum_;
    setValue(value_);
    setNeedsLayout();
}

// Look

UIImage* UISlider::lookup(const PerState& images, UIControlState state) {
    // Looks up the exact state first, then the normal state. A result of null means neither has an
    // image, and applyImages then uses the drawn defaults.
    auto it = images.find(state);
    if (it == images.end()) it = images.find(UIControlStateNormal);
    return it == images.end() ? nullptr : it->second.get();
}

void UISlider::setThumbImageForState(UIImage* image, UIControlState state) {
    // A null image removes that state's entry, so the state falls back to normal again.
    if (image) thumbs_[state] = image;
    else thumbs_.erase(state);
    applyImages();
}

UIImage* UISlider::thumbImageForState(UIControlState state) const { return lookup(thumbs_, state); }

void UISlider::setMinimumTrackImageForState(UIImage* image, UIControlState state) {
    if (image) minimumTracks_[state] = image;
    else minimumTracks_.erase(state);
    applyImages();
}

UIImage* UISlider::minimumTrackImageForState(UIControlState state) const { return lookup(minimumTracks_, state); }

void UISlider::setMaximumTrackImageForState(UIImage* image, UIControlState state) {
    if (image) maximumTracks_[state] = image;
    else maximumTracks_.erase(state);
    applyImages();
}

UIImage* UISlider::maximumTrackImageForState(UIControlState state) const { return lookup(maximumTracks_, state); }

void UISlider::setMinimumTrackTintColor(UIColor* color) {
    minimumTint_ = color;
    // A null colour still leaves a drawn track, in blue, while minimumTrackTintColor keeps
    // reporting null.
    defaultMinimumTrack_ = trackImage(color ? color : UIColor::blueColor());
    applyImages();
}

void UISlider::setMaximumTrackTintColor(UIColor* color) {
    maximumTint_ = color;
    defaultMaximumTrack_ = trackImage(color ? color : UIColor::lightGrayColor());
    applyImages();
}

void UISlider::stateDidChange() { applyImages(); }

void UISlider::applyImages() {
    // Returns early until commonInit has made the image views. After that, each image or state
    // change re-resolves all three parts.
    if (!thumbView_) return;
    UIControlState s = state();
    UIImage* thumb = thumbImageForState(s);
    thumbView_->setImage(thumb ? thumb : defaultThumb().get());
    UIImage* low = minimumTrackImageForState(s);
    minimumTrackView_->setImage(low ? low : defaultMinimumTrack_.get());
    UIImage* high = maximumTrackImageForState(s);
    maximumTrackView_->setImage(high ? high : defaultMaximumTrack_.get());
    setNeedsLayout();
}

// Geometry

CGSize UISlider::thumbSize() const {
    // Sizes the thumb by the image applyImages last chose. Before the views exist, it uses the
    // 23-point default.
    UIImage* image = thumbView_ ? thumbView_->image() : nullptr;
    return image ? image->size() : CGSizeMake(kThumbDiameter, kThumbDiameter);
}

CGRect UISlider::trackRectForBounds(CGRect bounds) const {
    UIImage* image = minimumTrackView_ ? minimumTrackView_->image() : nullptr;
    // Only the minimum track image's height sets the track height. The maximum part is laid out in
    // the same rectangle.
    CGFloat h = image ? image->size().height : kTrackHeight;
    // Centred vertically and floored to a whole point. Example: bounds height 31 and track 9 give
    // y = origin + 11.
    return CGRectMake(bounds.origin.x, bounds.origin.y + std::floor((bounds.size.height - h) / 2), bounds.size.width, h);
}

CGRect UISlider::thumbRectForBoundsTrackRectValue(CGRect bounds, CGRect track, float value) const {
    CGSize size = thumbSize();
    // Places the thumb at the value's share of the range along the track width less the thumb
    // width, so at the maximum the thumb's right edge meets the track's end. A zero span puts the
    // thumb at the left. Example: track x 0 width 200, thumb 23, value 0.5 of 0…1 gives x = 88.5,
    // rounded to 89.
    float span = maximum_ - minimum_;
    CGFloat fraction = span > 0 ? CGFloat((value - minimum_) / span) : 0;
    CGFloat x = track.origin.x + (track.size.width - size.width) * fraction;
    return CGRectMake(std::round(x), bounds.origin.y + std::floor((bounds.size.height - size.height) / 2), size.width,
                      size.height);
}

// Inverts thumbRectForBoundsTrackRectValue. The thumb's centre, less half its width, is measured
// from the track start over the travel and clamped to 0…1. Example: track 0…200, thumb 23, centre
// 100 gives (100 − 11.5) / 177 = 0.5.
float UISlider::valueForThumbX(CGFloat centreX) const {
    CGRect track = trackRectForBounds(bounds());
    CGFloat travel = track.size.width - thumbSize().width;
    CGFloat fraction = travel > 0 ? (centreX - track.origin.x - thumbSize().width / 2) / travel : 0;
    fraction = std::clamp(fraction, CGFloat(0), CGFloat(1));
    return minimum_ + float(fraction) * (maximum_ - minimum_);
}

CGSize UISlider::sizeThatFits(CGSize size) {
    // Keeps the asked width, or the current width when the asked width is zero or less. Height is
    // at least the thumb's.
    return {size.width > 0 ? size.width : bounds().size.width, std::max(kThumbDiameter, thumbSize().height)};
}

void UISlider::layoutSubviews() {
    CGRect b = bounds();
    CGRect track = trackRectForBounds(b);
    CGRect thumb = thumbRectForBoundsTrackRectValue(b, track, value_);
    CGFloat centre = CGRectGetMidX(thumb);
    // The minimum part runs from the track start to the thumb centre and the maximum part from
    // there to the track end, so the thumb covers the join.
    minimumTrackView_->setFrame(CGRectMake(track.origin.x, track.origin.y, centre - track.origin.x, track.size.height));
    maximumTrackView_->setFrame(CGRectMake(centre, track.origin.y, track.origin.x + track.size.width - centre, track.size.height));
    thumbView_->setFrame(thumb);
}

// Dragging

bool UISlider::beginTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    // Only a touch within 10 points of the thumb's rectangle starts tracking. Returning false
    // leaves the value alone for touches elsewhere on the track.
    CGRect thumb = thumbRectForBoundsTrackRectValue(bounds(), trackRectForBounds(bounds()), value_);
    if (!CGRectContainsPoint(CGRectInset(thumb, -kThumbSlop, -kThumbSlop), p)) return false;
    // Remembers where on the thumb the finger landed, so the thumb keeps that offset instead of
    // jumping its centre under the finger.
    grabOffset_ = p.x - CGRectGetMidX(thumb);
    changedWhileTracking_ = false;
    return true;
}

bool UISlider::continueTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    // The finger's x less the grab offset is the wanted thumb centre. setValue clamps it and lays
    // out; the event goes out per change only while continuous.
    float next = valueForThumbX(touch->locationInView(this).x - grabOffset_);
    if (next != value_) {
        setValue(next);
        if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
        else changedWhileTracking_ = true;
    }
    return true;
}

void UISlider::endTrackingWithTouchWithEvent(UITouch*, UIEvent*) {
    // A non-continuous slider sends one value-changed at lift if the value moved during the drag.
    // The flag is cleared for the next drag.
    if (changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged);
    changedWhileTracking_ = false;
}
