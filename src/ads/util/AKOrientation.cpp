/*
 * Maps the server's words by exact comparison, so "Portrait", nil and unknown words all give
 * kNone.
 */
#include "ads/util/AKOrientation.h"

#include "platform/foundation/NSString.h"

namespace AKOrientation {

int orientationFromString(const NSString* text) {
    if (!text) return kNone;
    if (text->equals("any")) return kAny;
    if (text->equals("portrait")) return kPortrait;
    if (text->equals("landscape")) return kLandscape;
    return kNone;
}

}  // namespace AKOrientation
