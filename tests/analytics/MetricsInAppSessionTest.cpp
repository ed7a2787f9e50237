/*
 * Exercises MetricsInAppSession's in-app message path against a mock collector: rules come in an
 * upload reply, or through receive, which hands a reply body straight to uploadCallback. They are
 * saved in the session's InAppDatabase and chosen per event by inAppMessageDictionaryForEvent,
 * which also gets the page or zip creative. Session calls run on its queue through onQueue, and
 * settle waits for that queue to drain. The fixture's manual clock is advanced by hand, so display
 * delays, download deadlines and retry pauses pass without real waiting. Zip unpacking, test-mode
 * URLs, conversion expiry and the campaign refresh request are covered too.
 */
#include "analytics/MetricsInAppSession.h"

#include "analytics/AnalyticsTesting.h"
#include "analytics/InAppDatabase.h"
#include "analytics/InAppTestModeController.h"
#include "analytics/InAppTesting.h"
#include "analytics/InAppZip.h"
#include "analytics/MetricsUploader.h"
#include "platform/foundation/NSError.h"
#include "localserver/RefusedPort.h"
#include "platform/foundation/Log.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSURL.h"
#include "platform/network/NetworkState.h"
#include "platform/network/NetworkFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace tn_test;
namespace fs = std::filesystem;

// Base time in seconds: ruleJson sets both expiration and ttl_expiration to one day (86400 s)
// after it.
constexpr long long kStart = 1'300'000'000;

// A valid rule as the collector sends it.
std::string ruleJson(int campaign, const std::string& name, const std::string& location, const std::string& extra = "",
                     const std::string& event = "Buy") {
    return R"({"campaign_id":)" + std::to_string(campaign) + R"(,"rule_name":")" + name +
           R"(","display_events":[")" + event + R"("],"location":"center","expiration":)" +
           std::to_string(kStart + 86400) + R"(,"ttl_expiration":)" + std::to_string(kStart + 86400) +
           R"(,"version":1,"devices":"phone","phone_location":")" + location + "\"" + extra + "}";
}

// Reads the file as raw bytes, so unpacked contents can be compared exactly.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test gets a fresh fixture and session. session is initialised from fixture, so fixture must
// stay declared first.
class MetricsInAppSessionTest : public ::testing::Test {
protected:
    AnalyticsFixture fixture;
    rt::Ref<MetricsInAppSession> session = rt::static_ref_cast<MetricsInAppSession>(fixture.makeSession());

    mockcollector::Collector& collector() { return fixture.collector(); }
    // This is the session's own database, so every read of it in these tests is made inside
    // onQueue.
    InAppDatabase* store() { return session->inAppDb(); }

    // Starting with kAnalyticsKey gives the session its application key;
    // RuleDownloadWithAndWithoutTestMode shows that a refresh sends nothing before this.
    void start() {
        session->startSession(std::string(kAnalyticsKey));
        ASSERT_TRUE(settle(session.get()));
    }
    // Saves the rules of a reply body as an upload reply would bring them.
    void receive(const std::string& body) {
        rt::Ref<NSDictionary> reply =
            NSDictionary::with({{NSString::with(kMetricsResponseBodyKey), NSData::dataWithBytes(body)}});
        onQueue(session.get(), [&] { session->uploadCallback(reply.get()); });
    }
    // nullptr means no saved rule for this event qualifies, or its creative could not be got.
    rt::Ref<NSDictionary> messageFor(const std::string& event) {
        rt::Ref<NSDictionary> message;
        onQueue(session.get(), [&] { message = session->inAppMessageDictionaryForEvent(event); });
        return message;
    }
    // Gives the dictionary form that downloadInAppDataForRule takes, without saving the rule.
    rt::Ref<NSDictionary> ruleFor(const std::string& text) { return decodedObject(text); }
};

// Full round trip: start sends the first upload, the collector's reply carries one rule, and the
// rule is saved and then chosen for its event.
TEST_F(MetricsInAppSessionTest, RulesArriveWithAnUploadReplyFromTheCollector) {
    collector().setCreative("page.html", "<html><body>Купить</body></html>");
    collector().setReply({200, R"({"amp":[)" + ruleJson(42, "spring", collector().creativeUrl("page.html")) + "]}"});
    start();
    ASSERT_TRUE(collector().waitForUploads(1, std::chrono::seconds(20)));
    ASSERT_TRUE(settle(session.get()));
    rt::Ref<NSArray> rules;
    onQueue(session.get(), [&] { rules = store()->fetchInAppRules(); });
    ASSERT_EQ(rules->count(), 1u);
    rt::Ref<NSDictionary> message = messageFor("Buy");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(textAt(message.get(), "html"), "<html><body>Купить</body></html>");
    EXPECT_EQ(integerAt(message.get(), "campaign_id"), 42);
    EXPECT_EQ(textAt(message.get(), "basePath"), "<none>");
}

// The first reply mixes non-objects ("text", 7) with three rules. Rule two has a two-element
// condition, and rule three has number and object event names plus mixed condition values. The
// three later replies are malformed as a whole and add nothing.
TEST_F(MetricsInAppSessionTest, MalformedReplySavesTheValidRest) {
    start();
    const std::string page = collector().creativeUrl("p.html");
    receive(R"({"amp":["text",7,)" + ruleJson(1, "one", page) + "," +
            ruleJson(2, "two", page, R"(,"conditions":[["a","eq"]])") + "," +
            R"({"campaign_id":3,"rule_name":"three","display_events":["Buy",5,{"x":1}],"location":"top",)"
            R"("expiration":)" + std::to_string(kStart + 99) + R"(,"ttl_expiration":)" + std::to_string(kStart + 99) +
            R"(,"conditions":[["a","in",["x",{"y":2},3]]]}]})");
    receive(R"({"amp":{"not":"a list"}})");
    receive(R"(["top level list"])");
    receive("not json");
    rt::Ref<NSArray> rules;
    rt::Ref<NSArray> three;
    rt::Ref<NSArray> conditions;
    onQueue(session.get(), [&] {
        rules = store()->fetchInAppRules();
        three = store()->fetchInAppRulesForEvent("Buy");
        // Conditions are keyed by rule id, so the campaign is turned into its id first; both
        // out-parameters are passed as nullptr.
        conditions = store()->conditionsForRuleId(store()->ruleIdWithCampaignId(3, nullptr, nullptr));
    });
    EXPECT_EQ(rules->count(), 3u);
    EXPECT_EQ(three->count(), 3u) << "one trigger each; the number and object event names are skipped";
    ASSERT_NE(conditions, nullptr);
    // ["x",{"y":2},3] is kept as ["x","3"]: the object is dropped and the number becomes text.
    EXPECT_TRUE(conditions->isEqual(decoded(R"([["a","in",["x","3"]]])").get()));
}

// Rules in a reply that arrives after opting out are not saved.
TEST_F(MetricsInAppSessionTest, NothingIsSavedWhileOptedOut) {
    start();
    session->setOptIn(false);
    ASSERT_TRUE(settle(session.get()));
    receive(R"({"amp":[)" + ruleJson(1, "one", collector().creativeUrl("p.html")) + "]}");
    rt::Ref<NSArray> rules;
    onQueue(session.get(), [&] { rules = store()->fetchInAppRules(); });
    EXPECT_EQ(rules->count(), 0u);
}

TEST_F(MetricsInAppSessionTest, DisplayFilterOnTheManualClock) {
    collector().setCreative("p.html", "<p>page</p>");
    const std::string page = collector().creativeUrl("p.html");
    // Advancing 0.4 s before start makes the later 29.6 s step leave a fractional time since start
    // (29.6 s). The session truncates that to 29, below display_seconds 30; the next 1.4 s brings
    // it to 31.
    fixture.clock().advance(0.4);
    start();
    // Rule 1 (Buy) waits for display_session 2, rule 2 (Wait) for display_seconds 30, and rule 3
    // (Net) for internet_required.
    receive(R"({"amp":[)" + ruleJson(1, "later session", page, R"(,"display_session":2)") + "," +
            ruleJson(2, "thirty seconds", page, R"(,"display_seconds":30)", "Wait") + "," +
            ruleJson(3, "needs internet", page, R"(,"internet_required":1)", "Net") + "]}");
    // The first rule waits for the second session: the second rule of the same event shows.
    receive(R"({"amp":[)" + ruleJson(4, "now", page) + "]}");
    rt::Ref<NSDictionary> chosen = messageFor("Buy");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(integerAt(chosen.get(), "campaign_id"), 4);

    fixture.clock().advance(29.6);
    EXPECT_EQ(messageFor("Wait"), nullptr) << "29.6 s counts as 29";
    fixture.clock().advance(1.4);
    EXPECT_NE(messageFor("Wait"), nullptr) << "31 s";

    // The default provider is process-wide, so it is saved here and put back at the end for later
    // tests.
    std::shared_ptr<NetworkStateProvider> before = NetworkStateProvider::defaultProvider();
    NetworkStateProvider::setDefaultProvider(NetworkStateProvider::fixed(NetworkState{}));
    // An empty NetworkState has no links, addresses or routes and so counts as unreachable.
    EXPECT_EQ(messageFor("Net"), nullptr) << "no route: flags 0";
    NetworkState routed;
    routed.links.push_back(tn_test::ethernetLink());
    routed.addresses.push_back(tn_test::address(2, "192.168.1.5", 24));
    routed.routes.push_back(tn_test::route("0.0.0.0", 0, 2, "192.168.1.1", 100));
    NetworkStateProvider::setDefaultProvider(NetworkStateProvider::fixed(routed));
    EXPECT_NE(messageFor("Net"), nullptr);
    NetworkStateProvider::setDefaultProvider(before);
}

// Rule 1 is chosen for Buy even though its tier condition is not met, because conditions are not
// checked when choosing. inAppMessageSatisfiesConditions then checks only that message's own
// conditions.
TEST_F(MetricsInAppSessionTest, OnlyTheChosenRulesConditionsAreChecked) {
    collector().setCreative("p.html", "<p>page</p>");
    const std::string page = collector().creativeUrl("p.html");
    start();
    receive(R"({"amp":[)" + ruleJson(1, "gold only", page, R"(,"conditions":[["tier","eq",["gold"]]])") + "," +
            ruleJson(2, "anyone", page) + "]}");
    rt::Ref<NSDictionary> message = messageFor("Buy");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(integerAt(message.get(), "campaign_id"), 1);
    // Each flag starts opposite to its expected value, so a block that did not run fails the test.
    bool silver = true, gold = false, report = false, none = true;
    rt::Ref<NSDictionary> goldTier = textAttributes({{"tier", "gold"}});
    rt::Ref<NSDictionary> silverTier = textAttributes({{"tier", "silver"}});
    onQueue(session.get(), [&] {
        silver = session->inAppMessageSatisfiesConditions(message.get(), silverTier.get(), nullptr);
        gold = session->inAppMessageSatisfiesConditions(message.get(), goldTier.get(), nullptr);
        report = session->inAppMessageSatisfiesConditions(message.get(), silverTier.get(), goldTier.get());
        // A null message never satisfies conditions.
        none = session->inAppMessageSatisfiesConditions(nullptr, goldTier.get(), nullptr);
    });
    EXPECT_FALSE(silver) << "fails, and the second rule is not tried";
    EXPECT_TRUE(gold);
    EXPECT_TRUE(report) << "the report attributes are tried next";
    EXPECT_FALSE(none);
}

// The archive has the folder entries img/ and last/, a file inside img, and an index.html with
// non-ASCII UTF-8 text.
TEST_F(MetricsInAppSessionTest, ZipCreativeIsUnpackedWithItsFolders) {
    collector().setCreative("c.zip",
                            makeZip({{"img/", ""}, {"img/a.png", "PNG"}, {"index.html", "<p>Привет</p>"}, {"last/", ""}}),
                            "application/zip");
    start();
    receive(R"({"amp":[)" + ruleJson(5, "zipped", collector().creativeUrl("c.zip")) + "]}");
    int64_t id = 0;
    onQueue(session.get(), [&] { id = store()->ruleIdWithCampaignId(5, nullptr, nullptr); });
    // A zip creative is fetched when its rule is saved, not when its event is first asked about.
    EXPECT_TRUE(fs::exists(MetricsInAppSession::zipDestinationForRule(id))) << "fetched when saved";
    rt::Ref<NSDictionary> message = messageFor("Buy");
    ASSERT_NE(message, nullptr);
    fs::path base = textAt(message.get(), "basePath");
    // The unpack folder is inapp_rule_<id> under inappDataDirectory.
    EXPECT_EQ(base, fs::path(MetricsInAppSession::inappDataDirectory()) / ("inapp_rule_" + std::to_string(id)));
    EXPECT_EQ(textAt(message.get(), "html"), "<p>Привет</p>") << "read as UTF-8";
    EXPECT_EQ(readFile(base / "img/a.png"), "PNG");
    // An empty folder entry is still created.
    EXPECT_TRUE(fs::is_directory(base / "last"));
}

// The entries cover a parent step, an absolute path, a parent step inside a folder, a backslash
// parent step, a backslash used as a folder separator, a 300-character name and one plain name.
TEST_F(MetricsInAppSessionTest, HostileEntryNamesWriteNothingOutside) {
    fs::path root = fs::path(MetricsInAppSession::inappDataDirectory()) / "unpack";
    fs::create_directories(root);
    fs::path zip = root / "hostile.zip";
    std::ofstream(zip, std::ios::binary) << makeZip({{"../x", "1"},
                                                      {"/x", "2"},
                                                      {"a/../../x", "3"},
                                                      {"..\\x", "4"},
                                                      {"sub\\inner.txt", "5"},
                                                      {std::string(300, 'n'), "6"},
                                                      {"ok.txt", "7"}});
    std::set<std::string> before;
    // The whole parent of the data directory is listed before and after, so anything written above
    // root also shows up.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(MetricsInAppSession::inappDataDirectory()).parent_path())) {
        before.insert(e.path().string());
    }
    bool unpacked = false;
    onQueue(session.get(), [&] { unpacked = session->unzipFile(zip.string(), root.string(), true); });
    EXPECT_TRUE(unpacked);
    std::set<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(MetricsInAppSession::inappDataDirectory()).parent_path())) {
        // Paths are taken relative to root, so a file written above it would appear with "../" and
        // fail the comparison.
        if (!before.count(e.path().string())) written.insert(fs::relative(e.path(), root).string());
    }
    // Only ok.txt and sub/inner.txt are written, under a folder named after the archive without
    // ".zip". The backslash counts as a folder separator, and the other entries are skipped while
    // the call still returns true.
    EXPECT_EQ(written, (std::set<std::string>{"hostile", "hostile/ok.txt", "hostile/sub", "hostile/sub/inner.txt"}));
    EXPECT_FALSE(fs::exists("/x"));
}

TEST_F(MetricsInAppSessionTest, ArchivesBeyondTheLimitsOrNotArchivesAreRefused) {
    fs::path root = fs::path(MetricsInAppSession::inappDataDirectory());
    fs::create_directories(root);
    ZipEntries many;
    // i runs from 0 to 4096 inclusive: 4097 entries, one more than 4096.
    for (int i = 0; i <= 4096; ++i) many.push_back({"f" + std::to_string(i), ""});
    std::ofstream(root / "many.zip", std::ios::binary) << makeZip(many);
    std::ofstream(root / "page.zip", std::ios::binary) << "<html>not found</html>";
    bool manyUnpacked = true, pageUnpacked = true;
    onQueue(session.get(), [&] {
        manyUnpacked = session->unzipFile((root / "many.zip").string(), root.string(), true);
        pageUnpacked = session->unzipFile((root / "page.zip").string(), root.string(), true);
    });
    EXPECT_FALSE(manyUnpacked);
    // A refused archive writes nothing, not even its first entries.
    EXPECT_FALSE(fs::exists(root / "many" / "f1"));
    EXPECT_FALSE(pageUnpacked);
}

TEST_F(MetricsInAppSessionTest, ErrorReplyForAZipIsNotKeptAndIsFetchedAgain) {
    collector().setCreative("e.zip", makeZip({{"index.html", "<p>ok</p>"}}), "application/zip");
    // The first two requests for e.zip get a 500 with an HTML body, and later ones get the
    // archive.
    collector().faults().add("/creatives/e.zip", localserver::Fault::status(500, "<html>oops</html>"), 2);
    start();
    receive(R"({"amp":[)" + ruleJson(6, "errorzip", collector().creativeUrl("e.zip")) + "]}");
    int64_t id = 0;
    onQueue(session.get(), [&] { id = store()->ruleIdWithCampaignId(6, nullptr, nullptr); });
    // Request 1 (at save) failed, and its error body was not kept as the archive.
    EXPECT_FALSE(fs::exists(MetricsInAppSession::zipDestinationForRule(id)));
    // Request 2, made when the event is asked about, also fails.
    EXPECT_EQ(messageFor("Buy"), nullptr);
    EXPECT_FALSE(fs::exists(MetricsInAppSession::zipDestinationForRule(id)));
    // Request 3 succeeds, which makes three requests in all.
    rt::Ref<NSDictionary> message = messageFor("Buy");
    ASSERT_NE(message, nullptr) << "the next consideration fetches it again";
    EXPECT_EQ(textAt(message.get(), "html"), "<p>ok</p>");
    EXPECT_EQ(collector().creativeRequestCount("e.zip"), 3u);
}

TEST_F(MetricsInAppSessionTest, PageCreativeAttempts) {
    start();
    struct Case {
        const char* what;
        std::string url;
        bool html;
    };
    collector().setCreative("missing.html", "");
    // The 404 still brings a body: this counts as a failed download and is not retried.
    collector().faults().add("/creatives/missing.html", localserver::Fault::status(404, "<p>not here</p>"));
    collector().setCreative("empty.html", "");
    // Only a lowercase ".zip" marks an archive, so "PAGE.ZIP" is fetched and shown as a page.
    collector().setCreative("PAGE.ZIP", "<p>capital zip is a page</p>");
    receive(R"({"amp":[)" + ruleJson(7, "missing", collector().creativeUrl("missing.html"), "", "Missing") + "," +
            ruleJson(8, "empty", collector().creativeUrl("empty.html"), "", "Empty") + "," +
            ruleJson(9, "capital", collector().creativeUrl("PAGE.ZIP"), "", "Capital") + "," +
            ruleJson(10, "local", "file:///etc/passwd", "", "Local") + "]}");
    EXPECT_EQ(messageFor("Missing"), nullptr);
    EXPECT_EQ(collector().creativeRequestCount("missing.html"), 1u) << "data came: no retry";
    EXPECT_EQ(messageFor("Empty"), nullptr) << "an empty page is no creative";
    rt::Ref<NSDictionary> capital = messageFor("Capital");
    ASSERT_NE(capital, nullptr);
    EXPECT_EQ(textAt(capital.get(), "html"), "<p>capital zip is a page</p>");
    EXPECT_EQ(messageFor("Local"), nullptr) << "only web addresses are fetched";
}

TEST_F(MetricsInAppSessionTest, NoReplyIsTriedThreeTimesOneSecondApart) {
    start();
    // RefusedPort gives an address whose connections are refused, so each attempt fails at once.
    localserver::RefusedPort refused;
    rt::Ref<NSDictionary> rule = ruleFor(ruleJson(11, "refused", refused.url() + "/p.html"));
    // Shared atomics let the queued block, which holds its own copies, report back across threads.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto took = std::make_shared<std::atomic<double>>(0.0);
    // The download runs on the session's queue so that this thread can move the manual clock
    // through the retry pauses.
    dispatch_async(session->queue(), [this, rule, done, took] {
        double begin = rt::Clock::now();
        rt::Ref<NSError> error;
        EXPECT_EQ(session->downloadInAppDataForRule(rule.get(), &error), nullptr);
        EXPECT_NE(error, nullptr);
        took->store(rt::Clock::now() - begin);
        done->store(true);
    });
    // Steps of 0.5 s, at most 200 of them (100 s of clock), each pumping the main loop for 0.05 s.
    for (int step = 0; step < 200 && !done->load(); ++step) {
        fixture.clock().advance(0.5);
        runMainLoopUntil([&] { return done->load(); }, 0.05);
    }
    ASSERT_TRUE(done->load());
    // Time is measured on the manual clock, so 3.0 s proves a one-second pause after each of the
    // three attempts.
    EXPECT_GE(took->load(), 3.0) << "a pause after each of the three attempts";
}

// A creative's address may name any host, and its download holds the session's queue: a body
// that never ends fails once it passes its limit (the clock standing still) or once the
// download's deadline has come (the clock moved past it, data still flowing), and the session's
// next upload goes out behind it.
TEST_F(MetricsInAppSessionTest, AnEndlessCreativeFailsAtItsLimitOrDeadlineAndTheQueueGoesOn) {
    using namespace std::chrono_literals;
    // A lowered byte limit for the fast cases, and a short deadline for all cases.
    constexpr uint64_t kLimit = 256 * 1024;
    constexpr double kDeadline = 10.0;
    // What the socket buffers between the collector and the client may take besides.
    constexpr uint64_t kInFlight = 16ull << 20;
    // These are the limits before any setCreativeLimits call.
    EXPECT_EQ(session->creativeLimits().archiveBytes, 64ull << 20);
    EXPECT_EQ(session->creativeLimits().pageBytes, 2ull << 20);
    EXPECT_EQ(session->creativeLimits().deadline, 60.0);
    start();
    struct Case {
        const char* creative;
        // A zip is fetched when its rule is saved, a page when its event is tagged.
        bool zip;
        // Bytes every few milliseconds: the limit is passed at once. A trickle: the limit is
        // out of reach for minutes, and only the deadline can end it.
        bool trickle;
    };
    const Case cases[] = {
        {"endless.zip", true, false},
        {"endless.html", false, false},
        {"trickle.zip", true, true},
        {"trickle.html", false, true},
    };
    // Campaigns 31 to 34, one per case. campaign keeps the current case's id for the lookup at the
    // end of the loop.
    int campaign = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creative);
        tn::LogCapture log;
        if (c.trickle) {
            // 1 KiB every 20 ms under the default maximum sizes.
            collector().setEndlessCreative(c.creative, 1024, 20ms);
            session->setCreativeLimits(
                {MetricsInAppSession::kMaximumArchiveBytes, MetricsInAppSession::kMaximumPageBytes, kDeadline});
        } else {
            // 16 KiB every 2 ms against a 256 KiB limit for both kinds.
            collector().setEndlessCreative(c.creative, 16 * 1024, 2ms);
            session->setCreativeLimits({kLimit, kLimit, kDeadline});
        }
        const std::string event = std::string("Show ") + c.creative;
        const std::string after = std::string("After ") + c.creative;
        // before counts the uploads already received. This case's rule comes with the reply to the
        // next upload, sent by the tag and upload that follow.
        const size_t before = collector().uploadCount();
        collector().queueReply({200, R"({"amp":[)" + ruleJson(++campaign, c.creative, collector().creativeUrl(c.creative),
                                                               "", event) + "]}"});
        session->tagEvent(std::string("Rules please"));
        session->upload();
        auto requested = [&] { return collector().creativeRequestCount(c.creative) == 1; };
        if (c.zip) {
            // Fetched while the upload's reply is read: what is queued now waits behind it.
            ASSERT_TRUE(runMainLoopUntil(requested, 20.0));
        } else {
            ASSERT_TRUE(settle(session.get()));
            session->tagEvent(event);
        }
        // This event's upload can only go out once the queue is free of the creative download.
        session->tagEvent(after);
        session->upload();
        ASSERT_TRUE(runMainLoopUntil(requested, 20.0));
        if (c.trickle) {
            // Only the clock can end it: until then the queue, and the upload behind it, wait.
            EXPECT_EQ(collector().endlessCreative(c.creative).ended, 0u);
            // Only the rule-carrying upload has arrived; the one behind the download has not.
            EXPECT_EQ(collector().uploadCount(), before + 1);
            fixture.clock().advance(kDeadline + 1.0);
        }
        ASSERT_TRUE(collector().waitForUploads(before + 2, std::chrono::seconds(20))) << "the next upload goes out";
        ASSERT_TRUE(settle(session.get()));
        ASSERT_TRUE(runMainLoopUntil([&] { return collector().endlessCreative(c.creative).ended == 1; }, 20.0))
            << "the client let go of the body";
        EXPECT_EQ(collector().creativeRequestCount(c.creative), 1u) << "no second attempt";
        if (!c.trickle) {
            // Bytes sent may pass the limit only by what sits in socket buffers.
            EXPECT_LT(collector().endlessCreative(c.creative).bytesSent, kLimit + kInFlight);
        }
        if (!c.zip) {
            const char* reason = c.trickle ? "Error retrieving In-App HTML: The request timed out."
                                           : "Error retrieving In-App HTML: resource exceeds maximum size";
            EXPECT_NE(log.text().find(reason), std::string::npos);
        }
        // The last upload holds the after event, so the queue moved on past the failed download.
        const std::string last = collector().uploads().back().body;
        EXPECT_NE(last.find("\"" + after + "\""), std::string::npos) << last;
        int64_t id = 0;
        onQueue(session.get(), [&] { id = store()->ruleIdWithCampaignId(campaign, nullptr, nullptr); });
        ASSERT_GT(id, 0);
        EXPECT_FALSE(fs::exists(MetricsInAppSession::zipDestinationForRule(id)));
        // Neither the archive nor its partial ".part" file is left behind.
        EXPECT_FALSE(fs::exists(MetricsInAppSession::zipDestinationForRule(id) + ".part"));
    }
}

TEST_F(MetricsInAppSessionTest, ExpiredConversionsAreClearedAtTheNextOpen) {
    const std::string page = collector().creativeUrl("p.html");
    start();
    // Campaign 17's rule is what the conversion expiration below belongs to.
    receive(R"({"amp":[)" + ruleJson(17, "conv", page) + "]}");
    struct Case {
        const char* dimension;
        long long expiryOffset;  // from now; 0: none stored
        bool cleared;
    };
    // A past expiration clears dimension 3 only when it names campaign 17 ("17" or "17-B"). "0",
    // "x", "18" and a future expiration leave it unchanged.
    const Case cases[] = {{"17-B", -3600, true}, {"17", -3600, true}, {"17-B", 3600, false},
                          {"0", -3600, false},   {"x", -3600, false}, {"18", -3600, false}};
    for (const Case& c : cases) {
        bool cleared = false;
        std::optional<std::string> after;
        onQueue(session.get(), [&] {
            long long now = static_cast<long long>(rt::Clock::now());
            store()->setConversionExpiration(now + c.expiryOffset, 17);
            store()->setCustomDimension(3, std::string(c.dimension));
            cleared = session->expireStaleConversionsIfNeeded();
            after = store()->customDimension(3);
        });
        EXPECT_EQ(cleared, c.cleared) << c.dimension << " " << c.expiryOffset;
        // Clearing removes custom dimension 3 entirely, not just its value.
        EXPECT_EQ(!after.has_value(), c.cleared) << c.dimension;
    }
    // At a new session's open.
    onQueue(session.get(), [&] {
        store()->setConversionExpiration(static_cast<long long>(rt::Clock::now()) - 1, 17);
        store()->setCustomDimension(3, std::string("17-B"));
    });
    // Closing, 20 s on the clock and resume start a new session, whose open clears the expired
    // conversion without a direct call.
    session->close();
    ASSERT_TRUE(settle(session.get()));
    fixture.clock().advance(20);
    session->resume();
    ASSERT_TRUE(settle(session.get()));
    // Starts with a value so that a block that did not run fails.
    std::optional<std::string> dimension = std::string("unread");
    onQueue(session.get(), [&] { dimension = store()->customDimension(3); });
    EXPECT_FALSE(dimension.has_value());
}

TEST_F(MetricsInAppSessionTest, TestModeHookTable) {
    start();
    struct Case {
        std::string url;
        bool handled;
        bool testMode;
    };
    const std::string key = kAnalyticsKey;
    // Rows run in order and test mode carries over between them. A wrong key is not handled. The
    // scheme and the testMode host match in any case, and an "enabled" path in any case turns test
    // mode on while other paths turn it off. Another host is handled but leaves test mode as it
    // was.
    const Case cases[] = {
        {"amp0000://testMode/enabled", false, false},
        {"amp" + key + "://testMode/enabled", true, true},
        {"amp" + key + "://testMode/enabled", true, true},
        {"amp" + key + "://other/disabled", true, true},
        {"amp" + key + "://TESTMODE/off", true, false},
        {"amp" + key + "://TESTMODE/Enabled", true, true},
        {"AMP" + key + "://testmode/disabled", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session->handleURL(NSURL::URLWithString(c.url).get()), c.handled) << c.url;
        EXPECT_EQ(InAppTestModeController::testModeEnabled(), c.testMode) << c.url;
    }
    EXPECT_TRUE(session->loggingEnabled());
    // A null URL is not handled.
    EXPECT_FALSE(session->handleURL(nullptr));
}

TEST_F(MetricsInAppSessionTest, RuleDownloadWithAndWithoutTestMode) {
    const std::string page = collector().creativeUrl("p.html");
    // The refresh reply has status 500 but still carries a rule for campaign 21.
    collector().setAmpReply({500, R"({"amp":[)" + ruleJson(21, "downloaded", page) + "]}"});
    session->refreshInAppCampaigns();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_TRUE(collector().ampRequests().empty()) << "no request without an application key";
    start();
    session->refreshInAppCampaigns();
    ASSERT_TRUE(settle(session.get()));
    // The test mode flag is read process-wide through InAppTestModeController, so it is switched
    // off again before the test ends.
    session->setTestModeEnabled(true);
    session->refreshInAppCampaigns();
    session->tagEvent(std::string("Tested"));
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    session->setTestModeEnabled(false);
    std::vector<mockcollector::Upload> requests = collector().ampRequests();
    // Two requests, because the first refresh had no key. Both carry campaign 21, and one rule is
    // stored.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, std::string("/api/v2/applications/") + kAnalyticsKey + "/amp");
    EXPECT_EQ(requests[0].header("x-client-version"), "iOSa_2.18.5");
    EXPECT_FALSE(requests[0].header("In-App-Test-Mode").has_value());
    EXPECT_EQ(requests[1].header("In-App-Test-Mode"), "1");
    std::vector<mockcollector::Upload> uploads = collector().uploads();
    ASSERT_FALSE(uploads.empty());
    // Uploads sent in test mode also carry the header.
    EXPECT_EQ(uploads.back().header("In-App-Test-Mode"), "1");
    rt::Ref<NSArray> rules;
    onQueue(session.get(), [&] { rules = store()->fetchInAppRules(); });
    ASSERT_EQ(rules->count(), 1u) << "a 500 reply's body is still read for rules";
}

}  // namespace
