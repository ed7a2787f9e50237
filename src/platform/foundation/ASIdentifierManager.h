// The advertising identifier of this installation and whether the user allows tracking with it.
// The identifier is a random UUID made once per sandbox and kept in a file under Library
// ("Library/AdSupport/advertisingIdentifier"), so it outlives the process and a reset of the
// user defaults. Linux has no consent setting: tracking is allowed only when the deployment
// turns it on (the configuration's advertisingTrackingEnabled, TUNORIN_ADVERTISING_TRACKING).
// While tracking is not allowed the identifier reads as all zeros, as the platform answers then,
// so no reader can send the real one by mistake.
//
// One instance for the process, never destroyed; any thread. The libraries look the class and
// its operations up by name at run time ("sharedManager", "advertisingIdentifier",
// "isAdvertisingTrackingEnabled"), as they do with the platform's optional framework.
#pragma once

#include "platform/foundation/NSUUID.h"

#include <mutex>
#include <string>

class ASIdentifierManager : public NSObject {
    TN_DECLARE_CLASS(ASIdentifierManager, NSObject)
public:
    static ASIdentifierManager* sharedManager();

    // The identifier of the sandbox in force (made and stored on first use); all zeros while
    // tracking is not allowed. Nil only when the sandbox cannot keep a file.
    rt::Ref<NSUUID> advertisingIdentifier();
    bool isAdvertisingTrackingEnabled() const;

    ASIdentifierManager() = default;

private:
    std::mutex lock_;
    // The last sandbox read and its identifier.
    std::string root_;
    rt::Ref<NSUUID> identifier_;
};
