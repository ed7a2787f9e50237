// The request and reply shape that every VK caller shares. A request is one GET of
// "<API base>/method/<name>.xml?" followed by the query: for each key in order "&key=value", every
// value percent-encoded on its own (so "&", "=" and "+" in a search or a message reach VK as
// text). A query is built from pairs that end at the first missing value, as VK's callers
// always built them. A reply is an XML document whose root is "response" with the items, or
// "error" with "error_code" and "error_msg"; the latter becomes an error in "VKAPIErrorDomain"
// with VK's code.
//
// The addresses come from the configuration: the API base, the sign-in hosts and, with
// MOCK_VKAPI, the local server. Pure functions and blocking fetches: any thread.
#pragma once

#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constinit rt::StringConstant VKAPIErrorDomain{"VKAPIErrorDomain"};

// The song data changed (posted on the thread that changed it, no object).
inline constinit rt::StringConstant AllModelsUpdatedNotification{"AllModelsUpdatedNotification"};

namespace vk {

// Codes of "VKAPIErrorDomain" besides VK's own (which are positive).
inline constexpr NSInteger kErrorNotAReply = -1;  // the body is no VK reply at all
inline constexpr NSInteger kErrorNoUser = -2;     // no signed-in user to ask for

// The permission mask the sign-in asks for: audio, offline, status, photos, wall, groups, friends.
inline constexpr const char* kPermissionMask = "336910";

// Seconds without progress before a VK fetch fails.
inline constexpr double kFetchTimeout = 30.0;

// Keys and values in order; the pairs after the first missing value are left out.
using Query = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Addresses
// "&key=value..." with each value percent-encoded; "" for no pairs.
std::string queryString(const Query& query);
// The API base's "/method/<name>.xml?<query>" (JSON methods without ".xml").
rt::Ref<NSURL> methodURL(std::string_view method, const Query& query, bool json = false);
// Scheme, host and port of the configured bases, without a trailing "/".
std::string apiBase();
std::string oauthBase();
std::string loginBase();
std::string mockBase();
std::string clientId();
// The environment's MOCK_VKAPI is "YES".
bool mockVkApi();

// The signed-in session from the settings (nil when not stored).
std::optional<std::string> accessToken();
std::optional<std::string> userId();
// A text made only of ASCII digits (VK's identifiers), not empty.
bool isDecimal(std::string_view text);
// The string's text, nil for nil.
std::optional<std::string> textOf(const NSString* string);

// Fetching: a blocking GET on the calling thread (no run loop needed). The body, or nil with the
// connection's error.
rt::Ref<NSData> fetchSynchronously(const NSURL* url, rt::Ref<NSError>* error, double timeout = kFetchTimeout);

// Replies
// The document of a body; nil when the body is empty or yields no root element. Broken XML is
// repaired as far as it goes.
rt::Ref<XMLDocument> parseReply(const NSData* body);
// The body is well-formed XML to its end (a reply cut short or broken is not).
bool isWellFormed(const NSData* body);
// What the reply says went wrong: VK's error (its code, "error_msg" as the description), or
// kErrorNotAReply for a document whose root is not "response"; nil for a VK answer.
rt::Ref<NSError> replyError(XMLDocument* reply);
// The text of a child element, nil when there is none.
std::optional<std::string> childText(XMLElement* element, std::string_view name);
// The elements the XPath expression finds in the reply, in order (none on failure).
std::vector<rt::Ref<XMLElement>> elementsForXPath(XMLNode* reply, std::string_view xpath);
// The root's child elements of that name.
std::vector<rt::Ref<XMLElement>> rootChildren(XMLDocument* reply, std::string_view name);

}  // namespace vk
