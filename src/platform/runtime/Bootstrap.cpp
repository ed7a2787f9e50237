/*
 * Collects registrars during static initialisation and replays them once in bootstrap(): protocols
 * first, then classes, then load hooks sorted by order and then by name.
 */
#include "platform/runtime/Bootstrap.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace rt {

namespace {

struct Hook {
    int order;
    std::string name;
    void (*run)();
};

struct Lists {
    std::vector<Class* (*)()> classes;
    std::vector<Protocol* (*)()> protocols;
    std::vector<Hook> hooks;
};

// Function-local, so a registrar in any library finds the lists built whatever the order of
// static initialisers.
Lists& lists() {
    // Never deleted, so the lists remain usable even from code that runs during static
    // destruction.
    static auto* l = new Lists;
    return *l;
}

std::atomic<bool> booted{false};

}  // namespace

ClassRegistrar::ClassRegistrar(Class* (*realize)()) { lists().classes.push_back(realize); }

ProtocolRegistrar::ProtocolRegistrar(Protocol* (*realize)()) { lists().protocols.push_back(realize); }

LoadHook::LoadHook(int order, const char* name, void (*run)()) { lists().hooks.push_back({order, name, run}); }

void bootstrap() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls wait for the first one and then do nothing.
    // booted turns true only after every hook has run.
    std::call_once(once, [] {
        Lists& l = lists();
        for (auto realize : l.protocols) realize();
        // Realising a class realises its superclass first.
        for (auto realize : l.classes) realize();
        // Sorted on a copy, so the registration list keeps its order. The stable sort keeps hooks
        // with equal order and name in registration order.
        std::vector<Hook> hooks = l.hooks;
        std::stable_sort(hooks.begin(), hooks.end(), [](const Hook& a, const Hook& b) {
            return a.order != b.order ? a.order < b.order : a.name < b.name;
        });
        for (const Hook& h : hooks) h.run();
        booted.store(true);
    });
}

bool isBootstrapped() { return booted.load(); }

}  // namespace rt
