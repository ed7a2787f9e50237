// A small model for the store's tests: "Track" (every attribute type, a to-one "note") under the
// abstract "Item" (uid), and "Note" (text, to-many "tracks", nullify). Older versions lack parts,
// for the migration tests. Each test gets a fresh sandbox and a store file inside it.
#pragma once

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/store/NSManagedObject.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/store/NSManagedObjectModel.h"
#include "platform/store/NSPersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace store_test {

// Version 1: Track without "score" and "note", no Note entity. Version 2: everything.
inline rt::Ref<NSManagedObjectModel> makeModel(int64_t version = 2, const std::string& name = "Test") {
    auto model = NSManagedObjectModel::alloc()->initWithNameVersion(name, version);
    NSEntityDescription* item = model->addEntity("Item", nullptr, nullptr, true);
    item->addAttribute("uid", NSStringAttributeType, true);
    NSEntityDescription* track = model->addEntity("Track", nullptr, item);
    track->addAttribute("title", NSStringAttributeType);
    track->addAttribute("order", NSInteger32AttributeType);
    track->addAttribute("age", NSInteger16AttributeType);
    track->addAttribute("size", NSInteger64AttributeType);
    track->addAttribute("isCached", NSBooleanAttributeType);
    if (version >= 2) {
        track->addAttribute("score", NSDoubleAttributeType);
        track->addRelationship("note", "Note", "tracks", false, NSNullifyDeleteRule);
        NSEntityDescription* note = model->addEntity("Note", nullptr, item);
        note->addAttribute("text", NSStringAttributeType);
        note->addRelationship("tracks", "Track", "note", true, NSNullifyDeleteRule);
    }
    return model;
}

inline rt::Ref<NSString> str(const char* s) { return NSString::with(s); }

inline std::string text(const rt::Ref<NSObject>& value) {
    auto* s = rt::as<NSString>(value);
    return s ? s->utf8() : std::string("<nil>");
}

// A new object of the entity in the context, with its uid.
inline rt::Ref<NSManagedObject> insert(NSManagedObjectContext* context, const char* uid, const char* entityName = "Track") {
    NSEntityDescription* entity = NSEntityDescription::entityForNameInManagedObjectContext(entityName, context);
    auto object = NSManagedObject::objectForEntity(entity)->initWithEntityInsertIntoManagedObjectContext(entity, context);
    object->setValueForKey(str(uid).get(), "uid");
    return object;
}

// A fresh sandbox with a store path in it.
class StoreFixture : public ::testing::Test {
protected:
    std::string storePath() const { return sandbox_->sandboxRoot() + "/Documents/test.sqlite"; }

    rt::Ref<NSPersistentStoreCoordinator> open(rt::Ref<NSManagedObjectModel> model = makeModel()) {
        auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(model.get());
        rt::Ref<NSError> error;
        EXPECT_TRUE(coordinator->addPersistentStoreAtPath(storePath(), &error))
            << (error ? error->description() : std::string());
        return coordinator;
    }

    static rt::Ref<NSManagedObjectContext> contextFor(NSPersistentStoreCoordinator* coordinator) {
        auto context = NSManagedObjectContext::alloc()->init();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    }

    std::unique_ptr<tn::ScopedConfiguration> sandbox_ = std::make_unique<tn::ScopedConfiguration>();
};

// The store opened in the sandbox, and a context on it.
class StoreContextFixture : public StoreFixture {
protected:
    void SetUp() override {
        coordinator = open();
        context = contextFor(coordinator.get());
    }
    rt::Ref<NSPersistentStoreCoordinator> coordinator;
    rt::Ref<NSManagedObjectContext> context;
};

}  // namespace store_test
