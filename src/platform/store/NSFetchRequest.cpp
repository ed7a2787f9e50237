/*
 * Makes a fetch request for the given entity, with empty criteria (every object) and no sort key.
 */
#include "platform/store/NSFetchRequest.h"

#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(NSFetchRequest) {}

rt::Ref<NSFetchRequest> NSFetchRequest::fetchRequestWithEntity(NSEntityDescription* entity) {
    auto request = alloc();
    request->entity_ = entity;
    return request;
}
