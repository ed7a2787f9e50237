// An object model: a named, versioned set of entities, built in code. The store records the
// model's name and version; a store of an older version is brought up to this one by adding the
// tables and columns it lacks (NSPersistentStoreCoordinator.h). The model is finished (its
// relationships resolved and checked) when a coordinator first uses it; from then on it is
// read-only and shared by every thread.
#pragma once

#include "platform/store/NSEntityDescription.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NSManagedObjectModel : public NSObject {
    TN_DECLARE_CLASS(NSManagedObjectModel, NSObject)
public:
    // Making models. The version grows with every change of the entities.
    rt::Ref<NSManagedObjectModel> initWithNameVersion(std::string name, int64_t version);

    // Building. `objectClass` is NSManagedObject or a subclass (null: NSManagedObject); a parent
    // must belong to this model. Raises NSInternalInconsistencyException once finished and
    // NSInvalidArgumentException for a bad or repeated name.
    NSEntityDescription* addEntity(std::string name, rt::Class* objectClass, NSEntityDescription* superentity = nullptr,
                                   bool isAbstract = false);
    // Resolves every relationship and its inverse and lays out the properties; raises
    // NSInvalidArgumentException for a model that does not hold together. Done once; later calls
    // do nothing.
    void finish();
    bool isFinished() const noexcept { return finished_.load(std::memory_order_acquire); }

    // Reading
    const std::string& name() const noexcept { return name_; }
    int64_t version() const noexcept { return version_; }
    const std::vector<rt::Ref<NSEntityDescription>>& entities() const noexcept { return entities_; }
    NSEntityDescription* entityNamed(std::string_view name) const;
    // The entity whose objects are made of exactly this class, or null.
    NSEntityDescription* entityForClass(const rt::Class* cls) const;

    NSManagedObjectModel() noexcept = default;

private:
    friend class NSEntityDescription;
    std::string name_;
    int64_t version_ = 1;
    std::vector<rt::Ref<NSEntityDescription>> entities_;
    std::atomic<bool> finished_{false};
};
