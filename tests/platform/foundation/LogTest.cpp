/*
 * Checks the logging layer through its public calls. Log::redact masks secret values in text,
 * NSLog expands %@ and %d directives, every captured line is redacted, and lines below the
 * configured level are dropped. LogCapture collects what is written while it lives, so each test
 * reads capture.text() only after its calls. ScopedConfiguration changes the level for one test
 * only.
 */
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

using tn::Log;

TEST(LogTest, RedactsTheValuesOfSecretParameters) {
    // Each pair is an input and its expected output. Only the value after a secret name is masked,
    // and names match without regard to case. Words that merely contain a secret name, such as
    // passage or tokens, stay as they are. In query and form text the value ends at the next &.
    // Header values are masked to the end of the line, so a Cookie loses all of its pairs. A
    // quoted JSON value keeps its quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.vk.com/method/audio.get.xml?&uid=1&access_token=abc123&count=5",
         "https://api.vk.com/method/audio.get.xml?&uid=1&access_token=<redacted>&count=5"},
        {"http://oauth.vk.com/blank.html#access_token=t0k&expires_in=0&user_id=7",
         "http://oauth.vk.com/blank.html#access_token=<redacted>&expires_in=0&user_id=7"},
        {"email=a%40b.ru&pass=secret&act=login", "email=<redacted>&pass=<redacted>&act=login"},
        {"PASSWORD=hunter2 and more", "PASSWORD=<redacted> and more"},
        {"{\"password\": \"p w\", \"user\": \"ann\"}", "{\"password\": \"<redacted>\", \"user\": \"ann\"}"},
        {"{\n    \"api_key\" = 7c17a35832a4a9d0;\n}", "{\n    \"api_key\" = <redacted>;\n}"},
        {"Authorization: Bearer xyz\nAccept: */*", "Authorization: <redacted>\nAccept: */*"},
        {"Cookie: remixsid=123; a=b", "Cookie: <redacted>"},
        {"passage=ok&bypass=ok&tokens=ok", "passage=ok&bypass=ok&tokens=ok"},
        {"Tagged event: Capcha_occured_when_loggined", "Tagged event: Capcha_occured_when_loggined"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Log::redact(in), out) << in;
}

TEST(LogTest, NSLogFormatsWithTheValuesDirectives) {
    tn::LogCapture capture;
    NSLog("Tagged event: %@ (%d attributes)", NSString::with("Play"), 3);
    NSLog("Response body: %@", NSDictionary::with({{"status", "ok"}}));
    // A null object prints as (null) rather than failing.
    NSLog("%@", nullptr);
    std::string text = capture.text();
    // Every line starts with a prefix beginning tunorin[ and ending in ] before the message.
    EXPECT_NE(text.find("tunorin["), std::string::npos) << text;
    EXPECT_NE(text.find("] Tagged event: Play (3 attributes)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Response body: {\n    status = ok;\n}\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] (null)\n"), std::string::npos) << text;
}

TEST(LogTest, LinesNeverCarrySecrets) {
    tn::LogCapture capture;
    // One secret sits inside a %@ argument and the others inside the message itself, so redaction
    // has to act on the finished, formatted line.
    NSLog("[In-App Nav Handler]: Evaluating In-App URL:\n\tURL:%@",
          NSString::with("https://api.vk.com/method/status.set.xml?&access_token=deadbeef&text=hi"));
    Log::warning("VK", "sign-in posted email=me@example.org&pass=qwerty");
    std::string text = capture.text();
    for (const char* secret : {"deadbeef", "me@example.org", "qwerty"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(text.find("<warning> VK: sign-in posted"), std::string::npos) << text;
}

TEST(LogTest, LevelsBelowTheConfiguredOneAreDropped) {
    // With the level at Warning, debug, info and NSLog lines all vanish, which shows that NSLog
    // writes below Warning.
    tn::ScopedConfiguration config([](tn::Settings& s) { s.logLevel = tn::LogLevel::Warning; });
    tn::LogCapture capture;
    Log::debug("Test", "debug line");
    Log::info("Test", "info line");
    NSLog("nslog line");
    Log::warning("Test", "warning line");
    Log::error("Test", "error line");
    std::string text = capture.text();
    EXPECT_EQ(text.find("debug line"), std::string::npos);
    EXPECT_EQ(text.find("info line"), std::string::npos);
    EXPECT_EQ(text.find("nslog line"), std::string::npos);
    EXPECT_NE(text.find("<warning> Test: warning line"), std::string::npos);
    EXPECT_NE(text.find("<error> Test: error line"), std::string::npos);
    // Under this setting even Off reports not enabled.
    EXPECT_FALSE(Log::isEnabled(tn::LogLevel::Info));
    EXPECT_FALSE(Log::isEnabled(tn::LogLevel::Off));
}
