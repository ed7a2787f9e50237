// The data-access object of one entity: finds, creates and deletes its objects in the calling
// thread's context (CoreDataStack). Finders answer nil for "none", never an empty array, and nil
// as well when the store cannot be read. Criteria are typed (store::Criteria), one term per key
// of the criteria dictionaries the callers used to pass as predicate text; their values never
// become query text. Used on one thread at a time; cheap to make.
#pragma once

#include "platform/store/Criteria.h"
#include "platform/store/NSEntityDescription.h"
#include "platform/store/NSManagedObject.h"

#include <string>
#include <string_view>

class NSArray;
class NSString;

class EntityDAO : public NSObject {
    TN_DECLARE_CLASS(EntityDAO, NSObject)
public:
    // The sort key of the criteria finders.
    static constexpr const char* DefaultSortKey = "order";

    // Making DAOs. The entity is looked up in the calling thread's context; an entity the model
    // does not know raises NSInternalInconsistencyException. By class, the entity is the one
    // whose objects are of that class (SocialAccount's is "Account").
    rt::Ref<EntityDAO> initWithEntityClass(rt::Class* cls);
    rt::Ref<EntityDAO> initWithEntityName(std::string name);

    // Creating: a new object inserted into the calling thread's context.
    rt::Ref<NSManagedObject> createOne();

    // Finding
    // The first object (in the order rows were made) whose uid equals the identifier; nil looks
    // for an object whose uid is not set.
    rt::Ref<NSManagedObject> findOneWithUID(const NSString* uid);
    // The objects whose uid is one of the array's texts.
    rt::Ref<NSArray> findAllWithUIDArray(const NSArray* uids);
    // findAllWithCriteriaSortKey with "order".
    rt::Ref<NSArray> findAllWithCriteria(const store::Criteria& criteria);
    // The objects that meet the criteria, sorted ascending by "order" when the entity has it.
    rt::Ref<NSArray> findAllWithPredicate(const store::Criteria& criteria);
    // Sorted ascending by the key when the entity has an attribute of that name, else in the
    // order rows were made.
    rt::Ref<NSArray> findAllWithCriteriaSortKey(const store::Criteria& criteria, std::string_view sortKey);
    rt::Ref<NSArray> findAll();

    // Deleting from the calling thread's context (nothing is saved)
    void deleteOneWithUID(const NSString* uid);
    void deleteAll();

    // Accessors
    const std::string& entityName() const noexcept { return entityName_; }
    void setEntityName(std::string name) { entityName_ = std::move(name); }
    NSEntityDescription* entityDescription() const noexcept { return entityDescription_.get(); }
    void setEntityDescription(NSEntityDescription* entity) { entityDescription_ = entity; }

    EntityDAO() noexcept = default;

private:
    rt::Ref<NSArray> fetch(const store::Criteria& criteria, std::string_view sortKey);

    std::string entityName_;
    rt::Ref<NSEntityDescription> entityDescription_;
};
