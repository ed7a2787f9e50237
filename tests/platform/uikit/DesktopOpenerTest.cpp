// Which addresses the application hands to the desktop, and how: the rule that openURL: and
// canOpenURL: share, and the opener program started with the address as its only argument and
// reaped without being waited for.
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/DesktopOpener.h"
#include "platform/uikit/UIApplication.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(UIApplicationTest, OnlyWebAndMailAddressesAreOpenedAndCanOpenAnswersTheSame) {
    UIApplication* app = UIApplication::sharedApplication();
    std::vector<std::string> handed;
    app->setOpenURLHandler([&](NSURL* url) {
        handed.push_back(url->absoluteString()->utf8());
        return true;
    });
    const std::pair<const char*, bool> cases[] = {
        {"http://vk.com/tunorin", true},
        {"HTTPS://vk.com/audio?q=night%20ferry", true},
        {"mailto:support@tunorin.invalid?subject=Hello", true},
        {"itms-apps://itunes.apple.com/app/id1", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tunorin://song/1", false},
        {"vk.com/no-scheme", false},
    };
    for (const auto& [text, opens] : cases) {
        rt::Ref<NSURL> url = NSURL::URLWithString(text);
        ASSERT_NE(url, nullptr) << text;
        size_t recorded = app->openedURLs().size();
        handed.clear();
        tn::LogCapture log;
        EXPECT_EQ(app->canOpenURL(url.get()), opens) << text;
        EXPECT_EQ(app->openURL(url.get()), opens) << text;
        EXPECT_EQ(handed.size(), opens ? 1u : 0u) << text;
        EXPECT_EQ(app->openedURLs().size(), recorded + 1) << "every address is recorded: " << text;
        EXPECT_EQ(log.text().empty(), opens) << "a refusal is logged: " << text;
    }
    app->setOpenURLHandler(nullptr);

    // Control characters never reach the opener, whatever the scheme.
    size_t recorded = app->openedURLs().size();
    for (const char* text : {"http://vk.com/a\nb", "https://vk.com/\x1b[2J", "mailto:a@b.c\r\nBcc: x@y.z"}) {
        rt::Ref<NSURL> url = NSURL::URLWithString(text);
        if (!url) continue;  // not even an address
        EXPECT_FALSE(app->canOpenURL(url.get())) << text;
        EXPECT_FALSE(app->openURL(url.get())) << text;
    }
    EXPECT_TRUE(handed.empty());
    EXPECT_GE(app->openedURLs().size(), recorded);
}

// An opener of the test's own: it writes its process id and its arguments, one per line, then
// waits until the test lets it go.
class DesktopOpenerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = config.sandboxRoot() + "/tmp";
        script = folder + "/opener";
        args = folder + "/opener.args";
        gate = folder + "/opener.gate";
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$$\" \"$#\" \"$@\" > \"" << args << ".part\"\n"
                                 "mv \"" << args << ".part\" \"" << args << "\"\n"
                                 "read line < \"" << gate << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        tn::Settings s = tn::Configuration::current();
        s.urlOpener = script;
        tn::Configuration::set(s);
    }

    std::vector<std::string> written() {
        std::ifstream in(args);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    tn::ScopedConfiguration config;
    std::string script, args, gate;
};

TEST_F(DesktopOpenerTest, TheAddressIsTheOpenersOnlyArgumentAndTheOpenerIsReapedWithoutWaiting) {
    // Nothing in it is read as a command: there is no shell between the program and the opener.
    const char* address = "https://vk.com/search?q=a;b&c=$(touch%20pwned)'x'&d=%60id%60";
    rt::Ref<NSURL> url = NSURL::URLWithString(address);
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(ui::DesktopOpener::open(url.get()));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return std::filesystem::exists(args); }, 20));
    std::vector<std::string> lines = written();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], address);
    EXPECT_FALSE(std::filesystem::exists(config.sandboxRoot() + "/tmp/pwned"));

    // The opener is still running (open did not wait for it); once it ends it is reaped, and
    // no zombie stays behind.
    std::string proc = "/proc/" + lines[0];
    EXPECT_TRUE(std::filesystem::exists(proc));
    std::ofstream(gate) << "go\n";
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return !std::filesystem::exists(proc); }, 20));
}

TEST_F(DesktopOpenerTest, AnOpenerThatCannotStartAnswersNoAndSaysWhy) {
    tn::Settings s = tn::Configuration::current();
    s.urlOpener = config.sandboxRoot() + "/tmp/no-such-opener";
    tn::Configuration::set(s);
    tn::LogCapture log;
    EXPECT_FALSE(ui::DesktopOpener::open(NSURL::URLWithString("https://vk.com").get()));
    EXPECT_NE(log.text().find("no-such-opener"), std::string::npos) << log.text();
}

}  // namespace
