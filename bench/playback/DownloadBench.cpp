// Download throughput: a 20 MiB body from the local VK server fetched whole into memory by
// HttpRequest on the main run loop (as a song download is), and by the curl program writing to
// /dev/null on the same address. Compare the two bytes_per_second figures; a download should
// reach at least 80% of curl's.
#include "core/net/HttpRequest.h"
#include "mockvk/Server.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

// The curl process gets this process's environment through environ, which posix_spawnp takes as
// its last argument.
extern char** environ;

namespace {

// 20 MiB. It is the size requested in the path, and every finished download must match it exactly.
// Both benchmarks also report their throughput as iterations times this value.
constexpr int64_t kBodyBytes = 20 * 1024 * 1024;

// The server is built on the first call and never destroyed, so both benchmarks reach the same
// server and address. It uses plain HTTP and is not seeded.
mockvk::Server& server() {
    static auto* s = [] {
        mockvk::ServerOptions options;
        options.tls = false;
        options.seed = false;
        return new mockvk::Server(options);
    }();
    return *s;
}

// The body size is put in the path, so the address ends in "/big/20971520".
std::string bodyAddress() { return server().baseUrl() + "/big/" + std::to_string(kBodyBytes); }

void BM_HttpRequestDownload(benchmark::State& state) {
    rt::Ref<NSURL> url = NSURL::URLWithString(bodyAddress());
    for (auto _ : state) {
        // The pool is drained at the end of each iteration, so objects autoreleased by one
        // download do not pile up across iterations.
        rt::AutoreleasePool pool;
        bool done = false;
        int64_t received = 0;
        bool completed = false;
        // The block captures by reference. Its three locals stay alive because the loop below
        // waits for done before leaving the iteration.
        auto request = HttpRequest::alloc()->initWithURLCompleteBlock(url.get(), [&](HttpRequest* r) {
            received = r->data() ? int64_t(r->data()->length()) : 0;
            completed = r->state() && r->state()->isCompleted();
            done = true;
        });
        request->start();
        // After this, the wait below depends only on the flag that the block sets, not on this
        // reference.
        request.reset();
        while (!done) NSRunLoop::mainRunLoop()->runOnce(1.0);
        // A missing data buffer counts as 0 bytes. A short or failed body therefore stops the
        // benchmark with an error instead of giving a fast but wrong figure.
        if (!completed || received != kBodyBytes) {
            state.SkipWithError("the download did not bring the whole body");
            break;
        }
    }
    // This uses the same formula as the curl benchmark, so the two bytes_per_second figures
    // compare directly.
    state.SetBytesProcessed(state.iterations() * kBodyBytes);
}
BENCHMARK(BM_HttpRequestDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_CurlProgram(benchmark::State& state) {
    const std::string address = bodyAddress();
    // With --fail, curl exits non-zero on an HTTP error status, and the check below turns that
    // into a skipped benchmark.
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--output", "/dev/null", address};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must outlive every spawn. The trailing nullptr
    // ends the array, as exec requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        // The timed iteration includes starting the curl process as well as the transfer.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl cannot be started");
            break;
        }
        int status = 0;
        // waitpid blocks until curl exits and fills status with its exit state.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBodyBytes);
}
BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
