/*
 * Registers the activation overlay as an adopter of AKOpenerDelegate. Each of the opener's two
 * callbacks is posted to the overlay's own page as a JS notification with no user info:
 * "onleaveapp" or "onopeninapp". initWithFrame makes the page clear, unscrolled, clipped and
 * resized with its superview. Construction from an archive is refused.
 */
#include "ads/overlay/AKActivationView.h"

#include "ads/channel/AKNotificationCenter.h"
#include "ads/open/AKOpener.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIScrollView.h"

TN_DEFINE_CLASS(AKActivationView) {
    b.adopt(AKOpenerDelegate::protocol());
    b.method<&AKActivationView::didLeaveApplication>(AKOpenerDelegate::didLeaveApplication);
    b.method<&AKActivationView::didOpenInApplication>(AKOpenerDelegate::didOpenInApplication);
}

AKActivationView* AKActivationView::initWithCoder(NSCoder* coder) {
    // Refused with a reason rather than built: the overlay is made only through initWithFrame.
    return refuseArchive(coder, "an ad's activation overlay is made by its slot");
}

AKActivationView* AKActivationView::initWithFrame(CGRect frame) {
    UIWebView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    UIScrollView* scroll = scrollView();
    // Scrolling and scroll-to-top are both off, so the page stays fixed over the banner.
    scroll->setScrollEnabled(false);
    scroll->setScrollsToTop(false);
    setClipsToBounds(true);
    setScalesPageToFit(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    return this;
}

void AKActivationView::didLeaveApplication() {
    AKNotificationCenter::postJSNotificationUserInfoWebView(AKPageMessage::onleaveapp, nullptr, this);
}

void AKActivationView::didOpenInApplication() {
    AKNotificationCenter::postJSNotificationUserInfoWebView(AKPageMessage::onopeninapp, nullptr, this);
}
