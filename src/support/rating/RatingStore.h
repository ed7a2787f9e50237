// What the two rating prompts share about the platform's store: the application's identifier as
// the deployment gives it, the ratings page of an identifier, and how such a page is opened here.
// The store's own scheme ("itms-apps") is handled by no desktop program, so the page is opened as
// "https" with the same host, path and query. Any thread, except the opening (main thread).
#pragma once

#include "platform/foundation/NSURL.h"

#include <cstdint>
#include <string_view>

namespace RatingStore {

// An identifier from its decimal text; empty, anything but decimal digits, or past 32 bits is 0,
// the store's "no identifier".
uint32_t appStoreIDFromText(std::string_view text);
// The deployment's identifier (the setting appStoreId).
uint32_t configuredAppStoreID();
// "itms-apps://<store host>/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=<id>",
// the identifier written unsigned (a signed form turns it negative past 2^31).
rt::Ref<NSURL> ratingsURLForIdentifier(uint32_t identifier);
// The address a desktop can open: "itms-apps" (any case) becomes "https"; others are kept.
rt::Ref<NSURL> openableURL(const NSURL* url);
// Asks the shared application to open the openable form of the address.
bool openRatingsPage(const NSURL* url);

}  // namespace RatingStore
