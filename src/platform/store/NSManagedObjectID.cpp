/*
 * Builds identities and gives them value semantics: two identities are equal when their entity
 * pointer, row key and store number all match, and the hash mixes the same three fields, so equal
 * identities hash alike.
 */
#include "platform/store/NSManagedObjectID.h"

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(NSManagedObjectID) {}

rt::Ref<NSManagedObjectID> NSManagedObjectID::make(NSEntityDescription* entity, int64_t primaryKey,
                                                   uint64_t storeIdentifier) {
    auto id = alloc();
    id->entity_ = entity;
    id->primaryKey_ = primaryKey;
    id->store_ = storeIdentifier;
    return id;
}

std::string NSManagedObjectID::URIRepresentation() const {
    return "x-store://" + std::to_string(store_) + "/" + (entity_ ? entity_->name() : std::string()) + "/p" +
           std::to_string(primaryKey_);
}

bool NSManagedObjectID::isEqual(const NSObject* other) const {
    if (other == this) return true;
    auto* o = rt::as<NSManagedObjectID>(other);
    return o && o->primaryKey_ == primaryKey_ && o->store_ == store_ && o->entity_ == entity_;
}

// For example key 2, entity index 1 and store 3 give 62 + 1 + 3000009 = 3000072; a null entity
// counts as index 0.
NSUInteger NSManagedObjectID::hash() const {
    return static_cast<NSUInteger>(primaryKey_) * 31u + (entity_ ? entity_->entityIndex() : 0) + store_ * 1000003u;
}
