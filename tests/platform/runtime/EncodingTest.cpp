/*
 * Checks the runtime's type encodings: the strings produced for C++ types and signatures, the
 * sizes and alignments parsed back from encoding strings, and how method signatures are parsed and
 * compared with frame offsets and qualifiers ignored.
 */
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

namespace {
// Never defined: a pointer to an incomplete type still encodes as an object, "@".
struct Opaque;
}

TEST(EncodingTest, CppTypesEncodeAsThePlatformDoes) {
    EXPECT_EQ(rt::encode<void>(), "v");
    EXPECT_EQ(rt::encode<bool>(), "B");
    EXPECT_EQ(rt::encode<char>(), "c");
    EXPECT_EQ(rt::encode<unsigned char>(), "C");
    EXPECT_EQ(rt::encode<short>(), "s");
    EXPECT_EQ(rt::encode<int>(), "i");
    EXPECT_EQ(rt::encode<unsigned>(), "I");
    EXPECT_EQ(rt::encode<NSInteger>(), "q");
    EXPECT_EQ(rt::encode<NSUInteger>(), "Q");
    EXPECT_EQ(rt::encode<float>(), "f");
    EXPECT_EQ(rt::encode<double>(), "d");
    EXPECT_EQ(rt::encode<NSObject*>(), "@");
    EXPECT_EQ(rt::encode<Opaque*>(), "@");
    EXPECT_EQ(rt::encode<rt::Class*>(), "#");
    EXPECT_EQ(rt::encode<rt::SEL>(), ":");
    EXPECT_EQ(rt::encode<rt::Block*>(), "@?");
    EXPECT_EQ(rt::encode<const char*>(), "*");
    EXPECT_EQ(rt::encode<void*>(), "^v");
    EXPECT_EQ(rt::encode<CGRect>(), "{CGRect={CGPoint=dd}{CGSize=dd}}");
    EXPECT_EQ(rt::encode<NSRange*>(), "^{_NSRange=QQ}");
    // Return type first, then "@" for self and ":" for the selector, then the explicit arguments.
    EXPECT_EQ((rt::methodTypes<void, NSObject*, NSInteger>()), "v@:@q");
    // Blocks put "@?" for the block itself where methods put self and the selector.
    EXPECT_EQ((rt::blockTypes<bool, NSObject*>()), "B@?@");
}

TEST(EncodingTest, SizesAndAlignments) {
    struct Case {
        const char* type;
        size_t size;
        size_t align;
    };
    // For {Mixed=ciq}, c sits at 0, i is aligned to 4 and q to 8, which gives size 16. A union
    // takes its largest member, 8. The r and n qualifiers are skipped, so rn* is a plain pointer.
    // A struct with no fields has size 0 and alignment 1.
    const Case cases[] = {
        {"c", 1, 1}, {"s", 2, 2}, {"i", 4, 4}, {"q", 8, 8}, {"d", 8, 8}, {"@", 8, 8}, {"@?", 8, 8},
        {"@\"NSString\"", 8, 8}, {"^{CGRect}", 8, 8}, {"{CGRect={CGPoint=dd}{CGSize=dd}}", 32, 8},
        {"{_NSRange=QQ}", 16, 8}, {"{Mixed=ciq}", 16, 8}, {"[3c]", 3, 1}, {"[6c]", 6, 1}, {"(U=ciq)", 8, 8},
        {"rn*", 8, 8}, {"{Empty=}", 0, 1},
    };
    for (const Case& c : cases) {
        // Set to 99 so that a call that never writes the outputs fails the checks.
        size_t size = 99, align = 99;
        EXPECT_NE(rt::getSizeAndAlignment(c.type, &size, &align), nullptr) << c.type;
        EXPECT_EQ(size, c.size) << c.type;
        EXPECT_EQ(align, c.align) << c.type;
    }
    // Null output pointers are passed; each bad input is empty, unterminated or contains the
    // unknown code Z.
    for (const char* bad : {"", "{Broken=i", "[3", "Z", "{A={B=i}"}) {
        EXPECT_EQ(rt::getSizeAndAlignment(bad, nullptr, nullptr), nullptr) << bad;
    }
}

TEST(EncodingTest, SignaturesSkipOffsetsAndQualifiers) {
    // The digits are frame offsets and are skipped, and the r qualifier is stripped, so argument 2
    // reads "*"; the three arguments are self, the selector and that pointer.
    auto sig = NSMethodSignature::signatureWithObjCTypes("v24@0:8r*16");
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->numberOfArguments(), 3u);
    EXPECT_STREQ(sig->methodReturnType(), "v");
    EXPECT_STREQ(sig->getArgumentTypeAtIndex(2), "*");
    EXPECT_TRUE(rt::typesMatch("v24@0:8@16", "v@:@"));
    EXPECT_FALSE(rt::typesMatch("v@:@", "v@:q"));
    // An unknown type code makes the whole signature fail.
    EXPECT_FALSE(NSMethodSignature::signatureWithObjCTypes("v@:Z"));
}
