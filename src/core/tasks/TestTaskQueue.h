// A worked example of the task framework that nothing in the program creates: a queue that
// downloads a weather forecast in XML and parses it, a task that counts in steps, and an
// observer that listens to everything and does nothing. Kept as a reference for writing tasks.
#pragma once

#include "core/tasks/AsyncBlockTask.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"


// The data-source keys of the sample: the counter of TestTask, and the parsed forecasts (an
// array of dictionaries from a forecast's field names to their "data" values).
inline constinit rt::StringConstant TestTaskSampleKey{"samplekey"};
inline constinit rt::StringConstant TestTaskForecastsKey{"forecasts"};

// The values its tasks share are kept as a SimpleTaskQueue keeps them.
class TestTaskQueue : public SimpleTaskQueue {
    TN_DECLARE_CLASS(TestTaskQueue, SimpleTaskQueue)
public:
    // The forecast address the sample downloads unless it is given another.
    static constexpr const char* kForecastAddress = "http://weather.tunorin.invalid/forecast.xml";

    // Making the sample: the values dictionary and the two tasks ("Network", then "Parsing").
    rt::Ref<TestTaskQueue> initWithSamples(const NSURL* forecastAddress = nullptr);
    void createTasks();
    // The "Parsing" task's work.
    static void sampleParsingBlock(AsyncBlockTask* task);

    TestTaskQueue() noexcept = default;
    ~TestTaskQueue() override;

private:
    rt::Ref<NSURL> forecastAddress_;
};

// Counts to 1.0 in five steps of progress, then adds 1 to the number under "samplekey".
class TestTask : public AsyncTask {
    TN_DECLARE_CLASS(TestTask, AsyncTask)
public:
    void asyncTaskMain() override;
    TestTask() noexcept = default;
};

// Adopts both queue protocols and does nothing.
class TestTaskQueueDelegate : public NSObject {
    TN_DECLARE_CLASS(TestTaskQueueDelegate, NSObject)
public:
    void taskStartedInQueue(AsyncTask*, AsyncTaskQueue*) {}
    void taskChangedInQueue(AsyncTask*, AsyncTaskQueue*) {}
    void taskFinishedBecauseInQueue(AsyncTask*, TaskFinishReason, AsyncTaskQueue*) {}
    void allTasksFinishedBecauseInQueue(TaskFinishReason, AsyncTaskQueue*) {}
    void queueDeallocated(AsyncTaskQueue*) {}
    TestTaskQueueDelegate() noexcept = default;
};
