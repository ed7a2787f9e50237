// The cost of the object store against plain SQLite: 10,000 songs of an "audio.get" reply
// merged into an empty store the way the song synchronisation does it (every audio element read
// into a Song, flags and positions set, one save), and the floor, a raw SQLite insert of the same
// rows in one transaction with the same file settings (WAL, synchronous NORMAL). The merge is
// timed with and without the XML parse; a second merge of an unchanged reply into a full store
// shows what a synchronisation costs when nothing changed. At the end the ratios to the floor
// are printed.
#include "core/model/Song.h"
#include "core/net/NSStringHTML.h"
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Bootstrap.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each benchmark reports items as iterations times this count.
constexpr int kSongs = 10'000;

// The reply is built once and reused by every parse. Each song gets aid 456000000 + i, so no two
// uids repeat. Artists cycle over 500 names, durations run from 120 to 419, and only every third
// song (i % 3 == 0) has an album.
const std::string& reply() {
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response list=\"true\">\n";
        for (int i = 0; i < kSongs; ++i) {
            s += " <audio>\n  <aid>" + std::to_string(456'000'000 + i) + "</aid>\n  <owner_id>1234567</owner_id>\n";
            // The entities are escaped once more for XML. After the XML parse, the text still
            // holds "&amp;" or a numeric character reference, which rawRows then decodes as HTML.
            s += "  <artist>Artist " + std::to_string(i % 500) + " &amp;amp; Band</artist>\n";
            s += "  <title>Song number " + std::to_string(i) + " (&amp;#1055;ремьера)</title>\n";
            s += "  <duration>" + std::to_string(120 + i % 300) + "</duration>\n";
            s += "  <url>http://cs1-" + std::to_string(i % 90) + ".example.net/u1234567/audios/" +
                 std::to_string(0xabcdef00 + i) + ".mp3?extra=QmVuY2htYXJrIHJlcGx5</url>\n";
            s += "  <lyrics_id>" + std::to_string(7'000'000 + i) + "</lyrics_id>\n";
            if (i % 3 == 0) s += "  <album>" + std::to_string(i % 40) + "</album>\n";
            s += " </audio>\n";
        }
        return s + "</response>\n";
    }();
    return xml;
}

// Each call parses the whole reply anew. Callers therefore choose whether the parse falls inside
// the timed region.
rt::Ref<XMLDocument> parse() {
    rt::Ref<NSError> error;
    return XMLDocument::alloc()->initWithXMLStringOptionsError(reply(), 0, &error);
}

// A fresh folder per store, removed afterwards.
class TemporaryFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder. If it fails, path_ is
    // left empty.
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "tn-store-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    // The folder is removed with everything in it. Errors land in ignored, so the destructor never
    // throws.
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The synchronisation's merge: the user's songs by identifier, each audio element into its song
// (a new one when there is none), positions and flags, one save.
void merge(XMLDocument* doc) {
    rt::AutoreleasePool pool;
    // Songs are keyed by the UTF-16 text of their uid, so each reply item finds its stored song
    // with one lookup.
    std::unordered_map<std::u16string, rt::Ref<Song>> mine;
    // When no array comes back, the map stays empty and every audio element creates a new song.
    if (rt::Ref<NSArray> songs = Song::findAllMySongs())
        for (NSObject* o : *songs) {
            auto* song = static_cast<Song*>(o);
            // emplace keeps the first song for a repeated uid and ignores any later one.
            mine.emplace(std::u16string(song->uid()->view()), song);
        }
    std::vector<rt::Ref<XMLElement>> items = doc->rootElement()->elementsForName("audio");
    int32_t i = 0;
    for (const rt::Ref<XMLElement>& item : items) {
        rt::Ref<XMLElement> aid = item->elementForName("aid");
        // An element without an aid gets an empty uid, so it only matches a stored song whose uid
        // is empty.
        rt::Ref<NSString> uid = NSString::with(aid ? aid->stringValue() : std::string());
        auto found = mine.find(std::u16string(uid->view()));
        rt::Ref<Song> song = found != mine.end() ? found->second : Song::createOne();
        song->setIsCachedValue(false);
        song->updateWithXMLElement(item.get());
        song->setIsTempValue(false);
        // order is the item's position in the reply: 0 for the first audio element, 9999 for the
        // last.
        song->setOrderValue(i++);
        // The setter is called only when the flag is set.
        if (song->favOnlyValue()) song->setFavOnlyValue(false);
    }
    // All songs are saved at once, so the timed cost includes a single save.
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
}

void installStack(const TemporaryFolder& folder) {
    // The previous shared stack is dropped before the new one is created.
    CoreDataStack::setSharedInstance(nullptr);
    CoreDataStack::setSharedInstance(
        CoreDataStack::alloc()->initWithStorePath(folder.file(CoreDataStack::StoreFileName)).get());
}

// Creating and removing the folder and stack happen while timing is paused. The figure therefore
// covers the parse plus the merge.
void BM_MergeReplyIntoEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TemporaryFolder>();
        installStack(*folder);
        state.ResumeTiming();
        merge(parse().get());
        state.PauseTiming();
        CoreDataStack::setSharedInstance(nullptr);
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_MergeReplyIntoEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeParsedReplyIntoEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TemporaryFolder>();
        installStack(*folder);
        // Here the parse happens while paused. The difference from the benchmark above is the cost
        // of parsing the XML.
        rt::Ref<XMLDocument> doc = parse();
        state.ResumeTiming();
        merge(doc.get());
        state.PauseTiming();
        // The document is released while paused, so tearing it down is not timed.
        doc = nullptr;
        CoreDataStack::setSharedInstance(nullptr);
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_MergeParsedReplyIntoEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeUnchangedReplyIntoFullStore(benchmark::State& state) {
    TemporaryFolder folder;
    installStack(folder);
    // This first merge fills the store outside the loop. Every timed merge then finds all 10,000
    // songs already stored.
    merge(parse().get());
    // A later start: a new stack on the same file.
    installStack(folder);
    for (auto _ : state) {
        state.PauseTiming();
        // The thread's context is released before each merge. The merge then loads the stored
        // songs again instead of reusing the previous iteration's objects.
        CoreDataStack::sharedInstance()->releaseContextForCurrentThread();
        rt::Ref<XMLDocument> doc = parse();
        state.ResumeTiming();
        merge(doc.get());
    }
    // The stack is dropped before the folder's destructor removes its file at the end of the
    // scope.
    CoreDataStack::setSharedInstance(nullptr);
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_MergeUnchangedReplyIntoFullStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same rows, already read from the reply, inserted with plain SQLite.
struct RawRow {
    std::string uid, owner, artist, title, url, lyrics, album;
    int duration;
};

// Rows are read once, before any timing. Artist and title are HTML-decoded and the other fields
// are kept as parsed. A missing element gives an empty string, and a missing duration gives 0
// through atoi.
std::vector<RawRow> rawRows() {
    rt::AutoreleasePool pool;
    std::vector<RawRow> rows;
    rt::Ref<XMLDocument> doc = parse();
    for (const rt::Ref<XMLElement>& item : doc->rootElement()->elementsForName("audio")) {
        auto text = [&](const char* name) {
            rt::Ref<XMLElement> e = item->elementForName(name);
            return e ? e->stringValue() : std::string();
        };
        auto decoded = [&](const char* name) {
            return HTML::stringByDecodingHTMLEntities(NSString::with(text(name)).get())->utf8();
        };
        rows.push_back({text("aid"), text("owner_id"), decoded("artist"), decoded("title"), text("url"),
                        text("lyrics_id"), text("album"), std::atoi(text("duration").c_str())});
    }
    return rows;
}

void BM_RawSQLiteInsert(benchmark::State& state) {
    const std::vector<RawRow> rows = rawRows();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TemporaryFolder>();
        sqlite3* db = nullptr;
        sqlite3_open(folder->file("raw.sqlite").c_str(), &db);
        // The schema, with its three indexes, is created while paused. The timed part is the
        // inserts and the commit, including index upkeep.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE Song (id INTEGER PRIMARY KEY, uid TEXT, albumID TEXT, artist TEXT, duration INTEGER,"
                     " favOnly INTEGER, favOrder INTEGER, isCached INTEGER, isTemp INTEGER, lyrics_id TEXT,"
                     " \"order\" INTEGER, ownerID TEXT, title TEXT, url TEXT, lyrics INTEGER);"
                     "CREATE INDEX s_uid ON Song (uid); CREATE INDEX s_owner ON Song (ownerID);"
                     "CREATE INDEX s_lyrics ON Song (lyrics);",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt* s = nullptr;
        // One transaction covers all 10,000 rows, so they commit once. IMMEDIATE takes the write
        // lock from the start.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // The statement is prepared once per iteration and reused for every row through reset.
        sqlite3_prepare_v2(db,
                           "INSERT INTO Song (id, uid, albumID, artist, duration, favOnly, favOrder, isCached, isTemp,"
                           " lyrics_id, \"order\", ownerID, title, url, lyrics)"
                           " VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0, ?, ?, ?, ?, ?, NULL)",
                           -1, &s, nullptr);
        // Ids run from 1 to 10000. order gets id - 1, so the first row has order 0, as in the
        // merge.
        int64_t id = 0;
        for (const RawRow& r : rows) {
            sqlite3_bind_int64(s, 1, ++id);
            // SQLITE_STATIC is valid here because rows is const and outlives every step.
            sqlite3_bind_text(s, 2, r.uid.data(), int(r.uid.size()), SQLITE_STATIC);
            // An empty album is stored as NULL, which happens for two songs in three.
            if (r.album.empty()) sqlite3_bind_null(s, 3);
            else sqlite3_bind_text(s, 3, r.album.data(), int(r.album.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 4, r.artist.data(), int(r.artist.size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 5, r.duration);
            sqlite3_bind_text(s, 6, r.lyrics.data(), int(r.lyrics.size()), SQLITE_STATIC);
            sqlite3_bind_int64(s, 7, id - 1);
            sqlite3_bind_text(s, 8, r.owner.data(), int(r.owner.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 9, r.title.data(), int(r.title.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 10, r.url.data(), int(r.url.size()), SQLITE_STATIC);
            sqlite3_step(s);
            // reset keeps the bindings, but every parameter is bound again for the next row.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_RawSQLiteInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration (the median when repeated) for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Errored runs are skipped. A median aggregate overwrites the time and marks the name, so
    // later per-iteration runs cannot replace it. Without repetitions, the single run's time is
    // kept.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Ratios are printed only if the raw insert ran and took a positive time. For example, 300 ms
    // against a 120 ms floor prints 2.50x.
    auto floor = reporter.times.find("BM_RawSQLiteInsert");
    if (floor != reporter.times.end() && floor->second > 0) {
        for (const auto& [name, time] : reporter.times)
            if (name != floor->first)
                std::printf("%-48s %6.2fx the raw SQLite insert\n", name.c_str(), time / floor->second);
    }
    return 0;
}
