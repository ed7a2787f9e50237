// A wrapper of EntityDAO that reports each operation's result to a delegate instead of answering
// it. Despite its name it works at once, on the calling thread, and in that thread's context.
// Nothing in the program uses it; it stays for the delegate-style callers it was written for.
#pragma once

#include "core/store/EntityDAO.h"
#include "platform/runtime/Selector.h"

#include <string>

class AsyncEntityDAO;

// The outcome of one operation: 0 for create and find results, 1 for delete results.
class AsyncEntityDAOResult : public NSObject {
    TN_DECLARE_CLASS(AsyncEntityDAOResult, NSObject)
public:
    rt::Ref<AsyncEntityDAOResult> initWithData(NSObject* data);
    rt::Ref<AsyncEntityDAOResult> initWithDataAndSubData(NSObject* data, NSObject* subdata);
    rt::Ref<AsyncEntityDAOResult> initWithErrorMessage(NSString* errorMessage);
    rt::Ref<AsyncEntityDAOResult> initWithOperation(int32_t operation);

    int32_t operation() const noexcept { return operation_; }
    bool isSuccessed() const noexcept { return isSuccessed_; }
    NSString* errorMessage() const noexcept { return errorMessage_.get(); }
    NSObject* data() const noexcept { return data_.get(); }
    NSObject* subdata() const noexcept { return subdata_.get(); }

    AsyncEntityDAOResult() noexcept = default;

private:
    int32_t operation_ = 0;
    bool isSuccessed_ = false;
    rt::Ref<NSString> errorMessage_;
    rt::Ref<NSObject> data_;
    rt::Ref<NSObject> subdata_;
};

// The delegate's protocol.
namespace AsyncEntityDAODelegate {
extern const rt::Sel<void(AsyncEntityDAO*, AsyncEntityDAOResult*)> asyncDAODidFinishedWithResult;
rt::Protocol* protocol();
}  // namespace AsyncEntityDAODelegate

class AsyncEntityDAO : public NSObject {
    TN_DECLARE_CLASS(AsyncEntityDAO, NSObject)
public:
    // The delegate is retained.
    rt::Ref<AsyncEntityDAO> initWithEntityNameAndDelegate(std::string name, NSObject* delegate);

    // Each reports to the delegate before it returns.
    void createOne();
    void findOneWithUID(const NSString* uid);
    void findAll();
    void deleteOneWithUID(const NSString* uid);
    void deleteAll();

    const std::string& entityName() const;
    NSObject* delegate() const noexcept { return delegate_.get(); }
    EntityDAO* dao() const noexcept { return dao_.get(); }

    AsyncEntityDAO() noexcept = default;

private:
    void report(AsyncEntityDAOResult* result);

    rt::Ref<NSObject> delegate_;
    rt::Ref<EntityDAO> dao_;
};
