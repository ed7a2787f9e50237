/*
 * Builds the slider in commonInit, seeds it from the shared system volume and keeps the two in
 * step both ways: a drag calls sliderMoved, which writes the volume, and the volume notification
 * moves the thumb. The observer token is kept so the destructor can remove it. Layout centres the
 * slider vertically at a fixed height.
 */
#include "platform/media/MPVolumeView.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/media/AVSystemController.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UISlider.h"

namespace {

// The same selector is registered as a method below and used as the slider's action, so both must
// name the same method.
const rt::Sel<void(NSObject*)> sliderMovedSel("_volumeSliderMoved:");

// The platform's slider height.
constexpr CGFloat kSliderHeight = 23;

}  // namespace

TN_DEFINE_CLASS(MPVolumeView) { b.method<&MPVolumeView::sliderMoved>(sliderMovedSel); }

MPVolumeView::~MPVolumeView() {
    if (observer_) NSNotificationCenter::defaultCenter()->removeObserver(observer_.get());
}

void MPVolumeView::commonInit() {
    UIView::commonInit();
    // The width is the bounds at set-up time; layoutSubviews resizes the slider afterwards.
    slider_ = UIView::make<UISlider>(CGRectMake(0, 0, bounds().size.width, kSliderHeight));
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(1);
    slider_->setValue(AVSystemController::sharedAVSystemController()->volume());
    slider_->addTargetActionForControlEvents(this, sliderMovedSel, UIControlEventValueChanged);
    addSubview(slider_.get());
    // The block holds only a weak reference, so it never keeps the slider alive; once the slider
    // is gone, lock gives null and the block does nothing.
    rt::Weak<UISlider> slider(slider_);
    observer_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        AVSystemController_SystemVolumeDidChangeNotification, nullptr, nullptr, [slider](NSNotification* n) {
            rt::Ref<UISlider> s = slider.lock();
            // A notification without userInfo or without the level key leaves the slider as it is.
            auto* level = n->userInfo() ? static_cast<NSNumber*>(
                                              n->userInfo()->objectForKey(AVSystemController_AudioVolumeNotificationParameter))
                                        : nullptr;
            // The finger on the thumb wins over the news of its own change.
            if (s && level && !s->isTracking()) s->setValue(level->floatValue());
        });
    setNeedsLayout();
}

void MPVolumeView::setShowsVolumeSlider(bool shows) {
    showsVolumeSlider_ = shows;
    // The slider is made in commonInit, which must have run before this.
    slider_->setHidden(!shows);
}

// A width of 0 or less asks for the current width: (0, 100) on a view 200 wide gives 200 × 23.
CGSize MPVolumeView::sizeThatFits(CGSize size) { return {size.width > 0 ? size.width : bounds().size.width, kSliderHeight}; }

void MPVolumeView::layoutSubviews() {
    CGRect b = bounds();
    // A view 40 high puts the slider at y = floor((40 − 23) / 2) = 8.
    slider_->setFrame(CGRectMake(b.origin.x, b.origin.y + std::floor((b.size.height - kSliderHeight) / 2), b.size.width,
                                 kSliderHeight));
}

// The sender is ignored; the value is read from the view's own slider.
void MPVolumeView::sliderMoved(NSObject*) { AVSystemController::sharedAVSystemController()->setVolume(slider_->value()); }
