// A closure turned into a plain function pointer with the calling shape of a method: receiver,
// selector, then the method's arguments. Calling the pointer runs the closure with the
// arguments after the selector (the receiver is not passed on), and the closure's result is the
// method's. Dynamic delegates install such pointers as method implementations. The pointer may
// be called from any thread while the object lives; the object belongs to the class whose method
// it backs (its implementation map). Call interfaces and the executable trampoline are libffi's.
#pragma once

#include "platform/runtime/Runtime.h"

#include <cstddef>
#include <memory>
#include <vector>

struct _ffi_type;

class BlockClosure : public NSObject {
    TN_DECLARE_CLASS(BlockClosure, NSObject)
public:
    // Making one: the closure and the method's signature. Every failure raises
    // NSInternalInconsistencyException ("-[BlockClosure initWithBlock:methodSignature:]: ...");
    // a type outside the table fails through the assertion handler with "Unknown type in sig".
    rt::Ref<BlockClosure> initWithBlockMethodSignature(rt::Block* block, NSMethodSignature* signature);

    // Reading
    // The method-shaped entry; valid while this object lives.
    rt::IMP functionPointer() const noexcept { return functionPointer_; }
    rt::Block* block() const noexcept { return block_.get(); }

    // Type descriptions: the libffi type of the first type of an encoding. Descriptions made
    // here belong to this object; the four platform structures are shared for the process.
    _ffi_type* dd_typeForSignature(const char* type);
    // Zero-filled memory of that size, owned by this object.
    void* dd_allocate(size_t size);

    BlockClosure();
    ~BlockClosure() override;

    // Inside the library: the prepared call interfaces that the trampoline reads.
    struct CallInterfaces;

private:
    _ffi_type* structureType(const char* type);
    _ffi_type* memberType(const char* type);
    [[noreturn]] void raiseFailure(const char* message) const;

    std::vector<std::unique_ptr<unsigned char[]>> allocations_;
    rt::Ref<rt::Block> block_;
    std::unique_ptr<CallInterfaces> interfaces_;
    void* closure_ = nullptr;
    rt::IMP functionPointer_ = nullptr;
};
