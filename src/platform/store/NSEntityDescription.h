// The description of one entity of an object model: its name, the class of its objects, its
// parent entity, and its properties (attributes with a type, relationships to other entities).
// A sub-entity has its parent's properties first, then its own. Entities are built in code with
// their model (NSManagedObjectModel.h) and are read-only once a coordinator uses the model; from
// then on any thread may read them. The model owns its entities; an entity owns its properties.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NSEntityDescription;
class NSManagedObject;
class NSManagedObjectContext;
class NSManagedObjectModel;
class NSString;

// Attribute types, with the platform's values.
enum NSAttributeType : NSUInteger {
    NSInteger16AttributeType = 100,
    NSInteger32AttributeType = 200,
    NSInteger64AttributeType = 300,
    NSDoubleAttributeType = 500,
    NSStringAttributeType = 700,
    NSBooleanAttributeType = 800,
};

// What deleting an object does to the objects its relationship reaches.
enum NSDeleteRule : NSUInteger {
    NSNoActionDeleteRule = 0,
    // Their inverse relationship stops pointing at the deleted object.
    NSNullifyDeleteRule = 1,
};

// What attributes and relationships have in common.
class NSPropertyDescription : public NSObject {
    TN_DECLARE_CLASS(NSPropertyDescription, NSObject)
public:
    const std::string& name() const noexcept { return name_; }
    // The entity that declares the property.
    NSEntityDescription* entity() const noexcept { return entity_; }
    // The property's place among its entity's properties (the same in every sub-entity).
    size_t index() const noexcept { return index_; }
    bool isAttribute() const noexcept { return isAttribute_; }

    NSPropertyDescription() noexcept = default;

protected:
    friend class NSEntityDescription;
    friend class NSManagedObjectModel;
    std::string name_;
    NSEntityDescription* entity_ = nullptr;
    size_t index_ = 0;
    bool isAttribute_ = false;
};

class NSAttributeDescription : public NSPropertyDescription {
    TN_DECLARE_CLASS(NSAttributeDescription, NSPropertyDescription)
public:
    NSAttributeType attributeType() const noexcept { return type_; }
    // The store keeps an index on the attribute, for fetches by it.
    bool isIndexed() const noexcept { return indexed_; }
    bool isBoolean() const noexcept { return type_ == NSBooleanAttributeType; }
    bool isInteger() const noexcept {
        return type_ == NSInteger16AttributeType || type_ == NSInteger32AttributeType ||
               type_ == NSInteger64AttributeType;
    }
    bool isNumeric() const noexcept { return isInteger() || type_ == NSDoubleAttributeType; }

    NSAttributeDescription() noexcept = default;

private:
    friend class NSEntityDescription;
    NSAttributeType type_ = NSStringAttributeType;
    bool indexed_ = false;
};

class NSRelationshipDescription : public NSPropertyDescription {
    TN_DECLARE_CLASS(NSRelationshipDescription, NSPropertyDescription)
public:
    // Resolved when the model is finished.
    NSEntityDescription* destinationEntity() const noexcept { return destination_; }
    NSRelationshipDescription* inverseRelationship() const noexcept { return inverse_; }
    const std::string& destinationEntityName() const noexcept { return destinationName_; }
    const std::string& inverseName() const noexcept { return inverseName_; }
    bool isToMany() const noexcept { return toMany_; }
    NSDeleteRule deleteRule() const noexcept { return deleteRule_; }

    NSRelationshipDescription() noexcept = default;

private:
    friend class NSEntityDescription;
    friend class NSManagedObjectModel;
    std::string destinationName_;
    std::string inverseName_;
    NSEntityDescription* destination_ = nullptr;
    NSRelationshipDescription* inverse_ = nullptr;
    bool toMany_ = false;
    NSDeleteRule deleteRule_ = NSNullifyDeleteRule;
};

class NSEntityDescription : public NSObject {
    TN_DECLARE_CLASS(NSEntityDescription, NSObject)
public:
    // Building, before the model is finished (raises NSInternalInconsistencyException after).
    // Names are identifiers (a letter, then letters, digits and underscores) and unique within
    // the entity and its parents.
    NSAttributeDescription* addAttribute(std::string name, NSAttributeType type, bool isIndexed = false);
    // A to-many relationship needs a to-one inverse on the destination; the to-one side is the
    // one the store keeps.
    NSRelationshipDescription* addRelationship(std::string name, std::string destinationEntityName,
                                               std::string inverseName, bool isToMany, NSDeleteRule deleteRule);

    // Identity
    const std::string& name() const noexcept { return name_; }
    NSManagedObjectModel* managedObjectModel() const noexcept { return model_; }
    NSEntityDescription* superentity() const noexcept { return superentity_; }
    // An abstract entity has no objects of its own, only sub-entities.
    bool isAbstract() const noexcept { return abstract_; }
    // The class its objects are made of (NSManagedObject or a subclass).
    rt::Class* managedObjectClass() const noexcept { return objectClass_; }
    bool isKindOfEntity(const NSEntityDescription* other) const noexcept;

    // Properties (after the model is finished: inherited ones first, each at its index)
    const std::vector<NSPropertyDescription*>& properties() const noexcept { return properties_; }
    NSPropertyDescription* propertyNamed(std::string_view name) const;
    NSAttributeDescription* attributeNamed(std::string_view name) const;
    NSRelationshipDescription* relationshipNamed(std::string_view name) const;

    // The platform's class operations
    static NSEntityDescription* entityForNameInManagedObjectContext(std::string_view name,
                                                                   NSManagedObjectContext* context);
    static rt::Ref<NSManagedObject> insertNewObjectForEntityForNameInManagedObjectContext(
        std::string_view name, NSManagedObjectContext* context);

    // The entity's place in its model (for the store's tables).
    size_t entityIndex() const noexcept { return index_; }

    std::string description() const override;

    NSEntityDescription() noexcept = default;

private:
    friend class NSManagedObjectModel;
    void checkBuilding(const std::string& name) const;
    void finish();

    std::string name_;
    NSManagedObjectModel* model_ = nullptr;
    NSEntityDescription* superentity_ = nullptr;
    rt::Class* objectClass_ = nullptr;
    bool abstract_ = false;
    size_t index_ = 0;
    // Declared here, in order.
    std::vector<rt::Ref<NSPropertyDescription>> own_;
    std::vector<NSPropertyDescription*> properties_;
    std::unordered_map<std::string_view, NSPropertyDescription*> byName_;
};
