// Extras: objects a publisher registers on a request for one ad network each (one per extras
// class). AKAdKitExtras carries additional request parameters for the library's own network,
// which travel in the request as "extras"; PUBExtras adds the publisher-provided identifier
// ("ppid"). Plain values; one thread at a time.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSDictionary;
class NSString;

namespace rt {
class Protocol;
}

// Marks extras classes; it has no operations.
namespace AKAdNetworkExtras {
rt::Protocol* protocol();
}

class AKAdKitExtras : public NSObject {
    TN_DECLARE_CLASS(AKAdKitExtras, NSObject)
public:
    NSDictionary* additionalParameters() const noexcept { return additionalParameters_.get(); }
    void setAdditionalParameters(NSDictionary* parameters);

    AKAdKitExtras() noexcept;
    ~AKAdKitExtras() override;

private:
    rt::Ref<NSDictionary> additionalParameters_;
};

class PUBExtras : public AKAdKitExtras {
    TN_DECLARE_CLASS(PUBExtras, AKAdKitExtras)
public:
    NSString* publisherProvidedID() const noexcept { return publisherProvidedID_.get(); }
    void setPublisherProvidedID(const NSString* identifier);

    PUBExtras() noexcept;
    ~PUBExtras() override;

private:
    rt::Ref<NSString> publisherProvidedID_;
};
