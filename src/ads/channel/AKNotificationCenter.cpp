/*
 * Provides the library's process-wide notification centre. It turns command URLs into
 * notifications, either at once or later through a runtime selector whose single argument carries
 * the URL and the object. It also builds JavaScript calls that deliver the library's fixed page
 * messages into a web view. The delayed path works only because delayedPosting is registered under
 * delayedPostingSel in the class definition, where the delayed performer reaches it.
 */
#include "ads/channel/AKNotificationCenter.h"

#include "ads/channel/AKNotification.h"
#include "ads/util/AKMacros.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "platform/web/UIWebView.h"

namespace {

// This name must match the registration in the class definition below, since the delayed performer
// calls delayedPosting only through this selector.
const rt::Sel<void(NSDictionary*)> delayedPostingSel("delayedPosting:");

// The page's entry point for the library's notices.
constexpr std::string_view kReceiveFunction = "ADKIT_ReceiveMessage";

}  // namespace

const AKPageMessage AKPageMessage::openableURLs{"openableURLs"};
const AKPageMessage AKPageMessage::onshow{"onshow"};
const AKPageMessage AKPageMessage::onhide{"onhide"};
const AKPageMessage AKPageMessage::expanding{"expanding"};
const AKPageMessage AKPageMessage::collapsed{"collapsed"};
const AKPageMessage AKPageMessage::onleaveapp{"onleaveapp"};
const AKPageMessage AKPageMessage::onopeninapp{"onopeninapp"};

TN_DEFINE_CLASS(AKNotificationCenter) { b.method<&AKNotificationCenter::delayedPosting>(delayedPostingSel); }

AKNotificationCenter* AKNotificationCenter::defaultCenter() {
    // The function-local static is created once, on the first call. The instance is leaked and
    // made immortal, so the returned raw pointer stays valid for the life of the process.
    static AKNotificationCenter* const center = [] {
        AKNotificationCenter* c = alloc().leak();
        c->makeImmortal();
        return c;
    }();
    return center;
}

void AKNotificationCenter::postNotificationFromURLObject(const NSURL* url, NSObject* object) {
    rt::Ref<AKNotification> command = AKNotification::notificationFromURL(url);
    // Non-command URLs, including nil, post nothing.
    if (!command) return;
    postNotificationNameObjectUserInfo(command->name(), object, command->parameters());
}

void AKNotificationCenter::postNotificationFromURLObjectWithDelay(const NSURL* url, NSObject* object, double delay) {
    if (!url) return;
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionary();
    // The URL and the object travel in one dictionary because the delayed call takes a single
    // argument. "object" is left out when nil, so in delayedPosting objectForKey returns nil for
    // it.
    info->setObjectForKey(const_cast<NSURL*>(url), "url"_ns);
    if (object) info->setObjectForKey(object, "object"_ns);
    NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, delayedPostingSel, info.get(), delay);
}

void AKNotificationCenter::delayedPosting(NSDictionary* info) {
    if (!info) return;
    postNotificationFromURLObject(rt::as<NSURL>(info->objectForKey("url"_ns)), info->objectForKey("object"_ns));
}

void AKNotificationCenter::postJSNotificationUserInfoWebView(const AKPageMessage& name, const NSDictionary* userInfo,
                                                             UIWebView* webView) {
    if (!webView) return;
    // For example, "onshow" with user info gives "ADKIT_ReceiveMessage('onshow', {…});". The name
    // is written in unescaped, and the AKPageMessage constants are the only source of names.
    std::string script = std::string(kReceiveFunction) + "('" + std::string(name.name()) + "'";
    if (userInfo) {
        rt::Ref<NSString> json = AKMacros::jsonifyDictionary(userInfo);
        // If user info is present but its JSON is nil or empty, the literal null is passed
        // instead, so the call still has two arguments.
        script += ", " + (json && json->length() > 0 ? json->utf8() : std::string("null"));
    }
    script += ");";
    webView->stringByEvaluatingJavaScriptFromString(script);
}
