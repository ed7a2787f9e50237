// Where the ad library's own remote endpoints live: every address it makes for itself (the
// ad-URL builder and search scripts, the MRAID scripts, the bad-ad report, the reachability
// probe and the built-in click domains) is a path on the configured ad server
// (tn::Settings::adServerBase), read afresh on each call so that tests and the program may
// point it at a local server. Any thread.
#pragma once

#include "platform/runtime/Ref.h"

#include <string>
#include <string_view>

class NSURL;

namespace AKAdServer {

// Paths of the service.
inline constexpr std::string_view kBuilderScriptPath = "/mads/static/sdk/native/sdk-core-v40.js";
inline constexpr std::string_view kSearchScriptPath = "/safa/sdk-core-v40.js";
inline constexpr std::string_view kMRAIDBannerPath = "/mraid/v1/mraid_app_banner.js";
inline constexpr std::string_view kMRAIDInterstitialPath = "/mraid/v1/mraid_app_interstitial.js";
inline constexpr std::string_view kMRAIDExpandedBannerPath = "/mraid/v1/mraid_app_expanded_banner.js";
inline constexpr std::string_view kBadAdReportPath = "/s/reportAd";

// Scheme, host and port, without a trailing "/".
std::string base();
// The server's host name ("ads.tunorin.invalid"); empty when the setting has none.
std::string host();
// The base followed by the path.
std::string addressWithPath(std::string_view path);
rt::Ref<NSURL> URLWithPath(std::string_view path);

// Addresses that downloaded text may set (script constants, the scripts served into ad pages):
// they must be https on the server's own host (any port).
bool isSecureServerURL(const NSURL* url);
// The path on the server over https: the base itself when it is https, else its host on the
// default https port.
rt::Ref<NSURL> secureURLWithPath(std::string_view path);

}  // namespace AKAdServer
