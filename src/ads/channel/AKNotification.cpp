/*
 * Turns a command URL into a name and a parameter dictionary. The scheme test decides whether a
 * URL is a command at all. The init splits the hierarchical and the opaque forms into a name and a
 * query text, then parses the query into a dictionary that is never nil afterwards. The other
 * methods only read those two fields.
 */
#include "ads/channel/AKNotification.h"

#include "ads/util/AKNetworkUtilities.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <cstdio>

TN_DEFINE_CLASS(AKNotification) {}

bool AKNotification::isNotificationURL(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    // Compares against the lowercased scheme, so any letter case of the command scheme matches; a
    // nil URL or one without a scheme is not a command.
    return scheme && scheme->lowercaseString()->utf8() == AKNetworkUtilities::kCommandScheme;
}

rt::Ref<AKNotification> AKNotification::initWithNotificationURL(const NSURL* url) {
    if (!isNotificationURL(url)) return nullptr;
    // "akmsg://host/name?query" keeps its name in the path; "akmsg:name?query" has no path of
    // its own, only the text after the scheme.
    std::string specifier;
    if (rt::Ref<NSString> s = url->resourceSpecifier()) specifier = s->utf8();
    std::string name, query;
    // rfind at position 0 is a prefix test. A specifier such as "//host/click?u=x" uses the URL's
    // own parsed path and query, while "close?x=1#f" is split by hand below.
    if (specifier.rfind("//", 0) == 0) {
        rt::Ref<NSString> path = url->path();
        name = path ? path->utf8() : "";
        if (!name.empty() && name.front() == '/') name.erase(0, 1);
        rt::Ref<NSString> q = url->query();
        query = q ? q->utf8() : "";
    } else {
        // Worked example: for "close?x=1#f", end is 5, the name is "close" and the query "x=1#f"
        // is cut at "#" to "x=1". For "close#f" the query stays empty. With neither "?" nor "#",
        // npos makes the whole specifier the name.
        size_t end = specifier.find_first_of("?#");
        name = specifier.substr(0, end);
        if (end != std::string::npos && specifier[end] == '?') {
            query = specifier.substr(end + 1);
            query = query.substr(0, query.find('#'));
        }
    }
    name_ = NSString::with(name);
    rt::Ref<NSDictionary> parameters =
        AKNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(NSString::with(query).get(), false);
    // An unparsable or empty query becomes an empty dictionary. parameter() relies on this, since
    // it calls objectForKey on parameters_ directly.
    parameters_ = parameters ? parameters : NSDictionary::dictionary();
    return rt::Ref<AKNotification>(this);
}

rt::Ref<AKNotification> AKNotification::notificationFromURL(const NSURL* url) { return alloc()->initWithNotificationURL(url); }

NSString* AKNotification::parameter(std::string_view key) const {
    return rt::as<NSString>(parameters_->objectForKey(NSString::with(key).get()));
}

std::string AKNotification::description() const {
    char address[32];
    // The address goes into a fixed 32-byte buffer; snprintf truncates rather than writing past
    // it.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return getClass()->name() + "<" + address + ">: name:" + (name_ ? name_->utf8() : "(null)") +
           " parameters:" + (parameters_ ? parameters_->description() : "(null)");
}
