// The contract between a creative's page and the library: the scripts injected once the page
// has loaded, the decision on every navigation the page starts, the "metrics://" bridge and the
// one "inAppView" event of each display.
#include "analytics/InAppView.h"

#include "analytics/InAppValues.h"
#include "analytics/MetricsInAppSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/uikit/UIApplication.h"
#include "platform/web/UIWebView.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using inapp::equalsIgnoringCase;
using inapp::member;

constexpr const char* kNavHandler = "[In-App Nav Handler]: ";

std::string schemeOf(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    return scheme ? scheme->utf8() : std::string();
}

std::string textOf(const NSURL* url) {
    rt::Ref<NSString> text = url ? url->absoluteString() : nullptr;
    return text ? text->utf8() : std::string();
}



// The JSON text of an object (a dictionary of strings here); "{}" when it cannot be written.
std::string jsonText(const NSObject* object) {
    rt::Ref<NSData> data = object ? NSJSONSerialization::dataWithJSONObject(object) : nullptr;
    return data ? std::string(data->view()) : std::string("{}");
}

}  // namespace

// Navigation

bool InAppView::webViewShouldStartLoadWithRequestNavigationType(UIWebView* web, NSURLRequest* request, NSInteger) {
    // Each navigation the page starts, after the creative's first load, is logged, offered to
    // tagInAppActionForURL and then to the four handlers in turn; the first handler that claims
    // the URL decides through shouldLoad.
    NSURL* url = request ? request->URL() : nullptr;
    // The creative's own first load is the message itself, not an action of the user: it is
    // neither tagged nor rebuilt.
    if (awaitingCreativeLoad_) {
        // The flag is cleared before returning, so only this one request skips the handlers and
        // every later navigation is tagged and judged.
        awaitingCreativeLoad_ = false;
        return true;
    }
    log(std::string(kNavHandler) + "Evaluating In-App URL:\n\tURL:" + textOf(url));
    tagInAppActionForURL(url);
    bool shouldLoad = true;
    if (inAppDidHandleLocalFileRequest(url, &shouldLoad) || inAppDidHandleHTTPRequest(url, &shouldLoad) ||
        inAppDidHandleMetricsRequest(url, &shouldLoad) || inAppDidHandleCustomProtocolRequest(url, &shouldLoad)) {
        return shouldLoad;
    }
    log(std::string(kNavHandler) +
        "Protocol handler scheme not recognized.Attempting to load the URL... [Scheme: " + schemeOf(url) + "]");
    // An unknown scheme that no application can open is left to the web view to load.
    return true;
}

bool InAppView::inAppDidHandleLocalFileRequest(NSURL* url, bool* shouldLoad) {
    // Local creative pages load in place, so the files of an unpacked creative can link to each
    // other.
    if (schemeOf(url) != "file") return false;
    log(std::string(kNavHandler) + "Displaying content from your local creatives.");
    *shouldLoad = true;
    return true;
}

bool InAppView::inAppDidHandleHTTPRequest(NSURL* url, bool* shouldLoad) {
    std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https") return false;
    log(std::string(kNavHandler) + "Handling a request for an external HTTP address.");
    if (rt::Ref<NSURL> rebuilt = urlWithAdvertisingInfo(url)) {
        log(std::string(kNavHandler) + "HTTP URL does not contain the ADID in the query string.Rebuilding new URL...");
        // After dismissal webView_ is null and nothing is loaded, though the original request is
        // still refused.
        if (webView_) webView_->loadRequest(NSURLRequest::requestWithURL(rebuilt.get()).get());
        *shouldLoad = false;
        return true;
    }
    std::optional<std::string> external = valueFromQueryStringKey("inAppExternalOpen", url);
    // The hook is compared ignoring case, so "TRUE" also sends the link to the system and keeps it
    // out of the web view.
    if (external && equalsIgnoringCase(*external, "true")) {
        log(std::string(kNavHandler) + "Query string hook [inAppExternalOpen] set to true.Opening the URL in Safari");
        UIApplication::sharedApplication()->openURL(url);
        *shouldLoad = false;
        return true;
    }
    log(std::string(kNavHandler) + "Loading HTTP request inside the current in-app view");
    *shouldLoad = true;
    return true;
}

bool InAppView::inAppDidHandleMetricsRequest(NSURL* url, bool* shouldLoad) {
    if (schemeOf(url) != "metrics") return false;
    rt::Ref<NSString> hostText = url->host();
    std::string host = hostText ? hostText->utf8() : std::string();
    log(std::string(kNavHandler) + "Navigation to metrics:// protocol handler detected. [Action: " + host + "]");
    *shouldLoad = false;
    // The session may be absent: close still works, but events and dimensions are then dropped.
    MetricsInAppSession* s = session();
    if (equalsIgnoringCase(host, "close")) {
        // dismiss is virtual, so the banner's own dismissal runs for banners.
        dismiss();
    } else if (equalsIgnoringCase(host, "event")) {
        std::optional<std::string> event = valueFromQueryStringKey("event", url);
        if (event && s) {
            auto parse = [&](const char* key) -> rt::Ref<NSDictionary> {
                std::optional<std::string> text = valueFromQueryStringKey(key, url);
                return text ? MetricsInAppSession::dictFromJSON(NSData::dataWithBytes(*text).get()) : nullptr;
            };
            rt::Ref<NSDictionary> attributes = parse("attributes");
            rt::Ref<NSDictionary> reportAttributes = parse("rattributes");
            s->tagEvent(*event, attributes.get(), reportAttributes.get());
        }
    } else if (equalsIgnoringCase(host, "dimension")) {
        std::optional<std::string> index = valueFromQueryStringKey("c", url);
        std::optional<std::string> value = valueFromQueryStringKey("value", url);
        // atoi reads the leading digits, so c=3&value=gold sets dimension 3 to "gold", and an
        // index with no leading digits becomes 0.
        if (index && value && s) s->setCustomDimension(static_cast<int32_t>(std::atoi(index->c_str())), *value);
    } else {
        log(std::string(kNavHandler) + "Unrecognized action. Ignoring.");
    }
    return true;
}

bool InAppView::inAppDidHandleCustomProtocolRequest(NSURL* url, bool* shouldLoad) {
    UIApplication* app = UIApplication::sharedApplication();
    // Only schemes other than file, http, https and metrics reach this point; a null URL falls
    // through to the default of loading.
    if (!url || !app->canOpenURL(url)) return false;
    log(std::string(kNavHandler) + "An app on this device is registered to handle thisprotocol scheme. Opening...");
    app->openURL(url);
    *shouldLoad = false;
    return true;
}

// Query pieces split on "&" are matched by exact, case-sensitive name; the first match wins and is
// percent-decoded, or returned raw when decoding fails. Example: key "inAppAction" in
// "a=1&inAppAction=buy%20now" gives "buy now", while key "a" does not match a piece named "ab".
std::optional<std::string> InAppView::valueFromQueryStringKey(const std::string& key, const NSURL* url) {
    rt::Ref<NSString> query = url ? url->query() : nullptr;
    if (key.empty() || !query) return std::nullopt;
    std::string text = query->utf8();
    size_t start = 0;
    // The "<=" lets an empty piece after a trailing "&" be looked at; start then passes the end
    // and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        size_t equals = piece.find('=');
        // Exactly two parts: a value holding "=" cannot be read.
        if (equals != std::string::npos && piece.find('=', equals + 1) == std::string::npos &&
            piece.compare(0, equals, key) == 0 && equals == key.size()) {
            rt::Ref<NSString> decoded =
                NSString::with(piece.substr(equals + 1))->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
            return decoded ? decoded->utf8() : piece.substr(equals + 1);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The action of a display

void InAppView::tagInAppActionForURL(const NSURL* url) {
    // An inAppAction value in the query wins over the scheme rules below, even for file and http
    // links.
    if (std::optional<std::string> action = valueFromQueryStringKey("inAppAction", url)) {
        log("Attempting to tag event with custom in-app action.[Action: " + *action + "]");
        tagInAppActionEventWithAction(*action);
        return;
    }
    std::string scheme = schemeOf(url);
    // Plain file and http navigations without the hook are not actions; https and every other
    // scheme count as a "click".
    if (scheme == "file" || scheme == "http") return;
    tagInAppActionEventWithAction("click");
}

void InAppView::tagInAppActionEventWithAction(const std::string& action) {
    // Only the first action of a display is tagged; the flag is set even when there is no session,
    // so the action is used up either way.
    if (hasUploadedViewEvent_) {
        log("The in-app action for this message has already been set. Ignoring In-App Action: [" + action + "]");
        return;
    }
    hasUploadedViewEvent_ = true;
    MetricsInAppSession* s = session();
    if (!s) return;
    double now = rt::Clock::now();
    // Whole seconds since the showing, rounded up: shown at 100.0 and acted on at 103.2 gives 4;
    // with no show time the duration is 0.
    double duration = std::ceil(now - showTime_.value_or(now));
    NSDictionary* rule = ruleDictionary_.get();
    auto* campaign = rt::as<NSNumber>(member(rule, "campaign_id"));
    // A rule without a numeric campaign_id reports campaign 0.
    int64_t campaignId = campaign ? campaign->longLongValue() : 0;
    auto* ab = rt::as<NSString>(member(rule, "ab"));
    rt::Ref<NSMutableDictionary> attributes = NSMutableDictionary::dictionary();
    attributes->setObjectForKey(NSString::with(action).get(), NSString::with("inAppAction").get());
    attributes->setObjectForKey(NSNumber::numberWithLongLong(campaignId).get(), NSString::with("inAppCampaignId").get());
    if (NSObject* name = member(rule, "rule_name")) attributes->setObjectForKey(name, NSString::with("inAppCampaign").get());
    // The conversion stamp is the campaign id, with "-" and the AB value when one is set: campaign
    // 42 with "B" gives "42-B", without it "42".
    std::string stamp = std::to_string(campaignId);
    if (ab && ab->length() > 0) {
        attributes->setObjectForKey(ab, NSString::with("inAppAB").get());
        stamp += "-" + ab->utf8();
    }
    rt::Ref<NSDictionary> report =
        NSDictionary::with({{NSString::with("inAppDuration"), NSNumber::numberWithLongLong(static_cast<long long>(duration))}});
    // The dimension and the conversion expiration are set even in test mode; only the "inAppView"
    // event is held back.
    s->setCustomDimension(MetricsInAppSession::kConversionDimension, stamp);
    if (!s->testModeEnabled()) {
        s->tagEvent("inAppView", attributes.get(), report.get());
        log("In-app event tagged successfully.\n   Attributes Dictionary = " + attributes->description() +
            "\n\n   Reporting Dictionary = " + report->description());
    }
    // The expiration is the current time cut to whole seconds plus the conversion window, tied to
    // this campaign.
    s->setConversionExpiration(static_cast<int64_t>(now) + MetricsInAppSession::kConversionWindow, campaignId);
}

// Scripts

std::string InAppView::javascriptStringLiteral(const std::string& text) {
    // Backslash, single quote, line feed and carriage return are escaped and every other byte is
    // copied, so "it's" becomes 'it\'s'.
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            // U+2028 and U+2029 end a line inside a script as a line feed does.
            if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
                static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    out += "'";
    return out;
}

// Every key and value becomes its description string, so numbers reach the page as strings; two
// keys with the same description leave a single entry.
std::string InAppView::javascriptFromDictionary(const NSDictionary* dictionary) {
    if (!dictionary) return "{}";
    rt::Ref<NSMutableDictionary> strings = NSMutableDictionary::dictionary();
    for (auto [key, value] : *dictionary) {
        strings->setObjectForKey(NSString::with(value ? value->description() : std::string()).get(),
                                 NSString::with(key ? key->description() : std::string()).get());
    }
    return jsonText(strings.get());
}

std::string InAppView::bridgeScript() const {
    NSDictionary* rule = ruleDictionary_.get();
    // Object literals are JSON written by a JSON writer, so no value can end its string early.
    return "var metrics = {identifers: " + javascriptFromDictionary(rt::as<NSDictionary>(member(rule, kIdentifiersKey))) +
           ", customDimensions: " + javascriptFromDictionary(rt::as<NSDictionary>(member(rule, kCustomDimensionsKey))) +
           ", attributes: " + javascriptFromDictionary(triggeringAttributes_.get()) +
           ", reportAttributes: " + javascriptFromDictionary(triggeringReportAttributes_.get()) +
           "};\n"
           "metrics.tagEvent = function(event, attributes, rattributes) {\n"
           "  if (!event) return;\n"
           "  var url = 'metrics://event/?event=' + event;\n"
           "  if (attributes) { try { url += '&attributes=' + JSON.stringify(attributes); } catch (e) {} }\n"
           "  if (rattributes) { try { url += '&rattributes=' + JSON.stringify(rattributes); } catch (e) {} }\n"
           "  window.open(url);\n"
           "};\n"
           "metrics.close = function() { window.open('metrics://close'); };\n"
           "metrics.setCustomDimension = function(number, value) {\n"
           // A value left out is undefined, which would go out as the text "undefined": it
           // counts as null, as does an index left out.
           "  if (number == null || value == null) return;\n"
           "  window.open('metrics://dimension/?c=' + number + '&value=' + value);\n"
           "};\n";
}

void InAppView::inlineRequiredJavascript(UIWebView* web) {
    if (!web) return;
    CGSize size = web->frame().size;
    // Width and height are written with %f, e.g. 300 as "300.000000"; snprintf cuts the text off
    // at the buffer's size rather than overrunning it.
    char viewport[512];
    std::snprintf(viewport, sizeof viewport,
                  "(function(){var m=document.createElement('meta');m.name='viewport';"
                  "m.content='width=%f, height=%f, user-scalable=no, minimum-scale=.25, maximum-scale=1';"
                  "m.id='metatag';var h=document.getElementsByTagName('head')[0];if(h)h.appendChild(m);})();",
                  size.width, size.height);
    // The viewport meta tag is added to the head before the bridge script is added to the body; a
    // page without a head or body gets no tag or no script.
    web->stringByEvaluatingJavaScriptFromString(viewport);
    // The whole script is one string literal, encoded once.
    web->stringByEvaluatingJavaScriptFromString(
        "(function(){var s=document.createElement('script');s.type='text/javascript';s.text=" +
        javascriptStringLiteral(bridgeScript()) +
        ";var b=document.getElementsByTagName('body')[0];if(b)b.appendChild(s);})();");
}

// Links

rt::Ref<NSURL> InAppView::urlWithAdvertisingInfo(const NSURL* url) const {
    MetricsInAppSession* s = session();
    std::optional<std::string> identifier = s ? s->advertisingIdentifier() : std::nullopt;
    // No advertising identifier, or no URL, means the link is left as it is.
    if (!identifier || !url) return nullptr;
    rt::Ref<NSString> query = url->query();
    if (query && textOf(url).find("adid") != std::string::npos) return nullptr;
    rt::Ref<NSURL> rebuilt = urlByAppendingQueryString("adid=" + *identifier, url);
    // A URL that comes back unchanged is never reloaded: it would be asked about again, for ever.
    if (!rebuilt || textOf(rebuilt.get()) == textOf(url)) return nullptr;
    return rebuilt;
}

rt::Ref<NSURL> InAppView::urlByAppendingQueryString(const std::string& query, const NSURL* url) {
    if (!url) return nullptr;
    std::string text = textOf(url);
    // An empty piece gives a new URL built from the same text.
    if (query.empty()) return NSURL::URLWithString(text);
    // The piece goes into the query, before any fragment.
    std::string fragment;
    size_t hash = text.find('#');
    if (hash != std::string::npos) {
        fragment = text.substr(hash);
        text.erase(hash);
    }
    text += (url->query() ? "&" : "?") + query + fragment;
    return NSURL::URLWithString(text);
}
