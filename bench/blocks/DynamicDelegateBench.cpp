// The cost of the wired connection delegate: connection:didReceiveData: sent to a connection's
// dynamic delegate, which counts the bytes, looks for a progress closure and passes the call on to
// the real delegate, beside the same send made straight to the real delegate. The real delegate
// appends each chunk to a body, as the program's download delegates do. Chunks of 16 KiB (what the
// network thread hands over) and of 64 bytes (the overhead laid bare). Items per second are
// chunks delivered.
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "support/blocks/DynamicDelegate.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

class BenchBodyTaker : public NSObject {
    TN_DECLARE_CLASS(BenchBodyTaker, NSObject)
public:
    void didReceiveData(NSURLConnection*, NSData* data) {
        if (body->length() > (1u << 20)) body->setLength(0);
        body->appendData(data);
    }
    rt::Ref<NSMutableData> body = NSMutableData::data();
};

struct Setup {
    rt::Ref<BenchBodyTaker> taker = BenchBodyTaker::alloc();
    rt::Ref<NSURLConnection> connection;
    rt::Ref<NSData> chunk;
    NSObject* target = nullptr;

    Setup(size_t chunkBytes, bool throughDynamicDelegate) {
        chunk = NSData::dataWithBytes(std::string(chunkBytes, 'x'));
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:9/bench").get());
        connection = NSURLConnection::alloc()->initWithRequest(request.get(), taker.get(), false);
        // What the connection stores after the wiring: its dynamic delegate.
        DynamicDelegate* dynamic = DynamicDelegate::dynamicDelegateForProtocol(connection.get(), NSURLConnectionDelegate::protocol());
        if (rt::send(connection.get(), rt::Sel<NSObject*()>("dd_delegate")) != dynamic) std::abort();
        target = throughDynamicDelegate ? static_cast<NSObject*>(dynamic) : taker.get();
    }
};

void deliver(benchmark::State& state, bool throughDynamicDelegate) {
    rt::AutoreleasePool pool;
    Setup s(static_cast<size_t>(state.range(0)), throughDynamicDelegate);
    for (auto _ : state) {
        rt::AutoreleasePool each;
        rt::sendIfResponds(s.target, NSURLConnectionDataDelegate::didReceiveData, s.connection.get(), s.chunk.get());
    }
    state.SetItemsProcessed(state.iterations());
    s.connection->cancel();
}

void BM_DidReceiveDataStraightToTheDelegate(benchmark::State& state) { deliver(state, false); }
void BM_DidReceiveDataThroughTheDynamicDelegate(benchmark::State& state) { deliver(state, true); }

BENCHMARK(BM_DidReceiveDataStraightToTheDelegate)->Arg(16384)->Arg(64);
BENCHMARK(BM_DidReceiveDataThroughTheDynamicDelegate)->Arg(16384)->Arg(64);

}  // namespace

TN_DEFINE_CLASS(BenchBodyTaker) { b.method<&BenchBodyTaker::didReceiveData>(NSURLConnectionDataDelegate::didReceiveData); }

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
