// The star that flies from a song row to the favourites tab when the row's song has been saved
// while the row is on screen. The manager (one for the process, never released) runs at most one
// flight per song: a full-window overlay (StarAnimationView) that lets every touch through and,
// when its flight ends, is removed while the favourites tab's icon pulses. Main thread only.
#pragma once

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/graphics/CGPath.h"
#include "platform/uikit/UIImageView.h"
#include "screens/common/UntochableOverlayView.h"

class CAAnimation;
class StarAnimationView;

// The flight's delegate: told when the view's flight has ended.
namespace StarAnimationViewDelegate {
extern const rt::Sel<void(StarAnimationView*)> starAnimationViewDidFinishedAnimation;
rt::Protocol* protocol();
}  // namespace StarAnimationViewDelegate

class StarAnimationView : public UntochableOverlayView {
    TN_DECLARE_CLASS(StarAnimationView, UntochableOverlayView)
public:
    // Refused: a flying star is made at its starting point.
    StarAnimationView* initWithCoder(NSCoder* coder) override;

    static constexpr double kDuration = 0.75;
    static constexpr double kFadeBegin = 0.3;
    // The favourites tab icon's x, and its distance from the screen's bottom.
    static constexpr CGFloat kTargetX = 92.0;
    static constexpr CGFloat kTargetBottomInset = 38.0;

    // `point` in window coordinates: the star starts there (its 55 x 55 box's top-left).
    StarAnimationView* initWithStartPosition(CGPoint point);
    void createPath();
    void animate();
    // The group's end (CAAnimationDelegate).
    void animationDidStopFinished(CAAnimation* animation, bool finished);

    CGPath* animationPath() const noexcept { return animationPath_.get(); }
    CGPoint point() const noexcept { return point_; }
    UIImageView* imageView() const noexcept { return imageView_.get(); }
    double startTime() const noexcept { return startTime_; }
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    ~StarAnimationView() override;

private:
    rt::Ref<CGPath> animationPath_;
    CGPoint point_{};
    rt::Ref<UIImageView> imageView_;
    double startTime_ = 0;
    rt::Weak<NSObject> delegate_;
};

class StarsAnimationsManager : public NSObject {
    TN_DECLARE_CLASS(StarsAnimationsManager, NSObject)
public:
    static StarsAnimationsManager* sharedInstance();
    StarsAnimationsManager* init();

    // A flight from the window point, unless the song already has one.
    void startAnimationWithSongUIDFromPoint(const NSString* uid, CGPoint point);
    void starAnimationViewDidFinishedAnimation(StarAnimationView* view);

    NSMutableDictionary* animations() const noexcept { return animations_.get(); }
    void setAnimations(NSMutableDictionary* animations) { animations_ = animations; }

private:
    rt::Ref<NSMutableDictionary> animations_;
};
