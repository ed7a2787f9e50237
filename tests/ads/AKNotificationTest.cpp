// In-ad commands read from their URLs.
#include "ads/AdsTesting.h"
#include "ads/channel/AKNotification.h"
#include "platform/foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

// The scheme is matched in any case and the host is ignored; the name is the path after the host,
// or everything after 'akmsg:' when there is no '//'. Parameter values come out percent-decoded,
// as u shows, and an empty path still makes a command, with an empty name.
TEST(AKNotificationTest, CommandURLsGiveNameAndParameters) {
    struct Case {
        const char* url;
        const char* name;        // nullptr: not a command
        const char* parameters;  // as rendered
    };
    const Case cases[] = {
        {"akmsg://adkit/click?u=http%3A%2F%2Fads.example%2Fc", "click", R"({"u":"http://ads.example/c"})"},
        // Keys keep their letter case; the scheme is matched in any case.
        {"AKMSG://host/click?U=x&Name=y", "click", R"({"U":"x","Name":"y"})"},
        {"akmsg://any-host/loadAdURL?request_id=7&url=a", "loadAdURL", R"({"request_id":"7","url":"a"})"},
        {"akmsg://adkit/close", "close", "{}"},
        // Without "//" the whole text after the scheme is the name.
        {"akmsg:close", "close", "{}"},
        {"akmsg:customClose?custom_close=1", "customClose", R"({"custom_close":"1"})"},
        {"akmsg://adkit/", "", "{}"},
        {"http://adkit/click?u=x", nullptr, nullptr},
        {"akmsgx://adkit/click", nullptr, nullptr},
        {"tel:123", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        rt::Ref<NSURL> url = NSURL::URLWithString(c.url);
        ASSERT_TRUE(url);
        // isNotificationURL must agree with whether notificationFromURL builds a command.
        EXPECT_EQ(AKNotification::isNotificationURL(url.get()), c.name != nullptr);
        rt::Ref<AKNotification> command = AKNotification::notificationFromURL(url.get());
        if (!c.name) {
            EXPECT_FALSE(command);
            continue;
        }
        ASSERT_TRUE(command);
        EXPECT_EQ(command->name()->utf8(), c.name);
        EXPECT_EQ(tn_test::renderAdValue(command->parameters()), c.parameters);
    }
    // A null URL gives no command.
    EXPECT_FALSE(AKNotification::notificationFromURL(nullptr));
}

TEST(AKNotificationTest, DescriptionNamesClassNameAndParameters) {
    rt::Ref<AKNotification> command = AKNotification::notificationFromURL(NSURL::URLWithString("akmsg://a/log?string=hi").get());
    ASSERT_TRUE(command);
    std::string text = command->description();
    // rfind at position 0 checks that the text begins with the class name and '<0x', the object's
    // address following.
    EXPECT_EQ(text.rfind("AKNotification<0x", 0), 0u) << text;
    EXPECT_NE(text.find(">: name:log parameters:"), std::string::npos) << text;
    EXPECT_NE(text.find("hi"), std::string::npos) << text;
}

}  // namespace
