// Strong and zeroing weak references to runtime objects. `Ref<T>` owns one reference (nullable);
// `Weak<T>` never keeps its object alive and reads null once the object has gone.
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace rt {

template <class T>
class Ref {
public:
    using element_type = T;

    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes a new reference to `p`.
    Ref(T* p) noexcept : p_(p) { if (p_) p_->retain(); }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& o) noexcept : p_(static_cast<T*>(o.leak())) {}
    ~Ref() { if (p_) p_->release(); }

    Ref& operator=(const Ref& o) noexcept { Ref(o).swap(*this); return *this; }
    Ref& operator=(Ref&& o) noexcept { Ref(std::move(o)).swap(*this); return *this; }
    Ref& operator=(std::nullptr_t) noexcept { reset(); return *this; }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept { Ref().swap(*this); }
    void swap(Ref& o) noexcept { std::swap(p_, o.p_); }
    // Gives up ownership of the reference without releasing it.
    [[nodiscard]] T* leak() noexcept { return std::exchange(p_, nullptr); }

    // Wraps a reference that the caller already owns (a freshly made object).
    static Ref adopt(T* p) noexcept { Ref r; r.p_ = p; return r; }

private:
    T* p_ = nullptr;
};

template <class T>
Ref<T> adopt(T* p) noexcept { return Ref<T>::adopt(p); }

// Drops a run of references in order. A large tree being freed touches each of its objects once,
// each on a cold line: the objects `kAhead` places on are asked into the cache while these go.
// `refsOf(element, visit)` calls `visit` with each reference an element holds.
template <class Element, class RefsOf>
void releaseInOrder(Element* first, size_t count, RefsOf refsOf) noexcept {
    constexpr size_t kAhead = 4;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) refsOf(first[i + kAhead], [](auto& r) { __builtin_prefetch(r.get()); });
        refsOf(first[i], [](auto& r) { r.reset(); });
    }
}

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) noexcept { return a.get() == b.get(); }
template <class T, class U>
bool operator==(const Ref<T>& a, const U* b) noexcept { return a.get() == b; }
template <class T>
bool operator==(const Ref<T>& a, std::nullptr_t) noexcept { return a.get() == nullptr; }

// A static downcast that keeps the reference.
template <class T, class U>
Ref<T> static_ref_cast(const Ref<U>& r) noexcept { return Ref<T>(static_cast<T*>(r.get())); }

template <class T>
class Weak {
public:
    Weak() noexcept = default;
    Weak(std::nullptr_t) noexcept {}
    Weak(T* p) { assign(p); }
    Weak(const Ref<T>& r) { assign(r.get()); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Weak(const Ref<U>& r) { assign(static_cast<T*>(r.get())); }
    Weak(const Weak& o) noexcept : cell_(o.cell_) { if (cell_) cell_->retain(); }
    Weak(Weak&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    ~Weak() { if (cell_) cell_->release(); }

    Weak& operator=(const Weak& o) noexcept { Weak(o).swap(*this); return *this; }
    Weak& operator=(Weak&& o) noexcept { Weak(std::move(o)).swap(*this); return *this; }
    Weak& operator=(T* p) { Weak(p).swap(*this); return *this; }
    Weak& operator=(const Ref<T>& r) { Weak(r).swap(*this); return *this; }
    Weak& operator=(std::nullptr_t) noexcept { reset(); return *this; }

    // A strong reference to the object, or null once it has gone.
    Ref<T> lock() const noexcept {
        if (!cell_) return nullptr;
        Object* o = cell_->lockTarget();
        return Ref<T>::adopt(static_cast<T*>(o));
    }
    void reset() noexcept { Weak().swap(*this); }
    void swap(Weak& o) noexcept { std::swap(cell_, o.cell_); }
    bool expired() const noexcept { return !lock(); }

private:
    void assign(T* p) {
        if (p) cell_ = WeakCell::forObject(p);
    }
    WeakCell* cell_ = nullptr;
};

}  // namespace rt

template <class T>
struct std::hash<rt::Ref<T>> {
    size_t operator()(const rt::Ref<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
