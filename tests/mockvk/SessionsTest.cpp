#include "mockvk/MockVkClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tn_test;

// A folder of the test's own, removed at its end.
class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mockvk-sessions-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/kept/tokens";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    static mockvk::ServerOptions small() {
        mockvk::ServerOptions options;
        options.tls = false;
        options.songs = 3;
        options.friends = 4;
        options.catalogue = 0;
        return options;
    }
    std::string fileText() {
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir_;
    std::string file_;
};

TEST_F(SessionsTest, KeptTokensOutliveTheServer) {
    std::string revoked, kept, narrow;
    {
        mockvk::Server first{small()};
        ASSERT_TRUE(first.sessions().keepTokensIn(file_));
        revoked = first.demoToken();
        first.sessions().revokeTokens();
        kept = first.demoToken();
        narrow = first.demoToken();
        first.sessions().setTokenMask(narrow, 8);
    }
    // The file knows the tokens by their digests alone, and only its owner reads it.
    std::string text = fileText();
    for (const std::string& token : {revoked, kept, narrow}) EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A line a reader cannot make sense of is passed over.
    std::ofstream(file_, std::ios::app) << "not a token line\n" << std::string(64, 'a') << " 5550001 -4 0\n";

    mockvk::Server restarted{small()};
    ASSERT_TRUE(restarted.sessions().keepTokensIn(file_));
    EXPECT_EQ(restarted.sessions().tokens().size(), 3u);
    struct Case {
        const std::string& token;
        std::vector<std::string> settings;
        std::vector<std::string> error;
    };
    for (const Case& c : {Case{kept, {"336910"}, {}}, Case{narrow, {"8"}, {}}, Case{revoked, {}, {"5"}}}) {
        std::string reply = apiGet(restarted, "getUserSettings.xml", "access_token=" + c.token);
        EXPECT_EQ(readXml(reply, "/response/settings").texts, c.settings) << reply;
        EXPECT_EQ(readXml(reply, "/error/error_code").texts, c.error) << reply;
    }
    // The friends list, as the friends tab asks for it, with the token the program kept.
    std::string friends = apiGet(restarted, "friends.get.xml",
                                 "uid=" + restarted.state().account().uid +
                                     "&order=hints&count=10&fields=photo_medium&offset=&access_token=" + kept);
    EXPECT_EQ(readXml(friends, "/response/user/uid").texts.size(), 4u) << friends;
    // A token of the restarted server is kept beside the earlier ones.
    std::string later = restarted.demoToken();

    // A server that keeps nothing knows none of them.
    mockvk::Server forgetful{small()};
    for (const std::string& token : {kept, later}) {
        EXPECT_EQ(readXml(apiGet(forgetful, "getUserSettings.xml", "access_token=" + token), "/error/error_code").texts,
                  std::vector<std::string>{"5"});
    }
    mockvk::Server third{small()};
    ASSERT_TRUE(third.sessions().keepTokensIn(file_));
    EXPECT_EQ(readXml(apiGet(third, "getUserSettings.xml", "access_token=" + later), "/response/settings").texts,
              std::vector<std::string>{"336910"});
}

TEST_F(SessionsTest, AFileThatCannotBeWrittenIsReported) {
    std::ofstream(dir_ + "/kept") << "a file where the folder would be";
    mockvk::Server server{small()};
    EXPECT_FALSE(server.sessions().keepTokensIn(file_));
    // The tokens still work for the server's own life.
    EXPECT_EQ(readXml(apiGet(server, "getUserSettings.xml", "access_token=" + server.demoToken()), "/response/settings")
                  .texts,
              std::vector<std::string>{"336910"});
}

// Two runs on one sandbox (a window and a headless run, say): each server keeps the other's
// tokens and revocations in the shared file, and knows the other's tokens at once.
TEST_F(SessionsTest, TwoServersKeepingOneFileKeepEachOthersTokensAndRevocations) {
    auto settings = [](mockvk::Server& server, const std::string& token) {
        std::string reply = apiGet(server, "getUserSettings.xml", "access_token=" + token);
        std::vector<std::string> mask = readXml(reply, "/response/settings").texts;
        return mask.empty() ? "error " + readXml(reply, "/error/error_code").texts.at(0) : mask.at(0);
    };
    std::string fromWindow, fromHeadless, later;
    {
        mockvk::Server window{small()};
        mockvk::Server headless{small()};
        ASSERT_TRUE(window.sessions().keepTokensIn(file_));
        ASSERT_TRUE(headless.sessions().keepTokensIn(file_));
        fromWindow = window.demoToken();
        fromHeadless = headless.demoToken();
        EXPECT_EQ(settings(headless, fromWindow), "336910");
        EXPECT_EQ(settings(window, fromHeadless), "336910");

        // Both write at once, each many times: the lock keeps every token of both.
        std::vector<std::string> issued[2];
        {
            std::thread other([&] {
                for (int i = 0; i < 20; ++i) issued[1].push_back(headless.demoToken());
            });
            for (int i = 0; i < 20; ++i) issued[0].push_back(window.demoToken());
            other.join();
        }
        mockvk::Server reader{small()};
        ASSERT_TRUE(reader.sessions().keepTokensIn(file_));
        EXPECT_EQ(reader.sessions().tokens().size(), 42u);
        for (const auto& tokens : issued) EXPECT_EQ(settings(reader, tokens.back()), "336910");

        // A revocation by one holds in the other, and the other's later writes do not undo it.
        window.sessions().revokeTokens();
        EXPECT_EQ(settings(headless, fromWindow), "error 5");
        later = headless.demoToken();
        EXPECT_EQ(settings(window, fromHeadless), "error 5");
        EXPECT_EQ(settings(window, later), "336910");
    }
    mockvk::Server next{small()};
    ASSERT_TRUE(next.sessions().keepTokensIn(file_));
    EXPECT_EQ(settings(next, fromWindow), "error 5");
    EXPECT_EQ(settings(next, fromHeadless), "error 5");
    EXPECT_EQ(settings(next, later), "336910");
    // Written whole through names of their own: nothing is left beside the file and its lock, and
    // only its owner reads it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file_).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tokens", "tokens.lock"}));
    EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
