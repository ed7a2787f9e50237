// Selectors: interned method names, compared by address. `Sel<R(Args...)>` adds the method's
// C++ shape, from which its type encoding is computed; every send and every registered method
// goes through one, so the shapes of sender and receiver are checked against each other.
#pragma once

#include "platform/runtime/Encoding.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace rt {

struct SelectorInfo {
    std::string name;
};
using SEL = const SelectorInfo*;

// A method implementation: a plain function whose first two arguments are the receiver and
// the selector, followed by the method's own arguments. A closure's invoke function takes the
// closure first, then the arguments.
using IMP = void (*)();

// The one selector with this name; created on first use, never freed.
SEL selRegisterName(std::string_view name);
const char* selGetName(SEL sel);
// The one copy of a type-encoding string; two equal encodings give the same address.
const char* internTypes(std::string_view types);

template <class Sig>
class Sel;

template <class R, class... A>
class Sel<R(A...)> {
    static_assert((std::is_trivially_copyable_v<A> && ...),
                  "runtime methods take plain values: pointers, numbers and small structures");
    static_assert(std::is_void_v<R> || std::is_trivially_copyable_v<R>,
                  "runtime methods answer plain values: pointers, numbers and small structures");

public:
    using Signature = R(A...);
    explicit Sel(std::string_view name)
        : sel_(selRegisterName(name)), types_(internTypes(methodTypes<R, A...>())) {}

    SEL sel() const noexcept { return sel_; }
    operator SEL() const noexcept { return sel_; }
    const char* name() const noexcept { return sel_->name.c_str(); }
    const char* types() const noexcept { return types_; }

private:
    SEL sel_;
    const char* types_;
};

}  // namespace rt
