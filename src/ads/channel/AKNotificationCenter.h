// The ad library's own notification centre (`defaultCenter`, apart from the application's): it
// carries the in-ad commands that the channel does not run itself, posted one run-loop turn
// after the page asked, with the web view as object and the parameters as user info, and the
// channel's notices ("didReceiveWebAction", "webViewDidFinishLoad", "webViewDidFailLoad"). No
// name a page chooses reaches the application's centre.
//
// It also sends notices into pages: "ADKIT_ReceiveMessage('<name>', <user info as JSON>);" is
// run in the page. Only the library's own names go into that script (AKPageMessage), so a page
// can never have a name of its choosing written into another page's script.
//
// Main thread (posting later uses the main run loop).
#pragma once

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"

#include <string_view>

class NSDictionary;
class NSURL;
class UIWebView;

// The channel's notices on the library's centre (object: the web view).
inline constinit rt::StringConstant AKDidReceiveWebActionNotification{"didReceiveWebAction"};
inline constinit rt::StringConstant AKWebViewDidFinishLoadNotification{"webViewDidFinishLoad"};
inline constinit rt::StringConstant AKWebViewDidFailLoadNotification{"webViewDidFailLoad"};

// A notice the library sends into a page: one of its own names, nothing else.
class AKPageMessage {
public:
    static const AKPageMessage openableURLs;
    static const AKPageMessage onshow;
    static const AKPageMessage onhide;
    static const AKPageMessage expanding;
    static const AKPageMessage collapsed;
    static const AKPageMessage onleaveapp;
    static const AKPageMessage onopeninapp;

    std::string_view name() const noexcept { return name_; }

private:
    constexpr explicit AKPageMessage(std::string_view name) noexcept : name_(name) {}
    std::string_view name_;
};

class AKNotificationCenter : public NSNotificationCenter {
    TN_DECLARE_CLASS(AKNotificationCenter, NSNotificationCenter)
public:
    // The library's centre (not the application's); never released.
    static AKNotificationCenter* defaultCenter();

    // Commands as notifications: a command URL becomes a notification named after the command,
    // with the object and the parameters as user info; any other URL posts nothing.
    void postNotificationFromURLObject(const NSURL* url, NSObject* object);
    // The same after `delay` seconds on the main run loop (0: the next turn).
    void postNotificationFromURLObjectWithDelay(const NSURL* url, NSObject* object, double delay);
    // Runtime method: the delayed post, {"url": URL, "object": object (when there is one)}.
    void delayedPosting(NSDictionary* info);

    // Runs "ADKIT_ReceiveMessage('<name>', <JSON>);" in the page ("ADKIT_ReceiveMessage('<name>');"
    // without user info).
    static void postJSNotificationUserInfoWebView(const AKPageMessage& name, const NSDictionary* userInfo, UIWebView* webView);

    AKNotificationCenter() noexcept = default;
};
