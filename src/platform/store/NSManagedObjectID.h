// The identity of one stored object: its entity, its row in the store and the store it lives in.
// Identities are given when an object is made and never change; unlike objects, they may be
// handed between threads (each thread finds its own object again from the identity). Immutable.
#pragma once

#include "platform/store/NSEntityDescription.h"

#include <cstdint>

class NSManagedObjectID : public NSObject {
    TN_DECLARE_CLASS(NSManagedObjectID, NSObject)
public:
    // Inside the store: a new identity.
    static rt::Ref<NSManagedObjectID> make(NSEntityDescription* entity, int64_t primaryKey, uint64_t storeIdentifier);

    NSEntityDescription* entity() const noexcept { return entity_.get(); }
    // The row's key in the entity's table (from 1).
    int64_t primaryKey() const noexcept { return primaryKey_; }
    // Tells the coordinators of one process apart.
    uint64_t storeIdentifier() const noexcept { return store_; }
    // Identities are always those of the store (the store gives the row when the object is made).
    bool isTemporaryID() const noexcept { return false; }

    // "x-store://<store>/<Entity>/p<key>"
    std::string URIRepresentation() const;
    std::string description() const override { return URIRepresentation(); }
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSManagedObjectID*>(this)); }

    NSManagedObjectID() noexcept = default;

private:
    rt::Ref<NSEntityDescription> entity_;
    int64_t primaryKey_ = 0;
    uint64_t store_ = 0;
};
