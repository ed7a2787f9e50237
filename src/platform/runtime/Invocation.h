// Method signatures and invocations: a message captured as an object (target, selector,
// arguments, result), built by message forwarding or by hand and run later through libffi.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rt {
struct FfiCallInterface;
}

// The parsed type encoding of a method or closure: the result type and each argument's type,
// size and alignment.
class NSMethodSignature : public NSObject {
    TN_DECLARE_CLASS(NSMethodSignature, NSObject)
public:
    // Null when the encoding is malformed or names no result.
    static rt::Ref<NSMethodSignature> signatureWithObjCTypes(const char* types);

    NSUInteger numberOfArguments() const noexcept { return args_.size(); }
    const char* getArgumentTypeAtIndex(NSUInteger index) const;
    NSUInteger argumentSizeAtIndex(NSUInteger index) const;
    NSUInteger argumentAlignmentAtIndex(NSUInteger index) const;
    const char* methodReturnType() const noexcept { return ret_.type.c_str(); }
    NSUInteger methodReturnLength() const noexcept { return ret_.size; }
    NSUInteger methodReturnAlignment() const noexcept { return ret_.align; }
    // The bytes the arguments take when laid out one after another, each aligned.
    NSUInteger frameLength() const noexcept { return frameLength_; }
    // The whole encoding as given, interned.
    const char* types() const noexcept { return types_; }
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    std::string description() const override;

    // The call interface for libffi, built on first use.
    const rt::FfiCallInterface& callInterface() const;

    NSMethodSignature();
    ~NSMethodSignature() override;

private:
    struct Slot {
        std::string type;
        size_t size = 0;
        size_t align = 1;
        size_t offset = 0;
    };
    friend class NSInvocation;
    void buildCallInterface() const;
    const char* types_ = "";
    Slot ret_;
    std::vector<Slot> args_;
    size_t frameLength_ = 0;
    mutable std::once_flag cifOnce_;
    mutable std::unique_ptr<rt::FfiCallInterface> cif_;
};

class NSInvocation : public NSObject {
    TN_DECLARE_CLASS(NSInvocation, NSObject)
public:
    static rt::Ref<NSInvocation> invocationWithMethodSignature(NSMethodSignature* signature);

    // The message
    NSMethodSignature* methodSignature() const noexcept { return signature_.get(); }
    NSObject* target() const;
    void setTarget(NSObject* target);
    rt::SEL selector() const;
    void setSelector(rt::SEL sel);
    // Arguments by index (0 the target, 1 the selector); the buffer holds the argument's bytes.
    void getArgument(void* buffer, NSInteger index) const;
    void setArgument(const void* buffer, NSInteger index);
    void getReturnValue(void* buffer) const;
    void setReturnValue(const void* buffer);
    // Retains the target and the object arguments (and those set later) until the invocation goes.
    void retainArguments();
    bool argumentsRetained() const noexcept { return retained_; }

    // Sends the message, through forwarding when the target lacks the method; the result is
    // stored in the invocation. A nil target answers zero.
    void invoke();
    void invokeWithTarget(NSObject* target);
    // Calls an implementation directly with the invocation's arguments.
    void invokeUsingIMP(rt::IMP imp);

    std::string description() const override;
    NSInvocation();
    ~NSInvocation() override;

private:
    void* argumentPointer(NSInteger index) const;
    void keep(NSInteger index);
    rt::Ref<NSMethodSignature> signature_;
    std::unique_ptr<unsigned char[]> frame_;
    std::unique_ptr<unsigned char[]> result_;
    bool retained_ = false;
    std::vector<rt::Ref<NSObject>> kept_;
};
