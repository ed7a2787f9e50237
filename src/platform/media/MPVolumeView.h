// The system volume control: a view holding a slider (its direct subview, as callers that style
// it find it) that shows the system volume (AVSystemController) and sets it as it is dragged,
// and follows changes made elsewhere. The view can be turned and faded like any other (a
// vertical volume control is this view turned by a quarter). There is no audio route to choose
// on this platform, so no route button shows. Main thread only.
#pragma once

#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIView.h"


class MPVolumeView : public UIView {
    TN_DECLARE_CLASS(MPVolumeView, UIView)
public:
    bool showsVolumeSlider() const noexcept { return showsVolumeSlider_; }
    void setShowsVolumeSlider(bool shows);
    // Kept as set: no route button shows here.
    bool showsRouteButton() const noexcept { return showsRouteButton_; }
    void setShowsRouteButton(bool shows) { showsRouteButton_ = shows; }

    UISlider* volumeSlider() const noexcept { return slider_.get(); }

    // A slider's height, the width asked for.
    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;

    // Runtime method: the slider's value-changed action.
    void sliderMoved(NSObject* sender);

    MPVolumeView() = default;
    ~MPVolumeView() override;

protected:
    // The set-up of every initialiser (see UIView): the slider, following the system volume.
    void commonInit() override;

private:
    rt::Ref<UISlider> slider_;
    rt::Ref<NSObject> observer_;
    bool showsVolumeSlider_ = true, showsRouteButton_ = true;
};
