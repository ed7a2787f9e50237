/*
 * Tests how closures and a real delegate share one delegate slot. wireGizmo registers the dynamic
 * delegate for BLTestGizmo and links its two closure properties to the methods of the lazily built
 * gizmo protocol. After that, "delegate" reads and writes the real delegate, held weakly, while
 * the class's own stored field keeps the dynamic delegate. The dynamic delegate runs a linked
 * closure when one is set and otherwise forwards the call to the real delegate. The last two tests
 * call the linking and accessor-naming helpers directly on BLTestLinkTarget, whose properties are
 * each built to fail exactly one check.
 */
#include "support/blocks/BlockDelegate.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Raises.h"
#include "support/blocks/DynamicDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace block_delegate_test {

using tn_test::raisedReason;

// Selectors typed by their argument lists; the protocol, the class tables and the tests all share
// them.
const rt::Sel<void(NSObject*)> gizmoDidFinish("gizmoDidFinish:");
const rt::Sel<void(NSObject*, NSInteger)> gizmoDidPick("gizmo:didPick:");
const rt::Sel<NSObject*()> delegateSel("delegate");
const rt::Sel<void(NSObject*)> setDelegateSel("setDelegate:");
// BLTestGizmo never defines these two selectors, yet the test sends ddDelegateSel successfully, so
// they come from registerDynamicDelegate.
const rt::Sel<NSObject*()> ddDelegateSel("dd_delegate");
const rt::Sel<void(NSObject*)> ddSetDelegateSel("dd_setDelegate:");
const rt::Sel<NSObject*()> ownerSel("owner");
const rt::Sel<void(NSObject*)> setOwnerSel("setOwner:");

rt::Protocol* gizmoProtocol() {
    // The static local runs the lambda on the first call only, so the protocol is allocated and
    // registered once however often gizmoProtocol is called.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("BLTestGizmoDelegate");
        proto->addMethodDescription(gizmoDidFinish, gizmoDidFinish.types(), false, true);
        proto->addMethodDescription(gizmoDidPick, gizmoDidPick.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Built at namespace scope, so it gets the pointer to gizmoProtocol during static initialisation,
// before any test runs.
const rt::ProtocolRegistrar gizmoRegistrar(&gizmoProtocol);

// A platform-like class: its own delegate accessors (a stored, unretained delegate) and an
// owner property whose accessors only a superclass would have. Tells its delegate through the
// stored value, as wired platform classes do.
class BLTestGizmo : public NSObject {
    TN_DECLARE_CLASS(BLTestGizmo, NSObject)
public:
    // lock() yields a strong reference, and autorelease hands it to the current pool, so the
    // caller needs a pool in place.
    NSObject* delegate_r() { return rt::autorelease(stored.lock()); }
    void setDelegate_r(NSObject* d) { stored = d; }
    // Sends only when the stored object answers the selector; an expired weak value gives nullptr
    // and nothing is sent.
    void finish() { rt::sendIfResponds(stored.lock().get(), gizmoDidFinish, this); }
    void pick(NSInteger i) { rt::sendIfResponds(stored.lock().get(), gizmoDidPick, this, i); }
    // Weak, so it never keeps its delegate alive.
    rt::Weak<NSObject> stored;
};

// A closure property's accessors already taken by methods of the class.
class BLTestLinkTarget : public NSObject {
    TN_DECLARE_CLASS(BLTestLinkTarget, NSObject)
public:
    // Bound at 76-77 under other selectors, so properties whose attributes name those selectors
    // find their accessor names already taken.
    NSObject* taken() { return nullptr; }
    void setTaken(NSObject*) {}
};

class BLTestGizmoListener : public NSObject {
    TN_DECLARE_CLASS(BLTestGizmoListener, NSObject)
public:
    void didFinish(NSObject*) { log->push_back("listener finish"); }
    // Must point at a live vector before gizmoDidFinish: reaches the listener; the tests set it
    // right after alloc.
    std::vector<std::string>* log = nullptr;
};


TN_DEFINE_CLASS(BLTestGizmo) {
    b.method<&BLTestGizmo::delegate_r>(delegateSel);
    b.method<&BLTestGizmo::setDelegate_r>(setDelegateSel);
    b.property("delegate", "T@\"<BLTestGizmoDelegate>\",N");
    // Both closure properties are block-typed, copy and @dynamic with no accessor methods;
    // linkDelegateMethods has to supply the getter and setter.
    b.property("finishBlock", "T@?,C,N,D");
    b.property("pickBlock", "T@?,C,N,D");
}

TN_DEFINE_CLASS(BLTestLinkTarget) {
    b.method<&BLTestLinkTarget::taken>(rt::Sel<NSObject*()>("takenGetter"));
    b.method<&BLTestLinkTarget::setTaken>(rt::Sel<void(NSObject*)>("setTakenSetter:"));
    // Only okBlock meets every check; each of the other four breaks exactly one, in the order that
    // LinkingChecksThePropertyInOrder walks.
    b.property("okBlock", "T@?,C,N,D");
    b.property("strongBlock", "T@?,&,N,D");
    b.property("storedBlock", "T@?,C,N");
    b.property("getterTakenBlock", "T@?,C,N,D,GtakenGetter");
    b.property("setterTakenBlock", "T@?,C,N,D,SsetTakenSetter:");
}

// Only gizmoDidFinish: is implemented, so gizmo:didPick: has no handler on a listener.
TN_DEFINE_CLASS(BLTestGizmoListener) { b.method<&BLTestGizmoListener::didFinish>(gizmoDidFinish); }


void wireGizmo() {
    // Registers at most once per process, because each test calls wireGizmo and linking a property
    // a second time would raise.
    static bool done = false;
    if (done) return;
    done = true;
    rt::Class* cls = BLTestGizmo::staticClass();
    BlockDelegateBlockLibPrivate::registerDynamicDelegate(cls);
    BlockDelegate::linkDelegateMethods(
        cls, NSDictionary::with({{"finishBlock", "gizmoDidFinish:"}, {"pickBlock", "gizmo:didPick:"}}).get());
}


// After registration "delegate" answers the real delegate and "dd_delegate" the platform's stored
// value, which becomes and stays the dynamic delegate.
TEST(BlockDelegateTest, TheDelegatePropertySplitsIntoRealAndActualDelegate) {
    wireGizmo();
    rt::AutoreleasePool pool;
    auto gizmo = BLTestGizmo::alloc();
    auto listener = BLTestGizmoListener::alloc();
    std::vector<std::string> log;
    listener->log = &log;
    // Fetched before any delegate is set; the later checks expect this same object, so repeated
    // lookups for this gizmo and protocol return one instance.
    DynamicDelegate* dynamic = DynamicDelegate::dynamicDelegateForProtocol(gizmo.get(), gizmoProtocol());

    {
        // Answers and forwarded calls hand the listener to the pool: drained before it goes.
        rt::AutoreleasePool reads;
        rt::send(gizmo.get(), setDelegateSel, listener.get());
        // The three reads show the split: the real delegate is the listener, while both
        // dd_delegate and the stored field give the dynamic delegate.
        EXPECT_EQ(rt::send(gizmo.get(), delegateSel), listener.get());
        EXPECT_EQ(rt::send(gizmo.get(), ddDelegateSel), dynamic);
        EXPECT_EQ(gizmo->stored.lock().get(), dynamic);
        // Unimplemented by the stand-in, the call goes on to the real delegate unchanged.
        gizmo->finish();
        EXPECT_EQ(log, std::vector<std::string>{"listener finish"});

        // A protocol without hand-written methods: the closure takes the method's place.
        auto block = rt::makeBlock<void(NSObject*)>([&](NSObject*) { log.push_back("closure finish"); });
        rt::send(gizmo.get(), rt::Sel<void(NSObject*)>("setFinishBlock:"), block.get());
        // The getter is expected to give back the very block that was set.
        EXPECT_EQ(rt::send(gizmo.get(), rt::Sel<NSObject*()>("finishBlock")), block.get());
        log.clear();
        gizmo->finish();
        EXPECT_EQ(log, std::vector<std::string>{"closure finish"});
        rt::send(gizmo.get(), rt::Sel<void(NSObject*)>("setFinishBlock:"), nullptr);
        log.clear();
        gizmo->finish();
        EXPECT_EQ(log, std::vector<std::string>{"listener finish"}) << "removed, the call is forwarded again";

        // Setting nil clears the real delegate and keeps the dynamic delegate in place.
        rt::send(gizmo.get(), setDelegateSel, nullptr);
        EXPECT_EQ(rt::send(gizmo.get(), delegateSel), nullptr);
        EXPECT_EQ(gizmo->stored.lock().get(), dynamic);
        // Setting the dynamic delegate itself leaves no real delegate.
        rt::send(gizmo.get(), setDelegateSel, dynamic);
        // Handing the dynamic delegate to the setter must not make it its own real delegate.
        EXPECT_EQ(rt::send(gizmo.get(), delegateSel), nullptr);
        // Restores the listener so that dropping it below can show the weak hold.
        rt::send(gizmo.get(), setDelegateSel, listener.get());
    }
    // The real delegate is held weakly.
    listener = nullptr;
    EXPECT_EQ(rt::send(gizmo.get(), delegateSel), nullptr);
    log.clear();
    gizmo->finish();
    // The dynamic delegate is still stored, but it has no closure and no real delegate left, so
    // the call reaches nobody.
    EXPECT_TRUE(log.empty());
}

// A closure property set on an object that never had its delegate set makes the dynamic delegate
// the actual delegate; a closure taking fewer parameters than the method is accepted; nil removes.
TEST(BlockDelegateTest, AClosurePropertyInstallsTheDynamicDelegate) {
    wireGizmo();
    rt::AutoreleasePool pool;
    auto gizmo = BLTestGizmo::alloc();
    std::vector<NSInteger> picks;
    auto pick = rt::makeBlock<void(NSObject*, NSInteger)>([&](NSObject*, NSInteger i) { picks.push_back(i); });
    rt::send(gizmo.get(), rt::Sel<void(NSObject*)>("setPickBlock:"), pick.get());
    // No delegate was ever set, so the stored value can only have come from the closure setter.
    ASSERT_TRUE(gizmo->stored.lock());
    EXPECT_TRUE(gizmo->stored.lock()->isKindOfClass(DynamicDelegate::staticClass()));
    gizmo->pick(4);
    EXPECT_EQ(picks, std::vector<NSInteger>{4});

    int shortCalls = 0;
    auto shorter = rt::makeBlock<void(NSObject*)>([&](NSObject*) { ++shortCalls; });
    // Replaces the two-parameter closure; the extra NSInteger argument is dropped, and picks stays
    // at {4} because the first closure no longer runs.
    rt::send(gizmo.get(), rt::Sel<void(NSObject*)>("setPickBlock:"), shorter.get());
    gizmo->pick(5);
    EXPECT_EQ(shortCalls, 1);
    EXPECT_EQ(picks, std::vector<NSInteger>{4});

    rt::send(gizmo.get(), rt::Sel<void(NSObject*)>("setPickBlock:"), nullptr);
    EXPECT_EQ(rt::send(gizmo.get(), rt::Sel<NSObject*()>("pickBlock")), nullptr);
    // With the closure removed and no real delegate, pick(6) reaches nothing and the count stays
    // at 1.
    gizmo->pick(6);
    EXPECT_EQ(shortCalls, 1);
}

TEST(BlockDelegateTest, LinkingChecksThePropertyInOrder) {
    // Every failure reason begins with this fixed prefix, followed by the message for the check
    // that failed.
    const std::string prefix = "__50+[NSObject(BlockDelegate) linkProtocol:methods:]_block_invoke_0: ";
    rt::Class* cls = BLTestLinkTarget::staticClass();
    // Links okBlock first, so that the later okBlock case passes the existence, @dynamic and copy
    // checks and then fails as already implemented.
    BlockDelegate::linkProtocolMethods(cls, gizmoProtocol(), NSDictionary::with({{"okBlock", "gizmoDidFinish:"}}).get());
    struct Case {
        const char* property;
        std::string reason;
    };
    // Each property passes every check above its own row: missingBlock is undeclared, storedBlock
    // lacks D, strongBlock has & rather than C, okBlock was linked at 180, and the last two name
    // accessors held by BLTestLinkTarget's methods.
    const Case cases[] = {
        {"missingBlock", "Property \"missingBlock\" does not exist on class BLTestLinkTarget"},
        {"storedBlock", "Property \"storedBlock\" on class BLTestLinkTarget must be backed with \"@dynamic\""},
        {"strongBlock", "Property \"strongBlock\" on class BLTestLinkTarget must be defined with the \"copy\" attribute"},
        {"okBlock", "Class \"BLTestLinkTarget\" already implements a \"okBlock\" property."},
        {"getterTakenBlock", "Could not implement getter for \"getterTakenBlock\" property."},
        {"setterTakenBlock", "Could not implement setter for \"setterTakenBlock\" property."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        std::string reason = raisedReason(rt::NSInternalInconsistencyException, [&] {
            BlockDelegate::linkProtocolMethods(cls, gizmoProtocol(),
                                               NSDictionary::with({{c.property, "gizmo:didPick:"}}).get());
        });
        EXPECT_EQ(reason, prefix + c.reason);
    }
}

TEST(BlockDelegateTest, AccessorNamesFollowTheAttributes) {
    rt::Class* cls = BLTestLinkTarget::staticClass();
    // With no G or S attribute the getter is the name itself and the setter is "set", the
    // capitalised name and ":", so "okBlock" gives "setOkBlock:"; G and S replace these.
    EXPECT_EQ(BlockDelegate::dd_getterForProperty(cls, "okBlock"), "okBlock");
    EXPECT_EQ(BlockDelegate::dd_setterForProperty(cls, "okBlock"), "setOkBlock:");
    EXPECT_EQ(BlockDelegate::dd_getterForProperty(cls, "getterTakenBlock"), "takenGetter");
    EXPECT_EQ(BlockDelegate::dd_setterForProperty(cls, "setterTakenBlock"), "setTakenSetter:");
    struct Case {
        const char* selector;
        const char* property;
    };
    const Case cases[] = {
        {"okBlock", "okBlock"},
        {"setOkBlock:", "okBlock"},
        {"takenGetter", "getterTakenBlock"},
        {"setTakenSetter:", "setterTakenBlock"},
        {"setUndeclared:", "undeclared"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlockDelegate::dd_nameForPropertyAccessor(cls, rt::selRegisterName(c.selector)), c.property) << c.selector;
    }
}

}  // namespace block_delegate_test
