/*
 * Drives AKURLConnection against a local ad server. The loader reports through delegate selectors,
 * which LoadRecorder turns into event names, and load() runs the main loop until a finish or fail
 * arrives. Mediation answers go into a process-wide response cache, where two URLs for the same
 * slotname share one key, and the fixture clears that cache before and after each test. The tests
 * cover caching and expiry, each kind of failure, the connection factory, redirects, POST bodies,
 * starting or stopping from inside callbacks, and the archived form of AKCachedURLResponse,
 * including refusal of damaged archives.
 */
#include "ads/net/AKURLConnection.h"

#include "ads/AdsServerTesting.h"
#include "ads/net/AKCachedURLResponse.h"
#include "ads/net/AKMNSURLConnectionFactory.h"
#include "ads/util/AKNetworkUtilities.h"
#include "localserver/RefusedPort.h"
#include "platform/foundation/ArchiveTesting.h"
#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace cd = AKURLConnectionDelegate;

// Writes down what the loader tells it; caches what is JSON, as the ad fetcher does for
// mediation answers.
class LoadRecorder : public NSObject {
    TN_DECLARE_CLASS(LoadRecorder, NSObject)
public:
    std::vector<std::string> events;
    std::string body;
    std::string baseURL;
    int status{0};
    // When true, every redirect is refused with an error, and the load then fails with status -1.
    bool veto{false};
    // Called after each event is recorded, so a test can stop or start the loader from inside a
    // delegate call.
    std::function<void(const std::string& event)> onEvent;

    // A load has ended when the last event is "finish" or "fail"; runMainLoopUntil polls this.
    bool ended() const { return !events.empty() && (events.back() == "finish" || events.back() == "fail"); }

    rt::Ref<NSError> shouldRedirectToURL(NSURL*) {
        note("should-redirect");
        return veto ? NSError::errorWithDomain("test", 1, "refused") : nullptr;
    }
    void loadDidReceiveRedirectResponse(NSURLResponse*) { note("redirect"); }
    // A yes answer lets the loader keep the response and serve the cached entry. Only JSON bodies
    // get a yes here, so ad pages in HTML are never kept.
    bool loadShouldUseCachedResponse(NSURLResponse* response) {
        note("response");
        rt::Ref<NSString> type = rt::as<NSHTTPURLResponse>(response)->valueForHTTPHeaderField("Content-Type");
        return type && type->hasPrefix("application/json"_ns);
    }
    void loadDidReceiveCachedResponse(NSURLResponse*) { note("cached"); }
    void loadDidFinishBaseURL(NSString* text, NSURL* url) {
        // "(nil)" stands in for a missing body or base URL so the comparisons read as plain
        // strings.
        body = text ? text->utf8() : "(nil)";
        baseURL = url ? url->absoluteString()->utf8() : "(nil)";
        note("finish");
    }
    // The code is the HTTP status for HTTP errors and -1 for refused redirects, refused
    // connections or a missing connection.
    void loadDidFailHttpStatusCode(NSError*, int code) {
        status = code;
        note("fail");
    }

private:
    void note(const std::string& event) {
        events.push_back(event);
        if (onEvent) onEvent(event);
    }
};

// Registers each method under its delegate selector, so the loader finds it through the runtime.
TN_DEFINE_CLASS(LoadRecorder) {
    b.method<&LoadRecorder::shouldRedirectToURL>(cd::shouldRedirectToURL);
    b.method<&LoadRecorder::loadDidReceiveRedirectResponse>(cd::loadDidReceiveRedirectResponse);
    b.method<&LoadRecorder::loadShouldUseCachedResponse>(cd::loadShouldUseCachedResponse);
    b.method<&LoadRecorder::loadDidReceiveCachedResponse>(cd::loadDidReceiveCachedResponse);
    b.method<&LoadRecorder::loadDidFinishBaseURL>(cd::loadDidFinishBaseURL);
    b.method<&LoadRecorder::loadDidFailHttpStatusCode>(cd::loadDidFailHttpStatusCode);
}

// A factory that makes no connection.
class RefusingFactory : public NSObject {
    TN_DECLARE_CLASS(RefusingFactory, NSObject)
public:
    // Making no connection forces the loader down its failure path before any network work.
    NSURLConnection* make(NSURLRequest*, NSObject*, bool) { return nullptr; }
};

TN_DEFINE_CLASS(RefusingFactory) {
    b.method<&RefusingFactory::make>(AKMConnectionFactory::newConnectionWithRequestDelegateStartImmediately);
}

class AKURLConnectionTest : public testing::Test {
protected:
    // The cache is shared by the whole process, so clearing it on both sides keeps each test's
    // entries to itself.
    void SetUp() override { AKURLConnection::clearCache(); }
    void TearDown() override { AKURLConnection::clearCache(); }

    // Starts a load and runs the main loop until it ended.
    void load(AKURLConnection* connection, LoadRecorder* recorder, const rt::Ref<NSURL>& url) {
        // Clearing first means each check sees only this load's events.
        recorder->events.clear();
        connection->startWithURLForDelegate(url.get(), recorder);
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder->ended(); }, 30)) << url->absoluteString()->utf8();
    }
    // Counts the requests that reached the server for one slot, which shows whether a load used
    // the network or the cache.
    size_t adRequests(const std::string& slot) {
        size_t n = 0;
        for (const auto& r : ads_.server().requests().forPath("/mads/ad"))
            if (r.param("slotname") == slot) ++n;
        return n;
    }

    tn_test::AdsServerScope ads_;
};

using Events = std::vector<std::string>;

// The first mediation load goes to the network and is kept. A lookup for the same slot with
// another seq_num finds that entry.
TEST_F(AKURLConnectionTest, OneCacheEntryPerSlot) {
    rt::Ref<AKURLConnection> connection = AKURLConnection::alloc()->init();
    rt::Ref<LoadRecorder> recorder = LoadRecorder::alloc();
    load(connection.get(), recorder.get(), ads_.adURL("mediation", "&seq_num=1"));
    EXPECT_EQ(recorder->events, (Events{"response", "finish"}));
    EXPECT_NE(recorder->body.find("\"ad_networks\""), std::string::npos);
    EXPECT_TRUE(connection->allowCache());
    EXPECT_TRUE(AKURLConnection::cachedResponseForURL(ads_.adURL("mediation", "&seq_num=99").get()));
    EXPECT_FALSE(connection->isInProgress());
    EXPECT_FALSE(connection->sourceURL()) << "an idle loader holds no URLs";
    EXPECT_EQ(connection->delegate(), recorder.get());

    // The same slot with other parameters: served from the entry, without the network.
    std::string first = recorder->body;
    // A loader whose allowCache is on looks in the cache first. It reports "cached" with no
    // "response", and the server count stays at 1.
    load(connection.get(), recorder.get(), ads_.adURL("mediation", "&seq_num=2&u_w=320"));
    EXPECT_EQ(recorder->events, (Events{"cached", "finish"}));
    EXPECT_EQ(recorder->body, first);
    // The base URL is the one the entry was fetched from (seq_num=1), not the URL asked for.
    EXPECT_EQ(recorder->baseURL, ads_.address("/mads/ad?slotname=mediation&seq_num=1"));
    EXPECT_EQ(adRequests("mediation"), 1u);

    // A loader that does not look first asks the network, and serves the entry once the
    // response says it may.
    rt::Ref<AKURLConnection> fresh = AKURLConnection::alloc()->init();
    load(fresh.get(), recorder.get(), ads_.adURL("mediation", "&seq_num=3"));
    // A new loader starts with allowCache off and goes to the network first. Its JSON answer then
    // makes it serve the entry, and the new answer replaces the old one, so the cache still holds
    // one entry.
    EXPECT_EQ(recorder->events, (Events{"response", "cached", "finish"}));
    EXPECT_EQ(adRequests("mediation"), 2u);
    EXPECT_EQ(AKURLConnection::memoryCache()->count(), 1u);

    fresh->setAllowCache(true);
    fresh->startWithURLForDelegate(ads_.adURL("plain").get(), recorder.get());
    EXPECT_TRUE(fresh->isInProgress());
    EXPECT_EQ(fresh->sourceURL()->absoluteString()->utf8(), ads_.address("/mads/ad?slotname=plain"));
    // While a load is running, a second start changes nothing, so the destination stays the first
    // URL.
    fresh->startWithURLForDelegate(ads_.adURL("other").get(), recorder.get());
    EXPECT_EQ(fresh->destinationURL()->absoluteString()->utf8(), ads_.address("/mads/ad?slotname=plain"))
        << "a second start while loading is ignored";
    fresh->stop();
    EXPECT_FALSE(fresh->isInProgress());
    EXPECT_EQ(AKURLConnection::defaultCachePath()->utf8(), tn::Configuration::sandboxRoot() + "/Library/Caches/AdKit");
    EXPECT_EQ(AKURLConnection::connectionFactory(), AKMNSURLConnectionFactory::sharedFactory());

    // Two mediation URLs that differ only in other parameters give the same key. Plain /mads/ad
    // URLs without a slotname keep their queries apart.
    EXPECT_EQ(AKURLConnection::cacheKeyForURL(ads_.adURL("mediation", "&a=1").get())->utf8(),
              AKURLConnection::cacheKeyForURL(ads_.adURL("mediation", "&b=2").get())->utf8());
    EXPECT_NE(AKURLConnection::cacheKeyForURL(ads_.url("/mads/ad?x=1").get())->utf8(),
              AKURLConnection::cacheKeyForURL(ads_.url("/mads/ad?x=2").get())->utf8());
}

TEST_F(AKURLConnectionTest, WhatIsNotKeptAndWhatExpires) {
    // The clock is seeded with wall time so that Expires and max-age are measured against real
    // dates.
    tn_test::ManualClock clock(static_cast<double>(std::time(nullptr)));
    mockads::AdReply past = mockads::AdBook::standard("mediation");
    // An Expires date in the past means the answer is not kept, even though it is JSON and the
    // delegate says yes.
    past.headers = {{"X-Adkit-Mediation", "true"}, {"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}};
    ads_.server().ads().set("expired", past);
    mockads::AdReply html = mockads::AdBook::standard("plain");
    // max-age alone does not keep this page, because the recorder answers no for non-JSON
    // responses.
    html.headers.emplace_back("Cache-Control", "max-age=600");
    ads_.server().ads().set("html-cacheable", html);

    rt::Ref<AKURLConnection> connection = AKURLConnection::alloc()->init();
    rt::Ref<LoadRecorder> recorder = LoadRecorder::alloc();
    load(connection.get(), recorder.get(), ads_.adURL("expired"));
    EXPECT_EQ(recorder->events, (Events{"response", "finish"}));
    EXPECT_FALSE(AKURLConnection::cachedResponseForURL(ads_.adURL("expired").get())) << "an expiry in the past is not kept";
    EXPECT_EQ(AKURLConnection::memoryCache()->count(), 0u);

    // After a mediation answer, a cacheable ad page is still decided on its own: not kept, and
    // the next load of it goes to the network.
    load(connection.get(), recorder.get(), ads_.adURL("mediation"));
    load(connection.get(), recorder.get(), ads_.adURL("html-cacheable"));
    // allowCache follows the last response's decision, so it is off after the HTML page.
    EXPECT_FALSE(connection->allowCache());
    load(connection.get(), recorder.get(), ads_.adURL("html-cacheable"));
    EXPECT_EQ(recorder->events, (Events{"response", "finish"}));
    EXPECT_EQ(adRequests("html-cacheable"), 2u);

    // The mediation entry lives for its max-age (60 s) and is removed when found expired.
    EXPECT_TRUE(AKURLConnection::cachedResponseForURL(ads_.adURL("mediation").get()));
    // 120 s is past the 60 s max-age, so the lookup finds the entry expired and removes it.
    clock.advance(120);
    EXPECT_FALSE(AKURLConnection::cachedResponseForURL(ads_.adURL("mediation").get()));
    EXPECT_EQ(AKURLConnection::memoryCache()->count(), 0u);
}

TEST_F(AKURLConnectionTest, FailuresEndTheLoadOnce) {
    rt::Ref<AKURLConnection> connection = AKURLConnection::alloc()->init();
    rt::Ref<LoadRecorder> recorder = LoadRecorder::alloc();

    // The refused redirect fails the load with status -1 before the second hop is requested.
    recorder->veto = true;
    load(connection.get(), recorder.get(), ads_.adURL("redirect"));
    EXPECT_EQ(recorder->events, (Events{"should-redirect", "fail"}));
    EXPECT_EQ(recorder->status, -1);
    EXPECT_EQ(ads_.server().requests().count("/mads/ad"), 1u) << "the refused hop is not followed";
    recorder->veto = false;

    for (const char* slot : {"status-404", "status-503", "status-400"}) {
        load(connection.get(), recorder.get(), ads_.adURL(slot));
        EXPECT_EQ(recorder->events, (Events{"fail"})) << slot;
        // The expected status is read from the slot name: substr(7) of "status-404" is "404".
        EXPECT_EQ(recorder->status, std::stoi(std::string(slot).substr(7))) << slot;
    }
    EXPECT_EQ(AKURLConnection::memoryCache()->count(), 0u);

    // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
    // report.
    localserver::RefusedPort refused;
    load(connection.get(), recorder.get(), NSURL::URLWithString(refused.url() + "/mads/ad?slotname=x"));
    EXPECT_EQ(recorder->events, (Events{"fail"}));
    EXPECT_EQ(recorder->status, -1);

    rt::Ref<NSObject> factory = AKMNSURLConnectionFactory::sharedFactory();
    // The shared factory is put back straight after the start, before any check can stop the test,
    // so later loads use the real factory.
    AKMNSURLConnectionFactory::setSharedFactory(RefusingFactory::alloc().get());
    recorder->events.clear();
    connection->startWithURLForDelegate(ads_.adURL("plain").get(), recorder.get());
    AKMNSURLConnectionFactory::setSharedFactory(factory.get());
    // With no connection made, the failure is delivered inside startWithURLForDelegate, with no
    // main loop run needed.
    EXPECT_EQ(recorder->events, (Events{"fail"})) << "told at once";
    EXPECT_EQ(recorder->status, -1);
    EXPECT_FALSE(connection->isInProgress());
}

// A data delegate that only records that its connection finished loading.
class FinishFlag : public NSObject {
    TN_DECLARE_CLASS(FinishFlag, NSObject)
public:
    bool finished{false};
    void didFinish(NSURLConnection*) { finished = true; }
};

TN_DEFINE_CLASS(FinishFlag) { b.method<&FinishFlag::didFinish>(NSURLConnectionDataDelegate::connectionDidFinishLoading); }

// connectionWithRequestDelegate starts loading at once.
// newConnectionWithRequestDelegateStartImmediately with false waits for start(), and the server
// sees exactly the two pings.
TEST_F(AKURLConnectionTest, TheFactoryMakesStartedAndWaitingConnections) {
    rt::Ref<AKMNSURLConnectionFactory> factory = AKMNSURLConnectionFactory::alloc();
    rt::Ref<FinishFlag> started = FinishFlag::alloc();
    rt::Ref<NSURLConnection> running = factory->connectionWithRequestDelegate(
        NSURLRequest::requestWithURL(ads_.url("/mads/ping/a").get()).get(), started.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return started->finished; }, 30));
    rt::Ref<FinishFlag> waiting = FinishFlag::alloc();
    rt::Ref<NSURLConnection> idle = factory->newConnectionWithRequestDelegateStartImmediately(
        NSURLRequest::requestWithURL(ads_.url("/mads/ping/b").get()).get(), waiting.get(), false);
    ASSERT_TRUE(idle);
    idle->start();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return waiting->finished; }, 30));
    EXPECT_EQ(ads_.server().requests().count("/mads/ping/a") + ads_.server().requests().count("/mads/ping/b"), 2u);
}

TEST_F(AKURLConnectionTest, RedirectsPostsAndRestartsFromCallbacks) {
    rt::Ref<AKURLConnection> connection = AKURLConnection::alloc()->init();
    rt::Ref<LoadRecorder> recorder = LoadRecorder::alloc();
    load(connection.get(), recorder.get(), ads_.adURL("redirect"));
    EXPECT_EQ(recorder->events, (Events{"should-redirect", "redirect", "response", "finish"}));
    // After a redirect, the base URL is the last hop's address, not the one first asked for.
    EXPECT_EQ(recorder->baseURL, ads_.address("/mads/ad?slotname=plain&hop=1"));

    AKNetworkUtilities::setUserAgentString("TunorinTest/1.0"_ns);
    std::string report = R"({"ad":"plain","reason":"offensive","text":"Плохая"})";
    recorder->events.clear();
    // Posts a body with its content type, and the server must see it byte for byte with matching
    // headers.
    connection->startWithURLWithDataAndTypeForDelegate(ads_.url("/s/reportAd").get(), NSData::dataWithBytes(report).get(),
                                                       "application/json"_ns, recorder.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder->ended(); }, 30));
    auto sent = ads_.server().requests().last("/s/reportAd");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->body, report);
    // Content-Length counts bytes. The non-ASCII text takes several bytes per character, so
    // std::string::size() is the right measure.
    EXPECT_EQ(sent->header("Content-Length"), std::to_string(report.size()));
    EXPECT_EQ(sent->header("Content-Type"), "application/json");
    EXPECT_EQ(sent->header("User-Agent"), "TunorinTest/1.0");

    // Stopped from inside its own call, a load says nothing more; one started from there runs.
    bool restarted = false;
    // The flag makes the restart happen only once. Without it, each new "response" would stop and
    // restart the load without end.
    recorder->onEvent = [&](const std::string& event) {
        if (event != "response" || restarted) return;
        restarted = true;
        connection->stop();
        connection->startWithURLForDelegate(ads_.adURL("plain", "&again=1").get(), recorder.get());
    };
    recorder->events.clear();
    connection->startWithURLForDelegate(ads_.adURL("plain").get(), recorder.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder->ended(); }, 30));
    // The first load was stopped during its "response", so it gives no "finish"; only the
    // restarted load finishes.
    EXPECT_EQ(recorder->events, (Events{"response", "response", "finish"}));
    EXPECT_EQ(recorder->baseURL, ads_.address("/mads/ad?slotname=plain&again=1"));

    // From the end of one load, the next starts.
    int finished = 0;
    recorder->onEvent = [&](const std::string& event) {
        // Only the first finish starts another load, so exactly two loads run and the wait ends at
        // finished == 2.
        if (event == "finish" && ++finished == 1)
            connection->startWithURLForDelegate(ads_.adURL("plain", "&again=2").get(), recorder.get());
    };
    recorder->events.clear();
    connection->startWithURLForDelegate(ads_.adURL("plain").get(), recorder.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return finished == 2; }, 30));
    EXPECT_EQ(recorder->events, (Events{"response", "finish", "response", "finish"}));
    EXPECT_EQ(recorder->baseURL, ads_.address("/mads/ad?slotname=plain&again=2"));
    // The callback holds references to this test's locals, so it is cleared before they go out of
    // scope.
    recorder->onEvent = nullptr;
}

}  // namespace

namespace {

using AKCachedURLResponseTest = AKURLConnectionTest;

}  // namespace

// A kept entry written by the keyed archiver must come back with the same body, URL, expiry and
// response headers.
TEST_F(AKCachedURLResponseTest, AStoredEntryArchivesAndComesBack) {
    rt::Ref<AKURLConnection> connection = AKURLConnection::alloc()->init();
    rt::Ref<LoadRecorder> recorder = LoadRecorder::alloc();
    load(connection.get(), recorder.get(), ads_.adURL("mediation", "&seq_num=1"));
    rt::Ref<AKCachedURLResponse> entry = AKURLConnection::cachedResponseForURL(ads_.adURL("mediation").get());
    ASSERT_TRUE(entry && entry->expireDate() && entry->destinationURL());

    rt::Ref<NSData> archive = NSKeyedArchiver::archivedDataWithRootObject(entry.get());
    ASSERT_TRUE(archive);
    rt::Ref<NSError> error;
    auto back = rt::as<AKCachedURLResponse>(
        NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(AKCachedURLResponse::staticClass(), archive.get(), &error));
    ASSERT_TRUE(back) << error->description();
    EXPECT_EQ(back->data()->view(), entry->data()->view());
    // The cached bytes are the body the delegate received on the first load.
    EXPECT_EQ(back->data()->view(), recorder->body);
    EXPECT_EQ(back->destinationURL()->absoluteString()->utf8(), entry->destinationURL()->absoluteString()->utf8());
    EXPECT_EQ(back->expireDate()->timeIntervalSinceReferenceDate(), entry->expireDate()->timeIntervalSinceReferenceDate());
    auto* response = rt::as<NSHTTPURLResponse>(back->response());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->URL()->absoluteString()->utf8(), entry->response()->URL()->absoluteString()->utf8());
    EXPECT_TRUE(response->allHeaderFields()->isEqual(rt::as<NSHTTPURLResponse>(entry->response())->allHeaderFields()));
    EXPECT_EQ(response->valueForHTTPHeaderField("X-Adkit-Mediation")->utf8(), "true");

    // Its coded form, as it stands in the archive: the body unkeyed, then the keyed values.
    auto tree = rt::as<NSDictionary>(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        archive.get(), NSPropertyListImmutable, nullptr, nullptr));
    ASSERT_TRUE(tree);
    auto* objects = rt::as<NSArray>(tree->objectForKey("$objects"_ns));
    bool found = false;
    // Looks for the entry's own values dictionary among the archive's objects, found by its
    // "destinationURL" key. It must hold the unkeyed body under "$0" and the three keyed values.
    for (NSObject* object : *objects) {
        auto* values = rt::as<NSDictionary>(object);
        if (!values || !values->objectForKey("destinationURL"_ns)) continue;
        found = true;
        for (const char* key : {"$0", "response", "destinationURL", "expireDate"})
            EXPECT_TRUE(values->objectForKey(NSString::with(key).get())) << key;
    }
    EXPECT_TRUE(found);
}

// Builds partial or damaged coded forms and checks that decoding fails with an error, never with a
// half-built entry.
TEST_F(AKCachedURLResponseTest, ADamagedArchiveIsRefused) {
    auto url = NSURL::URLWithString("http://127.0.0.1/mads/ad?slotname=mediation");
    auto response = NSHTTPURLResponse::responseWithURL(url.get(), 200, {{"Content-Type", "application/json"}});
    auto body = NSData::dataWithBytes(std::string("{\"ad_networks\": []}"));
    using Write = std::function<void(NSCoder*)>;
    // Each writer leaves out a required value or writes one of the wrong class.
    const std::pair<const char*, Write> cases[] = {
        {"no body",
         [&](NSCoder* c) { c->encodeObjectForKey(response.get(), "response"_ns); }},
        {"no response", [&](NSCoder* c) { c->encodeDataObject(body.get()); }},
        {"a response that is text",
         [&](NSCoder* c) {
             c->encodeDataObject(body.get());
             c->encodeObjectForKey("200 OK"_ns, "response"_ns);
         }},
        {"an expiry that is a URL",
         [&](NSCoder* c) {
             c->encodeDataObject(body.get());
             c->encodeObjectForKey(response.get(), "response"_ns);
             c->encodeObjectForKey(url.get(), "expireDate"_ns);
         }},
    };
    for (const auto& [what, write] : cases) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(tn_test::decodeCodedFormAs(AKCachedURLResponse::staticClass(), write, &error)) << what;
        ASSERT_TRUE(error) << what;
        // A missing value may be reported as not found or as corrupt, so either code passes.
        EXPECT_TRUE(error->code() == NSCoderReadCorruptError || error->code() == NSCoderValueNotFoundError) << what;
    }

    // A whole entry's archive, cut short or with its response's reference broken.
    rt::Ref<AKCachedURLResponse> entry = AKCachedURLResponse::alloc();
    entry->initWithResponseData(response.get(), body.get());
    rt::Ref<NSData> archive = NSKeyedArchiver::archivedDataWithRootObject(entry.get());
    ASSERT_TRUE(archive);
    rt::Ref<NSError> error;
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(
        AKCachedURLResponse::staticClass(), NSData::dataWithBytes(archive->view().substr(0, archive->length() / 2)).get(),
        &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSCoderReadCorruptError);
    // The entry's values pointing elsewhere.
    const std::pair<const char*, std::function<void(NSMutableDictionary*)>> damages[] = {
        {"out of range", [](NSMutableDictionary* v) { v->setObjectForKey(CFKeyedArchiverUID::withValue(500).get(), "response"_ns); }},
        {"not data", [](NSMutableDictionary* v) { v->setObjectForKey(v->objectForKey("response"_ns), "$0"_ns); }},
    };
    for (const auto& [says, damage] : damages) {
        auto tree = rt::as<NSMutableDictionary>(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
            archive.get(), NSPropertyListMutableContainers, nullptr, nullptr));
        ASSERT_TRUE(tree);
        for (NSObject* object : *rt::as<NSArray>(tree->objectForKey("$objects"_ns))) {
            // Only the entry's dictionary holds "$0", so each damage lands on that dictionary
            // alone.
            if (auto* values = rt::as<NSMutableDictionary>(object); values && values->objectForKey("$0"_ns)) damage(values);
        }
        error = nullptr;
        EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(
            AKCachedURLResponse::staticClass(),
            NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(tree.get(), NSPropertyListBinaryFormat_v1_0, 0,
                                                                                nullptr)
                .get(),
            &error))
            << says;
        ASSERT_TRUE(error) << says;
        // The error text must name the damage, so the failure can be traced to the value that
        // caused it.
        EXPECT_NE(error->localizedDescription()->utf8().find(says), std::string::npos) << error->localizedDescription()->utf8();
    }
}
