/*
 * Exercises BlockClosure, which pairs a block with a method signature and answers a C function
 * pointer that can be called like a method implementation: receiver, selector, then arguments,
 * which are passed on to the block. dd_typeForSignature turns each type encoding into a libffi
 * type description. It is checked against a table, for unknown encodings, for arrays and bit
 * fields, and for shared platform structures. Calls through the pointer then cover scalars,
 * structures by value, arrays inside structures, blocks with fewer parameters, installation as a
 * class method and NSInvocation, exceptions, failed interfaces and release of the block.
 */
#include "support/blocks/BlockClosure.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Raises.h"

#include <ffi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tn_test::raisedReason;

// EXPECT rather than ASSERT lets this helper return a value. A null signature is still returned,
// and the failure names the encoding.
rt::Ref<NSMethodSignature> signature(const char* types) {
    auto sig = NSMethodSignature::signatureWithObjCTypes(types);
    EXPECT_TRUE(sig) << types;
    return sig;
}

template <class Sig, class F>
rt::Ref<BlockClosure> closureFor(const char* methodTypes, F&& f) {
    // The block's C++ type comes from Sig, while the method signature comes from the encoding
    // string, usually a Sel's types(). The two need not have the same number of arguments.
    return BlockClosure::alloc()->initWithBlockMethodSignature(rt::makeBlock<Sig>(std::forward<F>(f)).get(),
                                                               signature(methodTypes).get());
}

struct TypeCase {
    const char* encoding;
    unsigned short kind;
    size_t size;      // 0: not checked (completed by libffi)
    size_t members;   // for structures
};

// The members of a structure description, up to its null end.
size_t memberCount(const ffi_type* t) {
    // The member list ends with a null pointer. A structure with no member list, as {Opaque},
    // counts 0.
    size_t n = 0;
    while (t->elements && t->elements[n]) ++n;
    return n;
}

}  // namespace

TEST(BlockClosureTest, TypeTable) {
    // Arrays and bit fields are sized in bytes, then passed as the unsigned integer that holds
    // them when that is at most 4 bytes, otherwise as a structure of that many bytes. For example,
    // [3C] is 3 bytes and is passed as uint32 (size 4), while b33 is 33 bits, so 5 bytes, and
    // becomes a 5-member structure. Pointer types are 8 bytes, and "l"/"L" are 32-bit.
    const TypeCase cases[] = {
        {"v", FFI_TYPE_VOID, 0, 0},
        {"c", FFI_TYPE_SINT8, 1, 0},
        {"C", FFI_TYPE_UINT8, 1, 0},
        {"B", FFI_TYPE_UINT8, 1, 0},
        {"s", FFI_TYPE_SINT16, 2, 0},
        {"S", FFI_TYPE_UINT16, 2, 0},
        {"i", FFI_TYPE_SINT32, 4, 0},
        {"l", FFI_TYPE_SINT32, 4, 0},
        {"I", FFI_TYPE_UINT32, 4, 0},
        {"L", FFI_TYPE_UINT32, 4, 0},
        {"q", FFI_TYPE_SINT64, 8, 0},
        {"Q", FFI_TYPE_UINT64, 8, 0},
        {"f", FFI_TYPE_FLOAT, 4, 0},
        {"d", FFI_TYPE_DOUBLE, 8, 0},
        {"@", FFI_TYPE_POINTER, 8, 0},
        {"@?", FFI_TYPE_POINTER, 8, 0},
        {"#", FFI_TYPE_POINTER, 8, 0},
        {":", FFI_TYPE_POINTER, 8, 0},
        {"^{CGRect={CGPoint=dd}{CGSize=dd}}", FFI_TYPE_POINTER, 8, 0},
        {"*", FFI_TYPE_POINTER, 8, 0},
        {"%", FFI_TYPE_POINTER, 8, 0},
        // Arrays and bit fields travel by their size.
        {"[1C]", FFI_TYPE_UINT8, 1, 0},
        {"[2C]", FFI_TYPE_UINT16, 2, 0},
        {"[3C]", FFI_TYPE_UINT32, 4, 0},
        {"[4C]", FFI_TYPE_UINT32, 4, 0},
        {"[6C]", FFI_TYPE_STRUCT, 6, 6},
        {"[3S]", FFI_TYPE_STRUCT, 6, 6},
        {"b12", FFI_TYPE_UINT16, 2, 0},
        {"b33", FFI_TYPE_STRUCT, 5, 5},
        // The platform's structures, in this port's widths, and any other by its members.
        {"{_NSRange=QQ}", FFI_TYPE_STRUCT, 16, 2},
        {"{CGPoint=dd}", FFI_TYPE_STRUCT, 16, 2},
        {"{CGSize=dd}", FFI_TYPE_STRUCT, 16, 2},
        {"{CGRect={CGPoint=dd}{CGSize=dd}}", FFI_TYPE_STRUCT, 32, 2},
        {"{Pair=ic}", FFI_TYPE_STRUCT, 0, 2},
        {"{?=i[3C]{_NSRange=QQ}}", FFI_TYPE_STRUCT, 0, 3},
        {"{Opaque}", FFI_TYPE_STRUCT, 0, 0},
    };
    // Only alloc is needed, since the type mapping is asked of an uninitialised closure.
    auto closure = BlockClosure::alloc();
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.encoding);
        ffi_type* t = closure->dd_typeForSignature(c.encoding);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, c.kind);
        // A size of 0 in the table means the size is left unchecked.
        if (c.size) {
            EXPECT_EQ(t->size, c.size);
        }
        if (c.kind == FFI_TYPE_STRUCT) {
            EXPECT_EQ(memberCount(t), c.members);
        }
    }
    // Array structures keep the reported alignment and are made of bytes.
    ffi_type* shorts = closure->dd_typeForSignature("[3S]");
    // Although [3S] is described as bytes, it keeps the alignment of its shorts, 2.
    EXPECT_EQ(shorts->alignment, 2);
    EXPECT_EQ(shorts->elements[0], &ffi_type_uint8);
    // Members of other structures are mapped one by one.
    ffi_type* mixed = closure->dd_typeForSignature("{?=i[3C]{_NSRange=QQ}}");
    EXPECT_EQ(mixed->elements[0], &ffi_type_sint32);
    // An array member keeps its elements, so the members after it stay where the compiler puts them.
    ASSERT_EQ(memberCount(mixed->elements[1]), 3u);
    EXPECT_EQ(mixed->elements[1]->elements[2], &ffi_type_uint8);
    // The platform's structures are one description for the process.
    EXPECT_EQ(mixed->elements[2], BlockClosure::alloc()->dd_typeForSignature("{_NSRange=QQ}"));
    ffi_type* rect = closure->dd_typeForSignature("{CGRect={CGPoint=dd}{CGSize=dd}}");
    EXPECT_EQ(rect->elements[0], closure->dd_typeForSignature("{CGPoint=dd}"));
    EXPECT_EQ(rect->elements[1], closure->dd_typeForSignature("{CGSize=dd}"));
    EXPECT_EQ(rect->elements[0]->elements[0], &ffi_type_double);
}

TEST(BlockClosureTest, TypesOutsideTheTableFail) {
    // Qualifiers (r, n), long double (D), "?", unions and an unterminated structure all raise the
    // same reason. A zero-length array parses but raises its own reason.
    for (const char* type : {"r*", "n@", "D", "?", "(U=ic)", "{Broken=i"}) {
        SCOPED_TRACE(type);
        auto closure = BlockClosure::alloc();
        EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { closure->dd_typeForSignature(type); }),
                  "Unknown type in sig");
    }
    auto closure = BlockClosure::alloc();
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { closure->dd_typeForSignature("[0C]"); }),
              "Type of no size in sig");
}

TEST(BlockClosureTest, RunsTheClosureWithTheArgumentsAfterTheSelector) {
    const rt::Sel<void(NSObject*)> takeObject("takeObject:");
    std::vector<NSObject*> seen;
    auto closure = closureFor<void(NSObject*)>(takeObject.types(), [&](NSObject* o) { seen.push_back(o); });
    auto receiver = NSObject::alloc();
    auto argument = NSObject::alloc();
    // The pointer is called with the method's shape, receiver and selector first. Only the
    // argument after them reaches the block.
    reinterpret_cast<void (*)(NSObject*, rt::SEL, NSObject*)>(closure->functionPointer())(receiver.get(), takeObject,
                                                                                        argument.get());
    EXPECT_EQ(seen, std::vector<NSObject*>{argument.get()});
}

TEST(BlockClosureTest, SmallResultsAndStructuresByValue) {
    const rt::Sel<char(NSInteger)> sign("signOf:");
    auto signOf = closureFor<char(NSInteger)>(sign.types(), [](NSInteger v) -> char { return v < 0 ? -1 : 1; });
    auto signFn = reinterpret_cast<char (*)(NSObject*, rt::SEL, NSInteger)>(signOf->functionPointer());
    // The receiver is null here, which does not matter because the block never reads it.
    EXPECT_EQ(signFn(nullptr, sign, -40), -1);
    EXPECT_EQ(signFn(nullptr, sign, 7), 1);

    const rt::Sel<bool(NSRange)> emptyRange("isEmptyRange:");
    auto empty = closureFor<bool(NSRange)>(emptyRange.types(), [](NSRange r) { return r.length == 0; });
    auto emptyFn = reinterpret_cast<bool (*)(NSObject*, rt::SEL, NSRange)>(empty->functionPointer());
    EXPECT_TRUE(emptyFn(nullptr, emptyRange, NSMakeRange(5, 0)));
    EXPECT_FALSE(emptyFn(nullptr, emptyRange, NSMakeRange(5, 1)));

    const rt::Sel<CGRect(CGRect, CGPoint, float)> moved("rect:movedBy:scale:");
    auto move = closureFor<CGRect(CGRect, CGPoint, float)>(moved.types(), [](CGRect r, CGPoint d, float s) {
        return CGRectMake(r.origin.x + d.x, r.origin.y + d.y, r.size.width * s, r.size.height * s);
    });
    auto moveFn = reinterpret_cast<CGRect (*)(NSObject*, rt::SEL, CGRect, CGPoint, float)>(move->functionPointer());
    // A 32-byte CGRect result is mixed with structure and float arguments. Traced, (1+10, 2+20,
    // 3×2, 4×2) gives (11, 22, 6, 8).
    EXPECT_EQ(moveFn(nullptr, moved, CGRectMake(1, 2, 3, 4), CGPointMake(10, 20), 2.0f), CGRectMake(11, 22, 6, 8));
}

namespace {

// These structures exist only in this test. The TypeEncoding specializations below give their
// encodings, so the Sels' types() contain arrays inside structures.
struct BLTestSamples {
    double values[2];
};
struct BLTestBytes {
    unsigned char bytes[3];
    char tag;
    float weights[3];
};

}  // namespace

template <>
struct rt::TypeEncoding<BLTestSamples> {
    static std::string get() { return "{BLTestSamples=[2d]}"; }
};
template <>
struct rt::TypeEncoding<BLTestBytes> {
    static std::string get() { return "{BLTestBytes=[3C]c[3f]}"; }
};

TEST(BlockClosureTest, StructuresWithArraysByValue) {
    const rt::Sel<double(BLTestSamples, double)> sum("sumOf:plus:");
    auto sumOf = closureFor<double(BLTestSamples, double)>(sum.types(), [](BLTestSamples s, double x) {
        return s.values[0] + s.values[1] + x;
    });
    auto sumFn = reinterpret_cast<double (*)(NSObject*, rt::SEL, BLTestSamples, double)>(sumOf->functionPointer());
    // 1.5 + 2.5 + 10 is 14, so both array elements and the trailing double arrive intact.
    EXPECT_EQ(sumFn(nullptr, sum, BLTestSamples{{1.5, 2.5}}, 10), 14);

    const rt::Sel<BLTestBytes(BLTestBytes)> swap("swapped:");
    auto swapped = closureFor<BLTestBytes(BLTestBytes)>(swap.types(), [](BLTestBytes b) {
        return BLTestBytes{{b.bytes[2], b.bytes[1], b.bytes[0]}, char(b.tag + 1), {b.weights[2], b.weights[1], b.weights[0]}};
    });
    auto swapFn = reinterpret_cast<BLTestBytes (*)(NSObject*, rt::SEL, BLTestBytes)>(swapped->functionPointer());
    // The bytes and weights come back reversed, and the tag 'a' becomes 'b', so every member
    // crosses the call in both directions.
    BLTestBytes out = swapFn(nullptr, swap, BLTestBytes{{1, 2, 3}, 'a', {0.5f, 1.5f, 2.5f}});
    EXPECT_EQ(out.bytes[0], 3);
    EXPECT_EQ(out.bytes[2], 1);
    EXPECT_EQ(out.tag, 'b');
    EXPECT_EQ(out.weights[0], 2.5f);
    EXPECT_EQ(out.weights[2], 0.5f);
}

TEST(BlockClosureTest, ClosureWithFewerParametersRuns) {
    const rt::Sel<NSInteger(NSInteger, NSObject*, CGRect)> many("value:object:rect:");
    // The method signature has three arguments but the block takes only the first. Calling with 14
    // gives 14 × 3 = 42, and the object and rect are ignored.
    auto closure = closureFor<NSInteger(NSInteger)>(many.types(), [](NSInteger v) { return v * 3; });
    auto fn = reinterpret_cast<NSInteger (*)(NSObject*, rt::SEL, NSInteger, NSObject*, CGRect)>(closure->functionPointer());
    EXPECT_EQ(fn(nullptr, many, 14, nullptr, CGRectMake(1, 2, 3, 4)), 42);
}

TEST(BlockClosureTest, InstalledAsAMethodForSendsAndInvocations) {
    const rt::Sel<NSInteger(NSInteger, NSInteger)> combine("combine:with:");
    auto closure = closureFor<NSInteger(NSInteger, NSInteger)>(combine.types(), [](NSInteger a, NSInteger b) { return a * 10 + b; });
    // A class made at runtime gets the closure's pointer as its implementation of combine:with:,
    // so both a plain send and an NSInvocation go through the closure.
    rt::Class* cls = rt::Class::allocateClassPair(NSObject::staticClass(), "BlockClosureTestHost");
    ASSERT_NE(cls, nullptr);
    cls->addMethod(combine, closure->functionPointer(), combine.types());
    rt::Class::registerClassPair(cls);
    {
        // The host lives only inside this block, so it is released before disposeClassPair removes
        // its class.
        auto host = cls->createInstance();
        EXPECT_EQ(rt::send(host, combine, 4, 2), 42);
        auto inv = NSInvocation::invocationWithMethodSignature(signature(combine.types()).get());
        inv->setSelector(combine);
        NSInteger a = 7, b = 1;
        // Arguments 0 and 1 of an invocation are the receiver and selector, so a and b go in at
        // indices 2 and 3. 7 × 10 + 1 gives 71.
        inv->setArgument(&a, 2);
        inv->setArgument(&b, 3);
        inv->invokeWithTarget(host.get());
        NSInteger out = 0;
        inv->getReturnValue(&out);
        EXPECT_EQ(out, 71);
    }
    rt::Class::disposeClassPair(cls);
}

TEST(BlockClosureTest, ExceptionsOfTheClosurePassThrough) {
    const rt::Sel<void()> fail("fail");
    // An exception raised inside the block propagates out through the function pointer to the
    // caller with its reason unchanged.
    auto closure = closureFor<void()>(fail.types(), [] { rt::raise(rt::NSRangeException, "from the closure"); });
    auto fn = reinterpret_cast<void (*)(NSObject*, rt::SEL)>(closure->functionPointer());
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { fn(nullptr, fail); }), "from the closure");
}

TEST(BlockClosureTest, InterfaceFailuresRaiseWithClassAndClosure) {
    auto block = rt::makeBlock<void()>([] {});
    // A return type of {Opaque} has no members, so no call interface can be made for it. The
    // reason names the method and ends with the block's description.
    auto sig = signature("{Opaque}@:");
    std::string reason = raisedReason(rt::NSInternalInconsistencyException,
                                      [&] { BlockClosure::alloc()->initWithBlockMethodSignature(block.get(), sig.get()); });
    EXPECT_EQ(reason, "-[BlockClosure initWithBlock:methodSignature:]: Unable to create function interface for method. "
                      "BlockClosure " + block->description());
}

TEST(BlockClosureTest, ReleasesTheClosureWithItself) {
    // The weak reference outlives the scope. Once the closure and the test's own reference are
    // gone, lock() fails, so holding the block in a closure does not keep it past the closure.
    rt::Weak<rt::Block> weak;
    {
        auto block = rt::makeBlock<void()>([] {});
        weak = block;
        auto closure = BlockClosure::alloc()->initWithBlockMethodSignature(block.get(), signature("v@:").get());
        EXPECT_EQ(closure->block(), block.get());
    }
    EXPECT_FALSE(weak.lock());
}
