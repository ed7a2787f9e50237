#include "platform/foundation/NSValue.h"

#include "platform/foundation/detail/CLocale.h"

#include "platform/runtime/Runtime.h"

#include <cstdio>
#include <cstring>

TN_DEFINE_CLASS(NSValue) {}

rt::Ref<NSValue> NSValue::valueWithBytes(const void* value, const char* objCType) {
    if (!objCType) rt::raise(rt::NSInvalidArgumentException, "*** +[NSValue valueWithBytes:objCType:]: NULL type");
    size_t size = 0, align = 0;
    if (!rt::getSizeAndAlignment(objCType, &size, &align))
        rt::raise(rt::NSInvalidArgumentException, std::string("*** +[NSValue valueWithBytes:objCType:]: bad type \"") + objCType + "\"");
    auto v = alloc();
    v->type_ = rt::internTypes(objCType);
    v->size_ = size;
    if (size) {
        v->bytes_ = std::make_unique<unsigned char[]>(size);
        if (value) std::memcpy(v->bytes_.get(), value, size);
    }
    return v;
}

rt::Ref<NSValue> NSValue::valueWithPointer(const void* pointer) { return valueWith(pointer); }

rt::Ref<NSValue> NSValue::valueWithNonretainedObject(const NSObject* object) {
    static const char* const type = rt::internTypes("@");
    const void* p = object;
    return valueWithBytes(&p, type);
}

void NSValue::getValue(void* buffer) const {
    if (size_) std::memcpy(buffer, bytes_.get(), size_);
}

void* NSValue::pointerValue() const {
    void* p = nullptr;
    if (size_ == sizeof(void*) && (type_[0] == '^' || type_[0] == '@' || type_[0] == '*' || type_[0] == '#'))
        std::memcpy(&p, bytes_.get(), sizeof p);
    return p;
}

void NSValue::checkType(const char* wanted, size_t size) const {
    if (size != size_ || (std::strcmp(wanted, type_) != 0 && !rt::typesMatch(wanted, type_)))
        rt::raise(rt::NSInvalidArgumentException,
                  std::string("-[NSValue getValue:]: the value holds \"") + type_ + "\", not \"" + wanted + "\"");
}

bool NSValue::isEqualToValue(const NSValue* other) const {
    if (!other) return false;
    if (other == this) return true;
    if (std::strcmp(objCType(), other->objCType()) != 0 || size_ != other->size_) return false;
    return size_ == 0 || std::memcmp(bytes_.get(), other->bytes_.get(), size_) == 0;
}

std::string NSValue::description() const {
    auto num = [](double d) {
        rt::detail::CNumericLocale cLocale;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return std::string(buf);
    };
    std::string t = type_;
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
    static const char hex[] = "0123456789abcdef";
    std::string out = "<";
    for (NSUInteger i = 0; i < size_; ++i) {
        if (i && i % 4 == 0) out.push_back(' ');
        out.push_back(hex[bytes_[i] >> 4]);
        out.push_back(hex[bytes_[i] & 0xF]);
    }
    return out + ">";
}

bool NSValue::isEqual(const NSObject* other) const {
    const NSValue* v = rt::as<NSValue>(other);
    return v && isEqualToValue(v);
}

NSUInteger NSValue::hash() const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (NSUInteger i = 0; i < size_; ++i) h = (h ^ bytes_[i]) * 0x100000001B3ull;
    return static_cast<NSUInteger>(h);
}

rt::Ref<NSObject> NSValue::copy() const { return rt::Ref<NSObject>(const_cast<NSValue*>(this)); }
