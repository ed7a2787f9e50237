// The analytics library against its floor, side by side:
// - 10,000 tagged events, from the call to the stored row (each on the session's queue: the
//   event line with the dimensions read from the store, one insert per event as the library
//   writes it), against the same statements run with plain SQLite on a prepared line;
// - an upload of a 400,000-byte store: staging (the upload number, the header, the events marked),
//   the body read in order and its gzip, against the same SQL and a one-shot zlib deflate.
// The aim is to stay within 1.5 times the floor.
#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsRecordLines.h"
#include "analytics/MetricsSession.h"
#include "analytics/MetricsUploader.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/runtime/Bootstrap.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <memory>
#include <string>

namespace {

constexpr int kTags = 10'000;
constexpr size_t kStoreBytes = 400'000;
constexpr const char* kKey = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// A session in a sandbox of its own, its key applied and a session open; uploads go nowhere
// (the host refuses at once), so that only the recording is timed.
struct OpenSession {
    OpenSession()
        : sandbox([](tn::Settings& s) { s.analyticsHost = "127.0.0.1:9"; }),
          session(MetricsSession::allocFactory()->init()) {
        session->metricsSession(std::string(kKey));
        session->open();
        dispatch_sync(session->queue(), [] {});
        dispatch_group_wait(session->criticalGroup(), DISPATCH_TIME_FOREVER);
        session->setCustomDimension(0, std::string("bench"));
        dispatch_sync(session->queue(), [] {});
    }
    tn::ScopedConfiguration sandbox;
    rt::Ref<MetricsSession> session;
};

void BM_TagEventsToRows(benchmark::State& state) {
    OpenSession open;
    rt::Ref<NSDictionary> attributes = NSDictionary::with({{NSString::with("user_id"), NSString::with("12345")}});
    for (auto _ : state) {
        for (int i = 0; i < kTags; ++i) open.session->tagEvent(std::string("Lyrics store opened"), attributes.get());
        dispatch_sync(open.session->queue(), [] {});
    }
    state.SetItemsProcessed(state.iterations() * kTags);
}
BENCHMARK(BM_TagEventsToRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the dimensions read and one insert per event, with plain SQLite on the same file
// settings, the line built once.
void BM_TagEventsFloor(benchmark::State& state) {
    tn::ScopedConfiguration sandbox;
    rt::Ref<MetricsDatabase> made = MetricsDatabase::alloc()->init();
    made->setCustomDimension(0, std::string("bench"));
    made = nullptr;
    sqlite3* db = nullptr;
    sqlite3_open(MetricsDatabase::metricsDatabasePath().c_str(), &db);
    sqlite3_busy_timeout(db, 30);
    sqlite3_stmt* dimensions = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT custom_d0, custom_d1, custom_d2, custom_d3, custom_d4, custom_d5, custom_d6, custom_d7, "
                       "custom_d8, custom_d9 FROM metrics_info",
                       -1, &dimensions, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events (upload_header, blob_string) VALUES (NULL, ?)", -1, &insert, nullptr);
    MetricsRecordLines::EventRecord record{MetricsDatabase::randomUUID(), kKey, MetricsDatabase::randomUUID(),
                                           "Lyrics store opened", std::nullopt, 1300000000.0,
                                           MetricsRecordLines::Attributes{{"user_id", "12345"}}, std::nullopt};
    const std::string line = MetricsRecordLines::eventLine(record, {{0, "bench"}}, std::nullopt);
    for (auto _ : state) {
        for (int i = 0; i < kTags; ++i) {
            sqlite3_step(dimensions);
            sqlite3_reset(dimensions);
            sqlite3_bind_text(insert, 1, line.data(), static_cast<int>(line.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(dimensions);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kTags);
}
BENCHMARK(BM_TagEventsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A store holding about 400,000 bytes of unstaged event lines.
struct FullStore {
    FullStore() {
        MetricsRecordLines::EventRecord record{MetricsDatabase::randomUUID(), kKey, MetricsDatabase::randomUUID(),
                                               "Lyrics store opened", std::nullopt, 1300000000.0,
                                               MetricsRecordLines::Attributes{{"user_id", "12345"}}, std::nullopt};
        store->executeStatements("BEGIN");
        for (size_t bytes = 0; bytes < kStoreBytes;) {
            record.recordUUID = MetricsDatabase::randomUUID();
            std::string line = MetricsRecordLines::eventLine(record, {{0, "bench"}}, std::nullopt);
            store->addEventWithBlobString(line);
            bytes += line.size();
        }
        store->executeStatements("COMMIT");
    }
    // Back to unstaged, for the next round.
    void unstage() {
        store->executeStatements("UPDATE events SET upload_header = NULL; DELETE FROM upload_headers;");
    }
    tn::ScopedConfiguration sandbox;
    rt::Ref<MetricsDatabase> store = MetricsDatabase::alloc()->init();
    rt::Ref<MetricsUploader> uploader = MetricsUploader::alloc()->initWithSession(nullptr);
};

const std::string kHeader = "{\"seq\":1,\"pa\":1300000000,\"dt\":\"h\",\"u\":\"00000000-0000-0000-0000-000000000000\"}\n";

void BM_StageBodyAndGzip(benchmark::State& state) {
    FullStore full;
    size_t compressed = 0;
    for (auto _ : state) {
        int32_t sequence = 0;
        int64_t row = 0;
        full.store->beginTransaction("stage_upload");
        full.store->incrementLastUploadNumber(&sequence);
        full.store->addHeaderWithSequenceNumber(sequence, kHeader, &row);
        full.store->stageEventsForUpload(row);
        full.store->releaseTransaction("stage_upload");
        std::string body = full.store->uploadBlobString();
        rt::Ref<NSData> gzip = full.uploader->gzipDeflatedDataWithData(NSData::dataWithBytes(body).get());
        compressed = gzip->length();
        state.PauseTiming();
        full.unstage();
        state.ResumeTiming();
    }
    state.counters["compressed"] = static_cast<double>(compressed);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStoreBytes));
}
BENCHMARK(BM_StageBodyAndGzip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same SQL with plain SQLite, and the body deflated in one call into a buffer of
// its bound.
void BM_StageBodyAndGzipFloor(benchmark::State& state) {
    FullStore full;
    sqlite3* db = nullptr;
    sqlite3_open(MetricsDatabase::metricsDatabasePath().c_str(), &db);
    sqlite3_busy_timeout(db, 30);
    for (auto _ : state) {
        sqlite3_exec(db,
                     "SAVEPOINT stage_upload; UPDATE metrics_info SET last_upload_number = last_upload_number + 1;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT last_upload_number FROM metrics_info", -1, &s, nullptr);
        sqlite3_step(s);
        int64_t sequence = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "INSERT INTO upload_headers (sequence_number, blob_string) VALUES (?, ?)", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, sequence);
        sqlite3_bind_text(s, 2, kHeader.data(), static_cast<int>(kHeader.size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "UPDATE events SET upload_header = ? WHERE upload_header IS NULL", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, sqlite3_last_insert_rowid(db));
        sqlite3_step(s);
        sqlite3_finalize(s);
        sqlite3_exec(db, "RELEASE SAVEPOINT stage_upload", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT blob_string FROM (SELECT blob_string, sequence_number AS sequence, 0 AS kind, 0 AS id "
                           "FROM upload_headers UNION ALL SELECT blob_string, upload_header AS sequence, 1 AS kind, "
                           "event_id AS id FROM events) ORDER BY sequence, kind, id",
                           -1, &s, nullptr);
        std::string body;
        while (sqlite3_step(s) == SQLITE_ROW) {
            body.append(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        }
        sqlite3_finalize(s);
        z_stream stream{};
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, body.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(body.data());
        stream.avail_in = static_cast<uInt>(body.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        full.unstage();
        state.ResumeTiming();
    }
    sqlite3_close(db);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStoreBytes));
}
BENCHMARK(BM_StageBodyAndGzipFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
