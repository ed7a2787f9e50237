// Scrolling a table of 20,000 rows by one screen per frame: each frame moves the offset, lays the
// table out (rows leave for the reuse pool, the new rows take their cells and texts) and draws
// what changed, as the display cycle does. The anchor draws the same rows' texts in as many
// plain labels without a table. A third benchmark composites the screen, which both pay alike.
// The table should add under a quarter to the anchor's frame, and a frame stay under 4 ms.
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UIKitInternals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr NSInteger kRows = 20'000;
constexpr CGFloat kRowHeight = 44;
constexpr CGFloat kScreenHeight = 480;

std::string rowText(NSInteger row) { return "Песня номер " + std::to_string(row); }

// The data source: one section of kRows rows of text, cells reused by identifier.
class ScrollSource : public NSObject {
    TN_DECLARE_CLASS(ScrollSource, NSObject)
public:
    NSInteger rows(UITableView*, NSInteger) { return kRows; }
    rt::Ref<UITableViewCell> cell(UITableView* table, NSIndexPath* ip) {
        rt::Ref<UITableViewCell> c = table->dequeueReusableCellWithIdentifier("Song");
        if (!c) c = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "Song");
        c->textLabel()->setText(rowText(ip->row()));
        return c;
    }
};

}  // namespace

TN_DEFINE_CLASS(ScrollSource) {
    b.method<&ScrollSource::rows>(UITableViewDataSource::tableViewNumberOfRowsInSection);
    b.method<&ScrollSource::cell>(UITableViewDataSource::tableViewCellForRowAtIndexPath);
}

namespace {

rt::Ref<UIWindow> keyWindow() {
    rt::Ref<UIWindow> window = UIView::make<UIWindow>(CGRectMake(0, 0, 320, kScreenHeight));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    return window;
}

// A screen showing the table of kRows rows, displayed once; it goes with the object.
struct TableScreen {
    TableScreen() {
        table->setDataSource(source.get());
        window->addSubview(table.get());
        table->reloadData();
        ui::detail::runDisplayCycle();
    }
    ~TableScreen() {
        table->removeFromSuperview();
        window->setHidden(true);
    }
    rt::AutoreleasePool pool;
    rt::Ref<UIWindow> window = keyWindow();
    rt::Ref<UITableView> table = UIView::make<UITableView>(window->bounds());
    rt::Ref<ScrollSource> source = ScrollSource::alloc();
};

void BM_TableFrame(benchmark::State& state) {
    TableScreen screen;
    UITableView* table = screen.table.get();
    CGFloat maxOffset = kRows * kRowHeight - kScreenHeight;
    CGFloat y = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        y += kScreenHeight;
        if (y > maxOffset) y = 0;
        table->setContentOffset({0, y});
        ui::detail::runDisplayCycle();
    }
    state.counters["cells"] = double(table->cellCountForTesting());
}
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLabelsFrame(benchmark::State& state) {
    rt::AutoreleasePool outer;
    rt::Ref<UIWindow> window = keyWindow();
    rt::Ref<UIView> content = UIView::make(window->bounds());
    window->addSubview(content.get());
    // As many labels as the table shows rows (11 or 12 with a part row).
    std::vector<rt::Ref<UILabel>> labels;
    for (int i = 0; i < 12; ++i) {
        rt::Ref<UILabel> label = UIView::make<UILabel>(CGRectMake(10, i * kRowHeight, 300, kRowHeight));
        label->setFont(UIFont::boldSystemFontOfSize(20).get());
        content->addSubview(label.get());
        labels.push_back(label);
    }
    ui::detail::runDisplayCycle();
    NSInteger first = 0;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        first += NSInteger(kScreenHeight / kRowHeight);
        if (first + 12 > kRows) first = 0;
        for (size_t i = 0; i < labels.size(); ++i) labels[i]->setText(rowText(first + NSInteger(i)));
        ui::detail::runDisplayCycle();
    }
    content->removeFromSuperview();
    window->setHidden(true);
}
BENCHMARK(BM_PlainLabelsFrame)->Unit(benchmark::kMicrosecond);

void BM_CompositeScreen(benchmark::State& state) {
    TableScreen screen;
    for (auto _ : state) {
        rt::AutoreleasePool pool;
        benchmark::DoNotOptimize(screen.window->snapshotImage());
    }
}
BENCHMARK(BM_CompositeScreen)->Unit(benchmark::kMicrosecond);

// Prints the table's frame beside the anchor's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One figure per benchmark: the single run, or the median of repetitions.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto table = reporter.times.find("BM_TableFrame");
    auto labels = reporter.times.find("BM_PlainLabelsFrame");
    if (table != reporter.times.end() && labels != reporter.times.end() && labels->second > 0)
        std::printf("The table's frame is %.2fx the plain labels' frame (%+.0f%%)\n", table->second / labels->second,
                    (table->second / labels->second - 1) * 100);
    return 0;
}
