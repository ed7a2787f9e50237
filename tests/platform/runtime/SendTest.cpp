/*
 * Checks typed message sending: each rt::Sel pairs a selector name with a C++ function type,
 * TN_DEFINE_CLASS bodies bind member functions to selectors, and rt::send dispatches on the
 * receiver's class. Calculator supplies plain instance and class methods. Forwarder, Recorder and
 * Helper cover the fallback path for a selector with no method: forwardingTargetForSelector, then
 * methodSignatureForSelector and forwardInvocation, and the exception raised when nothing answers.
 * Other tests add, exchange and replace implementations, or change an object's class, at run time
 * and expect later sends to see each change immediately.
 */
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each selector carries both its name and its function type; sending with a type that differs from
// the bound method's raises, as SendWithWrongShapeRaises shows.
const rt::Sel<NSInteger(NSInteger)> twice("twice:");
const rt::Sel<NSInteger(NSInteger)> thrice("thrice:");
const rt::Sel<void(NSObject*)> store("store:");
const rt::Sel<double(double, double)> sum("sum:with:");
// Only Helper binds missing:, so sending it to any other class in this file has to go through
// forwarding or fail.
const rt::Sel<NSInteger(NSInteger)> missing("missing:");
const rt::Sel<NSObject*()> made("made");
const rt::Sel<int()> classAnswer("classAnswer");

// Its methods are bound in its TN_DEFINE_CLASS body below. answer is static and takes the class
// object, and it is registered as a class method.
class Calculator : public NSObject {
    TN_DECLARE_CLASS(Calculator, NSObject)
public:
    NSInteger doTwice(NSInteger v) { return v * 2; }
    NSInteger doThrice(NSInteger v) { return v * 3; }
    double doSum(double a, double b) const { return a + b; }
    void doStore(NSObject* o) { stored = o; }
    // Returns an owning Ref; through send, the caller instead receives a raw pointer kept alive by
    // the current autorelease pool, as RefResultIsAutoreleased checks.
    rt::Ref<NSObject> doMade() { return NSObject::alloc(); }
    static int answer(rt::Class*) { return 42; }
    rt::Ref<NSObject> stored;
};

// Answers `missing:` by handing the message to another object.
class Forwarder : public NSObject {
    TN_DECLARE_CLASS(Forwarder, NSObject)
public:
    // Returning helper redirects any message this class does not answer; Helper answers missing:
    // with v - 1.
    NSObject* target(rt::SEL) { return helper.get(); }
    rt::Ref<NSObject> helper;
};

// Answers `missing:` through an invocation, recording the order of the hooks.
class Recorder : public NSObject {
    TN_DECLARE_CLASS(Recorder, NSObject)
public:
    // Records the call, then returns null so the runtime moves on to the signature and invocation
    // hooks.
    NSObject* target(rt::SEL s) {
        calls.push_back(std::string("target:") + rt::selGetName(s));
        return nullptr;
    }
    NSMethodSignature* signature(rt::SEL s) {
        calls.push_back(std::string("signature:") + rt::selGetName(s));
        // Only missing: gets a signature; any other selector gets null.
        if (s != missing.sel()) return nullptr;
        // autorelease leaves the runtime a raw pointer that stays valid until the enclosing pool
        // drains.
        return rt::autorelease(NSMethodSignature::signatureWithObjCTypes(missing.types()));
    }
    void forward(NSInvocation* inv) {
        calls.push_back(std::string("forward:") + rt::selGetName(inv->selector()));
        NSInteger arg = 0;
        // Index 2 is the first explicit argument, after the receiver and the selector. For send(r,
        // missing, 1), this reads 1 and returns 101.
        inv->getArgument(&arg, 2);
        NSInteger result = arg + 100;
        inv->setReturnValue(&result);
    }
    std::vector<std::string> calls;
};

class Helper : public NSObject {
    TN_DECLARE_CLASS(Helper, NSObject)
public:
    NSInteger answer(NSInteger v) { return v - 1; }
};

}  // namespace

// b is the class builder: the template argument names the member function, and the argument is the
// selector it answers.
TN_DEFINE_CLASS(Calculator) {
    b.method<&Calculator::doTwice>(twice);
    b.method<&Calculator::doThrice>(thrice);
    b.method<&Calculator::doSum>(sum);
    b.method<&Calculator::doStore>(store);
    b.method<&Calculator::doMade>(made);
    b.classMethod<&Calculator::answer>(classAnswer);
}

TN_DEFINE_CLASS(Forwarder) { b.method<&Forwarder::target>(rt::sel::forwardingTargetForSelector); }

// Binds all three forwarding hooks so a test can check the order in which the runtime calls them.
TN_DEFINE_CLASS(Recorder) {
    b.method<&Recorder::target>(rt::sel::forwardingTargetForSelector);
    b.method<&Recorder::signature>(rt::sel::methodSignatureForSelector);
    b.method<&Recorder::forward>(rt::sel::forwardInvocation);
}

TN_DEFINE_CLASS(Helper) { b.method<&Helper::answer>(missing); }

TEST(SendTest, SendsCallMethodsAndNilAnswersZero) {
    auto calc = Calculator::alloc();
    EXPECT_EQ(rt::send(calc, twice, 21), 42);
    EXPECT_DOUBLE_EQ(rt::send(calc, sum, 1.5, 2.25), 3.75);
    // A nil receiver calls nothing and yields zero for the return type.
    EXPECT_EQ(rt::send(static_cast<NSObject*>(nullptr), twice, 21), 0);
    EXPECT_EQ(rt::send(Calculator::staticClass(), classAnswer), 42);
    auto obj = NSObject::alloc();
    rt::send(calc, store, obj);
    EXPECT_EQ(calc->stored, obj);
}

// made's method returns rt::Ref, yet send gives a plain NSObject*. The object lives while the pool
// is open and is freed when the pool drains at the end of the scope.
TEST(SendTest, RefResultIsAutoreleased) {
    rt::Weak<NSObject> weak;
    {
        rt::AutoreleasePool pool;
        auto calc = Calculator::alloc();
        NSObject* result = rt::send(calc, made);
        ASSERT_NE(result, nullptr);
        weak = result;
        EXPECT_TRUE(weak.lock());
    }
    EXPECT_FALSE(weak.lock());
}

TEST(SendTest, ExchangeAndReplaceAreSeenByLaterSends) {
    // The new subclass must be registered before it can create instances.
    rt::Class* cls = rt::Class::allocateClassPair(Calculator::staticClass(), "SwappedCalculator");
    ASSERT_NE(cls, nullptr);
    rt::Class::registerClassPair(cls);
    auto obj = cls->createInstance();
    EXPECT_EQ(rt::send(obj, twice, 5), 10);  // inherited, and now cached

    // Overriding in the subclass is seen even though the superclass method was cached.
    cls->addMethod(twice, cls->methodImplementation(thrice), twice.types());
    EXPECT_EQ(rt::send(obj, twice, 5), 15);

    // a is the subclass's own twice:, now backed by doThrice, and t is Calculator's thrice:.
    // Swapping them leaves plain's thrice: at 15 because both sides use the same implementation.
    // Swapping again restores both.
    rt::Method* a = cls->ownMethod(twice);
    rt::Method* t = Calculator::staticClass()->instanceMethod(thrice);
    rt::exchangeImplementations(a, t);
    auto plain = Calculator::alloc();
    EXPECT_EQ(rt::send(plain, thrice, 5), 15);  // the exchanged-in implementation is the same one
    rt::exchangeImplementations(a, t);

    // replaceMethod returns the previous implementation so it can be put back. Meanwhile
    // Calculator's thrice: runs doTwice, so 5 gives 10.
    rt::IMP old = Calculator::staticClass()->replaceMethod(thrice, Calculator::staticClass()->methodImplementation(twice), thrice.types());
    EXPECT_EQ(rt::send(plain, thrice, 5), 10);
    Calculator::staticClass()->replaceMethod(thrice, old, thrice.types());
    EXPECT_EQ(rt::send(plain, thrice, 5), 15);

    // The instance is dropped before its class is disposed of; after disposal the name no longer
    // resolves.
    obj.reset();
    rt::Class::disposeClassPair(cls);
    EXPECT_EQ(rt::Class::named("SwappedCalculator"), nullptr);
}

TEST(SendTest, ForwardingTargetComesFirst) {
    auto f = Forwarder::alloc();
    f->helper = Helper::alloc();
    // Forwarder has no missing: method, so the message goes to helper, which answers 10 - 1 = 9.
    EXPECT_EQ(rt::send(f, missing, 10), 9);
}

TEST(SendTest, ForwardInvocationFollowsSignature) {
    auto r = Recorder::alloc();
    // Recorder's target hook returns null, so the runtime asks for a signature and then forwards
    // an invocation. The value 1 + 100 = 101 comes back through setReturnValue.
    EXPECT_EQ(rt::send(r, missing, 1), 101);
    EXPECT_EQ(r->calls, (std::vector<std::string>{"target:missing:", "signature:missing:", "forward:missing:"}));
}

TEST(SendTest, UnrecognizedSelectorRaisesWithPlatformReason) {
    auto calc = Calculator::alloc();
    try {
        rt::send(calc, missing, 1);
        FAIL() << "expected an exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        // The reason ends with the receiver's address, which varies from run to run. rfind(prefix,
        // 0) can only match at position 0, so a result of 0 means the reason starts with the fixed
        // prefix; a class receiver gets '+' and "class" instead of '-' and "instance".
        EXPECT_EQ(e.reason().rfind("-[Calculator missing:]: unrecognized selector sent to instance 0x", 0), 0u) << e.reason();
    }
    try {
        rt::send(Calculator::staticClass(), missing, 1);
        FAIL() << "expected an exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.reason().rfind("+[Calculator missing:]: unrecognized selector sent to class 0x", 0), 0u) << e.reason();
    }
}

TEST(SendTest, SendWithWrongShapeRaises) {
    // Same selector name as twice:, but with a double(double) shape that does not match the bound
    // NSInteger(NSInteger) method, so the send raises instead of calling it.
    const rt::Sel<double(double)> wrong("twice:");
    auto calc = Calculator::alloc();
    EXPECT_THROW(rt::send(calc, wrong, 1.0), rt::Exception);
}

TEST(SendTest, RespondsAndConformsThroughTheRuntime) {
    auto calc = Calculator::alloc();
    EXPECT_TRUE(calc->respondsToSelector(twice));
    EXPECT_FALSE(calc->respondsToSelector(missing));
    EXPECT_TRUE(rt::send(Calculator::staticClass(), rt::sel::instancesRespondToSelector, twice.sel()));
    // respondsTo tells class methods from instance methods: classAnswer is found on the class
    // object but not on an instance.
    EXPECT_TRUE(rt::respondsTo(Calculator::staticClass(), classAnswer));
    EXPECT_FALSE(rt::respondsTo(calc.get(), classAnswer));

    // A protocol built at run time lists twice: under the flags true, true; a lookup with the
    // first flag false finds nothing. Calculator already implements twice: but does not conform
    // until addProtocol adopts the protocol explicitly.
    rt::Protocol* p = rt::Protocol::allocate("CalculatorTestProtocol");
    ASSERT_NE(p, nullptr);
    p->addMethodDescription(twice, twice.types(), true, true);
    rt::Protocol::registerProtocol(p);
    EXPECT_FALSE(calc->conformsToProtocol(p));
    // This changes Calculator's class for the rest of the process, so later tests see it
    // conforming too.
    Calculator::staticClass()->addProtocol(p);
    EXPECT_TRUE(calc->conformsToProtocol(p));
    EXPECT_TRUE(rt::send(Calculator::staticClass(), rt::sel::conformsToProtocol, p));
    EXPECT_EQ(rt::Protocol::named("CalculatorTestProtocol"), p);
    EXPECT_EQ(p->methodDescription(twice, true, true).types, twice.types());
    EXPECT_FALSE(p->methodDescription(twice, false, true));
}

// setClass accepts a subclass of the object's compiled type, and isKindOfClass still reports
// Calculator afterwards. A class outside that hierarchy, such as Helper, raises. The object is
// switched back before its temporary class is disposed of.
TEST(SendTest, SetClassOnlyWithinTheCompiledType) {
    auto calc = Calculator::alloc();
    rt::Class* sub = rt::Class::allocateClassPair(Calculator::staticClass(), "SetClassCalculator");
    rt::Class::registerClassPair(sub);
    rt::setClass(calc.get(), sub);
    EXPECT_EQ(calc->getClass(), sub);
    EXPECT_TRUE(calc->isKindOfClass(Calculator::staticClass()));
    EXPECT_THROW(rt::setClass(calc.get(), Helper::staticClass()), rt::Exception);
    rt::setClass(calc.get(), Calculator::staticClass());
    rt::Class::disposeClassPair(sub);
}

TEST(SendTest, AbstractAllocThroughClassObject) {
    // Sending alloc to the class object returns a raw pointer, which rt::adopt turns into the
    // owning Ref checked below.
    auto obj = rt::adopt(rt::send(Calculator::staticClass(), rt::sel::alloc));
    ASSERT_TRUE(obj);
    EXPECT_TRUE(obj->isMemberOfClass(Calculator::staticClass()));
}

TEST(SendTest, PerformSelectorWithObjects) {
    auto calc = Calculator::alloc();
    auto obj = NSObject::alloc();
    // store: returns void, so performSelector yields nil; made returns a new object, so its result
    // is non-nil.
    EXPECT_FALSE(calc->performSelector(store, obj.get()));
    EXPECT_EQ(calc->stored, obj);
    EXPECT_TRUE(calc->performSelector(made));
}
