/*
 * Turns type encodings into libffi call interfaces and uses them to run messages captured as
 * objects. NSMethodSignature parses an encoding into a result slot and argument slots, each with a
 * size, an alignment and an offset in one packed frame. NSInvocation owns a frame buffer of that
 * length and a result buffer, and copies argument bytes in and out at those offsets. Invoking
 * looks up the target's method, falls back to the forwarding steps when there is none, checks the
 * encodings match, and then calls the implementation through ffi_call with pointers into the
 * frame. Each signature builds its call interface once, on first use, and that interface owns
 * every ffi_type it points into.
 */
#include "platform/runtime/Invocation.h"

#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Send.h"

#include <ffi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

namespace rt {

// A prepared libffi call interface with the type descriptions it points into.
struct FfiCallInterface {
    // ffi_prep_cif stores pointers to result and to the arguments array in here, so this struct
    // must stay at one address; the signature keeps it behind a unique_ptr for that reason.
    ffi_cif cif{};
    ffi_type* result = nullptr;
    // Holds one entry per argument, in order, and is never resized after ffi_prep_cif has read it.
    std::vector<ffi_type*> arguments;
    // These are deques because emplace_back on a deque keeps references to existing elements
    // valid, so ffi_type pointers and element arrays handed out earlier stay put while nested
    // types are added.
    std::deque<ffi_type> structs;
    std::deque<std::vector<ffi_type*>> members;
    // False when any type cannot be described or ffi_prep_cif fails; invokeUsingIMP raises in that
    // case instead of calling.
    bool ok = false;

    // depth caps nesting at 32 levels, which bounds the recursion on deeply nested or
    // cyclic-looking encodings.
    ffi_type* typeFor(const char* type, int depth = 0);
    ffi_type* memberFor(const char* type, int depth);
};

// An array inside a structure is laid out as its elements, and the calling convention classifies
// it by them: "{[2d]}" travels in floating-point registers, so it cannot be described as bytes.
ffi_type* FfiCallInterface::memberFor(const char* type, int depth) {
    // Trace of "[2[3i]]": the outer count is 2, the inner array becomes a struct of three sint32,
    // and the result is a struct holding two of those inner structs.
    type = skipTypeQualifiers(type);
    if (*type != '[') return typeFor(type, depth);
    if (depth > 32) return nullptr;
    const char* p = type + 1;
    size_t count = 0;
    while (*p >= '0' && *p <= '9') count = count * 10 + static_cast<size_t>(*p++ - '0');
    // A zero or missing count yields null, which makes the whole signature unusable.
    if (count == 0) return nullptr;
    ffi_type* element = memberFor(p, depth + 1);
    if (!element) return nullptr;
    // The list holds count copies of the element type plus the null terminator that libffi
    // requires at the end of a struct's element list.
    auto& list = members.emplace_back(count, element);
    list.push_back(nullptr);
    ffi_type& st = structs.emplace_back();
    // Size and alignment are left at 0 because ffi_prep_cif fills them in for struct types.
    st = ffi_type{0, 0, FFI_TYPE_STRUCT, list.data()};
    return &st;
}

// Maps one type encoding to a libffi type. It returns null for anything it cannot describe, and
// callers treat null as failure.
ffi_type* FfiCallInterface::typeFor(const char* type, int depth) {
    if (depth > 32) return nullptr;
    type = skipTypeQualifiers(type);
    switch (*type) {
    case 'v': return &ffi_type_void;
    case 'c': return &ffi_type_sint8;
    case 'C': case 'B': return &ffi_type_uint8;
    case 's': return &ffi_type_sint16;
    case 'S': return &ffi_type_uint16;
    // Both 'l' and 'L' are taken as 32-bit here, the same as 'i' and 'I'.
    case 'i': case 'l': return &ffi_type_sint32;
    case 'I': case 'L': return &ffi_type_uint32;
    case 'q': return &ffi_type_sint64;
    case 'Q': return &ffi_type_uint64;
    case 'f': return &ffi_type_float;
    case 'd': return &ffi_type_double;
    case 'D': return &ffi_type_longdouble;
    // Object, class, selector, C string and pointer encodings, together with '?' and '%', all pass
    // as a single pointer.
    case '@': case '#': case ':': case '*': case '^': case '?': case '%': return &ffi_type_pointer;
    case 'b': case '[': case '(': {
        // Arrays, unions and bit fields travel as their bytes.
        size_t size = 0, align = 1;
        // Unknown layouts and zero-size layouts give null.
        if (!getSizeAndAlignment(type, &size, &align) || size == 0) return nullptr;
        auto& list = members.emplace_back();
        // The unit size follows the alignment, and the unit count rounds up. With size 12 and
        // align 4 this gives three uint32 units; with size 10 and align 2 it gives five uint16
        // units.
        ffi_type* unit = align >= 8 ? &ffi_type_uint64 : align >= 4 ? &ffi_type_uint32 : align >= 2 ? &ffi_type_uint16 : &ffi_type_uint8;
        size_t unitSize = unit->size;
        for (size_t i = 0; i < (size + unitSize - 1) / unitSize; ++i) list.push_back(unit);
        list.push_back(nullptr);
        ffi_type& st = structs.emplace_back();
        st = ffi_type{0, 0, FFI_TYPE_STRUCT, list.data()};
        return &st;
    }
    case '{': {
        // Skips the struct's name up to '=' or the closing brace.
        const char* p = type + 1;
        while (*p && *p != '=' && *p != '}') ++p;
        auto& list = members.emplace_back();
        // An encoding with no '=', such as "{Name}", leaves the list empty and is rejected below.
        if (*p == '=') {
            ++p;
            while (*p && *p != '}') {
                // Quoted field names are skipped as a whole; an unterminated quote fails.
                if (*p == '"') {
                    const char* end = std::strchr(p + 1, '"');
                    if (!end) return nullptr;
                    p = end + 1;
                    continue;
                }
                // memberFor is used here so that arrays inside the struct keep the classification
                // of their elements.
                ffi_type* member = memberFor(p, depth + 1);
                if (!member) return nullptr;
                list.push_back(member);
                std::string one;
                // nextType is called only to move p past this member; the text it copies into one
                // is discarded.
                p = nextType(p, &one);
                if (!p) return nullptr;
            }
        }
        if (list.empty()) return nullptr;
        list.push_back(nullptr);
        ffi_type& st = structs.emplace_back();
        st = ffi_type{0, 0, FFI_TYPE_STRUCT, list.data()};
        return &st;
    }
    default: return nullptr;
    }
}

}  // namespace rt

using rt::Ref;

// Both bodies are empty, so no runtime methods are registered for these classes.
TN_DEFINE_CLASS(NSMethodSignature) {}
TN_DEFINE_CLASS(NSInvocation) {}

NSMethodSignature::NSMethodSignature() = default;
NSMethodSignature::~NSMethodSignature() = default;

// The first encoded type is the result and each later one is an argument. Any parse failure, or an
// argument of zero size, returns null.
Ref<NSMethodSignature> NSMethodSignature::signatureWithObjCTypes(const char* types) {
    if (!types || !*types) return nullptr;
    auto sig = NSMethodSignature::alloc();
    // types_ keeps the interned copy of the encoding, not the caller's pointer.
    sig->types_ = rt::internTypes(types);
    const char* p = types;
    bool first = true;
    size_t offset = 0;
    while (*p) {
        Slot slot;
        const char* start = rt::skipTypeQualifiers(p);
        // getSizeAndAlignment returns the position after this type, which is used to advance;
        // nextType copies the type's own text into slot.type.
        const char* next = rt::getSizeAndAlignment(start, &slot.size, &slot.align);
        if (!next) return nullptr;
        if (!rt::nextType(start, &slot.type)) return nullptr;
        if (first) {
            sig->ret_ = slot;
            first = false;
        } else {
            if (slot.size == 0) return nullptr;  // void is no argument
            // The running offset is rounded up to the argument's alignment. With 8-byte @ and :, a
            // 4-byte i and an 8-byte d, the offsets come out as 0, 8, 16 and 24.
            offset = (offset + slot.align - 1) / slot.align * slot.align;
            slot.offset = offset;
            offset += slot.size;
            sig->args_.push_back(slot);
        }
        p = next;
    }
    if (first) return nullptr;
    // The frame ends at the end of the last argument and has no trailing padding; in the example
    // above it is 32 bytes.
    sig->frameLength_ = offset;
    return sig;
}

const char* NSMethodSignature::getArgumentTypeAtIndex(NSUInteger index) const {
    // Out-of-range indexes raise rather than read past args_.
    if (index >= args_.size()) rt::raise(rt::NSInvalidArgumentException, "argument index out of range");
    return args_[index].type.c_str();
}

NSUInteger NSMethodSignature::argumentSizeAtIndex(NSUInteger index) const {
    if (index >= args_.size()) rt::raise(rt::NSInvalidArgumentException, "argument index out of range");
    return args_[index].size;
}

NSUInteger NSMethodSignature::argumentAlignmentAtIndex(NSUInteger index) const {
    if (index >= args_.size()) rt::raise(rt::NSInvalidArgumentException, "argument index out of range");
    return args_[index].align;
}

// Two signatures are equal when typesMatch accepts their encodings, not only when the encoding
// pointers are the same.
bool NSMethodSignature::isEqual(const NSObject* other) const {
    if (other == this) return true;
    if (!other || !other->isKindOfClass(NSMethodSignature::staticClass())) return false;
    return rt::typesMatch(types_, static_cast<const NSMethodSignature*>(other)->types_);
}

// The hash uses only the argument count and the return size.
NSUInteger NSMethodSignature::hash() const { return args_.size() * 31 + ret_.size; }

std::string NSMethodSignature::description() const { return std::string("<NSMethodSignature ") + types_ + ">"; }

// std::call_once makes concurrent first callers wait for a single build. If the build throws, the
// flag stays unset and the next call tries again. The result must still be checked with ok.
const rt::FfiCallInterface& NSMethodSignature::callInterface() const {
    std::call_once(cifOnce_, [this] { buildCallInterface(); });
    return *cif_;
}

void NSMethodSignature::buildCallInterface() const {
    auto cif = std::make_unique<rt::FfiCallInterface>();
    cif->result = cif->typeFor(ret_.type.c_str());
    bool ok = cif->result != nullptr;
    // Every argument is pushed, even when its type is null, so indexes stay aligned; a single null
    // marks the whole interface unusable.
    for (const Slot& a : args_) {
        ffi_type* t = cif->typeFor(a.type.c_str());
        if (!t) ok = false;
        cif->arguments.push_back(t);
    }
    if (ok) {
        // ffi_prep_cif is called only when every type resolved.
        ok = ffi_prep_cif(&cif->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(cif->arguments.size()), cif->result,
                          cif->arguments.data()) == FFI_OK;
    }
    cif->ok = ok;
    // The interface is published only after it is fully built.
    cif_ = std::move(cif);
}

NSInvocation::NSInvocation() = default;
NSInvocation::~NSInvocation() = default;

Ref<NSInvocation> NSInvocation::invocationWithMethodSignature(NSMethodSignature* signature) {
    if (!signature) rt::raise(rt::NSInvalidArgumentException, "+[NSInvocation invocationWithMethodSignature:]: method signature argument cannot be nil");
    // Slots 0 and 1 hold the receiver and the selector, so every signature needs at least those
    // two.
    if (signature->numberOfArguments() < 2) {
        rt::raise(rt::NSInvalidArgumentException, "a method signature needs a receiver and a selector");
    }
    auto inv = NSInvocation::alloc();
    inv->signature_ = signature;
    // The () value-initializes the buffer, so arguments that were never set read as zero bytes.
    // The buffer has at least one byte.
    inv->frame_.reset(new unsigned char[std::max<size_t>(signature->frameLength(), 1)]());
    // libffi widens integral results to a full ffi_arg, so the buffer is at least that size, plus
    // 16 spare bytes.
    inv->result_.reset(new unsigned char[std::max<size_t>(signature->methodReturnLength(), sizeof(ffi_arg)) + 16]());
    return inv;
}

void* NSInvocation::argumentPointer(NSInteger index) const {
    // Negative indexes and indexes past the last argument raise.
    if (index < 0 || static_cast<NSUInteger>(index) >= signature_->numberOfArguments()) {
        rt::raise(rt::NSInvalidArgumentException, "-[NSInvocation setArgument:atIndex:]: index (" +
                                                      std::to_string(index) + ") out of bounds");
    }
    // Each argument lives at the offset the signature computed for it inside frame_.
    return frame_.get() + signature_->args_[static_cast<size_t>(index)].offset;
}

// The target is simply argument 0 of the frame, and the selector, read below, is argument 1.
NSObject* NSInvocation::target() const {
    NSObject* t = nullptr;
    getArgument(&t, 0);
    return t;
}

void NSInvocation::setTarget(NSObject* target) { setArgument(&target, 0); }

rt::SEL NSInvocation::selector() const {
    rt::SEL s = nullptr;
    getArgument(&s, 1);
    return s;
}

void NSInvocation::setSelector(rt::SEL s) { setArgument(&s, 1); }

void NSInvocation::getArgument(void* buffer, NSInteger index) const {
    // Copies exactly argumentSizeAtIndex bytes, so buffer must hold at least that many.
    std::memcpy(buffer, argumentPointer(index), signature_->argumentSizeAtIndex(static_cast<NSUInteger>(index)));
}

void NSInvocation::setArgument(const void* buffer, NSInteger index) {
    std::memcpy(argumentPointer(index), buffer, signature_->argumentSizeAtIndex(static_cast<NSUInteger>(index)));
    // Once arguments are retained, each newly set object is kept too; objects kept earlier stay in
    // kept_ until the invocation is destroyed.
    if (retained_) keep(index);
}

void NSInvocation::getReturnValue(void* buffer) const {
    std::memcpy(buffer, result_.get(), signature_->methodReturnLength());
}

void NSInvocation::setReturnValue(const void* buffer) {
    std::memcpy(result_.get(), buffer, signature_->methodReturnLength());
}

void NSInvocation::keep(NSInteger index) {
    const char* type = rt::skipTypeQualifiers(signature_->getArgumentTypeAtIndex(static_cast<NSUInteger>(index)));
    // Only '@' arguments are retained; any other type is left alone.
    if (*type != '@') return;
    NSObject* obj = nullptr;
    std::memcpy(&obj, argumentPointer(index), sizeof obj);
    // Nil objects are skipped; kept_ holds a Ref for each retained object.
    if (obj) kept_.emplace_back(obj);
}

void NSInvocation::retainArguments() {
    // Calling this again does nothing, so objects are not kept twice by this path.
    if (retained_) return;
    retained_ = true;
    for (NSUInteger i = 0; i < signature_->numberOfArguments(); ++i) keep(static_cast<NSInteger>(i));
}

void NSInvocation::invoke() { invokeWithTarget(target()); }

void NSInvocation::invokeWithTarget(NSObject* t) {
    // A nil target produces no call: the result buffer is zeroed across its widened length and the
    // method returns.
    if (!t) {
        std::memset(result_.get(), 0, std::max<size_t>(signature_->methodReturnLength(), sizeof(ffi_arg)));
        return;
    }
    // The target is written into slot 0 before lookup, so a later invoke() reuses it, and it is
    // kept when arguments are retained.
    setTarget(t);
    rt::SEL s = selector();
    rt::Method* m = t->isa()->lookup(s);
    // With no real method, forwarding runs in order: first the forwarding target, then the
    // signature, then forwardInvocation:.
    if (!m || rt::isForwardingEntry(m->implementation())) {
        NSObject* other = rt::detail::forwardingTarget(t, s);
        // The other != t test stops a target that names itself from recursing here.
        if (other && other != t) {
            invokeWithTarget(other);
            return;
        }
        // The returned signature is ignored; the call is made because it raises when the target
        // provides no signature.
        rt::detail::forwardingSignature(t, s);
        rt::detail::forwardInvocation(t, this);
        return;
    }
    // A method whose encoding differs from the invocation's signature raises before any call is
    // made.
    if (!rt::typesMatch(m->typeEncoding(), signature_->types())) {
        rt::detail::typeMismatch(t, s, signature_->types(), m->typeEncoding());
    }
    invokeUsingIMP(m->implementation());
}

void NSInvocation::invokeUsingIMP(rt::IMP imp) {
    const rt::FfiCallInterface& cif = signature_->callInterface();
    if (!cif.ok) {
        rt::raise(rt::NSInvalidArgumentException, std::string("cannot call a method of types \"") + signature_->types() + "\"");
    }
    // ffi_call takes one pointer per argument, each pointing at that argument's bytes in the
    // frame.
    std::vector<void*> values(signature_->numberOfArguments());
    for (size_t i = 0; i < values.size(); ++i) values[i] = argumentPointer(static_cast<NSInteger>(i));
    // The result is written to result_, where getReturnValue later reads it.
    ffi_call(const_cast<ffi_cif*>(&cif.cif), imp, result_.get(), values.data());
}

std::string NSInvocation::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<NSInvocation: %p>", static_cast<const void*>(this));
    // The description is the invocation's address followed by its selector's name.
    return std::string(buf) + " " + rt::selGetName(selector());
}
