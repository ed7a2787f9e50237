// The texts the local ad server serves besides ads: the ad-URL builder script (at both script
// paths), the MRAID scripts, the activation overlays, the stand-in "mraid.js" an ad page gets
// when nothing intercepts it, and the landing page of clicks. Texts hold "__ORIGIN__", which
// the server replaces with its own address.
#pragma once

#include <string>

namespace mockads::scripts {

// The builder's contract: ADKIT_buildAdURL(parameters) answers with the in-page message
// "loadAdURL" (request_id, url, request_scenario, check_oid, activation_overlay_url for a
// swipeable banner, errors for the slot "script-errors") or "invalidRequest" (request_id) when
// there is no "slotname"; ADKIT_getSdkConstants() answers with "loadSdkConstants". Messages go
// out as "akmsg://adkit/<name>?<query>" through ADKIT_deliver, which loads them in a hidden
// frame unless the page defined its own first. ES5, so that any engine runs it.
std::string builder();

// The MRAID implementation of a placement ("inline", "interstitial" or "expanded").
std::string mraid(const std::string& placement);
// What a page that asked for "mraid.js" gets from the server itself.
std::string strayMraid();

// The activation overlay laid over a swipeable banner.
std::string overlay(const std::string& slotname);
std::string landing();

}  // namespace mockads::scripts
