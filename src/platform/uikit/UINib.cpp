#include "platform/uikit/UINib.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"

#include <map>
#include <mutex>

namespace {

struct NibRegistry {
    std::mutex mutex;
    std::map<std::string, UINib::Builder, std::less<>> builders;
};

NibRegistry& nibRegistry() {
    static NibRegistry* const registry = new NibRegistry;
    return *registry;
}

}  // namespace

TN_DEFINE_CLASS(UINib) {}

void UINib::registerNibNamed(const std::string& name, Builder builder) {
    NibRegistry& registry = nibRegistry();
    std::lock_guard lock(registry.mutex);
    registry.builders[name] = std::move(builder);
}

bool UINib::isNibRegistered(const std::string& name) {
    NibRegistry& registry = nibRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.builders.contains(name);
}

rt::Ref<UINib> UINib::nibWithNameBundle(const std::string& name, NSBundle*) {
    Builder builder;
    {
        NibRegistry& registry = nibRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.builders.find(name);
        if (it == registry.builders.end()) return nullptr;
        builder = it->second;
    }
    rt::Ref<UINib> nib = alloc();
    nib->name_ = name;
    nib->builder_ = std::move(builder);
    return nib;
}

rt::Ref<NSArray> UINib::instantiateWithOwnerOptions(NSObject* owner, const NSDictionary*) {
    ui::detail::assertMainThread("-[UINib instantiateWithOwner:options:]");
    return NSArray::arrayWithVector(builder_(owner));
}

rt::Ref<NSArray> UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle* bundle, const std::string& name,
                                                                 NSObject* owner, const NSDictionary* options) {
    rt::Ref<UINib> nib = UINib::nibWithNameBundle(name, bundle);
    if (!nib) return nullptr;
    return nib->instantiateWithOwnerOptions(owner, options);
}
