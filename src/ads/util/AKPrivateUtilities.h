// The process-wide table that joins a public ad object (a banner view, an interstitial, a
// request) to the private object that does its work. The table does not keep the public objects
// alive and holds each private object until it is removed; public objects remove themselves
// when they go. Keys are matched by identity, which is the equality of every public ad class.
// Any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKPrivateUtilities : public NSObject {
    TN_DECLARE_CLASS(AKPrivateUtilities, NSObject)
public:
    static void setPrivateObjectForKey(NSObject* privateObject, const NSObject* key);
    static NSObject* privateObjectForKey(const NSObject* key);
    // The removed object stays alive until the current autorelease pool drains, so a caller
    // that is itself that object can finish its work.
    static void removePrivateObjectForKey(const NSObject* key);

    AKPrivateUtilities() noexcept = default;
};
