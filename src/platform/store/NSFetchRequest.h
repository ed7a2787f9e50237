// What a fetch asks for: the objects of one entity that meet typed criteria (Criteria.h),
// optionally sorted ascending by one attribute. Without a sort key the objects come in the order
// their rows were made. Built and used on one thread.
#pragma once

#include "platform/store/Criteria.h"
#include "platform/store/NSEntityDescription.h"

#include <string>

class NSFetchRequest : public NSObject {
    TN_DECLARE_CLASS(NSFetchRequest, NSObject)
public:
    static rt::Ref<NSFetchRequest> fetchRequestWithEntity(NSEntityDescription* entity);

    // The entity (required before the fetch runs).
    NSEntityDescription* entity() const noexcept { return entity_.get(); }
    void setEntity(NSEntityDescription* entity) { entity_ = entity; }
    // The conditions (the platform's predicate); empty: every object.
    const store::Criteria& criteria() const noexcept { return criteria_; }
    void setCriteria(store::Criteria criteria) { criteria_ = std::move(criteria); }
    // An attribute of the entity to sort by, ascending (objects without a value first); empty
    // for none. An unknown name raises when the fetch runs.
    const std::string& sortKey() const noexcept { return sortKey_; }
    void setSortKey(std::string key) { sortKey_ = std::move(key); }

    NSFetchRequest() noexcept = default;

private:
    rt::Ref<NSEntityDescription> entity_;
    store::Criteria criteria_;
    std::string sortKey_;
};
