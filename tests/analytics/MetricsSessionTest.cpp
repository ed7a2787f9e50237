/*
 * Drives MetricsSession end to end against a mock collector and checks what reaches it. Each test
 * makes a session through AnalyticsFixture, calls start, tag, close, resume and upload, and waits
 * with settle for the session's queue to drain. It then parses each upload into JSON lines and
 * compares their record types ("dt") and members. The fixture's clock is advanced between calls,
 * so times, session lengths and timeout decisions come out as fixed numbers. Pointing the
 * fixture's host at a refused port makes uploads fail, and two small subclasses record the
 * delegate answers and subclass hooks the session produces.
 */
#include "analytics/MetricsSession.h"

#include "analytics/AnalyticsTesting.h"
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsUploader.h"
#include "localserver/RefusedPort.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tn_test;
using json = nlohmann::ordered_json;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Records what the session tells its delegate.
class ResumeRecorder : public NSObject {
    // Declares the class to the runtime; its definition below adopts the delegate protocol and
    // binds metricsResumedSession to the protocol's selector.
    TN_DECLARE_CLASS(ResumeRecorder, NSObject)
public:
    // Appends one entry per delegate call, in call order; tests poll the size of answers with
    // runMainLoopUntil before comparing it.
    void metricsResumedSession(bool didResume) { answers.push_back(didResume); }
    std::vector<bool> answers;
};

// A subclass as the in-app messages make one: its hooks and triggers record their calls.
class HookRecordingSession : public MetricsSession {
    TN_DECLARE_CLASS(HookRecordingSession, MetricsSession)
public:
    // Each hook records a fixed label, so a test can compare the exact order, e.g. "first run"
    // before "start".
    void onStartSession() override { calls.push_back("start"); }
    void onFirstRun() override { calls.push_back("first run"); }
    void onUpgrade() override { calls.push_back("upgrade"); }
    // Builds the label from which arguments are non-null: tagEvent("one") gives "trigger one",
    // while an attributes and a report-attributes dictionary, even empty ones, give "trigger two
    // with attributes with report attributes".
    void inAppTrigger(const std::string& name, const NSDictionary* attributes,
                      const NSDictionary* reportAttributes) override {
        calls.push_back("trigger " + name + (attributes ? " with attributes" : "") +
                        (reportAttributes ? " with report attributes" : ""));
    }
    // A fixed library version that tests expect to see in the x-client-version header of this
    // subclass's uploads.
    std::string libraryVersion() const override { return "iOSa_2.18.5"; }
    std::vector<std::string> calls;
};

}  // namespace

// Registers the subclass with no extra bindings; its overrides are plain virtual functions.
TN_DEFINE_CLASS(HookRecordingSession) {}

// Adopting the protocol and binding the member under the protocol's selector lets a call the
// session sends by that selector land in answers.
TN_DEFINE_CLASS(ResumeRecorder) {
    b.adopt(MetricsSessionDelegate::protocol());
    b.method<&ResumeRecorder::metricsResumedSession>(MetricsSessionDelegate::metricsResumedSession);
}

namespace {

// Builds a dictionary from C-string pairs, with keys and values wrapped as NSString; an empty list
// still gives a non-null, empty dictionary, which the tests use as "attributes present but empty".
rt::Ref<NSDictionary> attributes(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    rt::Ref<NSMutableDictionary> d = NSMutableDictionary::dictionary();
    for (const auto& [k, v] : pairs) d->setObjectForKey(NSString::with(v).get(), NSString::with(k).get());
    return d;
}

// The lines of every upload so far, each upload's lines in a list.
std::vector<std::vector<json>> arrived(mockcollector::Collector& collector) {
    // One entry per upload, in the order the collector received them, each holding that upload's
    // parsed lines.
    std::vector<std::vector<json>> all;
    for (const mockcollector::Upload& upload : collector.uploads()) all.push_back(parsedLines(upload));
    return all;
}

// The record types of every upload, for failure messages: "h s | h e f".
std::string summary(const std::vector<std::vector<json>>& bodies) {
    // Example: uploads with lines h,s and h,e,f give "h s  | h e f "; a line without "dt" shows as
    // "?".
    std::string out;
    for (const std::vector<json>& lines : bodies) {
        if (!out.empty()) out += " | ";
        // Each type is followed by a space, so the separator sits after a trailing space.
        for (const json& line : lines) out += line.value("dt", "?") + " ";
    }
    return out;
}

// The flow lines of every upload so far, in order.
std::vector<json> flowLines(mockcollector::Collector& collector) {
    // Collects only lines whose "dt" is "f", across all uploads, keeping arrival order.
    std::vector<json> flows;
    for (const std::vector<json>& lines : arrived(collector)) {
        for (const json& line : lines) {
            if (line.value("dt", "") == "f") flows.push_back(line);
        }
    }
    return flows;
}

// Maps lines to their "dt" values, so a body compares against a Names list such as {"h", "e",
// "f"}.
std::vector<std::string> types(const std::vector<json>& lines) {
    std::vector<std::string> out;
    for (const json& line : lines) out.push_back(line.value("dt", "?"));
    return out;
}

// Reads the staged upload blob on the session's own queue so the read is ordered after every call
// already queued; the tests expect "" once everything staged has been delivered.
std::string stored(MetricsSession* session) {
    std::string body;
    onQueue(session, [&] { body = session->db()->uploadBlobString(); });
    return body;
}

// A fresh fixture per test; collector is declared after fixture, so it binds to an already
// constructed collector.
class MetricsSessionTest : public ::testing::Test {
protected:
    AnalyticsFixture fixture;
    mockcollector::Collector& collector = fixture.collector();
};

// Five sessions share one collector, and only the valid key may reach it, so exactly one upload is
// expected at the end.
TEST_F(MetricsSessionTest, InvalidKeysRaiseOnTheCallersThreadAndQueueNothing) {
    struct Case {
        std::string label;
        std::optional<std::string> key;
        bool valid;
    };
    // A key counts as invalid when it is absent, empty, equal to the default in tn::Settings, or
    // contains a space; digits, dashes and letters in either case pass.
    const std::vector<Case> cases = {
        {"none", std::nullopt, false},
        {"empty", "", false},
        {"the shipped default", tn::Settings{}.analyticsAppKey, false},
        {"a space", "0f 1e", false},
        {"digits, letters of both cases and dashes", "Ab-09-f", true},
    };
    for (const Case& c : cases) {
        rt::Ref<MetricsSession> session = fixture.makeSession();
        if (c.valid) {
            EXPECT_NO_THROW(session->startSession(c.key)) << c.label;
        } else {
            // The exception must be thrown by startSession itself, on the calling thread, not
            // later from the queue.
            try {
                session->startSession(c.key);
                ADD_FAILURE() << c.label << ": no exception";
            } catch (const rt::Exception& e) {
                EXPECT_EQ(e.name(), "Invalid Metrics App Key") << c.label;
                // rfind with position 0 only matches at the start, so this checks that the reason
                // begins with the sentence.
                EXPECT_EQ(e.reason().rfind("The application exception was intentional due to an invalid or incomplete "
                                           "Metrics Application Key.",
                                           0),
                          0u);
                EXPECT_NE(e.reason().find("README.md"), std::string::npos);
            }
        }
        // Settling even after an exception confirms nothing was queued: the session stays
        // uninitialised, closed and without a key.
        ASSERT_TRUE(settle(session.get()));
        EXPECT_EQ(session->hasInitialized(), c.valid) << c.label;
        EXPECT_EQ(session->isSessionOpen(), c.valid) << c.label;
        EXPECT_EQ(session->applicationKey(), c.valid ? *c.key : "") << c.label;
    }
    EXPECT_EQ(collector.uploadCount(), 1u);
    EXPECT_EQ(collector.uploads()[0].applicationKey, "Ab-09-f");
}

// Timeline: open and tag at 1300000000, close one second later, then resume 16 seconds after that.
// Because 16 exceeds the default 15-second timeout, the resume opens a second session.
TEST_F(MetricsSessionTest, ALifeOfTwoSessionsReachesTheCollector) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    // Queued behind the key and the open, so recorded.
    session->tagEvent(std::string("Lyrics store opened"), attributes({{"user_id", "12345"}}).get());
    ASSERT_TRUE(settle(session.get()));
    std::string firstSession = session->sessionUUID();
    ASSERT_EQ(firstSession.size(), 36u);

    // The close at 1300000001 sets the first session's close time, and its length of 1 appears as
    // ctl below.
    fixture.clock().advance(1.0);
    session->close();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    fixture.clock().advance(16.0);
    // The first upload carries h,s; the second carries the event and its flow but holds the close
    // back; the third sends the close with the new open.
    session->resume();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_NE(session->sessionUUID(), firstSession);

    std::vector<mockcollector::Upload> uploads = collector.uploads();
    std::vector<std::vector<json>> bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(types(bodies[0]), (Names{"h", "s"}));
    EXPECT_EQ(types(bodies[1]), (Names{"h", "e", "f"}));
    // The close line goes out only once the next session has opened.
    EXPECT_EQ(types(bodies[2]), (Names{"h", "c", "s"}));

    const std::string install = NSUserDefaults::standardUserDefaults()
                                    ->stringForKey(NSString::with(MetricsSession::kInstallIdDefaultsKey).get())
                                    ->utf8();
    // Each upload is stamped with the clock at send time: 0, +1 and +1+16 seconds from the start.
    const std::vector<std::string> uploadTimes = {"1300000000", "1300000001", "1300000017"};
    for (size_t i = 0; i < uploads.size(); ++i) {
        const mockcollector::Upload& u = uploads[i];
        EXPECT_EQ(u.target, std::string("/api/v2/applications/") + kAnalyticsKey + "/uploads");
        EXPECT_EQ(u.header("x-upload-time"), uploadTimes[i]);
        EXPECT_EQ(u.header("x-install-id"), install);
        // The process has the in-app messaging session, which the factory makes.
        EXPECT_EQ(u.header("x-client-version"), "iOSa_2.18.5");
        EXPECT_EQ(u.header("Content-Type"), "application/x-gzip");
        EXPECT_EQ(u.header("Content-Encoding"), "gzip");
        ASSERT_TRUE(u.header("Content-Length"));
        // Only bounds the declared length loosely against the received body's size plus 64.
        EXPECT_LT(std::stoul(*u.header("Content-Length")), u.body.size() + 64);
        EXPECT_TRUE(u.endsWithLineFeed);

        const json& h = bodies[i][0];
        // memberNames keeps the order in which members appear, because ordered_json keeps
        // insertion order when parsing, so these lists also check the order in which fields were
        // written.
        EXPECT_EQ(memberNames(h), (Names{"seq", "pa", "dt", "u", "attrs"}));
        // seq numbers the uploads from 1, so upload i carries i+1.
        EXPECT_EQ(h["seq"], static_cast<int>(i) + 1);
        EXPECT_EQ(h["dt"], "h");
        EXPECT_EQ(memberNames(h["attrs"]), (Names{"dt", "iu", "au", "av", "lv", "dp", "dov", "dmo", "dmem", "dll",
                                                  "dlc", "dc", "j", "tz"}));
        EXPECT_EQ(h["attrs"]["iu"], install);
        EXPECT_EQ(h["attrs"]["au"], kAnalyticsKey);
        EXPECT_EQ(h["attrs"]["av"], "1.0");
        EXPECT_EQ(h["attrs"]["lv"], "iOSa_2.18.5");
        EXPECT_EQ(h["attrs"]["dp"], "iPhone");
        EXPECT_EQ(h["attrs"]["dov"], "6.1");
        EXPECT_EQ(h["attrs"]["j"], false);
        EXPECT_GT(h["attrs"]["dmem"].get<int64_t>(), 0);
    }

    const json& open1 = bodies[0][1];
    EXPECT_EQ(memberNames(open1), (Names{"dt", "u", "ct", "nth", "sl"}));
    EXPECT_EQ(open1["u"], firstSession);
    EXPECT_EQ(open1["ct"], 1300000000);
    EXPECT_EQ(open1["nth"], 1);
    // sl and nth differ in type: sl is sent as a string, nth as a number.
    EXPECT_EQ(open1["sl"], "0");

    const json& event = bodies[1][1];
    EXPECT_EQ(memberNames(event), (Names{"dt", "u", "au", "su", "n", "ct", "attrs"}));
    EXPECT_EQ(event["au"], kAnalyticsKey);
    EXPECT_EQ(event["su"], firstSession);
    EXPECT_EQ(event["n"], "Lyrics store opened");
    EXPECT_EQ(event["ct"], 1300000000);
    EXPECT_EQ(event["attrs"], (json{{"user_id", "12345"}}));
    const json& flow = bodies[1][2];
    EXPECT_EQ(memberNames(flow), (Names{"dt", "u", "ss", "nw", "od"}));
    EXPECT_EQ(flow["nw"], (json::array({{{"e", "Lyrics store opened"}}})));
    EXPECT_EQ(flow["od"], json::array());

    const json& close = bodies[2][1];
    // ss is the first open's time and ct the close's time; ctl equals ct minus ss, 1300000001 -
    // 1300000000 = 1.
    EXPECT_EQ(memberNames(close), (Names{"dt", "su", "u", "ss", "cta", "ct", "ctl", "fl"}));
    EXPECT_EQ(close["su"], firstSession);
    EXPECT_EQ(close["ss"], 1300000000);
    EXPECT_EQ(close["cta"], 1);
    EXPECT_EQ(close["ct"], 1300000001);
    EXPECT_EQ(close["ctl"], 1);
    EXPECT_EQ(close["fl"], json::array());
    const json& open2 = bodies[2][2];
    EXPECT_EQ(open2["nth"], 2);
    // "17" matches the 17 seconds between the first open at 1300000000 and the second at
    // 1300000017.
    EXPECT_EQ(open2["sl"], "17");
    EXPECT_EQ(open2["u"], session->sessionUUID());
    // All three uploads succeeded, so nothing is left staged.
    EXPECT_EQ(stored(session.get()), "");
}

// The timeout is inclusive. Away for exactly 15.0 s continues the session, while 15.001 s starts a
// new one; a 30 s timeout keeps a 20 s absence inside it, and a 2 s timeout splits at 2.5 s.
TEST_F(MetricsSessionTest, AResumeWithinTheTimeOutContinuesTheSession) {
    struct Case {
        double away;
        bool continued;
        float timeout = 15.0f;
    };
    for (const Case& c : {Case{15.0, true}, Case{15.001, false}, Case{3.0, true}, Case{20.0, true, 30.0f},
                          Case{2.5, false, 2.0f}}) {
        rt::Ref<MetricsSession> session = fixture.makeSession();
        rt::Ref<ResumeRecorder> recorder = ResumeRecorder::alloc();
        session->setMetricsDelegate(recorder.get());
        EXPECT_EQ(session->metricsDelegate(), recorder);
        // A new session starts with a 15-second timeout before each case sets its own.
        EXPECT_EQ(session->sessionTimeoutInterval(), 15.0f);
        session->setSessionTimeoutInterval(c.timeout);
        session->startSession(std::string(kAnalyticsKey));
        session->tagScreen("Songs");
        ASSERT_TRUE(settle(session.get()));
        std::string uuid = session->sessionUUID();
        int32_t number = session->sessionNumber();
        session->close();
        ASSERT_TRUE(settle(session.get()));
        fixture.clock().advance(c.away);
        session->resume();
        session->tagScreen("Player");
        // The second resume comes while a session is open, so it produces the second answer,
        // false, and changes neither UUID nor number.
        session->resume();  // while open: answers NO and changes nothing
        session->close();
        session->upload();
        ASSERT_TRUE(settle(session.get()));
        ASSERT_TRUE(runMainLoopUntil([&] { return recorder->answers.size() == 2; }));
        EXPECT_EQ(recorder->answers, (std::vector<bool>{c.continued, false})) << c.away;
        EXPECT_EQ(session->sessionUUID() == uuid, c.continued) << c.away;
        // A continued session keeps its number; a new one takes the next.
        EXPECT_EQ(session->sessionNumber(), c.continued ? number : number + 1);
        // Each case runs against a cleared collector, so no upload carries over into the next
        // case.
        collector.clearUploads();
    }
}

// Four uploads are expected: the start (h,s), the first close (h,e,f), the continued session's
// close (h,f), and the new session after 60 s (h,c,s).
TEST_F(MetricsSessionTest, ScreensAndFlowsOfAContinuedSessionGoOutOnce) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    // The start's upload is under way until its reply: an upload asked for meanwhile is skipped.
    ASSERT_TRUE(settle(session.get()));
    session->tagScreen("Songs");
    session->tagEvent(std::string("Tap \"play\""));
    session->close();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    // Five seconds is inside the 15-second timeout, so this resume continues the first session.
    fixture.clock().advance(5.0);
    session->resume();
    session->tagScreen("Player");
    session->close();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    // Sixty seconds exceeds the timeout, so this resume opens a new session and lets the held
    // close go out.
    fixture.clock().advance(60.0);
    session->resume();
    session->upload();
    ASSERT_TRUE(settle(session.get()));

    std::vector<std::vector<json>> bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 4u) << summary(bodies);
    EXPECT_EQ(types(bodies[1]), (Names{"h", "e", "f"}));
    EXPECT_EQ(bodies[1][2]["nw"], (json::array({{{"s", "Songs"}}, {{"e", "Tap \"play\""}}})));
    // No event was tagged after the resume, so this upload has no e line. Its flow lists the new
    // screen under nw and the already delivered entries under od.
    EXPECT_EQ(types(bodies[2]), (Names{"h", "f"}));
    EXPECT_EQ(bodies[2][1]["nw"], (json::array({{{"s", "Player"}}})));
    EXPECT_EQ(bodies[2][1]["od"], (json::array({{{"s", "Songs"}}, {{"e", "Tap \"play\""}}})));
    // One close line for the continued session, with both screens and both foreground spells.
    EXPECT_EQ(types(bodies[3]), (Names{"h", "c", "s"}));
    EXPECT_EQ(bodies[3][1]["fl"], (json::array({"Songs", "Player"})));
    EXPECT_EQ(bodies[3][1]["cta"], 0);
}

// A resume withdraws the flow line of the session's last upload; when that upload failed, the
// line was never delivered, and its entries must go out with the next flow line.
TEST_F(MetricsSessionTest, FlowEntriesWithdrawnByAResumeGoOutWithTheNextFlowLine) {
    // Runs once with nothing tagged after the resume and once with a "Pause" event, which must be
    // appended after the withdrawn entries.
    for (bool tagAfterResume : {false, true}) {
        SCOPED_TRACE(tagAfterResume ? "something new tagged" : "nothing new tagged");
        collector.clearUploads();
        // Each pass points the host back at the collector and clears it, so the start's upload
        // succeeds and only this pass's flow lines are counted.
        fixture.setAnalyticsHost(collector.host());
        rt::Ref<MetricsSession> session = fixture.makeSession();
        session->startSession(std::string(kAnalyticsKey));
        ASSERT_TRUE(settle(session.get()));
        session->tagScreen("Songs");
        session->tagEvent(std::string("Play"));
        localserver::RefusedPort dead;
        // The close's upload goes to a port that refuses connections, so its flow line stays
        // staged and is never delivered.
        fixture.setAnalyticsHost("127.0.0.1:" + std::to_string(dead.port()));
        session->close();
        session->upload();
        ASSERT_TRUE(settle(session.get()));
        fixture.clock().advance(5.0);
        // Five seconds later the resume continues the session and withdraws that staged flow line.
        session->resume();
        if (tagAfterResume) session->tagEvent(std::string("Pause"));
        fixture.setAnalyticsHost(collector.host());
        session->upload();
        // The next new session clears what the last one staged.
        session->close();
        session->upload();
        ASSERT_TRUE(settle(session.get()));
        // After 60 s the resume opens a new session, which must leave nothing staged once its
        // upload succeeds.
        fixture.clock().advance(60.0);
        session->resume();
        session->upload();
        ASSERT_TRUE(settle(session.get()));

        std::vector<json> flows = flowLines(collector);
        json entries = json::array({{{"s", "Songs"}}, {{"e", "Play"}}});
        if (tagAfterResume) entries.push_back({{"e", "Pause"}});
        // Exactly one flow line reaches the collector. It carries every withdrawn entry as new
        // (nw) and nothing as already delivered (od), because none of it ever arrived.
        ASSERT_EQ(flows.size(), 1u) << summary(arrived(collector));
        EXPECT_EQ(flows[0]["nw"], entries) << "the withdrawn line's entries, as new to the collector";
        EXPECT_EQ(flows[0]["od"], json::array());
        EXPECT_EQ(stored(session.get()), "");
    }

    // A resumed session withdraws only a flow line of its own: the previous session's line, whose
    // upload failed, stays and goes out.
    collector.clearUploads();
    // Three steps follow: a first session with one event whose close upload fails, a second
    // session after 60 s with nothing tagged, and a continuation of that second session 5 s later.
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    session->tagEvent(std::string("First session"));
    localserver::RefusedPort dead;
    fixture.setAnalyticsHost("127.0.0.1:" + std::to_string(dead.port()));
    session->close();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    fixture.clock().advance(60.0);
    session->resume();  // a new session, nothing tagged in it
    session->close();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    fixture.clock().advance(5.0);
    session->resume();  // continues the second session
    fixture.setAnalyticsHost(collector.host());
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    std::vector<json> flows = flowLines(collector);
    ASSERT_EQ(flows.size(), 1u) << summary(arrived(collector));
    // Only the first session's line arrives: the continued second session withdrew nothing,
    // because it had no flow line of its own.
    EXPECT_EQ(flows[0]["nw"], (json::array({{{"e", "First session"}}})));
}

// Pending actions depend on whether a reply had a body, not on the status: a 500 with no body
// leaves all flags set, while a 503 with a JSON body clears the first-run and session-start flags.
TEST_F(MetricsSessionTest, UploadRepliesRunThePendingActions) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    collector.setReply({500, "", "application/json"});
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    // No body: nothing ran; the store made in this process is a first run.
    EXPECT_TRUE(session->needsFirstRunActions());
    EXPECT_TRUE(session->needsSessionStartActions());
    // The store was made in this process, so this counts as a first run and no upgrade is pending.
    EXPECT_FALSE(session->needsUpgradeActions());
    collector.setReply({503, "{\"amp\":[]}", "application/json"});
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_FALSE(session->needsFirstRunActions());
    EXPECT_FALSE(session->needsSessionStartActions());
    // The failed upload's rows are still there: its header and the open line.
    std::string body = stored(session.get());
    // Two line feeds mean two staged lines, which the failing status left in place.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 2);
}

TEST_F(MetricsSessionTest, ASubclassHearsTriggersAndTheActionsRunAfterAReplyWithABody) {
    // Made directly with alloc and init rather than through the fixture, so the session is this
    // recording subclass.
    rt::Ref<HookRecordingSession> session = rt::static_ref_cast<HookRecordingSession>(HookRecordingSession::alloc()->init());
    // A 200 reply with an empty body lets the start's upload succeed without running any pending
    // actions.
    collector.setReply({200, "", "application/json"});
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    session->tagEvent(std::string("one"));
    session->tagEvent(std::string("two"), attributes({{"k", "v"}}).get(), attributes({}).get());
    ASSERT_TRUE(settle(session.get()));
    // Triggers fire as each event is tagged, before any reply with a body has arrived.
    EXPECT_EQ(session->calls, (std::vector<std::string>{"trigger one", "trigger two with attributes with report attributes"}));
    collector.setReply({200, "{\"amp\":[]}", "application/json"});
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    // The reply with a body runs the pending actions in order: the first-run hook, then the start
    // hook.
    EXPECT_EQ(session->calls, (std::vector<std::string>{"trigger one", "trigger two with attributes with report attributes",
                                                        "first run", "start"}));
    EXPECT_EQ(collector.uploads().back().header("x-client-version"), "iOSa_2.18.5");
}

TEST_F(MetricsSessionTest, ANewKeyResetsWhatTheOldOneRecordedAndANewVersionAsksForUpgradeActions) {
    {
        rt::Ref<MetricsSession> session = fixture.makeSession();
        collector.setReply({500, "", "application/json"});
        session->startSession(std::string("aaaa-1111"));
        session->setCustomDimension(0, std::string("d0"));
        session->setCustomDimension(5, std::string("d5"));
        ASSERT_TRUE(settle(session.get()));
        EXPECT_FALSE(stored(session.get()).empty());
    }
    // Raising the bundle version before the next session makes it ask for upgrade actions instead
    // of first-run actions.
    tn::Settings s = tn::Configuration::current();
    s.bundleVersion = "2.0";
    tn::Configuration::set(s);
    collector.setReply({200, "", "application/json"});
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    EXPECT_FALSE(session->needsFirstRunActions());
    EXPECT_TRUE(session->needsUpgradeActions());
    // After the key change, dimension 0 reads as unset while dimension 5 keeps its value and is
    // sent on the new open line as c5.
    EXPECT_EQ(session->customDimension(0), std::nullopt);
    EXPECT_EQ(session->customDimension(5), "d5");
    std::vector<std::vector<json>> bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 2u);
    // Nothing of the old key went out under the new one; both counters began again.
    EXPECT_EQ(types(bodies[1]), (Names{"h", "s"}));
    // Both seq and nth restart at 1 under the new key, and none of the old key's staged rows are
    // sent.
    EXPECT_EQ(bodies[1][0]["seq"], 1);
    EXPECT_EQ(bodies[1][1]["nth"], 1);
    EXPECT_EQ(bodies[1][1]["c5"], "d5");
}

TEST_F(MetricsSessionTest, ADamagedStoreIsSetAsideAndTheNextSessionRecorded) {
    fs::path file = MetricsDatabase::metricsDatabasePath();
    fs::create_directories(file.parent_path());
    // 5000 'g' bytes are not a readable database, so opening the store must fail on this file.
    std::ofstream(file) << std::string(5000, 'g');
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    // The damaged file is moved aside with the suffix ".damaged-1", and a fresh store records the
    // new session.
    EXPECT_TRUE(fs::exists(file.string() + ".damaged-1"));
    ASSERT_EQ(collector.uploadCount(), 1u);
    EXPECT_EQ(types(parsedLines(collector.uploads()[0])), (Names{"h", "s"}));
}

TEST_F(MetricsSessionTest, AFullDiskDropsOnlyTheNewTag) {
    tn::LogCapture log;
    rt::Ref<MetricsSession> session = fixture.makeSession();
    // 500 replies keep every row staged, so before captures the blob that the failed tag must
    // leave unchanged.
    collector.setReply({500, "", "application/json"});
    session->startSession(std::string(kAnalyticsKey));
    session->tagEvent(std::string("kept"));
    session->close();
    // Resuming two seconds after the close continues the session, which leaves the close event
    // queued.
    fixture.clock().advance(2.0);
    session->resume();
    ASSERT_TRUE(settle(session.get()));
    std::string before = stored(session.get());
    std::optional<std::string> queuedClose;
    onQueue(session.get(), [&] {
        MetricsDatabase* store = session->db();
        // Takes the queued close out and puts it back, only to capture its text for the comparison
        // at the end.
        queuedClose = store->dequeueCloseEventBlobString();
        ASSERT_TRUE(queuedClose);
        ASSERT_TRUE(store->queueCloseEventWithBlobString(queuedClose));
        // SQLite never lowers max_page_count below the file's current page count, so this pins the
        // store at its current size and any growth fails.
        ASSERT_TRUE(store->executeStatements("PRAGMA max_page_count = 1"));
    });
    // A 200000-character attribute needs new pages, so the insert fails, the failure is logged,
    // and the staged blob and queued close stay as they were.
    session->tagEvent(std::string("too big"), attributes({{"blob", std::string(200000, 'z').c_str()}}).get());
    ASSERT_TRUE(settle(session.get()));
    EXPECT_NE(log.text().find("Failed to tag event."), std::string::npos);
    EXPECT_EQ(stored(session.get()), before);
    onQueue(session.get(), [&] {
        // Raises the limit again so the queued close can be read and compared.
        ASSERT_TRUE(session->db()->executeStatements("PRAGMA max_page_count = 1073741823"));
        EXPECT_EQ(session->db()->dequeueCloseEventBlobString(), queuedClose);
    });
    EXPECT_TRUE(session->isSessionOpen());
}

// The first session is closed but not uploaded. The second session opens 30 s later, and its
// upload, carrying the first session's close, fails.
TEST_F(MetricsSessionTest, AResumeAfterAFailedUploadKeepsThePreviousClose) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    session->close();
    ASSERT_TRUE(settle(session.get()));
    std::string firstSession = session->sessionUUID();

    // The collector is gone: the second session's open, with the first one's close, stays.
    localserver::RefusedPort dead;
    fixture.setAnalyticsHost("127.0.0.1:" + std::to_string(dead.port()));
    fixture.clock().advance(30.0);
    session->resume();
    session->upload();
    session->close();
    ASSERT_TRUE(settle(session.get()));
    fixture.clock().advance(5.0);
    // Five seconds is inside the timeout, so this continues the second session without tagging
    // anything new.
    session->resume();  // continues the second session
    ASSERT_TRUE(settle(session.get()));

    fixture.setAnalyticsHost(collector.host());
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    std::vector<std::vector<json>> bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 2u);
    // Nothing new was tagged: the upload resends the staged rows, the first session's close among them.
    ASSERT_EQ(types(bodies[1]), (Names{"h", "c", "s"}));
    EXPECT_EQ(bodies[1][1]["su"], firstSession);
}

// The store's limit is inclusive. A file of 500000 bytes still lets a session open, while 500001
// bytes does not.
TEST_F(MetricsSessionTest, AStoreAboveItsLimitOpensNoSession) {
    struct Case {
        uintmax_t size;
        bool opens;
    };
    for (const Case& c : {Case{500001, false}, Case{500000, true}}) {
        rt::Ref<MetricsSession> session = fixture.makeSession();
        rt::Ref<ResumeRecorder> recorder = ResumeRecorder::alloc();
        session->setMetricsDelegate(recorder.get());
        // Sets up the session with the key; the resume below is what tries to open a session.
        session->metricsSession(std::string(kAnalyticsKey));
        ASSERT_TRUE(settle(session.get()));
        // Truncation grows or shrinks the database file to exactly the size under test.
        ASSERT_EQ(::truncate(MetricsDatabase::metricsDatabasePath().c_str(), static_cast<off_t>(c.size)), 0);
        session->resume();
        ASSERT_TRUE(settle(session.get()));
        EXPECT_EQ(session->isSessionOpen(), c.opens) << c.size;
        ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->answers.empty(); }));
        // The answer is false in both cases, because no earlier session is continued.
        EXPECT_EQ(recorder->answers, std::vector<bool>{false});
        session->close();
        ASSERT_TRUE(settle(session.get()));
        // Removes the whole metrics directory so the next case starts from a fresh store.
        fs::remove_all(MetricsDatabase::metricsDirectoryPath());
    }
}

// After opting out, the tag is dropped, and close, resume and open all leave the session closed.
// The only line uploaded is an "o" line with out set to true, and the opted-out session gets no
// close line.
TEST_F(MetricsSessionTest, OptingOutClosesWithoutACloseLineUntilOptingIn) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    session->setOptIn(false);
    session->tagEvent(std::string("ignored"));
    session->close();
    fixture.clock().advance(20.0);
    session->resume();
    session->open();
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_FALSE(session->isSessionOpen());
    std::vector<std::vector<json>> bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 2u) << summary(bodies);
    ASSERT_EQ(types(bodies[1]), (Names{"h", "o"}));
    EXPECT_EQ(bodies[1][1]["out"], true);

    // Opting in opens nothing; the next resume does (the session opting out ended had no close).
    session->setOptIn(true);
    ASSERT_TRUE(settle(session.get()));
    EXPECT_FALSE(session->isSessionOpen());
    session->resume();
    session->tagEvent(std::string("counted"));
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    EXPECT_TRUE(session->isSessionOpen());
    bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 3u);
    // No "c" line appears, because the session ended by opting out had none to send.
    EXPECT_EQ(types(bodies[2]), (Names{"h", "o", "e", "f"}));
    EXPECT_EQ(bodies[2][1]["out"], false);
}

TEST_F(MetricsSessionTest, TheBackgroundTaskEndsOnceTheCriticalWorkIsDone) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    session->tagEvent(std::string("before the background"));
    ASSERT_TRUE(settle(session.get()));
    UIApplication* application = UIApplication::sharedApplication();
    // The count before backgrounding, so the test can check that exactly one task is added and
    // later ended.
    size_t tasks = application->backgroundTaskCount();

    // Holding the collector's replies keeps the close's upload in flight while the app enters the
    // background.
    collector.holdReplies(true);
    session->close();
    session->upload();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIApplicationDidEnterBackgroundNotification.get(),
                                                                      application);
    EXPECT_EQ(application->backgroundTaskCount(), tasks + 1);
    // Two uploads have arrived, the start's and the close's, but the second is still waiting for
    // its reply.
    ASSERT_TRUE(collector.waitForUploads(2, std::chrono::seconds(20)));
    // The send is still waiting for its reply: the task stays.
    EXPECT_FALSE(runMainLoopUntil([&] { return application->backgroundTaskCount() == tasks; }, 0.05));
    collector.holdReplies(false);
    // Releasing the reply lets the upload finish, and the background task count returns to its
    // earlier value.
    EXPECT_TRUE(runMainLoopUntil([&] { return application->backgroundTaskCount() == tasks; }, 20.0));
}

TEST_F(MetricsSessionTest, ATagDuringASlowUploadSurvivesIt) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    // The start's upload is held in flight, so the tag below is stored while that upload is under
    // way.
    collector.holdReplies(true);
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(collector.waitForUploads(1, std::chrono::seconds(20)));
    session->tagEvent(std::string("during the upload"));
    collector.holdReplies(false);
    ASSERT_TRUE(settle(session.get()));
    std::string body = stored(session.get());
    // The tagged row is still staged after the held upload completes.
    EXPECT_NE(body.find("during the upload"), std::string::npos);
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    ASSERT_EQ(collector.uploadCount(), 2u);
    EXPECT_EQ(types(parsedLines(collector.uploads()[1])), (Names{"h", "e", "f"}));
}

// Custom dimension indices 10 and -1 are refused, and so are an empty identifier key, an empty
// event name and a missing event name. Only one e line results, carrying c2, the value as the
// string "9.5", the location, and an empty attrs object.
TEST_F(MetricsSessionTest, DimensionsLocationAndIdentifiersReachTheLines) {
    rt::Ref<MetricsSession> session = fixture.makeSession();
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    session->setCustomDimension(2, std::string("with \"quotes\""));
    session->setCustomDimension(10, std::string("refused"));
    session->setCustomDimension(-1, std::string("refused"));
    session->setLocation({55.755826, 37.6173});
    session->setCustomerEmail("ann@example.org");
    session->setCustomerName("Ann \"A\"");
    session->setCustomerId("c-17");
    session->setValueForIdentifier("", std::string("no key"));
    session->tagEvent(std::string("with everything"), attributes({}).get(), NSNumber::numberWithDouble(9.5).get());
    session->tagEvent(std::string(""));
    session->tagEvent(std::nullopt);
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    // A location of (0, 0) clears it: the later event carries no lat.
    session->setLocation({0.0, 0.0});
    EXPECT_EQ(session->customDimension(2), "with \"quotes\"");
    EXPECT_EQ(session->customDimension(10), std::nullopt);

    std::vector<std::vector<json>> bodies = arrived(collector);
    ASSERT_EQ(bodies.size(), 2u);
    ASSERT_EQ(types(bodies[1]), (Names{"h", "e", "f"}));
    const json& event = bodies[1][1];
    EXPECT_EQ(memberNames(event), (Names{"dt", "u", "au", "su", "n", "v", "ct", "c2", "lat", "lng", "attrs"}));
    EXPECT_EQ(event["c2"], "with \"quotes\"");
    EXPECT_EQ(event["v"], "9.5");
    EXPECT_DOUBLE_EQ(event["lat"].get<double>(), 55.755826);
    EXPECT_EQ(event["attrs"], json::object());
    // Identifiers go on the header line, in the order they were set.
    EXPECT_EQ(bodies[1][0]["ids"],
              (json{{"email", "ann@example.org"}, {"customer_name", "Ann \"A\""}, {"customer_id", "c-17"}}));

    // Setting the email to an empty string removes it from ids, and the other two identifiers
    // stay.
    session->setCustomerEmail("");
    session->tagEvent(std::string("after"));
    session->upload();
    ASSERT_TRUE(settle(session.get()));
    bodies = arrived(collector);
    EXPECT_EQ(bodies.back()[0]["ids"], (json{{"customer_name", "Ann \"A\""}, {"customer_id", "c-17"}}));
    EXPECT_FALSE(bodies.back()[1].contains("lat"));
}

TEST_F(MetricsSessionTest, TheAttributionOfTheFirstRunGoesOutEscaped) {
    // The pasteboard is filled before the session is made and removed before it starts, so the
    // session reads the attribution when it is created.
    UIPasteboard::pasteboardWithNameCreate("fb_app_attribution", true)->setString(NSString::with("ad \"7\"\n").get());
    rt::Ref<MetricsSession> session = fixture.makeSession();
    UIPasteboard::removePasteboardWithName("fb_app_attribution");
    session->startSession(std::string(kAnalyticsKey));
    ASSERT_TRUE(settle(session.get()));
    EXPECT_EQ(session->facebookAttribution(), "ad \"7\"\n");
    ASSERT_EQ(collector.uploadCount(), 1u);
    json header = parsedLines(collector.uploads()[0])[0];
    EXPECT_EQ(memberNames(header["attrs"]).back(), "fbat");
    // The quotes and the line feed survive JSON escaping unchanged, and fbat is the last header
    // attribute.
    EXPECT_EQ(header["attrs"]["fbat"], "ad \"7\"\n");
}

TEST_F(MetricsSessionTest, TheAdvertisingIdentifierGoesOutOnlyWithConsent) {
    // With consent the header carries adid, a 36-character identifier; without consent the member
    // is absent.
    for (bool consent : {false, true}) {
        tn::Settings s = tn::Configuration::current();
        s.advertisingTrackingEnabled = consent;
        tn::Configuration::set(s);
        rt::Ref<MetricsSession> session = fixture.makeSession();
        session->startSession(std::string(kAnalyticsKey));
        ASSERT_TRUE(settle(session.get()));
        json header = parsedLines(collector.uploads().back())[0];
        EXPECT_EQ(header["attrs"].contains("adid"), consent);
        if (consent) {
            EXPECT_EQ(header["attrs"]["adid"].get<std::string>().size(), 36u);
        }
    }
}

TEST_F(MetricsSessionTest, KeysHashesAndTheFactory) {
    // Letters are limited to a through f in either case: "F" passes and "G" fails, alongside the
    // space refused above.
    EXPECT_TRUE(MetricsSession::appKeyIsValid(std::string("0-a-F")));
    EXPECT_FALSE(MetricsSession::appKeyIsValid(std::string("0-a-G")));
    // hashString yields 40 lowercase hex digits, including for the empty string.
    EXPECT_EQ(MetricsSession::hashString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(MetricsSession::hashString(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The in-app messaging session is part of the library, and the factory finds it by name.
    rt::Ref<MetricsSession> made = MetricsSession::allocFactory();
    EXPECT_EQ(made->getClass()->name(), "MetricsInAppSession");
    EXPECT_TRUE(made->getClass()->isSubclassOf(MetricsSession::staticClass()));
}

// The storage size in the vendor's style: whole gibibytes rounded up to the next power of two,
// none from 256 GiB on; a volume that holds both folders counts once.
TEST_F(MetricsSessionTest, ModelSizeCountsEachVolumeOnce) {
    // Take the count of whole GiB and return the smallest power of two above it: 0 gives 1GB, 15
    // gives 16GB, 16 gives 32GB, and 255 gives 256GB. A count of 256 or more gives no string.
    constexpr uint64_t GiB = uint64_t(1) << 30;
    const std::pair<uint64_t, std::optional<std::string>> sizes[] = {
        {0, "1GB"},          {GiB - 1, "1GB"},           {GiB, "2GB"},
        {15 * GiB + 7, "16GB"}, {16 * GiB, "32GB"},       {255 * GiB + GiB - 1, "256GB"},
        {256 * GiB, std::nullopt}, {~uint64_t(0), std::nullopt},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(MetricsSession::modelSizeStringForByteCount(bytes), text) << bytes;

    // Returns the file-system number and total size for a path, or {0, 0} when no attributes are
    // available.
    auto volumeOf = [](const std::string& path) -> std::pair<uint64_t, uint64_t> {
        rt::Ref<NSDictionary> v =
            NSFileManager::defaultManager()->attributesOfFileSystemForPathError(NSString::with(path).get(), nullptr);
        if (!v) return {0, 0};
        return {rt::as<NSNumber>(v->objectForKey(NSFileSystemNumber))->unsignedLongLongValue(),
                rt::as<NSNumber>(v->objectForKey(NSFileSystemSize))->unsignedLongLongValue()};
    };
    std::string documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)
                                ->objectAtIndex(0)->description();
    std::string applications = NSSearchPathForDirectoriesInDomains(NSApplicationDirectory, NSSystemDomainMask, true)
                                   ->objectAtIndex(0)->description();
    auto [documentsVolume, documentsSize] = volumeOf(documents);
    ASSERT_GT(documentsSize, 0u);
    auto [applicationsVolume, applicationsSize] = volumeOf(applications);
    // The applications volume's size is added only when its file-system number differs from the
    // documents volume's number.
    uint64_t device = documentsSize + (applicationsVolume == documentsVolume ? 0 : applicationsSize);
    rt::Ref<MetricsSession> session = fixture.makeSession();
    EXPECT_EQ(session->modelSizeString(), MetricsSession::modelSizeStringForByteCount(device));
    // The documents folder, its parent and a missing path inside it add up to the documents
    // volume's size alone.
    EXPECT_EQ(MetricsSession::modelSizeStringForVolumesOf({documents, documents + "/..", documents + "/missing"}),
              MetricsSession::modelSizeStringForByteCount(documentsSize));
}

}  // namespace
