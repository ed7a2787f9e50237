// The only place where a name in a mediation response becomes a class: the adapter classes
// (the library's two built-in adapters and what the host registers) and the custom-event
// classes the host registers. A response can never name an arbitrary class of the program.
// A custom-event class is taken only when it implements AKCustomEventBanner or
// AKCustomEventInterstitial. Any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <string_view>

class NSString;

class AKMAdapterRegistry {
public:
    // Adapters: the built-in AKMAdapterAdKitAds and AKMAdapterCustomEvents are always there.
    static void registerAdapterClass(rt::Class* cls);
    static rt::Class* adapterClassNamed(std::string_view name);

    // Custom events: refused (false) unless the class implements one of the two protocols.
    static bool registerCustomEventClass(rt::Class* cls);
    static rt::Class* customEventClassNamed(std::string_view name);

    // Forgets a host's adapter or custom-event class (the built-in adapters stay).
    static void unregisterClassNamed(std::string_view name);
};
