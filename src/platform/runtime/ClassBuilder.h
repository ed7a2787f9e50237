// Registering a C++ class's runtime methods, protocols and properties. A class defined with
// TN_DEFINE_CLASS gets a builder `b` in the body that follows; each method is one line:
//
//     TN_DEFINE_CLASS(LoginScreen) {
//         b.adopt(UIAlertViewDelegate::protocol());
//         b.method<&LoginScreen::alertViewClickedButtonAtIndex>(UIAlertViewDelegate::clickedButtonAtIndex);
//     }
//
// The member's parameters must be the selector's, one for one, and its result the selector's
// (a member answering Ref<T> serves a selector answering T*: the result is autoreleased). A
// class method is a static member whose first parameter is the receiving class.
#pragma once

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"

#include <tuple>
#include <type_traits>

namespace rt {

namespace detail {

template <class F>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
    using Owner = C;
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) noexcept> : MemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const noexcept> : MemberTraits<R (C::*)(A...)> {};

template <class F>
struct FunctionTraits;
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

template <class Want, class Got>
constexpr bool resultFits() {
    if constexpr (std::is_same_v<Want, Got>) return true;
    else if constexpr (IsRef<Got>::value && std::is_pointer_v<Want>)
        return std::is_convertible_v<typename Got::element_type*, Want>;
    else return false;
}

template <class Want, class Got>
Want convertResult(Got&& g) {
    if constexpr (std::is_same_v<Want, std::remove_cvref_t<Got>>) return std::forward<Got>(g);
    else return autorelease(std::move(g));
}

template <auto Fn, class Self, class R, class... A>
R memberTrampoline(NSObject* self, SEL, A... args) {
    using Got = typename MemberTraits<decltype(Fn)>::Result;
    if constexpr (std::is_void_v<R>) (static_cast<Self*>(self)->*Fn)(args...);
    else return convertResult<R, Got>((static_cast<Self*>(self)->*Fn)(args...));
}

template <auto Fn, class R, class... A>
R classTrampoline(NSObject* self, SEL, A... args) {
    using Got = typename FunctionTraits<decltype(Fn)>::Result;
    if constexpr (std::is_void_v<R>) Fn(static_cast<Class*>(self), args...);
    else return convertResult<R, Got>(Fn(static_cast<Class*>(self), args...));
}

}  // namespace detail

template <class Self>
class ClassBuilder {
public:
    explicit ClassBuilder(Class* cls) : cls_(cls) {}
    Class* cls() const noexcept { return cls_; }

    // An instance method from a member function of the class (or of a base).
    template <auto Fn, class R, class... A>
    ClassBuilder& method(const Sel<R(A...)>& s) {
        using T = detail::MemberTraits<decltype(Fn)>;
        static_assert(std::is_base_of_v<typename T::Owner, Self>, "the member belongs to another class");
        static_assert(std::is_same_v<typename T::Args, std::tuple<A...>>,
                      "the member's parameters differ from the selector's");
        static_assert(detail::resultFits<R, typename T::Result>(), "the member's result differs from the selector's");
        cls_->replaceMethod(s.sel(), reinterpret_cast<IMP>(&detail::memberTrampoline<Fn, Self, R, A...>), s.types());
        return *this;
    }

    // A class method from a static member R(Class*, A...).
    template <auto Fn, class R, class... A>
    ClassBuilder& classMethod(const Sel<R(A...)>& s) {
        using T = detail::FunctionTraits<decltype(Fn)>;
        static_assert(std::is_same_v<typename T::Args, std::tuple<Class*, A...>>,
                      "a class method takes the class, then the selector's parameters");
        static_assert(detail::resultFits<R, typename T::Result>(), "the function's result differs from the selector's");
        cls_->metaclass()->replaceMethod(s.sel(), reinterpret_cast<IMP>(&detail::classTrampoline<Fn, R, A...>), s.types());
        return *this;
    }

    ClassBuilder& adopt(Protocol* p) {
        cls_->addProtocol(p);
        return *this;
    }
    ClassBuilder& property(const char* name, const char* attributes) {
        cls_->replaceProperty(name, attributes);
        return *this;
    }

private:
    Class* cls_;
};

}  // namespace rt

#define TN_CAT2_(a, b) a##b
#define TN_CAT_(a, b) TN_CAT2_(a, b)

// Defines the runtime class of a C++ class declared with TN_DECLARE_CLASS, under its own name,
// and opens the body that registers its runtime methods (the builder is `b`).
// The registrar's name is counted, not taken from the line: two classes defined on the same line
// of two files meet in one translation unit in the unity build. The setup functions may share a
// line number because their builder types differ.
#define TN_DEFINE_CLASS(Self) TN_DEFINE_CLASS_NAMED(Self, #Self)

#define TN_DEFINE_CLASS_NAMED(Self, Name)                                                            \
    static void TN_CAT_(tnSetupClass_, __LINE__)(::rt::ClassBuilder<Self> & b);                      \
    ::rt::Class* Self::staticClass() {                                                               \
        static ::rt::Class* const cls_ = ::rt::Class::defineCompiled(                                \
            Name, Self::super::staticClass(), &Self::template rtCreate_<Self>, [](::rt::Class* c) {   \
                ::rt::ClassBuilder<Self> builder(c);                                                 \
                TN_CAT_(tnSetupClass_, __LINE__)(builder);                                           \
            });                                                                                      \
        return cls_;                                                                                 \
    }                                                                                                \
    static const ::rt::ClassRegistrar TN_CAT_(tnClassRegistrar_, __COUNTER__)(&Self::staticClass);  \
    static void TN_CAT_(tnSetupClass_, __LINE__)([[maybe_unused]] ::rt::ClassBuilder<Self> & b)
