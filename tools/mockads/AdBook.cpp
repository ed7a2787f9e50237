/*
 * Builds the canned ad replies and keeps the per-slot overrides a test sets. standard maps a slot
 * name to a fixed reply through a chain of comparisons and falls back to the plain ad. replyFor
 * looks up an override under the mutex, then applies the mediation rule outside it. Most HTML
 * replies pass through page, which wraps a body in a whole document with a fixed style, and html,
 * which pairs it with headers under the default status and content type.
 */
#include "mockads/AdBook.h"

namespace mockads {

namespace {

// Title and body are inserted verbatim, without escaping, so callers pass markup.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{margin:0;font:14px sans-serif;background:#2b587a;color:#fff}"
           "a{color:#fff}</style></head><body>" +
           body + "</body></html>";
}

AdReply html(std::string body, localserver::Pairs headers = {}) {
    AdReply r;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Pings after the ad shows and after a click.
const localserver::Pairs kTracking = {
    {"X-Adkit-Tracking-Urls", "__ORIGIN__/mads/ping/impression?n=1 __ORIGIN__/mads/ping/impression?n=2"},
    {"X-Adkit-Click-Tracking-Urls", "__ORIGIN__/mads/ping/click?n=1"},
    {"X-Adkit-Refresh-Rate", "30"},
};

AdReply plain() {
    return html(page("plain", "<div id=\"ad\">Tunorin: музыка без рекламы. Демо-баннер.</div>"), kTracking);
}

// An error page whose title and paragraph are both the text, sent under the given status and
// without tracking headers.
AdReply status(int code, const std::string& text) {
    AdReply r = html(page(text, "<p>" + text + "</p>"));
    r.status = code;
    return r;
}

// The body is the same JSON either way; only the content type differs, so a client can be tried on
// JSON served as HTML. The X-Adkit-Mediation header set here is what replyFor looks for.
AdReply mediation(bool json) {
    AdReply r;
    r.contentType = json ? "application/json; charset=utf-8" : "text/html; charset=utf-8";
    r.headers = {{"X-Adkit-Mediation", "true"}, {"Cache-Control", "max-age=60"}};
    r.body =
        R"({"ad_type":"banner","qdata":"q-demo","settings":{"refresh":"60","ad_network_timeout_millis":2500,)"
        R"("imp_urls":["__ORIGIN__/mads/ping/mediation?kind=imp&nid=@gw_adnetid@&q=@gw_qdata@"],)"
        R"("click_urls":["__ORIGIN__/mads/ping/mediation?kind=click&nid=@gw_adnetid@&q=@gw_qdata@"],)"
        R"("nofill_urls":["__ORIGIN__/mads/ping/mediation?kind=nofill&nid=@gw_adnetid@&q=@gw_qdata@"]},)"
        R"("ad_networks":[{"id":"1","allocation_id":"a-1","adapters":["AKMAdapterAdKitAds"],)"
        R"("data":{"pubid":"plain","mad_hac":"1"}},)"
        R"({"id":2,"adapters":["AKMAdapterCustomEvents"],"data":{"class_name":"TunorinDemoCustomEvent",)"
        R"("label":"demo","parameter":"p-1"}}]})";
    return r;
}

}  // namespace

AdReply AdBook::standard(const std::string& slotname) {
    if (slotname == "link")
        return html(page("link", "<a id=\"click\" href=\"__ORIGIN__/aclk/t-1/part/x?sa=L&adurl=__ORIGIN__/mads/landing\">"
                                 "Открыть</a>"),
                    kTracking);
    if (slotname == "akmsg")
        return html(page("akmsg", "<a id=\"click\" href=\"akmsg://adkit/click?u=__ORIGIN__%2Faclk%2Ft-2%2Fpart\">click</a>"
                                  "<a id=\"open\" href=\"akmsg://adkit/open?a=webapp&u=__ORIGIN__%2Fmads%2Flanding\">open</a>"
                                  "<a id=\"vibrate\" href=\"akmsg://adkit/vibrate\">vibrate</a>"
                                  "<a id=\"log\" href=\"akmsg://adkit/log?string=hello\">log</a>"
                                  "<a id=\"track\" href=\"akmsg://adkit/httpTrack?u=__ORIGIN__%2Fmads%2Fping%2Fcustom\">track</a>"
                                  "<a id=\"close\" href=\"akmsg://adkit/close\">close</a>"),
                    kTracking);
    if (slotname == "mraid")
        return html(page("mraid", "<script src=\"mraid.js\"></script><div id=\"ad\">MRAID</div>"
                                  "<script>if (window.mraid) document.getElementById('ad').className = "
                                  "'placement-' + mraid.getPlacementType();</script>"),
                    kTracking);
    // Whitespace only, with no page wrapper and no headers.
    if (slotname == "blank") return html(" \n\t \n");
    if (slotname == "headers")
        return html(page("headers", "<div id=\"ad\">every header</div>"),
                    {{"X-Adkit-Tracking-Urls", "__ORIGIN__/mads/ping/impression?h=1"},
                     {"X-Adkit-Manual-Tracking-Urls", "__ORIGIN__/mads/ping/manual?h=1"},
                     {"X-Adkit-Click-Tracking-Urls", "__ORIGIN__/mads/ping/click?h=1"},
                     {"X-Adkit-Orientation", "landscape"},
                     {"X-Adkit-Interstitial-Timeout", "2.9"},
                     {"X-Adkit-Refresh-Rate", "45"},
                     {"X-Adkit-Mediation", "false"},
                     {"X-Adkit-Debug-Dialog", "debug-42"},
                     {"X-Adkit-Ad-Size", "320x50"},
                     {"X-Adkit-Disable-Activation-And-Scroll", "1"}});
    // No body: the reply hops back to the plain slot and carries its own orientation and
    // impression headers.
    if (slotname == "redirect") {
        AdReply r;
        r.redirectTo = "__ORIGIN__/mads/ad?slotname=plain&hop=1";
        r.headers = {{"X-Adkit-Orientation", "portrait"}, {"X-Adkit-Tracking-Urls", "__ORIGIN__/mads/ping/impression?hop=1"}};
        return r;
    }
    if (slotname == "away") {
        AdReply r;
        // A redirect to a non-web scheme, away from the server's origin.
        r.redirectTo = "tunorin-store://app/1";
        return r;
    }
    if (slotname == "status-400") return status(400, "bad request");
    if (slotname == "status-404") return status(404, "not found");
    if (slotname == "status-503") return status(503, "service unavailable");
    if (slotname == "mediation") return mediation(true);
    if (slotname == "mediation-text") return mediation(false);
    if (slotname == "swipe") return html(page("swipe", "<div id=\"ad\">swipe to open</div>"), kTracking);
    if (slotname == "interstitial")
        return html(page("interstitial", "<div id=\"ad\" style=\"height:100%\">Полноэкранная реклама "
                                         "<a href=\"akmsg://adkit/close\">закрыть</a></div>"),
                    {{"X-Adkit-Interstitial-Timeout", "5"}, {"X-Adkit-Orientation", "portrait"}});
    // Any name not matched above, "plain" included, gets the plain ad.
    return plain();
}

void AdBook::set(const std::string& slotname, AdReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier override for the same slot.
    scripted_[slotname] = std::move(reply);
}

void AdBook::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.clear();
}

AdReply AdBook::replyFor(const std::string& slotname, bool mediatedRequest) const {
    AdReply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = scripted_.find(slotname);
        // The reply is copied out while locked, so a later set or clear cannot change it; standard
        // touches no shared state but runs inside the lock anyway.
        reply = it != scripted_.end() ? it->second : standard(slotname);
    }
    // Only an exact "X-Adkit-Mediation: true" header counts, so a scripted reply that carries it
    // is replaced too; e.g. a mediated request for "mediation" or "mediation-text" gets plain(),
    // while "headers", whose header says "false", is returned as it is.
    if (mediatedRequest)
        for (const auto& [name, value] : reply.headers)
            if (name == "X-Adkit-Mediation" && value == "true") return plain();
    return reply;
}

}  // namespace mockads
