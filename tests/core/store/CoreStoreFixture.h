// For tests of the music core's store and model: a fresh sandbox (with its own user defaults)
// and a fresh store stack in its Documents, installed as the shared one for the test's scope.
#pragma once

#include "core/store/CoreDataStack.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tn_test {

class CoreStoreFixture : public ::testing::Test {
protected:
    void SetUp() override { installStack(); }
    void TearDown() override { CoreDataStack::setSharedInstance(nullptr); }

    std::string documents() const { return sandbox_->sandboxRoot() + "/Documents"; }
    std::string storePath() const { return documents() + "/" + CoreDataStack::StoreFileName; }

    // A new stack on the store file, as a new start of the program makes it.
    CoreDataStack* installStack() {
        CoreDataStack::setSharedInstance(nullptr);
        CoreDataStack::setSharedInstance(CoreDataStack::alloc()->init().get());
        return CoreDataStack::sharedInstance();
    }

    static rt::Ref<NSString> str(const char* s) { return s ? NSString::with(s) : nullptr; }

    std::unique_ptr<tn::ScopedConfiguration> sandbox_ = std::make_unique<tn::ScopedConfiguration>();
};

}  // namespace tn_test
