/*
 * Builds the sample queue and its two tasks, parses the downloaded forecast into shared values,
 * counts in TestTask, and registers the listening delegate's empty methods. The queue is the data
 * source of both tasks, so the parsing block reads the network task's shared data from the same
 * dictionary where it stores its result under `TestTaskForecastsKey`.
 */
#include "core/tasks/TestTaskQueue.h"

#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/tasks/AsyncNetworkTask.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(TestTaskQueue) {}

TestTaskQueue::~TestTaskQueue() = default;

rt::Ref<TestTaskQueue> TestTaskQueue::initWithSamples(const NSURL* forecastAddress) {
    if (!init()) return nullptr;
    // A null address falls back to `kForecastAddress`.
    forecastAddress_ = forecastAddress ? rt::Ref<NSURL>(const_cast<NSURL*>(forecastAddress))
                                       : NSURL::URLWithString(std::string_view(kForecastAddress));
    createTasks();
    return rt::Ref<TestTaskQueue>(this);
}

void TestTaskQueue::createTasks() {
    rt::Ref<AsyncNetworkTask> network = AsyncNetworkTask::taskWithName("Network", forecastAddress_.get());
    network->setDataSource(this);
    // Added in order to a queue that runs one task at a time, so Parsing starts only after Network
    // has ended, and a Network failure cancels Parsing.
    addOperation(network.get());
    rt::Ref<AsyncBlockTask> parsing = AsyncBlockTask::taskWithName("Parsing", &TestTaskQueue::sampleParsingBlock);
    parsing->setDataSource(this);
    addOperation(parsing.get());
}

void TestTaskQueue::sampleParsingBlock(AsyncBlockTask* task) {
    rt::Ref<NSObject> data = task->sharedObjectForKey(ASYNC_NETWORK_TASK_DATA_KEY.get());
    // Missing data, data that is not NSData, or a document that fails to parse all leave nothing
    // stored under the forecasts key.
    if (!data || !data->isKindOfClass(NSData::staticClass())) return;
    rt::Ref<XMLDocument> document =
        XMLDocument::alloc()->initWithDataOptionsError(static_cast<NSData*>(data.get()), 0, nullptr);
    if (!document) return;
    rt::Ref<NSMutableArray> forecasts = NSMutableArray::array();
    std::optional<XMLNode::NodeList> nodes = document->nodesForXPathError("///forecast_conditions", nullptr);
    // No matches (nullopt) gives an empty list, so an empty array is still stored.
    for (const rt::Ref<XMLNode>& node : nodes.value_or(XMLNode::NodeList{})) {
        rt::Ref<NSMutableDictionary> fields = NSMutableDictionary::dictionary();
        for (const rt::Ref<XMLNode>& child : node->children()) {
            rt::Ref<XMLElement> element = XMLElement::cast(child.get());
            if (!element) continue;
            // Each element child becomes one field. An element named low with data "5" gives low →
            // "5"; a missing attribute gives an empty string, and a later element with the same
            // name replaces an earlier one.
            rt::Ref<XMLNode> value = element->attributeForName("data");
            fields->setObjectForKey(NSString::with(value ? value->stringValue() : std::string()).get(),
                                    NSString::with(element->name().value_or(std::string())).get());
        }
        forecasts->addObject(fields.get());
    }
    task->setSharedObject(forecasts.get(), TestTaskForecastsKey.get());
}

TN_DEFINE_CLASS(TestTask) {}

void TestTask::asyncTaskMain() {
    for (float step : {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
        // Cancel is checked before each step, so a cancelled task stops with its progress at the
        // last step it set.
        if (isCancelled()) return;
        setProgress(step);
    }
    // Reading and writing the counter are two separate data-source calls, each taking the lock on
    // its own.
    if (!dataSource() || isCancelled()) return;
    rt::Ref<NSObject> stored = sharedObjectForKey(TestTaskSampleKey.get());
    // An absent or non-number value counts as 0, so the first run stores 1 and the next stores 2.
    long count = stored && stored->isKindOfClass(NSNumber::staticClass())
                     ? static_cast<NSNumber*>(stored.get())->longValue()
                     : 0;
    setSharedObject(NSNumber::numberWithLong(count + 1).get(), TestTaskSampleKey.get());
}

TN_DEFINE_CLASS(TestTaskQueueDelegate) {
    b.adopt(AsyncTaskQueueDelegate::protocol());
    b.adopt(AsyncTaskQueueOwner::protocol());
    b.method<&TestTaskQueueDelegate::taskStartedInQueue>(AsyncTaskQueueDelegate::taskStartedInQueue);
    b.method<&TestTaskQueueDelegate::taskChangedInQueue>(AsyncTaskQueueDelegate::taskChangedInQueue);
    b.method<&TestTaskQueueDelegate::taskFinishedBecauseInQueue>(AsyncTaskQueueDelegate::taskFinishedBecauseInQueue);
    b.method<&TestTaskQueueDelegate::allTasksFinishedBecauseInQueue>(
        AsyncTaskQueueDelegate::allTasksFinishedBecauseInQueue);
    b.method<&TestTaskQueueDelegate::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated);
}
