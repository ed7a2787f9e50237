#include "screens/settings/ExtrasPanels.h"

#include "analytics/MetricsSession.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/graphics/CAShapeLayer.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIImageView.h"

#include <mutex>

namespace ExtrasPanels {

namespace {

// The bottom-left and bottom-right corners.
constexpr unsigned kBottomCorners = 4u | 8u;

std::mutex& listenerLock() {
    static std::mutex m;
    return m;
}
EventListener& listener() {
    static EventListener* l = new EventListener;
    return *l;
}

}  // namespace

void maskBottomCorners(UIView* view) {
    rt::Ref<CGPath> path = CGPath::createMutable();
    path->addRoundedRectWithCorners(view->bounds(), kBottomCorners, CGSizeMake(10, 10));
    rt::Ref<CAShapeLayer> mask = CAShapeLayer::layer();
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
    if (std::optional<std::string> user = TunorinSettings::sharedInstance()->userId())
        attributes->setObjectForKey(NSString::with(*user).get(), NSString::with("user_id").get());
    EventListener current;
    {
        std::lock_guard g(listenerLock());
        current = listener();
    }
    if (current) current(event, attributes.get());
    else MetricsSession::sharedMetricsSession()->tagEvent(event, attributes.get());
}

void setEventListener(EventListener l) {
    std::lock_guard g(listenerLock());
    listener() = std::move(l);
}

}  // namespace ExtrasPanels
