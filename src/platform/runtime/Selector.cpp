/*
 * Interns selector names and type-encoding strings in one process-wide table under a single mutex,
 * so equal names give the same SelectorInfo address and equal encodings the same character
 * pointer. Entries are never removed, so the returned pointers stay valid for the life of the
 * process.
 */
#include "platform/runtime/Selector.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace rt {

namespace {

struct Interned {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<SelectorInfo>> selectors;
    std::unordered_set<std::string> types;
};

Interned& interned() {
    static auto* i = new Interned;  // never destroyed: selectors outlive static destructors
    return *i;
}

}  // namespace

SEL selRegisterName(std::string_view name) {
    auto& i = interned();
    std::lock_guard g(i.lock);
    auto it = i.selectors.find(std::string(name));
    if (it != i.selectors.end()) return it->second.get();
    auto info = std::make_unique<SelectorInfo>();
    info->name = name;
    SEL sel = info.get();
    // The key is copied from info->name before the pointer moves into the map, because the pair's
    // first member is built before its second.
    i.selectors.emplace(info->name, std::move(info));
    return sel;
}

const char* selGetName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

const char* internTypes(std::string_view types) {
    auto& i = interned();
    std::lock_guard g(i.lock);
    // On a duplicate, emplace answers the existing element. The set is node-based, so a rehash
    // never moves a stored string and its c_str() stays valid.
    return i.types.emplace(types).first->c_str();
}

}  // namespace rt
