// An audio album of the user or a friend ("Album"): identifier, title and owner. Rows are made
// from VK album elements by the API client. Lives in the calling thread's context.
#pragma once

#include "core/model/EntityWithUID.h"

class EntityDAO;
class NSArray;

class Album : public EntityWithUID {
    TN_DECLARE_CLASS(Album, EntityWithUID)
public:
    // The entity
    static const char* entityName() { return "Album"; }
    static NSEntityDescription* entityInManagedObjectContext(NSManagedObjectContext* context);
    static rt::Ref<Album> insertInManagedObjectContext(NSManagedObjectContext* context);

    // Attributes
    rt::Ref<NSString> ownerID() const { return textValue("ownerID"); }
    void setOwnerID(const NSString* v) { setTextValue("ownerID", v); }
    rt::Ref<NSString> title() const { return textValue("title"); }
    void setTitle(const NSString* v) { setTextValue("title", v); }

    // Finding (nil for none)
    static rt::Ref<EntityDAO> dao();
    static rt::Ref<Album> createOne();
    static rt::Ref<Album> findOneWithUID(const NSString* uid);
    static rt::Ref<NSArray> findAll();
    // The albums of the user; nil for a nil or empty identifier.
    static rt::Ref<NSArray> findAllWithUserId(const NSString* userId);

    Album() noexcept = default;
};
