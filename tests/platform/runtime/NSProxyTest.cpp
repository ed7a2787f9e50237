/*
 * Tests NSProxy as a root class separate from NSObject. CountingProxy answers
 * methodSignatureForSelector by asking its target, then forwards each invocation to that target
 * and counts it. Adder is the target that really implements the methods. A bare NSProxy raises an
 * exception instead of forwarding, and so does a proxy whose target lacks the method.
 */
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const rt::Sel<NSInteger(NSInteger)> addTen("addTen:");
const rt::Sel<CGRect(CGRect)> grow("grow:");

class Adder : public NSObject {
    TN_DECLARE_CLASS(Adder, NSObject)
public:
    NSInteger doAddTen(NSInteger v) { return v + 10; }
    CGRect doGrow(CGRect r) { return CGRectMake(r.origin.x, r.origin.y, r.size.width * 2, r.size.height * 2); }
};

// Hands every message on to its target through an invocation, counting them.
class CountingProxy : public NSProxy {
    TN_DECLARE_CLASS(CountingProxy, NSProxy)
public:
    // Asks the target for the signature; when the target lacks the method, the send fails as an
    // unrecognized selector of the proxy.
    NSMethodSignature* signature(rt::SEL s) { return rt::send(target.get(), rt::sel::methodSignatureForSelector, s); }
    void forward(NSInvocation* inv) {
        ++forwarded;
        inv->invokeWithTarget(target.get());
    }
    // Receives every forwarded invocation; forwarded counts them.
    rt::Ref<NSObject> target;
    int forwarded = 0;
};

}  // namespace

TN_DEFINE_CLASS(Adder) {
    b.method<&Adder::doAddTen>(addTen);
    b.method<&Adder::doGrow>(grow);
}

TN_DEFINE_CLASS(CountingProxy) {
    b.method<&CountingProxy::signature>(rt::sel::methodSignatureForSelector);
    b.method<&CountingProxy::forward>(rt::sel::forwardInvocation);
}

TEST(NSProxyTest, IsARootClassOfItsOwn) {
    EXPECT_EQ(NSProxy::staticClass()->superclass(), nullptr);
    EXPECT_EQ(CountingProxy::staticClass()->superclass(), NSProxy::staticClass());
    auto proxy = CountingProxy::alloc();
    EXPECT_TRUE(proxy->isKindOfClass(NSProxy::staticClass()));
    // Not an NSObject, so NSObject's methods such as forwardingTargetForSelector do not reach it.
    EXPECT_FALSE(proxy->isKindOfClass(NSObject::staticClass()));
    // NSObject's runtime methods do not reach a proxy: it answers for its own methods only.
    EXPECT_FALSE(rt::respondsTo(proxy.get(), rt::sel::forwardingTargetForSelector));
    EXPECT_TRUE(rt::respondsTo(proxy.get(), rt::sel::forwardInvocation));
    EXPECT_EQ(rt::send(proxy, rt::sel::class_), CountingProxy::staticClass());
    // Allocation also works by message to the class itself.
    auto made = rt::adopt(rt::send(CountingProxy::staticClass(), rt::sel::alloc));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isMemberOfClass(CountingProxy::staticClass()));
}

TEST(NSProxyTest, ForwardsEverythingThroughAnInvocation) {
    auto proxy = CountingProxy::alloc();
    proxy->target = Adder::alloc();
    // 5 + 10 = 15; grow doubles the size and keeps the origin. Both sends are forwarded, giving a
    // count of 2.
    EXPECT_EQ(rt::send(proxy, addTen, 5), 15);
    EXPECT_EQ(rt::send(proxy, grow, CGRectMake(1, 2, 3, 4)), CGRectMake(1, 2, 6, 8));
    EXPECT_EQ(proxy->forwarded, 2);
}

TEST(NSProxyTest, BareProxyRaisesInsteadOfForwardingForever) {
    // NSProxy's own methodSignatureForSelector raises NSInvalidArgumentException instead of
    // looping.
    auto proxy = NSProxy::alloc();
    try {
        rt::send(proxy, addTen, 1);
        FAIL() << "expected an exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), rt::NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "-[NSProxy methodSignatureForSelector:] called!");
    }
    // A proxy whose target lacks the method fails as an unrecognized selector of the proxy.
    auto empty = CountingProxy::alloc();
    empty->target = NSObject::alloc();
    try {
        rt::send(empty, addTen, 1);
        FAIL() << "expected an exception";
    } catch (const rt::Exception& e) {
        // Only the prefix is compared, because the instance address at the end of the reason
        // changes from run to run.
        EXPECT_EQ(e.reason().rfind("-[CountingProxy addTen:]: unrecognized selector sent to instance 0x", 0), 0u) << e.reason();
    }
}
