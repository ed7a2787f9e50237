/*
 * Builds the view tree shared by the extras screens, masks a view's lower corners, makes preview
 * pages, and routes the analytics events. The event listener is kept behind a mutex:
 * `tagStoreOpened` copies it under the lock and calls the copy outside the lock, so a listener may
 * call `setEventListener` without deadlocking. With no listener set, events go to the metrics
 * session.
 */
#include "screens/settings/ExtrasPanels.h"

#include "analytics/MetricsSession.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/graphics/CAShapeLayer.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"

#include <mutex>

namespace ExtrasPanels {

namespace {

// The bottom-left and bottom-right corners.
constexpr unsigned kBottomCorners = 4u | 8u;

// The function-local statics are created on first use.
std::mutex& listenerLock() {
    static std::mutex m;
    return m;
}
EventListener& listener() {
    // Never deleted, so the listener stays valid during static destruction at program exit.
    static EventListener* l = new EventListener;
    return *l;
}

}  // namespace

Panel buildPanel() {
    Panel p;
    p.root = UIView::make<UIView>(CGRectMake(0, 0, 320, 416));
    p.root->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.93, 0.93, 0.93, 1).get());
    p.scrollView = UIView::make<UIScrollView>(p.root->bounds());
    // The card is 300 wide, leaving 10 on each side of the 320-wide root, and 510 tall, taller
    // than the 416-high root, which is why it sits in a scroll view.
    p.panelView = UIView::make<UIView>(CGRectMake(10, 10, 300, 510));
    p.panelView->setBackgroundColor(UIColor::whiteColor());
    p.image = UIView::make<UIImageView>(CGRectMake(14, 14, 64, 64));
    p.textLabel = UIView::make<UILabel>(CGRectMake(88, 16, 200, 24));
    p.textLabel->setFont(UIFont::boldSystemFontOfSize(17).get());
    p.descriptionLabel = UIView::make<UILabel>(CGRectMake(14, 86, 272, 60));
    p.descriptionLabel->setNumberOfLines(0);
    p.descriptionLabel->setFont(UIFont::systemFontOfSize(13).get());
    // The strip starts at y = 150 and its 360 height reaches 510, the card's bottom edge.
    p.subPanelView = UIView::make<UIView>(CGRectMake(0, 150, 300, 360));
    p.subPanelView->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.2, 0.2, 0.2, 1).get());
    p.preview = UIView::make<PreviewScrollView>(CGRectMake(0, 10, 300, 320));
    p.pageControl = UIView::make<UIPageControl>(CGRectMake(0, 332, 300, 20));
    p.pageControl->setNumberOfPages(2);
    p.subPanelView->addSubview(p.preview.get());
    p.subPanelView->addSubview(p.pageControl.get());
    // Subviews added later lie above those added earlier, so the dark strip is on top of the
    // card's other subviews.
    for (UIView* v : {static_cast<UIView*>(p.image.get()), static_cast<UIView*>(p.textLabel.get()),
                      static_cast<UIView*>(p.descriptionLabel.get()), p.subPanelView.get()})
        p.panelView->addSubview(v);
    p.scrollView->addSubview(p.panelView.get());
    p.root->addSubview(p.scrollView.get());
    return p;
}

void maskBottomCorners(UIView* view) {
    rt::Ref<CGPath> path = CGPath::createMutable();
    path->addRoundedRectWithCorners(view->bounds(), kBottomCorners, CGSizeMake(10, 10));
    rt::Ref<CAShapeLayer> mask = CAShapeLayer::layer();
    // The mask is sized to the bounds at call time; a later change of bounds does not reshape it.
    mask->setFrame(view->bounds());
    mask->setPath(path.get());
    view->layer()->setMask(mask.get());
}

rt::Ref<UIView> previewPage(const std::string& imageName) {
    rt::Ref<UIImageView> page = UIView::make<UIImageView>(CGRectMake(0, 0, kPreviewPageSize.width, kPreviewPageSize.height));
    page->setUserInteractionEnabled(true);
    page->setImage(UIImage::imageNamed(imageName).get());
    page->setContentMode(UIViewContentModeCenter);
    return page;
}

void tagStoreOpened(const std::string& event) {
    rt::Ref<NSMutableDictionary> attributes = NSMutableDictionary::dictionary();
    // "user_id" is added only when an identifier is stored; otherwise the event goes out with an
    // empty dictionary.
    if (std::optional<std::string> user = TunorinSettings::sharedInstance()->userId())
        attributes->setObjectForKey(NSString::with(*user).get(), NSString::with("user_id").get());
    EventListener current;
    {
        std::lock_guard g(listenerLock());
        // The listener is copied so that it can be called without holding the lock.
        current = listener();
    }
    // A set listener replaces the metrics session entirely; the session does not also get the
    // event.
    if (current) current(event, attributes.get());
    else MetricsSession::sharedMetricsSession()->tagEvent(event, attributes.get());
}

void setEventListener(EventListener l) {
    std::lock_guard g(listenerLock());
    // Setting an empty function brings back routing to the metrics session.
    listener() = std::move(l);
}

}  // namespace ExtrasPanels
