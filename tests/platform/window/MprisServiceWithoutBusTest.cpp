// The media controls where there is no session bus: CTest points the session bus's address at a
// socket nobody listens on. The service stays off, says so once, and nothing else fails.
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/window/MprisService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

TEST(MprisServiceWithoutBusTest, TheServiceStaysOffWithOneLineAndTheRestGoesOn) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || std::string(address).find("no-such-bus") == std::string::npos)
        GTEST_SKIP() << "run by CTest with the session bus's address at a dead socket";
    tn::ScopedConfiguration config;
    tn::LogCapture log;
    desktop::MprisService service;
    EXPECT_FALSE(service.start());
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.ownedName().empty());
    std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no session bus"), std::string::npos) << text;

    // The now-playing information still works for whoever reads it.
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(
        NSDictionary::with({{MPMediaItemPropertyTitle, NSString::with("Night Ferry")}}).get());
    EXPECT_NE(MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo(), nullptr);
    service.stop();
}
