/*
 * Runs AsyncNetworkTask inside a SimpleTaskQueue against a local mock server or a refusing port. A
 * TaskRecorder acts as both the queue's owner and its observer, so its text log shows the order of
 * task start, task end with status, queue end with status, and the owner call. The task's result,
 * either the body as NSData or an NSError, is kept in the queue under ASYNC_NETWORK_TASK_DATA_KEY
 * for the next task to read. Other tests check cancellation, the network activity indicator, and
 * the sample TestTaskQueue, which downloads XML and then parses it into forecasts.
 */
#include "core/tasks/AsyncNetworkTask.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/tasks/TaskRecorder.h"
#include "core/tasks/TestTaskQueue.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using tn_test::TaskRecorder;
using Texts = std::vector<std::string>;

// A plain HTTP server with no seeded content, so each test adds only the routes it needs.
mockvk::ServerOptions bareServer() {
    mockvk::ServerOptions options;
    options.tls = false;
    options.seed = false;
    return options;
}

struct NetworkRun {
    rt::Ref<TaskRecorder> recorder = TaskRecorder::alloc();
    rt::Ref<SimpleTaskQueue> queue = SimpleTaskQueue::alloc()->init();
    rt::Ref<AsyncNetworkTask> task;

    // The task stores its result in the queue, its data source. The recorder is attached as owner
    // and observer before the task is added and the queue is started last, so no event can be
    // missed.
    explicit NetworkRun(const std::string& address) {
        task = AsyncNetworkTask::taskWithName("Network", NSURL::URLWithString(address).get());
        task->setDataSource(queue.get());
        queue->setOwner(recorder.get());
        queue->addObserver(recorder.get());
        queue->addOperation(task.get());
        queue->start();
    }
    // Reads the task's result from the queue; it is nil until the task has stored one.
    rt::Ref<NSObject> result() const { return queue->objectForKeyFromTask(ASYNC_NETWORK_TASK_DATA_KEY.get(), nullptr); }
};

TEST(AsyncNetworkTaskTest, DownloadLeavesTheBodyForTheNextTask) {
    rt::AutoreleasePool pool;
    mockvk::Server server(bareServer());
    server.faults().add("/forecast.xml", mockvk::Fault::body("<weather>sunny</weather>", "text/xml"));
    NetworkRun run(server.baseUrl() + "/forecast.xml");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return run.recorder->has("owner"); }));

    // Status 0 in "end" and "all" marks success, and the owner is told last.
    EXPECT_EQ(run.recorder->texts(), (Texts{"start Network", "end Network 0", "all 0", "owner"}));
    rt::Ref<NSObject> result = run.result();
    ASSERT_TRUE(result && result->isKindOfClass(NSData::staticClass()));
    EXPECT_EQ(static_cast<NSData*>(result.get())->view(), "<weather>sunny</weather>");
    EXPECT_TRUE(run.task->isHttpRequestCompleted());
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
}

TEST(AsyncNetworkTaskTest, RefusedConnectionFailsFromTheMainThread) {
    rt::AutoreleasePool pool;
    localserver::RefusedPort refused;
    NetworkRun run(refused.url() + "/forecast.xml");
    // Waiting for both the owner call and the task finishing, since the two can come at different
    // times.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return run.recorder->has("owner") && run.task->isFinished(); }));

    EXPECT_EQ(run.recorder->texts(), (Texts{"start Network", "end Network 1", "all 1", "owner"}));
    std::vector<TaskRecorder::Event> events = run.recorder->events();
    // The task starts on a worker thread, but the connection's failure is reported on the main
    // thread.
    EXPECT_NE(events.front().thread, std::this_thread::get_id());
    EXPECT_EQ(events[1].thread, std::this_thread::get_id());  // the connection's failure
    // The error may be stored after the owner has already been told, so the test waits for it
    // separately.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return bool(run.result()); }));
    EXPECT_TRUE(run.result()->isKindOfClass(NSError::staticClass()));
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
}

TEST(AsyncNetworkTaskTest, CancelStopsTheWaitingWorker) {
    rt::AutoreleasePool pool;
    mockvk::Server server(bareServer());
    // The server holds this request for 4, so cancelling finds the worker still waiting for the
    // response.
    server.faults().add("/slow", mockvk::Fault::stall(4));
    NetworkRun run(server.baseUrl() + "/slow");
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return server.requests().count("/slow") == 1; }));

    run.queue->cancelAllOperations();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return run.task->isFinished() && !NetworkActivityIndicator::isVisible(); }));
    // A cancelled run logs no "end" event; the owner is told before the queue ends with status 2.
    EXPECT_EQ(run.recorder->texts(), (Texts{"start Network", "owner", "all 2"}));
    server.stop();
}

TEST(AsyncNetworkTaskTest, CancelBeforeTheConnectionStartsHidesTheIndicator) {
    rt::AutoreleasePool pool;
    // The indicator is hidden first, so its turning visible shows the worker has reached the
    // connection step.
    NetworkActivityIndicator::setVisible(false);
    mockvk::Server server(bareServer());
    NetworkRun run(server.baseUrl() + "/forecast.xml");
    // The worker shows the indicator; the connection waits for the main loop, which is not running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!NetworkActivityIndicator::isVisible() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(NetworkActivityIndicator::isVisible());

    run.queue->cancelAllOperations();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return run.task->isFinished(); }));
    // The indicator may be hidden by work queued on the main loop, so the loop is given up to one
    // second before the check.
    tn_test::runMainLoopUntil([] { return !NetworkActivityIndicator::isVisible(); }, 1.0);
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
    // The server never saw a request, so the cancel came before the connection opened.
    EXPECT_EQ(server.requests().count("/forecast.xml"), 0u);
}

TEST(TestTaskQueueTest, SampleDownloadsAndParsesTheForecast) {
    rt::AutoreleasePool pool;
    mockvk::Server server(bareServer());
    server.faults().add("/forecast.xml",
                        mockvk::Fault::body("<xml_api_reply><weather>"
                                            "<forecast_conditions><day_of_week data=\"Mon\"/><low data=\"-3\"/>"
                                            "</forecast_conditions>"
                                            "<forecast_conditions><day_of_week data=\"Tue\"/><low data=\"1\"/>"
                                            "</forecast_conditions></weather></xml_api_reply>",
                                            "text/xml"));
    rt::Ref<TaskRecorder> recorder = TaskRecorder::alloc();
    // initWithSamples sets up two tasks, Network and then Parsing, and the log shows both run in
    // that order before the queue ends.
    rt::Ref<TestTaskQueue> queue =
        TestTaskQueue::alloc()->initWithSamples(NSURL::URLWithString(server.baseUrl() + "/forecast.xml").get());
    queue->setOwner(recorder.get());
    queue->addObserver(recorder.get());
    queue->start();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder->has("owner"); }));

    EXPECT_EQ(recorder->texts(),
              (Texts{"start Network", "end Network 0", "start Parsing", "end Parsing 0", "all 0", "owner"}));
    // The parser keeps one dictionary per forecast_conditions element, keyed by element name with
    // the value of its data attribute. The second entry is Tuesday, with low "1".
    rt::Ref<NSObject> forecasts = queue->objectForKeyFromTask(TestTaskForecastsKey.get(), nullptr);
    ASSERT_TRUE(forecasts && forecasts->isKindOfClass(NSArray::staticClass()));
    auto* list = static_cast<NSArray*>(forecasts.get());
    ASSERT_EQ(list->count(), 2u);
    auto* tuesday = static_cast<NSDictionary*>(list->objectAtIndex(1));
    EXPECT_EQ(tuesday->objectForKey(NSString::with("day_of_week").get())->description(), "Tue");
    EXPECT_EQ(tuesday->objectForKey(NSString::with("low").get())->description(), "1");
}

}  // namespace
