/*
 * Tests DynamicDelegate, which makes a proxy object for each delegating object and protocol, as an
 * instance of a fresh subclass of a cluster class named "Dynamic" plus the protocol name. Closures
 * stored for protocol methods answer messages, and other messages go on to a real delegate that is
 * not retained. The protocols are made lazily and registered at start-up, so lookups by class name
 * (widget plus "Delegate") find them. The calls() log is shared by the tests, and each test clears
 * it before checking. Per-object classes are disposed of on a background queue, so tests drain
 * that queue before checking that a class is gone.
 */
#include "support/blocks/DynamicDelegate.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Raises.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using tn_test::raisedReason;

// Each selector carries its C++ signature, and types() gives the encoding that the protocol
// descriptions are built from and that closures are checked against.
const rt::Sel<void(NSObject*)> widgetDidFinish("widgetDidFinish:");
const rt::Sel<CGFloat(NSObject*, NSInteger, CGRect)> heightForRow("widget:heightForRow:inRect:");
const rt::Sel<bool(NSObject*, NSRange)> shouldSelectRange("widget:shouldSelectRange:");
const rt::Sel<CGFloat()> defaultHeight("defaultHeight");
// Declared in neither protocol, and only the listener implements it, so it can reach a dynamic
// delegate only by forwarding.
const rt::Sel<NSInteger(NSInteger, NSObject*)> extraMessage("extraMessage:with:");
// Never added to any protocol, so implementing or removing it on a dynamic delegate has no effect.
const rt::Sel<void(NSObject*)> notInProtocol("widgetNotDeclared:");

// The fill callback adds descriptions to the allocated protocol, and only then is the protocol
// registered and handed back.
rt::Protocol* makeProtocol(const char* name, void (*fill)(rt::Protocol*)) {
    rt::Protocol* p = rt::Protocol::allocate(name);
    fill(p);
    rt::Protocol::registerProtocol(p);
    return p;
}

// The delegate protocol of BLTestWidget: one required method that its cluster class writes by
// hand, optional ones left to closures, a class method and a property.
rt::Protocol* widgetProtocol() {
    // A function-local static, so the protocol is made once, on the first call, whether that call
    // comes from the registrar or a test. The two booleans are required and instance:
    // widgetDidFinish is a required instance method, and defaultHeight (false, false) is an
    // optional class method.
    static rt::Protocol* const p = makeProtocol("BLTestWidgetDelegate", [](rt::Protocol* p) {
        p->addMethodDescription(widgetDidFinish, widgetDidFinish.types(), true, true);
        p->addMethodDescription(heightForRow, heightForRow.types(), false, true);
        p->addMethodDescription(shouldSelectRange, shouldSelectRange.types(), false, true);
        p->addMethodDescription(defaultHeight, defaultHeight.types(), false, false);
        // Required instance property, copy and nonatomic; the cluster class is later expected to
        // carry exactly this attribute string.
        p->addProperty("title", "T@\"NSString\",C,N", true, true);
    });
    return p;
}

// No cluster class is written for this protocol, so asking for a delegate with it makes
// DynamicBLTestPlainDelegate at run time.
rt::Protocol* plainProtocol() {
    static rt::Protocol* const p = makeProtocol("BLTestPlainDelegate", [](rt::Protocol* p) {
        p->addMethodDescription(heightForRow, heightForRow.types(), false, true);
    });
    return p;
}

// Made at start-up, as the program's protocols are: lookups by class name find them from then on.
const rt::ProtocolRegistrar widgetRegistrar(&widgetProtocol);
const rt::ProtocolRegistrar plainRegistrar(&plainProtocol);

// Function-local static, shared by every test that uses it; tests clear it before each comparison.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

// Its class name plus "Delegate" gives BLTestWidgetDelegate, so dynamicDelegate finds
// widgetProtocol without being told.
class BLTestWidget : public NSObject {
    TN_DECLARE_CLASS(BLTestWidget, NSObject)
};

// No BLTestGadgetDelegate or BLTestGadgetDataSource protocol is registered, so protocol lookup by
// name fails for this class.
class BLTestGadget : public NSObject {
    TN_DECLARE_CLASS(BLTestGadget, NSObject)
};

// A real delegate: answers the height and the finish, and a message outside the protocol.
class BLTestWidgetListener : public NSObject {
    TN_DECLARE_CLASS(BLTestWidgetListener, NSObject)
public:
    // Records its arguments so a test can check that forwarding passes them unchanged, and returns
    // 99 so its answer can be told from a closure's.
    CGFloat height(NSObject* widget, NSInteger row, CGRect rect) {
        seenWidget = widget;
        seenRow = row;
        seenRect = rect;
        return 99;
    }
    void didFinish(NSObject*) { calls().push_back("real delegate"); }
    // With 41: an object gives 42 and null gives 40, which shows both arguments arrived in order.
    NSInteger extra(NSInteger v, NSObject* o) { return o ? v + 1 : v - 1; }
    NSObject* seenWidget = nullptr;
    NSInteger seenRow = 0;
    CGRect seenRect{};
};

}  // namespace

// The hand-written cluster class of BLTestWidgetDelegate: the real delegate first, then the
// closure stored for the method.
class DynamicBLTestWidgetDelegate : public DynamicDelegate {
    TN_DECLARE_CLASS(DynamicBLTestWidgetDelegate, DynamicDelegate)
public:
    // Sends to the real delegate first, and only if it responds. It then runs the closure from the
    // block map, if one is stored, so a test sees "real delegate" before "closure".
    void didFinish(NSObject* widget) {
        rt::sendIfResponds(realDelegate(), widgetDidFinish, widget);
        if (rt::Block* block = blockImplementationForMethod(widgetDidFinish)) block->call<void>(widget);
    }
};

// Binds didFinish to widgetDidFinish on the cluster class, so every per-object subclass answers it
// even with no closure and no real delegate.
TN_DEFINE_CLASS(DynamicBLTestWidgetDelegate) { b.method<&DynamicBLTestWidgetDelegate::didFinish>(widgetDidFinish); }
TN_DEFINE_CLASS(BLTestWidget) {}
TN_DEFINE_CLASS(BLTestGadget) {}
// Binds the listener's methods to the three selectors; extraMessage lies outside the protocol.
TN_DEFINE_CLASS(BLTestWidgetListener) {
    b.method<&BLTestWidgetListener::height>(heightForRow);
    b.method<&BLTestWidgetListener::didFinish>(widgetDidFinish);
    b.method<&BLTestWidgetListener::extra>(extraMessage);
}

namespace {

// Runs what the background queue holds (class disposals) before going on.
void drainBackgroundQueue() { dispatch_sync(DynamicDelegate::dynamicDelegateBackgroundQueue(), [] {}); }

// Prefix shared by every reason raised when implementing a closure.
const char* const kImplement = "+[DynamicDelegate implementMethod:classMethod:withBlock:]: ";

}  // namespace

// Each delegating object gets its own dynamic delegate and its own class: a subclass of the
// cluster class whose name is the cluster name, a slash and a 36-character UUID string.
TEST(DynamicDelegateTest, OnePerObjectAndProtocol) {
    auto first = BLTestWidget::alloc();
    auto second = BLTestWidget::alloc();
    DynamicDelegate* a = DynamicDelegate::dynamicDelegateForProtocol(first.get(), widgetProtocol());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(DynamicDelegate::dynamicDelegate(first.get()), a);
    EXPECT_EQ(a->delegatingObject(), first);
    DynamicDelegate* b = DynamicDelegate::dynamicDelegate(second.get());
    EXPECT_NE(a->getClass(), b->getClass());
    EXPECT_EQ(a->getClass()->superclass(), DynamicBLTestWidgetDelegate::staticClass());
    const std::string name = a->getClass()->name();
    EXPECT_EQ(name.rfind("DynamicBLTestWidgetDelegate/", 0), 0u);
    // 36 is the length of a UUID's string form, and the next line checks that the suffix parses as
    // one.
    EXPECT_EQ(name.size(), std::string("DynamicBLTestWidgetDelegate/").size() + 36);
    EXPECT_TRUE(NSUUID::UUIDWithUUIDString(NSString::with(name.substr(name.find('/') + 1)).get()));

    // A closure implemented on one is not seen by the other.
    a->implementMethodWithBlock(heightForRow, rt::makeBlock<CGFloat(NSObject*, NSInteger, CGRect)>(
                                                  [](NSObject*, NSInteger, CGRect) { return CGFloat(1); }).get());
    // The closure is installed on a's own class, so b's sibling class does not respond.
    EXPECT_TRUE(a->respondsToSelector(heightForRow));
    EXPECT_FALSE(b->respondsToSelector(heightForRow));

    // Another protocol, another dynamic delegate, under a cluster class made at run time.
    DynamicDelegate* plain = DynamicDelegate::dynamicDelegateForProtocol(first.get(), plainProtocol());
    // The same object with a second protocol gets a second dynamic delegate, not the first one.
    EXPECT_NE(plain, a);
    rt::Class* cluster = plain->getClass()->superclass();
    // A cluster made at run time is named "Dynamic" plus the protocol name and sits directly under
    // DynamicDelegate.
    EXPECT_EQ(cluster->name(), "DynamicBLTestPlainDelegate");
    EXPECT_EQ(cluster->superclass(), DynamicDelegate::staticClass());
    EXPECT_EQ(DynamicDelegate::protocol(plain->getClass()), plainProtocol());
    EXPECT_TRUE(plain->conformsToProtocol(plainProtocol()));
    EXPECT_FALSE(plain->conformsToProtocol(widgetProtocol()));

    EXPECT_EQ(DynamicDelegate::classDescription(a->getClass()), "DynamicDelegate[BLTestWidgetDelegate]");
    // The description starts with the class description, so the protocol name shows instead of the
    // UUID class name.
    EXPECT_EQ(a->description().rfind("<DynamicDelegate[BLTestWidgetDelegate]d 0x", 0), 0u) << a->description();
}

// Six threads race to create the first dynamic delegate for one widget; every one must get the
// same pointer.
TEST(DynamicDelegateTest, ThreadsAskingAtOnceGetTheSameOne) {
    auto widget = BLTestWidget::alloc();
    std::vector<DynamicDelegate*> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // i is captured by value, and seen is sized before any thread starts, so each thread
        // writes only its own slot and nothing reallocates.
        threads.emplace_back([&, i] { seen[i] = DynamicDelegate::dynamicDelegate(widget.get()); });
    }
    for (auto& t : threads) t.join();
    for (DynamicDelegate* dd : seen) EXPECT_EQ(dd, seen[0]);
}

TEST(DynamicDelegateTest, RemovedMethodFallsBackToTheRealDelegateWithArgumentsUnchanged) {
    auto widget = BLTestWidget::alloc();
    auto listener = BLTestWidgetListener::alloc();
    DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
    dd->setRealDelegate(listener.get());
    EXPECT_EQ(dd->realDelegate(), listener);

    const CGRect rect = CGRectMake(1.5, 2.5, 300, 44);
    // With no closure, the message is forwarded to the listener, which answers 99.
    EXPECT_EQ(rt::send(dd, heightForRow, widget.get(), 7, rect), 99);

    std::vector<NSInteger> closureRows;
    dd->implementMethodWithBlock(heightForRow, rt::makeBlock<CGFloat(NSObject*, NSInteger, CGRect)>(
                                                   [&](NSObject*, NSInteger row, CGRect r) {
                                                       closureRows.push_back(row);
                                                       return r.size.height / 2;
                                                   }).get());
    listener->seenRow = 0;
    // The closure answers alone: the rect height 44 divided by 2 gives 22, and the listener's
    // seenRow stays 0.
    EXPECT_EQ(rt::send(dd, heightForRow, widget.get(), 8, rect), 22);
    EXPECT_EQ(closureRows, std::vector<NSInteger>{8});
    EXPECT_EQ(listener->seenRow, 0);  // the installed method answers alone
    EXPECT_TRUE(dd->blockImplementationForMethod(heightForRow));

    dd->removeBlockImplementationForMethod(heightForRow);
    EXPECT_EQ(dd->blockImplementationForMethod(heightForRow), nullptr);
    // Once the closure is removed, responding comes from the real delegate, which still implements
    // the method.
    EXPECT_TRUE(dd->respondsToSelector(heightForRow));  // the real delegate does
    // Forwarding passes widget, row 9 and the rect through unchanged, as the next checks show.
    EXPECT_EQ(rt::send(dd, heightForRow, widget.get(), 9, rect), 99);
    EXPECT_EQ(listener->seenWidget, widget.get());
    EXPECT_EQ(listener->seenRow, 9);
    EXPECT_EQ(listener->seenRect, rect);

    // A method neither implements: installed it answers, removed it is gone again.
    EXPECT_FALSE(dd->respondsToSelector(shouldSelectRange));
    dd->implementMethodWithBlock(shouldSelectRange, rt::makeBlock<bool(NSObject*, NSRange)>(
                                                        [](NSObject*, NSRange r) { return r.length > 2; }).get());
    EXPECT_TRUE(dd->respondsToSelector(shouldSelectRange));
    // Length 3 is more than 2, so true; length 1 gives false.
    EXPECT_TRUE(rt::send(dd, shouldSelectRange, widget.get(), NSMakeRange(4, 3)));
    EXPECT_FALSE(rt::send(dd, shouldSelectRange, widget.get(), NSMakeRange(4, 1)));
    dd->removeBlockImplementationForMethod(shouldSelectRange);
    EXPECT_FALSE(dd->respondsToSelector(shouldSelectRange));
    // Removal takes the method off the per-object class itself, not just off the instance's
    // answer.
    EXPECT_FALSE(rt::send(dd->getClass(), rt::sel::instancesRespondToSelector, shouldSelectRange.sel()));
}

TEST(DynamicDelegateTest, OtherMessagesReachTheRealDelegateWhichIsNotRetained) {
    auto widget = BLTestWidget::alloc();
    DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
    {
        // The pool drains at the end of the block, so the listener is freed there and not kept
        // alive by an autoreleased reference.
        rt::AutoreleasePool pool;  // forwarding hands the target out autoreleased
        auto listener = BLTestWidgetListener::alloc();
        dd->setRealDelegate(listener.get());
        EXPECT_TRUE(dd->respondsToSelector(extraMessage));
        EXPECT_EQ(rt::send(dd, extraMessage, 41, widget.get()), 42);
        EXPECT_EQ(rt::send(dd, extraMessage, 41, nullptr), 40);
        // Passing the dynamic delegate itself is turned into nil.
        dd->setRealDelegate(dd);  // the dynamic delegate itself is never its own real delegate
        EXPECT_EQ(dd->realDelegate(), nullptr);
        dd->setRealDelegate(listener.get());
    }
    // The listener was freed when the pool drained; since it was not retained, the real delegate
    // now reads nil.
    EXPECT_EQ(dd->realDelegate(), nullptr);
    EXPECT_FALSE(dd->respondsToSelector(extraMessage));
    // With no real delegate, the unknown message raises the usual unrecognized-selector reason,
    // naming the per-object class.
    std::string reason = raisedReason(rt::NSInvalidArgumentException, [&] { rt::send(dd, extraMessage, 1, nullptr); });
    EXPECT_EQ(reason.rfind("-[" + dd->getClass()->name() + " extraMessage:with:]: unrecognized selector sent to instance 0x", 0), 0u)
        << reason;
}

// A closure is accepted when its result matches and its parameters match the first ones of the
// method's, fewer or none included. A different result, a different parameter type or extra
// parameters raise. A class method's closure is matched against the method's own parameters, so
// defaultHeight takes none.
TEST(DynamicDelegateTest, CompatibilityOfClosures) {
    auto widget = BLTestWidget::alloc();
    DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
    const std::string height = std::string(kImplement) +
                               "Attempt to implement instance selector with incompatible block (selector: -widget:heightForRow:inRect:)";
    struct Case {
        const char* what;
        rt::SEL selector;
        bool classMethod;
        rt::Ref<rt::Block> block;
        // Empty means the closure is accepted; otherwise this is the exact reason expected.
        std::string reason;  // empty: accepted
    } cases[] = {
        {"same shape", heightForRow, false,
         rt::makeBlock<CGFloat(NSObject*, NSInteger, CGRect)>([](NSObject*, NSInteger, CGRect) { return CGFloat(0); }), ""},
        {"fewer parameters", heightForRow, false, rt::makeBlock<CGFloat(NSObject*)>([](NSObject*) { return CGFloat(0); }), ""},
        {"no parameters", heightForRow, false, rt::makeBlock<CGFloat()>([] { return CGFloat(0); }), ""},
        {"other result", heightForRow, false,
         rt::makeBlock<NSInteger(NSObject*, NSInteger, CGRect)>([](NSObject*, NSInteger, CGRect) { return NSInteger(0); }), height},
        {"other parameter", heightForRow, false,
         rt::makeBlock<CGFloat(NSObject*, double)>([](NSObject*, double) { return CGFloat(0); }), height},
        {"more parameters than the method", shouldSelectRange, false,
         rt::makeBlock<bool(NSObject*, NSRange, NSInteger)>([](NSObject*, NSRange, NSInteger) { return true; }),
         std::string(kImplement) +
             "Attempt to implement instance selector with incompatible block (selector: -widget:shouldSelectRange:)"},
        {"class method", defaultHeight, true, rt::makeBlock<CGFloat()>([] { return CGFloat(0); }), ""},
        {"class method with a parameter", defaultHeight, true, rt::makeBlock<CGFloat(NSInteger)>([](NSInteger) { return CGFloat(0); }),
         std::string(kImplement) + "Attempt to implement class selector with incompatible block (selector: +defaultHeight)"},
        {"null selector", nullptr, false, rt::makeBlock<void()>([] {}),
         std::string(kImplement) + "Attempt to implement/remove NULL selector"},
    };
    // SCOPED_TRACE labels any failure inside the loop with the case's name.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto implement = [&] {
            if (c.classMethod) dd->implementClassMethodWithBlock(c.selector, c.block.get());
            else dd->implementMethodWithBlock(c.selector, c.block.get());
        };
        if (c.reason.empty()) {
            EXPECT_NO_THROW(implement());
            // An accepted closure is stored as is: lookup returns the same block pointer.
            EXPECT_EQ(c.classMethod ? dd->blockImplementationForClassMethod(c.selector) : dd->blockImplementationForMethod(c.selector),
                      c.block.get());
        } else {
            // raisedReason runs the call and returns the reason of the
            // NSInternalInconsistencyException it raises.
            EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, implement), c.reason);
        }
    }
    // A closure with fewer parameters runs with the ones it has.
    dd->implementMethodWithBlock(heightForRow, rt::makeBlock<CGFloat(NSObject*)>([&](NSObject* w) {
                                                   // The closure takes only the widget; the row and
                                                   // rect sent are dropped, and it answers 12.
                                                   return w == widget.get() ? CGFloat(12) : CGFloat(0);
                                               }).get());
    EXPECT_EQ(rt::send(dd, heightForRow, widget.get(), 3, CGRectMake(0, 0, 1, 1)), 12);

    // A selector the protocol does not declare is ignored, both ways.
    dd->implementMethodWithBlock(notInProtocol, rt::makeBlock<void(NSObject*)>([](NSObject*) {}).get());
    EXPECT_FALSE(dd->respondsToSelector(notInProtocol));
    EXPECT_NO_THROW(dd->removeBlockImplementationForMethod(notInProtocol));
}

// Class-method closures are installed on the per-object class, so the class itself is sent the
// message.
TEST(DynamicDelegateTest, ClassMethodsFromClosures) {
    auto widget = BLTestWidget::alloc();
    DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
    rt::Class* cls = dd->getClass();
    EXPECT_FALSE(rt::respondsTo(cls, defaultHeight));
    dd->implementClassMethodWithBlock(defaultHeight, rt::makeBlock<CGFloat()>([] { return CGFloat(44); }).get());
    EXPECT_TRUE(rt::respondsTo(cls, defaultHeight));
    EXPECT_EQ(rt::send(cls, defaultHeight), 44);
    dd->removeBlockImplementationForClassMethod(defaultHeight);
    EXPECT_FALSE(rt::respondsTo(cls, defaultHeight));
    EXPECT_EQ(dd->blockImplementationForClassMethod(defaultHeight), nullptr);
}

TEST(DynamicDelegateTest, MethodsOfTheClusterClassTakeTheirClosureFromTheBlockMap) {
    auto widget = BLTestWidget::alloc();
    auto listener = BLTestWidgetListener::alloc();
    DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
    dd->setRealDelegate(listener.get());
    rt::Class* cls = dd->getClass();
    // Taken before the closure is stored, to show later that storing it left the class's method in
    // place.
    rt::IMP handWritten = cls->methodImplementation(widgetDidFinish);

    auto closure = rt::makeBlock<void(NSObject*)>([&](NSObject* w) {
        EXPECT_EQ(w, widget.get());
        calls().push_back("closure");
    });
    dd->implementMethodWithBlock(widgetDidFinish, closure.get());
    EXPECT_EQ(dd->blockImplementationForMethod(widgetDidFinish), closure.get());
    // Because the cluster class writes widgetDidFinish by hand, the closure goes into the block
    // map rather than being installed.
    EXPECT_EQ(DynamicDelegate::blockMap(cls)->count(), 1u);
    EXPECT_EQ(cls->methodImplementation(widgetDidFinish), handWritten);  // nothing installed

    calls().clear();
    rt::send(dd, widgetDidFinish, widget.get());
    // The hand-written method runs the real delegate, then the closure taken from the map.
    EXPECT_EQ(calls(), (std::vector<std::string>{"real delegate", "closure"}));

    dd->removeBlockImplementationForMethod(widgetDidFinish);
    // Removal empties the map, and the hand-written method then reaches only the real delegate.
    EXPECT_EQ(DynamicDelegate::blockMap(cls)->count(), 0u);
    calls().clear();
    rt::send(dd, widgetDidFinish, widget.get());
    EXPECT_EQ(calls(), std::vector<std::string>{"real delegate"});
    // Still responds, because the hand-written method stays on the class.
    EXPECT_TRUE(dd->respondsToSelector(widgetDidFinish));
}

// When the object dies, its dynamic delegate goes too. Its per-object class is unregistered on the
// background queue, and the closures, with what they captured, are released.
TEST(DynamicDelegateTest, ClassGoesAfterTheObjectAndTheQueue) {
    std::string name;
    rt::Weak<NSObject> captured;
    rt::Weak<DynamicDelegate> weakDelegate;
    {
        auto widget = BLTestWidget::alloc();
        auto keep = NSObject::alloc();
        // Both closures capture keep by value, so keep lives as long as the closures do; only the
        // weak reference watches it.
        captured = keep;
        DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
        weakDelegate = dd;
        name = dd->getClass()->name();
        dd->implementMethodWithBlock(heightForRow, rt::makeBlock<CGFloat(NSObject*)>([keep](NSObject*) { return CGFloat(1); }).get());
        dd->implementMethodWithBlock(widgetDidFinish, rt::makeBlock<void(NSObject*)>([keep](NSObject*) {}).get());
        EXPECT_EQ(rt::Class::named(name), dd->getClass());
    }
    // The dynamic delegate does not outlive the widget.
    EXPECT_FALSE(weakDelegate.lock());
    // Class disposal is queued on the background queue, so it must be drained before the class can
    // be expected gone.
    drainBackgroundQueue();
    // The per-object class is unregistered and its closures released, which frees keep.
    EXPECT_EQ(rt::Class::named(name), nullptr);
    EXPECT_FALSE(captured.lock());
    // The cluster class stays for the process.
    EXPECT_NE(rt::Class::named("DynamicBLTestWidgetDelegate"), nullptr);
}

// The protocol is looked up by class name plus "Delegate" or "DataSource"; when none is found, the
// lookup raises and names the protocol it tried. A null object gives null and raises nothing.
TEST(DynamicDelegateTest, ProtocolFoundByClassNameOrRaised) {
    auto gadget = BLTestGadget::alloc();
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { DynamicDelegate::dynamicDelegate(gadget.get()); }),
              "Protocol *dd_delegateProtocol(Class): Specify protocol explicitly: could not determine delegate protocol for "
              "class BLTestGadget (tried <BLTestGadgetDelegate>)");
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { DynamicDelegate::dynamicDataSource(gadget.get()); }),
              "Protocol *dd_dataSourceProtocol(Class): Specify protocol explicitly: could not determine data source protocol "
              "for class BLTestGadget (tried <BLTestGadgetDataSource>)");
    EXPECT_EQ(DynamicDelegate::dynamicDelegate(nullptr), nullptr);
}

// Allocating DynamicDelegate or a cluster class directly raises; only per-object subclasses are
// instantiated.
TEST(DynamicDelegateTest, AbstractClassesAreNotInstantiated) {
    auto widget = BLTestWidget::alloc();
    DynamicDelegate::dynamicDelegate(widget.get());
    for (rt::Class* cls : {DynamicDelegate::staticClass(), DynamicBLTestWidgetDelegate::staticClass()}) {
        // rt::adopt would take ownership of an allocated instance, but alloc raises before that
        // happens.
        EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, [&] { rt::adopt(rt::send(cls, rt::sel::alloc)); }),
                  "+[DynamicDelegate allocWithZone:]: Tried to initialize instance of abstract dynamic delegate class " + cls->name());
    }
}

// The cluster class is made to conform to the protocol and receives its properties with their
// attributes.
TEST(DynamicDelegateTest, ClusterClassTakesTheProtocolAndItsProperties) {
    auto widget = BLTestWidget::alloc();
    DynamicDelegate* dd = DynamicDelegate::dynamicDelegate(widget.get());
    rt::Class* cluster = DynamicBLTestWidgetDelegate::staticClass();
    EXPECT_TRUE(cluster->conformsTo(widgetProtocol()));
    EXPECT_TRUE(rt::send(cluster, rt::sel::conformsToProtocol, widgetProtocol()));
    ASSERT_TRUE(cluster->property("title"));
    EXPECT_EQ(cluster->property("title")->attributes, "T@\"NSString\",C,N");
    EXPECT_EQ(DynamicDelegate::protocol(dd->getClass()), widgetProtocol());
    // The first protocol set stays.
    DynamicDelegate::setProtocol(cluster, plainProtocol());
    // setProtocol with another protocol leaves the first one in place.
    EXPECT_EQ(DynamicDelegate::protocol(cluster), widgetProtocol());

    // A cluster class that declares a protocol's property differently, and a class of a cluster's
    // name that is not directly under DynamicDelegate (fresh names, so the test may run again).
    static int round = 0;
    const std::string suffix = std::to_string(++round);
    const std::string mismatchName = "BLTestMismatch" + suffix + "Delegate";
    rt::Protocol* mismatch = rt::Protocol::allocate(mismatchName);
    // The protocol declares name as readonly ("T@,R"), but the cluster class declares it as copy
    // ("T@,C"), so setting the protocol raises.
    mismatch->addProperty("name", "T@,R", true, true);
    rt::Protocol::registerProtocol(mismatch);
    rt::Class* mismatchCluster = rt::Class::allocateClassPair(DynamicDelegate::staticClass(), "Dynamic" + mismatchName);
    mismatchCluster->addProperty("name", "T@,C");
    rt::Class::registerClassPair(mismatchCluster);
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException,
                           [&] { DynamicDelegate::dynamicDelegateForProtocol(widget.get(), mismatch); }),
              "+[DynamicDelegate setProtocol:]: Property \"name\" on class Dynamic" + mismatchName +
                  " does not match declaration in protocol <" + mismatchName + ">");

    const std::string misplacedName = "BLTestMisplaced" + suffix + "Delegate";
    rt::Protocol* misplaced = rt::Protocol::allocate(misplacedName);
    rt::Protocol::registerProtocol(misplaced);
    // A class with the cluster's name directly under NSObject is rejected when it is looked up as
    // the cluster for this protocol.
    rt::Class::registerClassPair(rt::Class::allocateClassPair(NSObject::staticClass(), "Dynamic" + misplacedName));
    EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException,
                           [&] { DynamicDelegate::dynamicDelegateForProtocol(widget.get(), misplaced); }),
              "Class dd_clusterSubclassForProtocol(Protocol *): Dynamic delegate cluster subclass Dynamic" + misplacedName +
                  " must be subclass of DynamicDelegate");
}
