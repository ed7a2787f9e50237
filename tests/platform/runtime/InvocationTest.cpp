/*
 * Exercises NSInvocation against methods of Shapes, which are registered for typed selectors. Each
 * test builds a signature from a selector's types, sets the target, the selector and the arguments
 * by index (0 and 1 are self and the selector), invokes, and reads the return value back. The
 * tests cover structures, scalars, objects, argument retention, a nil target, index checks and
 * block closures.
 */
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

namespace {

// Two floats and three bytes, 11 bytes of data, passed whole by value to check how the structure
// is classified.
struct Samples {
    float v[2];
    unsigned char tag[3];
};

}  // namespace

// Gives the runtime the encoding of Samples, with both arrays spelled out by element type.
template <>
struct rt::TypeEncoding<Samples> {
    static std::string get() { return "{Samples=[2f][3C]}"; }
};

namespace {

// Each Sel carries its C++ signature, from which types() builds the encoding used for the method
// signature.
const rt::Sel<Samples(Samples, float)> scaled("samples:scaledBy:");
const rt::Sel<CGRect(CGRect, CGFloat)> inset("rect:insetBy:");
const rt::Sel<int(int, double, NSObject*)> mixed("mixed:value:object:");
const rt::Sel<char(char)> flip("flip:");

class Shapes : public NSObject {
    TN_DECLARE_CLASS(Shapes, NSObject)
public:
    // Shrinks the rectangle by d on every side: (10, 20, 100, 50) with d = 5 gives (15, 25, 90,
    // 40).
    CGRect doInset(CGRect r, CGFloat d) { return CGRectMake(r.origin.x + d, r.origin.y + d, r.size.width - 2 * d, r.size.height - 2 * d); }
    int doMixed(int i, double d, NSObject* o) {
        seen = o;
        // For i = 7 and d = 1.5 this is 7 + 15 = 22.
        return i + static_cast<int>(d * 10);
    }
    char doFlip(char c) { return static_cast<char>(-c); }
    Samples doScaled(Samples s, float k) {
        s.v[0] *= k;
        s.v[1] *= k;
        // For tags 3 and 4 the third becomes 7, while the first two are left unchanged.
        s.tag[2] = static_cast<unsigned char>(s.tag[0] + s.tag[1]);
        return s;
    }
    NSObject* seen = nullptr;
};

}  // namespace

// Binds each selector to its member function, checked against the selector's type.
TN_DEFINE_CLASS(Shapes) {
    b.method<&Shapes::doInset>(inset);
    b.method<&Shapes::doMixed>(mixed);
    b.method<&Shapes::doFlip>(flip);
    b.method<&Shapes::doScaled>(scaled);
}

TEST(InvocationTest, RoundTripsStructures) {
    auto s = Shapes::alloc();
    // Four arguments: self, the selector, the rectangle and the inset.
    auto sig = NSMethodSignature::signatureWithObjCTypes(inset.types());
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->numberOfArguments(), 4u);
    EXPECT_EQ(sig->methodReturnLength(), sizeof(CGRect));
    auto inv = NSInvocation::invocationWithMethodSignature(sig.get());
    inv->setTarget(s.get());
    inv->setSelector(inset);
    CGRect r = CGRectMake(10, 20, 100, 50);
    CGFloat d = 5;
    inv->setArgument(&r, 2);
    inv->setArgument(&d, 3);
    inv->invoke();
    CGRect out{};
    inv->getReturnValue(&out);
    EXPECT_EQ(out, CGRectMake(15, 25, 90, 40));
}

// Arrays inside a structure are classified by their elements: the two floats go in a floating-point
// register, the bytes after them in an integer one.
TEST(InvocationTest, StructuresHoldingArraysKeepTheirValues) {
    auto s = Shapes::alloc();
    auto sig = NSMethodSignature::signatureWithObjCTypes(scaled.types());
    ASSERT_TRUE(sig);
    auto inv = NSInvocation::invocationWithMethodSignature(sig.get());
    inv->setTarget(s.get());
    inv->setSelector(scaled);
    // Scaling by 4 turns 1.5 and -2.25 into 6 and -9, and the tag bytes 3 and 4 sum to 7.
    Samples in{{1.5, -2.25}, {3, 4, 0}};
    float k = 4;
    inv->setArgument(&in, 2);
    inv->setArgument(&k, 3);
    inv->invoke();
    Samples out{};
    inv->getReturnValue(&out);
    EXPECT_EQ(out.v[0], 6.0f);
    EXPECT_EQ(out.v[1], -9.0f);
    EXPECT_EQ(out.tag[0], 3);
    EXPECT_EQ(out.tag[1], 4);
    EXPECT_EQ(out.tag[2], 7);
}

TEST(InvocationTest, RoundTripsScalarsAndObjects) {
    auto s = Shapes::alloc();
    auto obj = NSObject::alloc();
    auto inv = NSInvocation::invocationWithMethodSignature(NSMethodSignature::signatureWithObjCTypes(mixed.types()).get());
    inv->setSelector(mixed);
    int i = 7;
    double d = 1.5;
    NSObject* o = obj.get();
    inv->setArgument(&i, 2);
    inv->setArgument(&d, 3);
    inv->setArgument(&o, 4);
    // Sets the target and invokes in one step; no setTarget call was made before.
    inv->invokeWithTarget(s.get());
    int result = 0;
    inv->getReturnValue(&result);
    EXPECT_EQ(result, 22);
    EXPECT_EQ(s->seen, obj.get());

    auto flipInv = NSInvocation::invocationWithMethodSignature(NSMethodSignature::signatureWithObjCTypes(flip.types()).get());
    flipInv->setSelector(flip);
    // Checks that a signed char survives the round trip through an argument and the return value:
    // 5 comes back as -5.
    char c = 5;
    flipInv->setArgument(&c, 2);
    flipInv->invokeWithTarget(s.get());
    char back = 0;
    flipInv->getReturnValue(&back);
    EXPECT_EQ(back, -5);
}

TEST(InvocationTest, RetainArgumentsKeepsObjects) {
    // Watches whether the object is still alive, without keeping it alive itself.
    rt::Weak<NSObject> weak;
    auto inv = NSInvocation::invocationWithMethodSignature(NSMethodSignature::signatureWithObjCTypes(mixed.types()).get());
    {
        auto obj = NSObject::alloc();
        weak = obj;
        NSObject* o = obj.get();
        inv->setArgument(&o, 4);
        // After this the invocation holds the object, so it outlives obj's scope; resetting the
        // invocation drops the last reference.
        inv->retainArguments();
    }
    EXPECT_TRUE(weak.lock());
    inv.reset();
    EXPECT_FALSE(weak.lock());
}

TEST(InvocationTest, NilTargetAnswersZero) {
    auto inv = NSInvocation::invocationWithMethodSignature(NSMethodSignature::signatureWithObjCTypes(mixed.types()).get());
    int r = 99;
    // 99 is preset so that the check shows invoke with no target wrote zero over it.
    inv->setReturnValue(&r);
    inv->invoke();
    inv->getReturnValue(&r);
    EXPECT_EQ(r, 0);
}

TEST(InvocationTest, ArgumentIndexOutOfRangeRaises) {
    // "v@:" has only self and the selector, so index 2 is out of range.
    auto inv = NSInvocation::invocationWithMethodSignature(NSMethodSignature::signatureWithObjCTypes("v@:").get());
    int x = 0;
    EXPECT_THROW(inv->setArgument(&x, 2), rt::Exception);
}

TEST(InvocationTest, ClosuresCarryTheirShape) {
    int total = 0;
    // The block's signature puts "@?" for the block, then int; calling it with a double does not
    // match and raises, and copy returns the same block.
    auto block = rt::makeBlock<void(int)>([&](int v) { total += v; });
    EXPECT_STREQ(block->signature(), "v@?i");
    block->call<void>(4);
    block->call<void>(5);
    EXPECT_EQ(total, 9);
    EXPECT_THROW(block->call<void>(1.0), rt::Exception);
    EXPECT_EQ(block->copy(), block);
}
