/*
 * Runs the local ad server. Impl holds the router, the request log and faults it reports into, the
 * ad book, the holds and the builder script's modification time. install() registers every path
 * before the listeners exist. Each handler first asks the holds, then answers from the ad book or
 * the scripts, with "__ORIGIN__" replaced by the base address the request came in on. httpDate and
 * parseHttpDate write Last-Modified and read If-Modified-Since back for the 304 check.
 */
#include "mockads/Server.h"

#include "localserver/Listeners.h"
#include "localserver/Router.h"
#include "mockads/Scripts.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace mockads {

namespace {

using localserver::Answer;
using localserver::Exchange;

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string withOrigin(std::string text, const std::string& origin) {
    static const std::string marker = "__ORIGIN__";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + origin.size()))
        text.replace(at, marker.size(), origin);
    return text;
}

// A 1x1 transparent GIF, what pings get back.
const std::string kPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                         42);

}  // namespace

// Formats in UTC through gmtime_r. tm_wday and tm_mon index the name tables, and tm_year counts
// from 1900, hence the +1900.
std::string httpDate(std::time_t when) {
    std::tm t{};
    gmtime_r(&when, &t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon],
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// Only the month name is checked. The day name is read and ignored, and anything after the
// seconds, such as " GMT", is never read, which lets the zoneless form pass. Example: "Sun, 06 Nov
// 1994 08:49:37 GMT" gives tm_mon 10 and tm_year 94, and timegm reads the fields as UTC. Fewer
// than seven fields or an unknown month give -1.
std::time_t parseHttpDate(const std::string& text) {
    char day[4] = {}, month[4] = {};
    std::tm t{};
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d", day, &t.tm_mday, month, &t.tm_year, &t.tm_hour, &t.tm_min,
                    &t.tm_sec) != 7)
        return -1;
    t.tm_mon = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(month, kMonths[i]) == 0) t.tm_mon = i;
    if (t.tm_mon < 0) return -1;
    t.tm_year -= 1900;
    return timegm(&t);
}

// Members are built in declaration order, so log and faults exist before router, whose constructor
// takes both.
struct Server::Impl {
    Impl() : router{log, faults} {}

    localserver::RequestLog log;
    localserver::Faults faults;
    localserver::Router router;
    AdBook book;
    Holds holds;
    // Atomic because a test thread may move it while listener threads read it.
    std::atomic<std::time_t> scriptModified{0};
    std::unique_ptr<localserver::Listeners> listeners;

    // Compares whole seconds. With modified 1000, an If-Modified-Since that reads as 1000 or later
    // gets a bodiless 304 carrying the same Last-Modified. A date of 999 gets the full script, and
    // so does an unreadable date, whose -1 is excluded by asked >= 0.
    Answer builderScript(const Exchange& x) {
        std::time_t modified = scriptModified.load();
        if (auto since = x.header("If-Modified-Since")) {
            std::time_t asked = parseHttpDate(*since);
            if (asked >= 0 && asked >= modified) {
                Answer a;
                a.status = 304;
                a.headers = {{"Last-Modified", httpDate(modified)}};
                return a;
            }
        }
        Answer a = Answer::bytes(withOrigin(scripts::builder(), x.origin.ownBase()), "application/javascript; charset=utf-8");
        a.headers = {{"Last-Modified", httpDate(modified)}};
        return a;
    }

    Answer ad(const Exchange& x) {
        std::string slot = x.paramOr("slotname", "");
        if (slot.empty()) return Answer::html("<p>slotname required</p>", 400);
        // The library's own network, asked by the mediation waterfall, says so in its extras.
        bool mediated = x.paramOr("extras", "").find("\"gw\":") != std::string::npos;
        AdReply reply = book.replyFor(slot, mediated);
        std::string origin = x.origin.ownBase();
        Answer a;
        // A non-empty redirectTo wins over status, content type and body. The reply's headers are
        // added in both cases, each value with the origin put in.
        if (!reply.redirectTo.empty()) {
            a = Answer::redirect(withOrigin(reply.redirectTo, origin), 302);
        } else {
            a.status = reply.status;
            a.contentType = reply.contentType;
            a.body = withOrigin(reply.body, origin);
        }
        for (const auto& [name, value] : reply.headers) a.headers.emplace_back(name, withOrigin(value, origin));
        return a;
    }

    Answer overlay(const Exchange& x) {
        std::string slot = x.paramOr("slotname", "");
        // Two slot names script failures: "overlay-404" gives a 404 page and "overlay-empty" an
        // empty HTML body. Any other slot gets the overlay script for that slot.
        if (slot == "overlay-404") return Answer::html("<p>no overlay</p>", 404);
        if (slot == "overlay-empty") return Answer::html("");
        return Answer::html(scripts::overlay(slot));
    }

    Answer click(const Exchange& x) {
        std::string target = x.paramOr("adurl", "");
        // Without adurl the click lands on this server's own /mads/landing.
        return Answer::redirect(target.empty() ? x.origin.ownBase() + "/mads/landing" : target, 302);
    }

    void install() {
        // Wraps a handler so each request first calls holds.pass with its path. When that returns
        // false, the request gets a 503 and the handler never runs.
        auto held = [this](auto handler) {
            return [this, handler](const Exchange& x) -> Answer {
                if (!holds.pass(x.path)) return Answer::html("<p>stopping</p>", 503);
                return handler(x);
            };
        };
        // Paths are regular expressions, hence the escaped dots. Both script paths serve one
        // builder script with one modification time.
        router.get("/mads/static/sdk/native/sdk-core-v40\\.js", held([this](const Exchange& x) { return builderScript(x); }));
        router.get("/safa/sdk-core-v40\\.js", held([this](const Exchange& x) { return builderScript(x); }));
        router.get("/mads/ad", held([this](const Exchange& x) { return ad(x); }));
        router.get("/mads/overlay", held([this](const Exchange& x) { return overlay(x); }));
        router.get("/mraid/v1/mraid_app_(banner|interstitial|expanded_banner)\\.js", held([](const Exchange& x) {
                       const std::string& which = x.captures.at(0);
                       // The captured file kind picks the placement: banner gives "inline",
                       // interstitial gives "interstitial", and expanded_banner gives "expanded".
                       std::string placement = which == "banner" ? "inline" : which == "interstitial" ? "interstitial" : "expanded";
                       return Answer::bytes(scripts::mraid(placement), "application/javascript; charset=utf-8");
                   }));
        router.get("/mads/mraid\\.js", held([](const Exchange&) {
                       return Answer::bytes(scripts::strayMraid(), "application/javascript; charset=utf-8");
                   }));
        router.get("/mads/ping/.*", held([](const Exchange&) { return Answer::bytes(kPixel, "image/gif"); }));
        router.get("/aclk/.*", held([this](const Exchange& x) { return click(x); }));
        router.get("/mads/landing", held([](const Exchange& x) {
                       return Answer::html(withOrigin(scripts::landing(), x.origin.ownBase()));
                   }));
        router.get("/mads/redirect-away", held([](const Exchange&) { return Answer::redirect("tunorin-store://app/1", 302); }));
        router.post("/s/reportAd", held([](const Exchange&) { return Answer::bytes("OK", "text/plain; charset=utf-8"); }));
    }
};

// scriptModified starts at construction time, and the logger is set before the listeners exist, so
// the first request already sees both.
Server::Server(ServerOptions options) : impl_{std::make_unique<Impl>()} {
    Impl& d = *impl_;
    d.scriptModified = std::time(nullptr);
    d.install();
    if (options.logger) d.router.setLogger(options.logger);
    d.listeners = std::make_unique<localserver::Listeners>(
        d.router, d.faults, localserver::ListenerOptions{"mockads", options.port, options.httpsPort, options.tls});
}

Server::~Server() { stop(); }

void Server::stop() {
    // Holds are shut first, so requests waiting in them are let go before the listeners stop.
    impl_->holds.shutdown();
    impl_->listeners->stop();
}

int Server::port() const { return impl_->listeners->port(); }
int Server::httpsPort() const { return impl_->listeners->httpsPort(); }
std::string Server::baseUrl() const { return impl_->listeners->baseUrl(); }
std::string Server::httpsBaseUrl() const { return impl_->listeners->httpsBaseUrl(); }
std::string Server::caCertificatePath() const { return impl_->listeners->caCertificatePath(); }
std::string Server::caCertificatePem() const { return impl_->listeners->caCertificatePem(); }

AdBook& Server::ads() { return impl_->book; }
Holds& Server::holds() { return impl_->holds; }
localserver::Faults& Server::faults() { return impl_->faults; }
localserver::RequestLog& Server::requests() { return impl_->log; }

std::time_t Server::scriptModified() const { return impl_->scriptModified.load(); }
void Server::setScriptModified(std::time_t when) { impl_->scriptModified = when; }

}  // namespace mockads
