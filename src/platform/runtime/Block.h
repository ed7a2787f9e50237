// Closures that cross the runtime: stored as objects (in collections, as associated values),
// installed as methods, or turned into plain function pointers. A closure carries its type
// encoding ("v@?@": result, the closure itself, then its parameters) and a plain invoke function
// that takes the closure first and then the parameters. Closures are immutable; a copy is the
// closure itself.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"
#include "platform/runtime/Exception.h"

#include <functional>
#include <utility>

namespace rt {

class Block : public NSObject {
    TN_DECLARE_CLASS(Block, NSObject)
public:
    // The plain function R(*)(Block*, A...) behind the closure.
    IMP invokeFunction() const noexcept { return invoke_; }
    // The closure's type encoding, interned.
    const char* signature() const noexcept { return signature_; }

    // Runs the closure; raises when the closure does not have this shape.
    template <class R, class... A>
    R call(A... args) const {
        static const char* const expected = internTypes(blockTypes<R, A...>());
        if (expected != signature_) mismatch(expected);
        return reinterpret_cast<R (*)(Block*, A...)>(invoke_)(const_cast<Block*>(this), args...);
    }

    Ref<NSObject> copy() const override { return Ref<NSObject>(const_cast<Block*>(this)); }
    std::string description() const override;

protected:
    Block(IMP invoke, const char* signature) noexcept : invoke_(invoke), signature_(signature) {}

private:
    [[noreturn]] void mismatch(const char* expected) const;
    IMP invoke_;
    const char* signature_;
};

template <class Sig>
class BlockOf;

template <class R, class... A>
class BlockOf<R(A...)> final : public Block {
public:
    template <class F>
    explicit BlockOf(F&& f)
        : Block(reinterpret_cast<IMP>(&BlockOf::thunk), internTypes(blockTypes<R, A...>())), fn_(std::forward<F>(f)) {}
    R operator()(A... args) const { return fn_(args...); }

private:
    static R thunk(Block* self, A... args) { return static_cast<BlockOf*>(self)->fn_(args...); }
    std::function<R(A...)> fn_;
};

// A closure of the shape `Sig` around any callable.
template <class Sig, class F>
Ref<Block> makeBlock(F&& f) {
    return adopt<Block>(new BlockOf<Sig>(std::forward<F>(f)));
}

}  // namespace rt
