// The steps every hand-written method of a dynamic delegate's cluster class is made of: (a) the
// real delegate, when it implements the method, with the same arguments; (b) the closure
// implemented for the method on this dynamic delegate, with the same arguments. A closure may
// take fewer parameters than the method (the leading ones); it is called with those.
// Runs on the thread that drives the platform object.
#pragma once

#include "support/blocks/DynamicDelegate.h"

#include <functional>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace BlockLibDetail {

[[noreturn]] void closureShapeMismatch(const rt::Block* block, const char* expected);

// A closure of the shape `Sig` for the runtime; nil for an empty function.
template <class Sig>
rt::Ref<rt::Block> blockOf(std::function<Sig> fn) {
    if (!fn) return nullptr;
    return rt::makeBlock<Sig>(std::move(fn));
}

// A closure property through its runtime accessors ("didDismissBlock", "setDidDismissBlock:").
void setBlockProperty(NSObject* object, const char* setterName, rt::Block* block);
rt::Block* blockProperty(NSObject* object, const char* getterName);

// The handlers table of an object's dynamic delegate for a protocol, by NSNumber index or key.
rt::Block* handlerFor(DynamicDelegate* dynamic, NSObject* key);
void setHandlerFor(DynamicDelegate* dynamic, rt::Block* handler, NSObject* key);
// Runs a stored handler without arguments; false when there is none.
bool runHandler(DynamicDelegate* dynamic, NSObject* key);

// Declares the closure properties ("T@?,C,N,D"), registers the delegate property (null: "delegate"
// with the class's own protocol) and links each closure property to its delegate method, in one
// autorelease pool.
void wireDelegateClass(rt::Class* cls, const char* delegateProperty, rt::Protocol* protocol,
                       std::initializer_list<std::pair<const char*, const char*>> links);

// The load-time wiring of each class, in the order the wiring hook runs them.
void loadUIAlertView();
void loadUIActionSheet();
void loadUIWebView();
void loadNSURLConnection();
void loadNSCache();
void loadMFMailComposeViewController();
void loadMFMessageComposeViewController();
void loadUIPopoverController();

// Calls the closure with the first `sizeof...(I)` arguments when that is its shape.
template <class R, class Tuple, size_t... I>
bool callClosurePrefix(const rt::Block* block, const Tuple& args, R* result, std::index_sequence<I...>) {
    static const char* const types = rt::internTypes(rt::blockTypes<R, std::tuple_element_t<I, Tuple>...>());
    if (block->signature() != types) return false;
    using Fn = R (*)(rt::Block*, std::tuple_element_t<I, Tuple>...);
    auto fn = reinterpret_cast<Fn>(block->invokeFunction());
    if constexpr (std::is_void_v<R>) fn(const_cast<rt::Block*>(block), std::get<I>(args)...);
    else *result = fn(const_cast<rt::Block*>(block), std::get<I>(args)...);
    return true;
}

template <class R, class Tuple, size_t N>
bool callClosureTrying(const rt::Block* block, const Tuple& args, R* result) {
    if (callClosurePrefix<R>(block, args, result, std::make_index_sequence<N>())) return true;
    if constexpr (N == 0) return false;
    else return callClosureTrying<R, Tuple, N - 1>(block, args, result);
}

// Runs a closure of the method's shape, or of a shape taking the method's leading parameters.
template <class R, class... A>
R callClosure(const rt::Block* block, A... args) {
    std::tuple<A...> packed(args...);
    if constexpr (std::is_void_v<R>) {
        void* none = nullptr;
        auto* result = static_cast<R*>(none);
        if (!callClosureTrying<R, std::tuple<A...>, sizeof...(A)>(block, packed, result))
            closureShapeMismatch(block, rt::internTypes(rt::blockTypes<R, A...>()));
    } else {
        R result{};
        if (!callClosureTrying<R, std::tuple<A...>, sizeof...(A)>(block, packed, &result))
            closureShapeMismatch(block, rt::internTypes(rt::blockTypes<R, A...>()));
        return result;
    }
}

// (a) for a method without an answer: true when the real delegate implements it (and was called).
template <class... A, class... P>
bool tellRealDelegate(const DynamicDelegate* self, const rt::Sel<void(A...)>& selector, P&&... args) {
    rt::Ref<NSObject> real = self->realDelegate();
    if (!real || !real->respondsToSelector(selector)) return false;
    rt::send(real.get(), selector, std::forward<P>(args)...);
    return true;
}

// (b) for a method without an answer: true when a closure was implemented (and was called).
template <class... A, class... P>
bool runClosure(DynamicDelegate* self, const rt::Sel<void(A...)>& selector, P&&... args) {
    rt::Block* block = self->blockImplementationForMethod(selector);
    if (!block) return false;
    rt::Ref<rt::Block> keep(block);
    callClosure<void, A...>(block, static_cast<A>(std::forward<P>(args))...);
    return true;
}

// (a) then (b).
template <class... A, class... P>
void tellBoth(DynamicDelegate* self, const rt::Sel<void(A...)>& selector, P... args) {
    tellRealDelegate(self, selector, args...);
    runClosure(self, selector, args...);
}

// A yes/no method: YES to start with, the real delegate's answer when it implements the method,
// then that AND the closure's answer (the closure runs even after a NO).
template <class... A, class... P>
bool askBoth(DynamicDelegate* self, const rt::Sel<bool(A...)>& selector, P... args) {
    bool answer = true;
    rt::Ref<NSObject> real = self->realDelegate();
    if (real && real->respondsToSelector(selector)) answer = rt::send(real.get(), selector, args...);
    if (rt::Block* block = self->blockImplementationForMethod(selector)) {
        rt::Ref<rt::Block> keep(block);
        const bool closureAnswer = callClosure<bool, A...>(block, static_cast<A>(args)...);
        answer = answer && closureAnswer;
    }
    return answer;
}

// The real delegate's answer to a method with a result, or `fallback` when it does not implement it.
template <class R, class... A, class... P>
R askRealDelegate(const DynamicDelegate* self, const rt::Sel<R(A...)>& selector, R fallback, P... args) {
    rt::Ref<NSObject> real = self->realDelegate();
    if (!real || !real->respondsToSelector(selector)) return fallback;
    return rt::send(real.get(), selector, args...);
}

}  // namespace BlockLibDetail
