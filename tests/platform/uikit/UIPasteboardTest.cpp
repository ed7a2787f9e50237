#include "platform/uikit/UIPasteboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UIPasteboardTest, NamedPasteboardsAreFoundOnlyOnceMade) {
    const std::string name = "UIPasteboardTest.named";
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate(name, false), nullptr);
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("", true), nullptr);

    UIPasteboard* made = UIPasteboard::pasteboardWithNameCreate(name, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), name);
    EXPECT_EQ(made->string(), nullptr);
    made->setString(NSString::with("Привет, \"world\"").get());
    UIPasteboard* found = UIPasteboard::pasteboardWithNameCreate(name, false);
    EXPECT_EQ(found, made);
    EXPECT_EQ(found->string()->utf8(), "Привет, \"world\"");
    EXPECT_NE(UIPasteboard::generalPasteboard(), made);

    made->setString(nullptr);
    EXPECT_EQ(found->string(), nullptr);
    UIPasteboard::removePasteboardWithName(name);
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate(name, false), nullptr);
    UIPasteboard::removePasteboardWithName(UIPasteboard::generalPasteboard()->name());
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate(UIPasteboard::generalPasteboard()->name(), false),
              UIPasteboard::generalPasteboard());
}

}  // namespace
