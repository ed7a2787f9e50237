/*
 * Builds VK API request addresses from the configuration and the stored session, fetches them with
 * a blocking call, and reads the XML replies. A caller goes from methodURL to a fetch (blocking
 * here or asynchronous elsewhere), then parseReply and replyError. It then pulls items with
 * rootChildren or elementsForXPath and reads their fields with childText. The address and session
 * accessors read the current configuration and the shared settings on every call, so nothing is
 * cached here. isWellFormed parses with libxml directly and does not use parseReply's document.
 */
#include "core/vk/VKAPI.h"

#include "core/net/NSDictionaryExtensions.h"
#include "core/net/NSStringExtensions.h"
#include "core/net/XMLTree.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"

#include <libxml/parser.h>

#include <climits>

namespace vk {

// Keys go into the dictionary as they are, while values are percent-encoded, so a key must already
// be URL-safe.
std::string queryString(const Query& query) {
    rt::Ref<NSMutableDictionary> pairs = NSMutableDictionary::dictionary();
    for (const auto& [key, value] : query) {
        // The loop stops rather than skipping. For example, {{"owner_id", nullopt},
        // {"access_token", "t"}} yields no pairs at all, so a missing user also drops the token.
        if (!value) break;
        pairs->setObjectForKey(Extensions::URLEncodedString(NSString::with(*value).get()).get(), NSString::with(key).get());
    }
    return Extensions::toHttpRequestString(pairs.get())->utf8();
}

rt::Ref<NSURL> methodURL(std::string_view method, const Query& query, bool json) {
    // The "?" is appended even when the query has no pairs. For method "audio.get" with json
    // false, the path is "<apiBase>/method/audio.get.xml?" followed by the query string.
    std::string address = apiBase() + "/method/" + std::string(method) + (json ? "" : ".xml") + "?" + queryString(query);
    return NSURL::URLWithString(address);
}

// Each accessor reads Configuration::current() anew, so a change to the current configuration
// shows on the next call.
std::string apiBase() { return tn::Configuration::current().vkApiBase; }
std::string oauthBase() { return tn::Configuration::current().vkOAuthBase; }
std::string loginBase() { return tn::Configuration::current().vkLoginBase; }
std::string mockBase() { return tn::Configuration::current().vkMockBase; }
std::string clientId() { return tn::Configuration::current().vkClientId; }
bool mockVkApi() { return tn::Configuration::current().mockVkApi; }

// Both values go straight into Query pairs, where a nullopt ends the query at that pair.
std::optional<std::string> accessToken() { return TunorinSettings::sharedInstance()->accessToken(); }
std::optional<std::string> userId() { return TunorinSettings::sharedInstance()->userId(); }

// The empty case is rejected explicitly because the loop alone would accept it. Only '0' to '9'
// pass, so "-1", "+1" or " 5" fail.
bool isDecimal(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<std::string> textOf(const NSString* string) {
    if (!string) return std::nullopt;
    return string->utf8();
}

// The response object is not asked for. The error pointer may be null, as
// updateAccessTokenIfNeeded passes it.
rt::Ref<NSData> fetchSynchronously(const NSURL* url, rt::Ref<NSError>* error, double timeout) {
    rt::Ref<NSURLRequest> request = NSURLRequest::requestWithURL(url, NSURLRequestUseProtocolCachePolicy, timeout);
    return NSURLConnection::sendSynchronousRequest(request.get(), nullptr, error);
}

rt::Ref<XMLDocument> parseReply(const NSData* body) {
    // A missing or empty body never reaches the parser. Every reply helper below accepts a null
    // document.
    if (!body || body->length() == 0) return nullptr;
    // The parse uses options 0 and no error out-pointer, so a failed parse shows only in what the
    // initializer returns.
    return XMLDocument::alloc()->initWithDataOptionsError(body, 0, nullptr);
}

rt::Ref<NSError> replyError(XMLDocument* reply) {
    rt::Ref<XMLElement> root = reply ? reply->rootElement() : nullptr;
    // A missing root or an unnamed root gives "", which falls through to kErrorNotAReply.
    std::string name = root ? root->name().value_or("") : "";
    if (name == "response") return nullptr;
    if (name == "error") {
        std::optional<std::string> code = childText(root.get(), "error_code");
        std::optional<std::string> message = childText(root.get(), "error_msg");
        // The code is converted only when it is all digits and under 10 characters, so stol
        // neither throws nor exceeds a 32-bit long. For example, "5" gives 5, while "-1" or
        // "12345678901" gives 0.
        NSInteger value = code && isDecimal(*code) && code->size() < 10 ? std::stol(*code) : 0;
        return NSError::errorWithDomain(VKAPIErrorDomain.get()->utf8(), value, message.value_or("VK error"));
    }
    return NSError::errorWithDomain(VKAPIErrorDomain.get()->utf8(), kErrorNotAReply, "The reply is not a VK API reply");
}

bool isWellFormed(const NSData* body) {
    // The upper bound keeps the int cast for xmlReadMemory exact.
    if (!body || body->length() == 0 || body->length() > INT_MAX) return false;
    // The library is prepared before parsing, and the capture object lives until return, so it
    // spans the parse and the free.
    xml_detail::ensureLibXML();
    xml_detail::ErrorCapture quiet;
    // XML_PARSE_NONET keeps libxml from loading external resources over the network. Without
    // XML_PARSE_RECOVER, a well-formedness error makes xmlReadMemory return null, so a truncated
    // body gives false.
    xmlDoc* doc = xmlReadMemory(static_cast<const char*>(body->bytes()), static_cast<int>(body->length()), "", nullptr,
                                XML_PARSE_NONET);
    if (!doc) return false;
    // Only the parse result matters, so the tree is freed at once.
    xmlFreeDoc(doc);
    return true;
}

std::optional<std::string> childText(XMLElement* element, std::string_view name) {
    if (!element) return std::nullopt;
    return element->stringValueOfElementForName(name);
}

std::vector<rt::Ref<XMLElement>> elementsForXPath(XMLNode* reply, std::string_view xpath) {
    std::vector<rt::Ref<XMLElement>> found;
    if (!reply) return found;
    // XPath errors are ignored, and a nullopt result becomes an empty list.
    std::optional<XMLNode::NodeList> nodes = reply->nodesForXPathError(xpath, nullptr);
    for (const rt::Ref<XMLNode>& node : nodes.value_or(XMLNode::NodeList{})) {
        // Matched nodes that are not elements are dropped, so an expression such as "//audio/@aid"
        // yields nothing.
        if (rt::Ref<XMLElement> element = XMLElement::cast(node.get())) found.push_back(std::move(element));
    }
    return found;
}

std::vector<rt::Ref<XMLElement>> rootChildren(XMLDocument* reply, std::string_view name) {
    rt::Ref<XMLElement> root = reply ? reply->rootElement() : nullptr;
    if (!root) return {};
    // Only direct children of the root are returned, unlike the "//" searches that
    // elementsForXPath runs over the whole document.
    return root->elementsForName(name);
}

}  // namespace vk
