/*
 * Runs the flying-star effect. startAnimationWithSongUIDFromPoint adds a window-sized
 * StarAnimationView and files it in animations_ under the song's uid, so a second request for the
 * same song is ignored while the first is still flying. The view builds a curve between its start
 * point and the favourites tab, then animates its star image along that curve together with a
 * fade. When the group ends, the view reports to its weak delegate, the manager. The manager asks
 * the app delegate to pulse the favourites icon, strips the animation, takes the view out of the
 * window and drops it from the dictionary.
 */
#include "screens/lists/StarsAnimationsManager.h"

#include "core/playback/ScreenServices.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSValue.h"
#include "platform/graphics/CAAnimationGroup.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CAKeyframeAnimation.h"
#include "platform/graphics/CAMediaTimingFunction.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "screens/common/ScreenProtocols.h"

namespace StarAnimationViewDelegate {
// The message a flight's end sends. The protocol below is built once, on first use, through the
// function-local static.
const rt::Sel<void(StarAnimationView*)> starAnimationViewDidFinishedAnimation("starAnimationViewDidFinishedAnimation:");
rt::Protocol* protocol() {
    static rt::Protocol* const p =
        ScreenProtocols::makeProtocol("StarAnimationViewDelegate", starAnimationViewDidFinishedAnimation);
    return p;
}
}  // namespace StarAnimationViewDelegate

// Binds the Core Animation end callback to the C++ method, so the group's end reaches
// animationDidStopFinished.
TN_DEFINE_CLASS(StarAnimationView) {
    b.method<&StarAnimationView::animationDidStopFinished>(CAAnimationDelegate::animationDidStopFinished);
}

StarAnimationView* StarAnimationView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a flying star is made at its starting point");
}

// point_ must be set before createPath runs, because the path is built from it. The star is first
// placed in a 55 x 55 box at the point, and that box's centre is kept. The frame is then replaced
// by 1.2 times the image's size around that centre. For example, point (100, 200) gives centre
// (127.5, 227.5), and a 30 x 30 image becomes a 36 x 36 frame centred there. With no image, the
// size is zero.
StarAnimationView* StarAnimationView::initWithStartPosition(CGPoint point) {
    UntochableOverlayView::initWithFrame(CGRectZero);
    point_ = point;
    setBackgroundColor(UIColor::clearColor());
    layer()->setBackgroundColor(UIColor::clearColor()->CGColor());
    createPath();
    rt::Ref<UIImage> star = UIImage::imageNamed("star_full");
    imageView_ = UIImageView::alloc();
    imageView_->initWithImage(star.get());
    imageView_->setFrame(CGRectMake(point.x, point.y, 55, 55));
    const CGPoint centre = imageView_->center();
    const CGSize size = star ? star->size() : CGSizeZero;
    imageView_->setFrame(CGRectMake(0, 0, size.width * 1.2, size.height * 1.2));
    imageView_->setCenter(centre);
    addSubview(imageView_.get());
    return this;
}

// Takes the star off the overlay and clears the start time as the view goes.
StarAnimationView::~StarAnimationView() {
    if (imageView_) imageView_->removeFromSuperview();
    imageView_ = nullptr;
    startTime_ = 0;
}

// The curve is drawn from the tab to the star's start. The tab end is at x 92, 38 points above the
// screen's bottom. The first control point lies straight above the tab, halfway up; the second
// lies halfway across and a tenth beyond the start's height. For example, point (100, 200) on a
// 480-point-high screen gives start (127, 218) and tab (92, 442). The control points are (92, 330)
// and (109.5, 195.6).
void StarAnimationView::createPath() {
    const CGFloat sx = point_.x + 27.0, sy = point_.y + 18.0;
    const CGFloat tx = kTargetX, ty = UIScreen::mainScreen()->bounds().size.height - kTargetBottomInset;
    rt::Ref<CGPath> path = CGPath::createMutable();
    path->moveToPoint(tx, ty);
    path->addCurveToPoint(kTargetX, sy + (ty - sy) * 0.5, sx + (kTargetX - sx) * 0.5, sy + (ty - sy) * -0.1, sx, sy);
    animationPath_ = path;
}

void StarAnimationView::animate() {
    // The flight's start time is recorded here; the view only stores it.
    startTime_ = NSDate::timeIntervalSinceReferenceDateNow();
    rt::Ref<CAKeyframeAnimation> flight = CAKeyframeAnimation::animationWithKeyPath("position");
    flight->setPath(animationPath_.get());
    flight->setDuration(kDuration);
    // The path runs from the tab to the row: played backwards, the star leaves the row.
    flight->setSpeed(-1.0f);
    rt::Ref<CABasicAnimation> fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setToValue(NSNumber::numberWithFloat(0).get());
    fade->setDuration(kDuration);
    // The fade begins 0.3 s into the group and is given 0.75 s. Within the 0.75 s group it
    // therefore runs 0.45 s, which takes the star 60% of the way to transparent.
    fade->setBeginTime(kFadeBegin);
    rt::Ref<CAAnimationGroup> group = CAAnimationGroup::animation();
    group->setAnimations({flight, fade});
    group->setDuration(kDuration);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn).get());
    // Filling forwards and staying on the layer keep the star at its last frame after the group
    // ends, until the manager removes the animations.
    group->setFillMode(kCAFillModeForwards);
    group->setRemovedOnCompletion(false);
    // With this view as the group's delegate, animationDidStopFinished is called when the group
    // ends.
    group->setDelegate(this);
    imageView_->layer()->addAnimationForKey(group.get(), "starFlight");
}

void StarAnimationView::animationDidStopFinished(CAAnimation*, bool) {
    // The delegate's handler removes this view from the window and from the manager's dictionary.
    // The local reference keeps the view alive until the call returns.
    rt::Ref<StarAnimationView> self(this);
    rt::sendIfResponds(delegate_.lock(), StarAnimationViewDelegate::starAnimationViewDidFinishedAnimation, this);
}

// The manager

TN_DEFINE_CLASS(StarsAnimationsManager) {
    b.method<&StarsAnimationsManager::starAnimationViewDidFinishedAnimation>(
         StarAnimationViewDelegate::starAnimationViewDidFinishedAnimation)
        .adopt(StarAnimationViewDelegate::protocol());
}

// Made on the first call and leaked on purpose, so every caller shares one manager for the
// process's life.
StarsAnimationsManager* StarsAnimationsManager::sharedInstance() {
    static StarsAnimationsManager* const instance = [] {
        rt::Ref<StarsAnimationsManager> made = alloc();
        made->init();
        return made.leak();
    }();
    return instance;
}

StarsAnimationsManager* StarsAnimationsManager::init() {
    // The capacity is only a starting size; the dictionary grows past 10 flights.
    animations_ = NSMutableDictionary::dictionaryWithCapacity(10);
    return this;
}

void StarsAnimationsManager::startAnimationWithSongUIDFromPoint(const NSString* uid, CGPoint point) {
    // A nil uid, or a song whose flight is still in the dictionary, starts nothing.
    if (!uid || animations_->objectForKey(uid)) return;
    NSObject* delegate = UIApplication::sharedApplication()->delegate();
    rt::Ref<UIWindow> window(rt::sendIfResponds(delegate, UIApplicationDelegate::window));
    // With no window from the app delegate, nothing is added or recorded.
    if (!window) return;
    rt::Ref<StarAnimationView> view = StarAnimationView::alloc();
    view->initWithStartPosition(point);
    view->setDelegate(this);
    // The view is filed under the uid before it animates, so the finish handler can find its key.
    animations_->setObjectForKey(view.get(), uid);
    // The overlay covers the whole window, so a point given in window coordinates is the same
    // point in the view's own coordinates.
    view->setFrame(window->bounds());
    window->addSubview(view.get());
    view->animate();
}

void StarsAnimationsManager::starAnimationViewDidFinishedAnimation(StarAnimationView* view) {
    // Keeps the view alive through its removal from the window and from the dictionary, either of
    // which may drop its last other owner.
    rt::Ref<StarAnimationView> held(view);
    rt::sendIfResponds(UIApplication::sharedApplication()->delegate(), TunorinAppDelegateProtocol::animateFavoritesIcon);
    // The group stays on the layer (it keeps the star where it landed) and retains this view as
    // its delegate: taking it off lets the view go once it has left the window.
    if (view->imageView()) view->imageView()->layer()->removeAllAnimations();
    view->removeFromSuperview();
    // The callback carries only the view, so its uid keys are found by value.
    if (rt::Ref<NSArray> keys = animations_->allKeysForObject(view)) animations_->removeObjectsForKeys(keys.get());
}
