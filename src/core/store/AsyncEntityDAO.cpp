/*
 * Registers the delegate protocol with the runtime and builds the result objects handed to the
 * delegate. Each operation runs on the wrapped EntityDAO, wraps what it gave in a result and sends
 * asyncDAO:didFinishedWithResult: to the delegate, all within the same call on the same thread.
 */
#include "core/store/AsyncEntityDAO.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Send.h"

namespace AsyncEntityDAODelegate {
const rt::Sel<void(AsyncEntityDAO*, AsyncEntityDAOResult*)> asyncDAODidFinishedWithResult(
    "asyncDAO:didFinishedWithResult:");

rt::Protocol* protocol() {
    // Built and registered once, on the first call.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AsyncEntityDAODelegate");
        proto->addMethodDescription(asyncDAODidFinishedWithResult, asyncDAODidFinishedWithResult.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AsyncEntityDAODelegate

TN_DEFINE_CLASS(AsyncEntityDAOResult) {}
TN_DEFINE_CLASS(AsyncEntityDAO) {}

rt::Ref<AsyncEntityDAOResult> AsyncEntityDAOResult::initWithData(NSObject* data) {
    // Success is set even when data is nil, so a find that matched nothing still reports success
    // with no data; operation stays 0.
    isSuccessed_ = true;
    data_ = data;
    return this;
}

rt::Ref<AsyncEntityDAOResult> AsyncEntityDAOResult::initWithDataAndSubData(NSObject* data, NSObject* subdata) {
    // Its answer is not needed: it sets the fields of this same object.
    initWithData(data);
    subdata_ = subdata;
    return this;
}

rt::Ref<AsyncEntityDAOResult> AsyncEntityDAOResult::initWithErrorMessage(NSString* errorMessage) {
    // Only this initializer reports failure, and none of the operations below uses it.
    isSuccessed_ = false;
    errorMessage_ = errorMessage;
    return this;
}

rt::Ref<AsyncEntityDAOResult> AsyncEntityDAOResult::initWithOperation(int32_t operation) {
    isSuccessed_ = true;
    operation_ = operation;
    return this;
}

rt::Ref<AsyncEntityDAO> AsyncEntityDAO::initWithEntityNameAndDelegate(std::string name, NSObject* delegate) {
    delegate_ = delegate;
    dao_ = EntityDAO::alloc()->initWithEntityName(std::move(name));
    return this;
}

const std::string& AsyncEntityDAO::entityName() const { return dao_->entityName(); }

void AsyncEntityDAO::report(AsyncEntityDAOResult* result) {
    rt::send(delegate_.get(), AsyncEntityDAODelegate::asyncDAODidFinishedWithResult, this, result);
}

void AsyncEntityDAO::createOne() {
    rt::Ref<NSManagedObject> made = dao_->createOne();
    report(AsyncEntityDAOResult::alloc()->initWithData(made.get()).get());
}

void AsyncEntityDAO::findOneWithUID(const NSString* uid) {
    rt::Ref<NSManagedObject> found = dao_->findOneWithUID(uid);
    report(AsyncEntityDAOResult::alloc()->initWithData(found.get()).get());
}

void AsyncEntityDAO::findAll() {
    rt::Ref<NSArray> found = dao_->findAll();
    report(AsyncEntityDAOResult::alloc()->initWithData(found.get()).get());
}

void AsyncEntityDAO::deleteOneWithUID(const NSString* uid) {
    dao_->deleteOneWithUID(uid);
    // Delete results carry operation 1 and no data, whatever was removed.
    report(AsyncEntityDAOResult::alloc()->initWithOperation(1).get());
}

void AsyncEntityDAO::deleteAll() {
    dao_->deleteAll();
    report(AsyncEntityDAOResult::alloc()->initWithOperation(1).get());
}
