/*
 * Checks NSString's printf-style formatting: a table of directives with flags, widths, precisions,
 * length modifiers, positional and star arguments, and %@ for objects, nil and std::string. A
 * further test shows that %@ describes an object through its runtime "description" method, whether
 * the override is in C++ or is added to a class built at run time. That test must register the
 * run-time class before it creates an instance, and it must release the instance before the class
 * is disposed of. The last test covers formats taken from NSString values and the appending forms.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Overrides the C++ description; %@ reaches it through the root runtime method.
class Described : public NSObject {
    // A subclass whose C++ description override %@ must reach.
    TN_DECLARE_CLASS(Described, NSObject)
public:
    std::string description() const override { return "described!"; }
};

// The selector is typed as returning NSString* with no arguments, which matches
// runtimeDescription's receiver-and-selector signature.
const rt::Sel<NSString*()> descriptionSel("description");

// The method installed on the run-time class; it ignores the receiver and always returns the same
// text.
NSString* runtimeDescription(NSObject*, rt::SEL) { return "from the runtime"_ns; }

}  // namespace

TN_DEFINE_CLASS(Described) {}

TEST(StringFormatTest, DirectiveTable) {
    // A null-terminated UTF-16 string for the %S directive.
    const unichar wide[] = {u'ю', u'н', 0};
    auto obj = NSString::with("Ёж");
    struct Row {
        rt::Ref<NSString> got;
        const char* want;
    };
    // Several rows pin down narrowing: %d with 4294967297 (2^32 + 1) keeps the low 32 bits, giving
    // 1, and %hhd 257 and %hu 65537 likewise give 1. %.3s counts UTF-8 bytes, so only the first
    // two-byte letter fits whole. In %05d the minus sign counts toward the width. A lone trailing
    // % is kept as it is, and a missing argument prints 0.
    const std::vector<Row> rows = {
        {NSString::stringWithFormat("%d|%i|%u", 42, -7, 3u), "42|-7|3"},
        {NSString::stringWithFormat("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
        {NSString::stringWithFormat("%ld %lu", NSIntegerMin, NSUIntegerMax), "-9223372036854775808 18446744073709551615"},
        {NSString::stringWithFormat("%lld %llu", LLONG_MIN, ULLONG_MAX), "-9223372036854775808 18446744073709551615"},
        {NSString::stringWithFormat("%d", 4294967297LL), "1"},
        {NSString::stringWithFormat("%x %X %#x %o", 255, 255, 255, 8), "ff FF 0xff 10"},
        {NSString::stringWithFormat("%f|%.2f|%8.3f|%-8.1f|", 1.5, 3.14159, 2.0, 2.25), "1.500000|3.14|   2.000|2.2     |"},
        {NSString::stringWithFormat("%g %g %e %E", 0.0001, 1e20, 12345.678, 0.5), "0.0001 1e+20 1.234568e+04 5.000000E-01"},
        {NSString::stringWithFormat("%s|%6s|%-6s|%.2s", "abc", "ab", "ab", "abcdef"), "abc|    ab|ab    |ab"},
        {NSString::stringWithFormat("%.3s", "ёжик"), "ё"},
        {NSString::stringWithFormat("%S", wide), "юн"},
        {NSString::stringWithFormat("%c%c", 'O', 'k'), "Ok"},
        {NSString::stringWithFormat("%C", static_cast<unichar>(0x0451)), "ё"},
        {NSString::stringWithFormat("%@", obj), "Ёж"},
        {NSString::stringWithFormat("[%5@][%-5@]", obj, obj), "[   Ёж][Ёж   ]"},
        {NSString::stringWithFormat("%@ %@", nullptr, static_cast<NSObject*>(nullptr)), "(null) (null)"},
        {NSString::stringWithFormat("%@", NSNumber::numberWithInt(5)), "5"},
        {NSString::stringWithFormat("%p %p", static_cast<void*>(nullptr), reinterpret_cast<void*>(uintptr_t{0x1f})), "0x0 0x1f"},
        {NSString::stringWithFormat("100%% %d%%", 5), "100% 5%"},
        {NSString::stringWithFormat("%2$@ %1$@", "world"_ns, "hello"_ns), "hello world"},
        {NSString::stringWithFormat("%*d|%-*d|%.*f", 4, 7, 3, 1, 2, 3.14159), "   7|1  |3.14"},
        {NSString::stringWithFormat("&%@=%@", "count"_ns, std::string("50")), "&count=50"},
        {NSString::stringWithFormat("%d", true), "1"},
        {NSString::stringWithFormat("%hhd %hu", 257, 65537), "1 1"},
        {NSString::stringWithFormat("%zu", size_t{12}), "12"},
        {NSString::stringWithFormat("LSResource_%d_%d", 0, 2), "LSResource_0_2"},
        {NSString::stringWithFormat("%02x%02x", 0xA, 0xBC), "0abc"},
        {NSString::stringWithFormat("%0.6lX", 0xABCul), "000ABC"},
        {NSString::stringWithFormat("%.17g", 0.1), "0.10000000000000001"},
        {NSString::stringWithFormat("&#%d;", static_cast<unichar>(0x0451)), "&#1105;"},
        {NSString::stringWithFormat("tail %"), "tail %"},
        {NSString::stringWithFormat("%d %d", 1), "1 0"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got->utf8(), r.want);
}

TEST(StringFormatTest, UnitDirectiveKeepsALoneSurrogate) {
    // 0xD800 is a high surrogate with no partner; %C inserts it as a single unit, so the string is
    // 3 UTF-16 units long.
    auto s = NSString::stringWithFormat("<%C>", static_cast<unichar>(0xD800));
    ASSERT_EQ(s->length(), 3u);
    EXPECT_EQ(s->characterAtIndex(1), 0xD800);
}

TEST(StringFormatTest, ObjectsAreDescribedThroughTheRuntime) {
    auto d = Described::alloc();
    EXPECT_EQ(NSString::stringWithFormat("%@", d)->utf8(), "described!");
    // A class made at run time overrides "description" as a method; %@ follows it.
    rt::Class* cls = rt::Class::allocateClassPair(NSObject::staticClass(), "FormatProbe");
    ASSERT_TRUE(cls);
    // The function is cast to the generic IMP type, and its type string is taken from the typed
    // selector.
    cls->addMethod(descriptionSel, reinterpret_cast<rt::IMP>(&runtimeDescription), descriptionSel.types());
    rt::Class::registerClassPair(cls);
    {
        // The probe lives in this inner scope so that it is released before disposeClassPair runs.
        rt::Ref<NSObject> probe = cls->createInstance();
        EXPECT_EQ(NSString::stringWithFormat("[%@]", probe)->utf8(), "[from the runtime]");
        auto list = NSArray::with({probe, "x"_ns});
        // Joining an array also describes its elements through the runtime method.
        EXPECT_EQ(list->componentsJoinedByString(", "_ns)->utf8(), "from the runtime, x");
    }
    rt::Class::disposeClassPair(cls);
    // The plain root form names the class and the address.
    auto plain = NSObject::alloc();
    // rfind at position 0 only tests whether the text begins with the class name and an address.
    EXPECT_EQ(NSString::stringWithFormat("%@", plain)->utf8().rfind("<NSObject: 0x", 0), 0u);
}

TEST(StringFormatTest, FormatsFromStringsAndMutableAppends) {
    auto format = NSString::with("%@ — %d");
    // The format itself is an NSString object here, not a C string literal.
    EXPECT_EQ(NSString::stringWithFormat(format.get(), "ё"_ns, 3)->utf8(), "ё — 3");
    auto m = NSMutableString::stringWithFormat("%d", 1);
    m->appendFormat(",%s", "2");
    EXPECT_EQ(m->utf8(), "1,2");
    // %03d pads 7 to "007", and the receiver is left unchanged.
    EXPECT_EQ(NSString::with("a")->stringByAppendingFormat("%03d", 7)->utf8(), "a007");
}
