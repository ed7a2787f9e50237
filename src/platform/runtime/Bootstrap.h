// Start-up of the runtime: `rt::bootstrap()` is the first line of `main` and of the test main.
// It registers every class and protocol the linked libraries define (superclass first) and then
// runs the load hooks in their fixed order. Nothing depends on the order of static initialisers:
// they only add entries to lists that bootstrap reads.
#pragma once

namespace rt {

class Class;
class Protocol;

void bootstrap();
bool isBootstrapped();

struct ClassRegistrar {
    explicit ClassRegistrar(Class* (*realize)());
};

struct ProtocolRegistrar {
    explicit ProtocolRegistrar(Protocol* (*realize)());
};

// A hook run once at bootstrap, after every class is registered; hooks run by ascending order,
// then by name.
struct LoadHook {
    LoadHook(int order, const char* name, void (*run)());
};

}  // namespace rt
