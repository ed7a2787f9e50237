/*
 * Checks that a named pasteboard is found only after it is created, that each name answers one
 * shared board, and that boards hold and clear strings. Removal works for named boards but not for
 * the general one. Each change to the general board posts UIPasteboardChangedNotification with
 * that board as object.
 */
#include "UIKitTesting.h"

#include "platform/uikit/UIPasteboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UIPasteboardTest, NamedPasteboardsAreFoundOnlyOnceMade) {
    const std::string name = "UIPasteboardTest.named";
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate(name, false), nullptr);
    // An empty name is refused even when creation is asked for.
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("", true), nullptr);

    UIPasteboard* made = UIPasteboard::pasteboardWithNameCreate(name, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), name);
    EXPECT_EQ(made->string(), nullptr);
    made->setString(NSString::with("Привет, \"world\"").get());
    UIPasteboard* found = UIPasteboard::pasteboardWithNameCreate(name, false);
    // The lookup answers the very board that was made, so a string set through one pointer reads
    // back through the other.
    EXPECT_EQ(found, made);
    EXPECT_EQ(found->string()->utf8(), "Привет, \"world\"");
    EXPECT_NE(UIPasteboard::generalPasteboard(), made);

    made->setString(nullptr);
    EXPECT_EQ(found->string(), nullptr);
    UIPasteboard::removePasteboardWithName(name);
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate(name, false), nullptr);
    // Removing the general board's name leaves it in place and still found under that name.
    UIPasteboard::removePasteboardWithName(UIPasteboard::generalPasteboard()->name());
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate(UIPasteboard::generalPasteboard()->name(), false),
              UIPasteboard::generalPasteboard());
}

TEST(UIPasteboardTest, AChangeOfTheGeneralBoardIsPostedForTheDesktopClipboard) {
    UIPasteboard* general = UIPasteboard::generalPasteboard();
    // The log observes only for this test's scope; its destructor removes the observer.
    tn_test::NotificationLog changed(UIPasteboardChangedNotification);
    general->setString(NSString::with("Creative Info: ad 42 / отчёт").get());
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.at(0)->object(), general);
    EXPECT_EQ(general->string()->utf8(), "Creative Info: ad 42 / отчёт");
    general->setString(nullptr);
    // Setting nil posts a second notification, so clearing counts as a change.
    EXPECT_EQ(changed.size(), 2u) << "clearing is a change too";
    EXPECT_FALSE(general->string());
}

}  // namespace
