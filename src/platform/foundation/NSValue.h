// A boxed C value with its type encoding: ranges, points, sizes, rects, pointers, a
// non-retained object, or any plain structure by its bytes. Key-value coding boxes structure
// results into values; collections hold them. Immutable; its copy is itself.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Encoding.h"
#include "platform/runtime/Selector.h"

#include <cstring>
#include <memory>
#include <type_traits>

class NSValue : public NSObject {
    TN_DECLARE_CLASS(NSValue, NSObject)
public:
    // Making values
    static rt::Ref<NSValue> valueWithBytes(const void* value, const char* objCType);
    template <class T>
    static rt::Ref<NSValue> valueWith(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        static const char* const type = rt::internTypes(rt::encode<T>());
        return valueWithBytes(&value, type);
    }
    static rt::Ref<NSValue> valueWithRange(NSRange range) { return valueWith(range); }
    static rt::Ref<NSValue> valueWithCGPoint(CGPoint point) { return valueWith(point); }
    static rt::Ref<NSValue> valueWithCGSize(CGSize size) { return valueWith(size); }
    static rt::Ref<NSValue> valueWithCGRect(CGRect rect) { return valueWith(rect); }
    static rt::Ref<NSValue> valueWithPointer(const void* pointer);
    // Holds the object without retaining it.
    static rt::Ref<NSValue> valueWithNonretainedObject(const NSObject* object);

    // Reading
    virtual const char* objCType() const noexcept;
    // Copies the value's bytes (the size its type encoding gives).
    virtual void getValue(void* buffer) const;
    NSUInteger valueSize() const noexcept;
    // The value as a `T`; raises NSInvalidArgumentException when the types differ.
    template <class T>
    T get() const {
        T out{};
        checkType(rt::encode<T>().c_str(), sizeof(T));
        std::memcpy(&out, storedBytes(), sizeof(T));
        return out;
    }
    NSRange rangeValue() const { return get<NSRange>(); }
    CGPoint CGPointValue() const { return get<CGPoint>(); }
    CGSize CGSizeValue() const { return get<CGSize>(); }
    CGRect CGRectValue() const { return get<CGRect>(); }
    void* pointerValue() const;
    NSObject* nonretainedObjectValue() const { return static_cast<NSObject*>(pointerValue()); }
    bool isEqualToValue(const NSValue* other) const;

    // Values
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override;

    NSValue() noexcept;
    ~NSValue() override;

private:
    void checkType(const char* wanted, size_t size) const;
    const char* storedType() const noexcept;
    const unsigned char* storedBytes() const noexcept;
    // A plain value's type and bytes, apart from the object: numbers, the most common values,
    // keep their own and stay small.
    struct Storage;
    std::unique_ptr<Storage> storage_;
};
