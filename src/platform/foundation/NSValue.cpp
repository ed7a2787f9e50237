/*
 * Boxes a C value as an interned type encoding plus a heap copy of its bytes, sized by the
 * runtime's reading of that encoding. All readers go through valueSize, storedType and
 * storedBytes, which answer 0, an empty type and null when no storage exists, so a default-built
 * value acts as an empty one. Typed reads check the encoding before copying, and equality and
 * hashing compare raw bytes.
 */
#include "platform/foundation/NSValue.h"

#include "platform/foundation/detail/CLocale.h"

#include "platform/runtime/Runtime.h"

#include <cstdio>
#include <cstring>

TN_DEFINE_CLASS(NSValue) {}

// Made only by valueWithBytes; bytes holds exactly size bytes, or nothing when size is 0.
struct NSValue::Storage {
    const char* type = "";
    std::unique_ptr<unsigned char[]> bytes;
    NSUInteger size = 0;
};

NSValue::NSValue() noexcept = default;

NSValue::~NSValue() = default;

const char* NSValue::objCType() const noexcept { return storedType(); }

NSUInteger NSValue::valueSize() const noexcept { return storage_ ? storage_->size : 0; }

const char* NSValue::storedType() const noexcept { return storage_ ? storage_->type : ""; }

const unsigned char* NSValue::storedBytes() const noexcept { return storage_ ? storage_->bytes.get() : nullptr; }

rt::Ref<NSValue> NSValue::valueWithBytes(const void* value, const char* objCType) {
    if (!objCType) rt::raise(rt::NSInvalidArgumentException, "*** +[NSValue valueWithBytes:objCType:]: NULL type");
    size_t size = 0, align = 0;
    // The byte count comes from the encoding, so an encoding the runtime cannot measure raises.
    if (!rt::getSizeAndAlignment(objCType, &size, &align))
        rt::raise(rt::NSInvalidArgumentException, std::string("*** +[NSValue valueWithBytes:objCType:]: bad type \"") + objCType + "\"");
    auto v = alloc();
    v->storage_ = std::make_unique<Storage>();
    Storage& st = *v->storage_;
    st.type = rt::internTypes(objCType);
    st.size = size;
    if (size) {
        // The array is value-initialized, so a null value leaves every byte zero.
        st.bytes = std::make_unique<unsigned char[]>(size);
        if (value) std::memcpy(st.bytes.get(), value, size);
    }
    return v;
}

rt::Ref<NSValue> NSValue::valueWithPointer(const void* pointer) { return valueWith(pointer); }

rt::Ref<NSValue> NSValue::valueWithNonretainedObject(const NSObject* object) {
    // Stores the pointer's own bytes under "@"; no retain is taken.
    static const char* const type = rt::internTypes("@");
    const void* p = object;
    return valueWithBytes(&p, type);
}

void NSValue::getValue(void* buffer) const {
    if (valueSize()) std::memcpy(buffer, storedBytes(), valueSize());
}

void* NSValue::pointerValue() const {
    void* p = nullptr;
    const char* type = storedType();
    // Only a pointer-sized value whose encoding starts with a pointer, object, C string or class
    // code answers; an NSRange, for one, gives null.
    if (valueSize() == sizeof(void*) && (type[0] == '^' || type[0] == '@' || type[0] == '*' || type[0] == '#'))
        std::memcpy(&p, storedBytes(), sizeof p);
    return p;
}

void NSValue::checkType(const char* wanted, size_t size) const {
    // Sizes must match; differing encoding strings are still accepted when typesMatch finds them
    // compatible.
    if (size != valueSize() || (std::strcmp(wanted, storedType()) != 0 && !rt::typesMatch(wanted, storedType())))
        rt::raise(rt::NSInvalidArgumentException,
                  std::string("-[NSValue getValue:]: the value holds \"") + storedType() + "\", not \"" + wanted + "\"");
}

bool NSValue::isEqualToValue(const NSValue* other) const {
    if (!other) return false;
    if (other == this) return true;
    if (std::strcmp(objCType(), other->objCType()) != 0 || valueSize() != other->valueSize()) return false;
    return valueSize() == 0 || std::memcmp(storedBytes(), other->storedBytes(), valueSize()) == 0;
}

std::string NSValue::description() const {
    auto num = [](double d) {
        rt::detail::CNumericLocale cLocale;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return std::string(buf);
    };
    std::string t = storedType();
    if (t == rt::encode<NSRange>()) {
        NSRange r = rangeValue();
        return "NSRange: {" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}";
    }
    if (t == rt::encode<CGPoint>()) {
        CGPoint p = CGPointValue();
        return "NSPoint: {" + num(p.x) + ", " + num(p.y) + "}";
    }
    if (t == rt::encode<CGSize>()) {
        CGSize s = CGSizeValue();
        return "NSSize: {" + num(s.width) + ", " + num(s.height) + "}";
    }
    if (t == rt::encode<CGRect>()) {
        CGRect r = CGRectValue();
        return "NSRect: {{" + num(r.origin.x) + ", " + num(r.origin.y) + "}, {" + num(r.size.width) + ", " +
               num(r.size.height) + "}}";
    }
    // Other encodings print their bytes in hex with a space every four bytes: 01 02 03 04 05 06
    // gives <01020304 0506>.
    static const char hex[] = "0123456789abcdef";
    std::string out = "<";
    for (NSUInteger i = 0; i < valueSize(); ++i) {
        if (i && i % 4 == 0) out.push_back(' ');
        out.push_back(hex[storedBytes()[i] >> 4]);
        out.push_back(hex[storedBytes()[i] & 0xF]);
    }
    return out + ">";
}

bool NSValue::isEqual(const NSObject* other) const {
    const NSValue* v = rt::as<NSValue>(other);
    return v && isEqualToValue(v);
}

NSUInteger NSValue::hash() const {
    uint64_t h = 0xCBF29CE484222325ull;
    // FNV-1a over the bytes alone, which agrees with isEqualToValue since equal values have equal
    // bytes.
    for (NSUInteger i = 0; i < valueSize(); ++i) h = (h ^ storedBytes()[i]) * 0x100000001B3ull;
    return static_cast<NSUInteger>(h);
}

// Immutable, so a copy is this same object in a new Ref.
rt::Ref<NSObject> NSValue::copy() const { return rt::Ref<NSObject>(const_cast<NSValue*>(this)); }
