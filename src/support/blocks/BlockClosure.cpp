/*
 * Turns a closure into a native function usable as a method implementation, through libffi.
 * initWithBlockMethodSignature translates each type encoding of the signature into a libffi type
 * and prepares two call interfaces: one for the method (receiver, selector, arguments) and one for
 * the closure's invoke function (closure, arguments). It then binds a libffi closure whose code
 * address becomes functionPointer_. Every type description built on the fly comes from
 * dd_allocate, so it lives as long as the object and its prepared interfaces.
 */
#include "support/blocks/BlockClosure.h"

#include "platform/foundation/NSAssertionHandler.h"

#include <ffi.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Both prepared call interfaces live on the heap beside the closure that points into one of them.
struct BlockClosure::CallInterfaces {
    ffi_cif method{};
    ffi_cif block{};
    rt::Block* closure = nullptr;  // owned by the BlockClosure
};

TN_DEFINE_CLASS(BlockClosure) {}

namespace {

// The platform's value structures, in this port's widths (NSUInteger and CGFloat are 64 bits).
// Sizes and alignments are filled in here, so preparing interfaces never writes to them.
ffi_type* rangeMembers[] = {&ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type rangeType{16, 8, FFI_TYPE_STRUCT, rangeMembers};
ffi_type* pairMembers[] = {&ffi_type_double, &ffi_type_double, nullptr};
ffi_type pointType{16, 8, FFI_TYPE_STRUCT, pairMembers};
ffi_type sizeType{16, 8, FFI_TYPE_STRUCT, pairMembers};
ffi_type* rectMembers[] = {&pointType, &sizeType, nullptr};
ffi_type rectType{32, 8, FFI_TYPE_STRUCT, rectMembers};

// Matches the whole structure encoding against the four platform types; any other structure is
// built member by member in structureType.
ffi_type* fixedStructure(const std::string& encoding) {
    if (encoding == rt::encode<NSRange>()) return &rangeType;
    if (encoding == rt::encode<CGSize>()) return &sizeType;
    if (encoding == rt::encode<CGPoint>()) return &pointType;
    if (encoding == rt::encode<CGRect>()) return &rectType;
    return nullptr;
}

const rt::Sel<void*(const char*)> typeForSignatureSel("dd_typeForSignature:");

// Trace for a method with one object argument: libffi hands over [&self, &_cmd, &arg]. The
// selector slot is overwritten, so the invoke function receives [&closure, &arg] under the
// two-argument block interface. Its result is written straight into libffi's result buffer.
void closureEntry(ffi_cif*, void* result, void** arguments, void* userData) {
    auto* interfaces = static_cast<BlockClosure::CallInterfaces*>(userData);
    rt::Block* closure = interfaces->closure;
    // The selector's slot carries the closure instead; the list is handed on from there.
    arguments[1] = &closure;
    ffi_call(&interfaces->block, reinterpret_cast<void (*)()>(closure->invokeFunction()), result, arguments + 1);
}

}  // namespace

BlockClosure::BlockClosure() = default;

BlockClosure::~BlockClosure() {
    if (closure_) ffi_closure_free(closure_);
}

void* BlockClosure::dd_allocate(size_t size) {
    // A zero-byte request still gets one byte, so each call returns a distinct pointer. The
    // buffers are zero-filled, which supplies the null terminator at the end of each member list.
    auto bytes = std::make_unique<unsigned char[]>(size ? size : 1);
    void* p = bytes.get();
    allocations_.push_back(std::move(bytes));
    return p;
}

namespace {

// Never returns; every type translator relies on this to stop at the first bad encoding.
[[noreturn]] void unknownType(BlockClosure* self, const char* description) {
    NSAssertionHandler::currentHandler()->handleFailureInMethod(typeForSignatureSel, self, __FILE__, __LINE__,
                                                                NSString::with(description).get());
}

}  // namespace

_ffi_type* BlockClosure::dd_typeForSignature(const char* type) {
    if (!type) unknownType(this, "Unknown type in sig");
    switch (*type) {
    case 'v': return &ffi_type_void;
    case 'c': return &ffi_type_sint8;
    case 'C': case 'B': return &ffi_type_uint8;
    case 's': return &ffi_type_sint16;
    case 'S': return &ffi_type_uint16;
    case 'i': case 'l': return &ffi_type_sint32;
    case 'I': case 'L': return &ffi_type_uint32;
    case 'q': return &ffi_type_sint64;
    case 'Q': return &ffi_type_uint64;
    case 'f': return &ffi_type_float;
    case 'd': return &ffi_type_double;
    case '@': case '#': case ':': case '^': case '*': case '%': return &ffi_type_pointer;
    // Arrays and bit fields travel as plain bytes. A reported size of 1, 2 or up to 4 becomes an
    // unsigned integer of 1, 2 or 4 bytes (3 rounds up to 4). A larger size, say 8, becomes a
    // structure of 8 single-byte members with the reported alignment.
    case '[': case 'b': {
        size_t size = 0, alignment = 0;
        if (!rt::getSizeAndAlignment(type, &size, &alignment)) unknownType(this, "Unknown type in sig");
        // An empty array or bit field has no bytes to pass.
        if (size == 0) unknownType(this, "Type of no size in sig");
        if (size == 1) return &ffi_type_uint8;
        if (size == 2) return &ffi_type_uint16;
        if (size <= 4) return &ffi_type_uint32;
        auto** members = static_cast<ffi_type**>(dd_allocate((size + 1) * sizeof(ffi_type*)));
        for (size_t i = 0; i < size; ++i) members[i] = &ffi_type_uint8;
        auto* st = static_cast<ffi_type*>(dd_allocate(sizeof(ffi_type)));
        *st = ffi_type{size, static_cast<unsigned short>(alignment), FFI_TYPE_STRUCT, members};
        return st;
    }
    case '{': return structureType(type);
    default: unknownType(this, "Unknown type in sig");
    }
}

// Trace "{Foo=id}": the name is skipped and the members "id" count as two, giving an int and a
// double. Size and alignment are left at 0 for ffi_prep_cif to fill in. A structure without "="
// members gets an empty list.
_ffi_type* BlockClosure::structureType(const char* type) {
    std::string whole;
    if (!rt::nextType(type, &whole)) unknownType(this, "Unknown type in sig");
    if (ffi_type* fixed = fixedStructure(whole)) return fixed;

    const char* p = type + 1;
    if (*p == '?') {
        ++p;
    } else if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
        ++p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
    }
    const bool hasMembers = *p == '=';
    if (hasMembers) ++p;
    size_t count = 0;
    if (hasMembers) {
        // Counting steps over one whole member encoding at a time, so a nested structure or array
        // counts as one member.
        for (const char* q = p; *q && *q != '}'; ++count) {
            q = rt::getSizeAndAlignment(q, nullptr, nullptr);
            if (!q) unknownType(this, "Unknown type in sig");
        }
    }
    auto** members = static_cast<ffi_type**>(dd_allocate((count + 1) * sizeof(ffi_type*)));
    auto* st = static_cast<ffi_type*>(dd_allocate(sizeof(ffi_type)));
    *st = ffi_type{0, 0, FFI_TYPE_STRUCT, members};
    for (size_t i = 0; i < count; ++i) {
        members[i] = memberType(p);
        p = rt::getSizeAndAlignment(p, nullptr, nullptr);
    }
    if (*p != '}') unknownType(this, "Unknown type in sig");
    return st;
}

// An array inside a structure is described element by element: described by its size alone
// it would shift the members after it and travel in the wrong registers (doubles as integers).
_ffi_type* BlockClosure::memberType(const char* type) {
    if (*type != '[') return dd_typeForSignature(type);
    const char* p = type + 1;
    size_t count = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) count = count * 10 + static_cast<size_t>(*p++ - '0');
    if (count == 0) unknownType(this, "Type of no size in sig");
    ffi_type* element = memberType(p);
    auto** members = static_cast<ffi_type**>(dd_allocate((count + 1) * sizeof(ffi_type*)));
    for (size_t i = 0; i < count; ++i) members[i] = element;
    auto* st = static_cast<ffi_type*>(dd_allocate(sizeof(ffi_type)));
    *st = ffi_type{0, 0, FFI_TYPE_STRUCT, members};
    return st;
}

void BlockClosure::raiseFailure(const char* message) const {
    rt::raise(rt::NSInternalInconsistencyException, std::string("-[BlockClosure initWithBlock:methodSignature:]: ") +
                                                        message + " " + isa()->name() + " " +
                                                        (block_ ? block_->description() : std::string("(null)")));
}

rt::Ref<BlockClosure> BlockClosure::initWithBlockMethodSignature(rt::Block* block, NSMethodSignature* signature) {
    block_ = block;
    // This struct's address is the user data handed to libffi below, and closureEntry reads the
    // block interface and the closure back from it on every call.
    interfaces_ = std::make_unique<CallInterfaces>();
    interfaces_->closure = block_.get();
    void* code = nullptr;
    closure_ = ffi_closure_alloc(sizeof(ffi_closure), &code);
    functionPointer_ = reinterpret_cast<rt::IMP>(code);

    // A signature needs at least the receiver and the selector, and a closure to run.
    const size_t n = signature ? signature->numberOfArguments() : 0;
    if (!block || n < 2) raiseFailure("Unable to create function interface for method.");
    // Trace "v@:@": n is 3, all three slots are pointers and the result is void. The method
    // interface takes all three slots; the block interface takes the last two, starting at the
    // selector slot that closureEntry fills.
    auto** arguments = static_cast<ffi_type**>(dd_allocate(n * sizeof(ffi_type*)));
    arguments[0] = &ffi_type_pointer;
    arguments[1] = &ffi_type_pointer;
    for (size_t i = 2; i < n; ++i) arguments[i] = dd_typeForSignature(signature->getArgumentTypeAtIndex(i));
    ffi_type* result = dd_typeForSignature(signature->methodReturnType());

    const bool methodReady = ffi_prep_cif(&interfaces_->method, FFI_DEFAULT_ABI, static_cast<unsigned>(n), result,
                                          arguments) == FFI_OK;
    const bool blockReady = ffi_prep_cif(&interfaces_->block, FFI_DEFAULT_ABI, static_cast<unsigned>(n - 1), result,
                                         arguments + 1) == FFI_OK;
    if (!methodReady) raiseFailure("Unable to create function interface for method.");
    if (!blockReady) raiseFailure("Unable to create function interface for block.");
    // closure_ is checked only here, so an allocation failure is reported as a closure failure.
    if (!closure_ || ffi_prep_closure_loc(static_cast<ffi_closure*>(closure_), &interfaces_->method, &closureEntry,
                                          interfaces_.get(), code) != FFI_OK) {
        raiseFailure("Unable to create function closure for block.");
    }
    return rt::Ref<BlockClosure>(this);
}
