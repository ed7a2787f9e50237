/*
 * Defines the runtime classes for both extras types and the marker protocol that AKAdKitExtras
 * adopts and PUBExtras inherits as its subclass. Setters store the object they are given, except
 * the identifier, which is replaced by its copy.
 */
#include "ads/request/AKAdKitExtras.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

namespace AKAdNetworkExtras {
rt::Protocol* protocol() {
    // Allocated and registered once, on the first call; every later call returns the same
    // protocol.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKAdNetworkExtras");
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKAdNetworkExtras

TN_DEFINE_CLASS(AKAdKitExtras) { b.adopt(AKAdNetworkExtras::protocol()); }
TN_DEFINE_CLASS(PUBExtras) {}

AKAdKitExtras::AKAdKitExtras() noexcept = default;
AKAdKitExtras::~AKAdKitExtras() = default;

void AKAdKitExtras::setAdditionalParameters(NSDictionary* parameters) {
    additionalParameters_ = rt::Ref<NSDictionary>(parameters);
}

PUBExtras::PUBExtras() noexcept = default;
PUBExtras::~PUBExtras() = default;

void PUBExtras::setPublisherProvidedID(const NSString* identifier) {
    // The result of copy() is kept rather than the caller's object; nil clears the identifier.
    publisherProvidedID_ = identifier ? rt::static_ref_cast<NSString>(identifier->copy()) : nullptr;
}
