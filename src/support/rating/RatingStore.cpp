/*
 * Parses the configured store identifier, builds the ratings address for an identifier, and opens
 * an address after rewriting itms-apps to https.
 */
#include "support/rating/RatingStore.h"

#include "platform/foundation/Configuration.h"
#include "platform/uikit/UIApplication.h"

#include <cctype>
#include <string>

namespace RatingStore {

uint32_t appStoreIDFromText(std::string_view text) {
    // Accepts only 1 to 10 decimal digits; anything else, or a value above UINT32_MAX such as
    // 4294967296, gives 0. Ten digits fit in uint64_t, so the loop cannot overflow.
    if (text.empty() || text.size() > 10) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + uint64_t(c - '0');
    }
    return value > UINT32_MAX ? 0 : uint32_t(value);
}

uint32_t configuredAppStoreID() { return appStoreIDFromText(tn::Configuration::current().appStoreId); }

rt::Ref<NSURL> ratingsURLForIdentifier(uint32_t identifier) {
    return NSURL::URLWithString("itms-apps://" + tn::Configuration::current().storeHost +
                                "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" +
                                std::to_string(identifier));
}

rt::Ref<NSURL> openableURL(const NSURL* url) {
    if (!url) return nullptr;
    const std::string text = url->absoluteString()->utf8();
    const std::string scheme = "itms-apps://";
    if (text.size() < scheme.size()) return rt::Ref<NSURL>(const_cast<NSURL*>(url));
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return rt::Ref<NSURL>(const_cast<NSURL*>(url));
    return NSURL::URLWithString("https://" + text.substr(scheme.size()));
}

bool openRatingsPage(const NSURL* url) {
    rt::Ref<NSURL> openable = openableURL(url);
    // False for a null URL or one that cannot be rewritten, or when the application refuses to
    // open it.
    return openable && UIApplication::sharedApplication()->openURL(openable.get());
}

}  // namespace RatingStore
