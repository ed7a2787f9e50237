// What the local ad server answers for each ad slot ("slotname"): a built-in reply per demo slot
// (plain, link, akmsg, mraid, blank, headers, redirect, away, status-400/404/503, mediation,
// mediation-text, swipe, interstitial; any other name gets the plain ad), which a test may
// replace for a slot. Texts may hold "__ORIGIN__", which the server replaces with its own
// address. Thread safe; owned by the server.
#pragma once

#include "localserver/Exchange.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mockads {

struct AdReply {
    int status{200};
    std::string contentType{"text/html; charset=utf-8"};
    std::string body;
    localserver::Pairs headers;
    // Non-empty: the reply is a 302 hop to this location (with `headers`, without the body).
    std::string redirectTo;
};

class AdBook {
public:
    // The built-in reply of a slot name (the plain ad for names it does not know).
    static AdReply standard(const std::string& slotname);

    // A test's reply for a slot, until cleared.
    void set(const std::string& slotname, AdReply reply);
    void clear();
    // The test's reply, else the built-in one. A mediated network's own request (its extras
    // carry "gw") is never answered with mediation, which would start the waterfall over: it
    // gets the plain ad instead.
    AdReply replyFor(const std::string& slotname, bool mediatedRequest) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, AdReply> scripted_;
};

}  // namespace mockads
