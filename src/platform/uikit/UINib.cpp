/*
 * Keeps a process-wide map from interface file names to builder functions, and makes UINib objects
 * from either a registered builder or archived data. nibWithNameBundle copies the builder out
 * under the lock, so instantiating runs the builder without holding the lock.
 * instantiateWithOwnerOptions calls the builder with the owner. For data it decodes the archive
 * afresh each time, collecting every decoded object so that awakeFromNib is sent once decoding is
 * done.
 */
#include "platform/uikit/UINib.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIView.h"

#include <map>
#include <mutex>

namespace {

struct NibRegistry {
    std::mutex mutex;
    std::map<std::string, UINib::Builder, std::less<>> builders;
};

NibRegistry& nibRegistry() {
    // Allocated once and never freed, so registrations from static initialisers on any thread find
    // it ready and it outlives static destruction.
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
        // An unknown name answers nil and makes no nib.
        if (it == registry.builders.end()) return nullptr;
        builder = it->second;
    }
    rt::Ref<UINib> nib = alloc();
    nib->name_ = name;
    nib->builder_ = std::move(builder);
    return nib;
}

rt::Ref<UINib> UINib::nibWithDataBundle(const NSData* data, NSBundle*) {
    if (!data) return nullptr;
    rt::Ref<UINib> nib = alloc();
    nib->data_ = rt::static_ref_cast<NSData>(data->copy());
    return nib;
}

rt::Ref<NSArray> UINib::instantiateWithOwnerOptions(NSObject* owner, const NSDictionary*) {
    ui::detail::assertMainThread("-[UINib instantiateWithOwner:options:]");
    // A nib without data was made by name, so its builder makes the objects and connects the
    // owner's outlets.
    if (!data_) return NSArray::arrayWithVector(builder_(owner));
    rt::Ref<NSError> error;
    rt::Ref<NSKeyedUnarchiver> unarchiver = NSKeyedUnarchiver::alloc()->initForReadingFromDataError(data_.get(), &error);
    rt::Ref<NSArray> objects;
    std::vector<rt::Ref<NSObject>> made;
    if (unarchiver) {
        // The callback records every decoded object in decode order, and made holds them until
        // awakeFromNib has been sent.
        unarchiver->setDidDecodeObject([&made](NSObject* object) { made.emplace_back(object); });
        objects = unarchiver->decodeObjectOfClassForKey<NSArray>(NSKeyedArchiveRootObjectKey);
        unarchiver->finishDecoding();
        error = unarchiver->error();
        // A root that is missing or is not an array, with no decoder error, still gets an error,
        // so every failed load is logged and answers nil.
        if (!objects && !error) error = NSError::errorWithDomain("NSCocoaErrorDomain", NSCoderValueNotFoundError,
                                                                 "The interface file holds no objects.");
    }
    if (error) {
        tn::Log::error("UIKit", "an interface file could not be loaded: " + error->localizedDescription()->utf8());
        return nullptr;
    }
    // Only once every object of the file is made, as the platform's loader does.
    for (const rt::Ref<NSObject>& object : made) rt::sendIfResponds(object.get(), UIViewSel::awakeFromNib);
    return objects;
}

rt::Ref<NSArray> UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle* bundle, const std::string& name,
                                                                 NSObject* owner, const NSDictionary* options) {
    rt::Ref<UINib> nib = UINib::nibWithNameBundle(name, bundle);
    if (!nib) return nullptr;
    return nib->instantiateWithOwnerOptions(owner, options);
}
