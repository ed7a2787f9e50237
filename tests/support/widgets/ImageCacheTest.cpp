/*
 * Tests the shared image cache against a local mock server. Requests for one address made before
 * its load ends share one fetch and are answered in the order they were made. A failed fetch
 * caches nothing and is fetched again, a completion may ask for the same address anew, and files
 * are named by a 64-hex-digit digest inside the sandbox. A second fixture drives lazy table images
 * over a 30-row table whose delegate supplies each row's address and post-processes fetched
 * images. Fetches are counted from the server's request log. The cache is shared across tests, so
 * setup flushes memory and teardown first waits for loads to end.
 */
#include "support/widgets/imagecache/ImageCache.h"
#include "support/widgets/imagecache/LazyTableImages.h"

#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Seconds to wait for a network result before runMainLoopUntil gives up.
constexpr double kNetworkWait = 30;

// Rows of avatars: the friends screen's use of the lazy images, as data source and delegate.
class AvatarRows : public NSObject {
    TN_DECLARE_CLASS(AvatarRows, NSObject)
public:
    // One row per address, whatever the section.
    NSInteger rowCount(UITableView*, NSInteger) { return NSInteger(addresses.size()); }
    rt::Ref<UITableViewCell> cellFor(UITableView* table, NSIndexPath* ip) {
        // Cells are reused by identifier, and each one is handed to the lazy images, which fill
        // its image view for that index path.
        rt::Ref<UITableViewCell> cell = table->dequeueReusableCellWithIdentifier("Friend");
        if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "Friend");
        lazy->addLazyImageForCellWithIndexPath(cell.get(), ip);
        return cell;
    }
    rt::Ref<NSURL> urlFor(LazyTableImages*, NSIndexPath* ip) {
        // Rows past the address list have no address to fetch.
        if (size_t(ip->row()) >= addresses.size()) return nullptr;
        return NSURL::URLWithString(addresses[size_t(ip->row())]);
    }
    // Each call is counted, and the result either passes the fetched 80×80 image through or swaps
    // in a 60×60 solid one, so tests can tell which by size.
    rt::Ref<UIImage> process(LazyTableImages*, UIImage* image, NSIndexPath*) {
        ++processed;
        if (keepFetched) return rt::Ref<UIImage>(image);
        return tn_test::solidImage(60, 60, UIColor::greenColor());
    }

    std::vector<std::string> addresses;
    // Set by the fixture to the lazy images it owns, so a cell can be registered while the table
    // builds rows.
    LazyTableImages* lazy = nullptr;
    int processed = 0;
    bool keepFetched = false;
};

class ImageCacheTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        mockvk::ServerOptions options;
        options.tls = false;
        options.seed = false;
        // The server serves plain HTTP and starts without seeded data.
        server = std::make_unique<mockvk::Server>(options);
        // The shared cache outlives each test, so its memory is cleared before each test starts.
        cache()->flushMemory();
    }
    void TearDown() override {
        // Fetches still under way finish before the next test.
        tn_test::runMainLoopUntil([] { return ImageCache::sharedInstance()->loadingImages().empty(); }, kNetworkWait);
        cache()->flushMemory();
        // The server is only shut down after no load is left waiting on it.
        server.reset();
        WindowTest::TearDown();
    }

    static ImageCache* cache() { return ImageCache::sharedInstance(); }
    std::string path(const std::string& colour, int size = 40) const {
        // For example, path("ff0000") gives "/img/40x40/ff0000.png", and the same string keys the
        // server's request count.
        return "/img/" + std::to_string(size) + "x" + std::to_string(size) + "/" + colour + ".png";
    }
    rt::Ref<NSURL> url(const std::string& colour, int size = 40) const {
        return NSURL::URLWithString(server->baseUrl() + path(colour, size));
    }
    size_t fetches(const std::string& colour, int size = 40) const { return server->requests().count(path(colour, size)); }

    // Scoped configuration gives a sandbox root, under which the file cache's folder is expected.
    tn::ScopedConfiguration sandbox;
    std::unique_ptr<mockvk::Server> server;
};

}  // namespace

TN_DEFINE_CLASS(AvatarRows) {
    // Registers the table data source methods and both lazy image delegate methods on this class.
    b.adopt(UITableViewDataSource::protocol());
    b.method<&AvatarRows::rowCount>(UITableViewDataSource::tableViewNumberOfRowsInSection);
    b.method<&AvatarRows::cellFor>(UITableViewDataSource::tableViewCellForRowAtIndexPath);
    b.method<&AvatarRows::urlFor>(LazyTableImagesDelegate::lazyTableImagesLazyImageURLForIndexPath);
    b.method<&AvatarRows::process>(LazyTableImagesDelegate::lazyTableImagesPostProcessLazyImageForIndexPath);
}

TEST_F(ImageCacheTest, TwoRequestsBeforeTheLoadShareOneFetch) {
    std::vector<std::pair<int, UIImage*>> heard;
    rt::Ref<NSURL> address = url("ff0000");
    // Both requests are made before the main loop runs, so the second joins the first's load
    // instead of starting one.
    cache()->imageFromURLCacheInFileUsingBlock(address.get(), false, [&](UIImage* image) { heard.push_back({1, image}); });
    cache()->imageFromURLCacheInFileUsingBlock(address.get(), false, [&](UIImage* image) { heard.push_back({2, image}); });
    EXPECT_EQ(cache()->loadingImages().size(), 1u);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return heard.size() == 2; }, kNetworkWait));
    EXPECT_EQ(heard[0].first, 1);
    EXPECT_EQ(heard[1].first, 2);
    ASSERT_NE(heard[0].second, nullptr);
    EXPECT_EQ(heard[0].second, heard[1].second) << "one image for both";
    EXPECT_EQ(heard[0].second->size(), CGSizeMake(40, 40));
    EXPECT_EQ(fetches("ff0000"), 1u);
    EXPECT_TRUE(cache()->loadingImages().empty());
    EXPECT_EQ(cache()->cachedImageWithURL(address.get()), heard[0].second);

    // From memory at once, without a fetch.
    UIImage* again = nullptr;
    // The block has run before the call returns, because the image is already in memory.
    cache()->imageFromURLCacheInFileUsingBlock(address.get(), false, [&](UIImage* image) { again = image; });
    EXPECT_EQ(again, heard[0].second);
    EXPECT_EQ(fetches("ff0000"), 1u);
}

TEST_F(ImageCacheTest, AFailedFetchCachesNothingAndIsTriedAgain) {
    struct Case {
        const char* name;
        localserver::Fault fault;
    } cases[] = {
        {"not found", localserver::Fault::status(404)},
        {"dropped connection", localserver::Fault::drop()},
        {"text with status 200", localserver::Fault::body("no picture here")},
    };
    for (const auto& c : cases) {
        // Until cleared: the loader may try a dropped exchange again on a fresh connection.
        server->faults().add(path("00ff00"), c.fault);
        rt::Ref<NSURL> address = url("00ff00");
        bool told = false;
        // A non-null sentinel, so the later null check proves the block was really called with
        // null.
        UIImage* first = reinterpret_cast<UIImage*>(1);
        cache()->imageFromURLUsingBlock(address.get(), [&](UIImage* image) {
            told = true;
            first = image;
        });
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return told; }, kNetworkWait)) << c.name;
        EXPECT_EQ(first, nullptr) << c.name;
        EXPECT_EQ(cache()->cachedImageWithURL(address.get()), nullptr) << c.name;
        // A failure also leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(cache()->cachePathForKey(ImageCache::keyForURL(address.get())))) << c.name;

        server->faults().clear();
        const size_t before = fetches("00ff00");
        rt::Ref<UIImage> second;
        cache()->imageFromURLUsingBlock(address.get(), [&](UIImage* image) { second = image; });
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return second != nullptr; }, kNetworkWait)) << c.name;
        EXPECT_EQ(fetches("00ff00"), before + 1) << c.name << ": fetched again";
        // Memory and the file are cleared so the next case begins with nothing cached.
        cache()->flushMemory();
        std::filesystem::remove(cache()->cachePathForKey(ImageCache::keyForURL(address.get())));
    }
}

TEST_F(ImageCacheTest, ACompletionMayAskForTheSameAddressAgain) {
    // The final 1 limits the fault to one request, so the retry succeeds.
    server->faults().add(path("0000ff"), localserver::Fault::status(404), 1);
    rt::Ref<NSURL> address = url("0000ff");
    std::vector<std::string> log;
    cache()->imageFromURLCacheInFileUsingBlock(address.get(), false, [&](UIImage* image) {
        log.push_back(image ? "first: image" : "first: nil");
        // Asked again while the failed fetch's list is being told: a fresh fetch of its own.
        cache()->imageFromURLCacheInFileUsingBlock(address.get(), false, [&](UIImage* retried) {
            log.push_back(retried ? "retry: image" : "retry: nil");
        });
        // While the failed load's waiters are still being answered, the nested request has already
        // registered a load of its own.
        log.push_back(cache()->loadingImages().count(ImageCache::keyForURL(address.get())) ? "loading" : "idle");
    });
    cache()->imageFromURLCacheInFileUsingBlock(address.get(), false, [&](UIImage*) { log.push_back("second waiter"); });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return log.size() == 4; }, kNetworkWait));
    // The second waiter on the failed load is answered after the first callback returns, and the
    // retry's image arrives last, from a second fetch.
    EXPECT_EQ(log, (std::vector<std::string>{"first: nil", "loading", "second waiter", "retry: image"}));
    EXPECT_EQ(fetches("0000ff"), 2u);
}

TEST_F(ImageCacheTest, TheFileCacheNamesFilesByDigestInsideItsFolder) {
    rt::Ref<NSURL> address = url("abcdef");
    rt::Ref<UIImage> got;
    cache()->imageFromURLUsingBlock(address.get(), [&](UIImage* image) { got = image; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return got != nullptr; }, kNetworkWait));
    const std::string key = ImageCache::keyForURL(address.get());
    // The key is the address's full string.
    EXPECT_EQ(key, server->baseUrl() + path("abcdef"));
    const std::filesystem::path file = cache()->cachePathForKey(key);
    EXPECT_EQ(file.parent_path(), std::filesystem::path(sandbox.sandboxRoot()) / "Library/Private Documents/Image Cache");
    // Sixty-four lowercase hex digits form the whole file name.
    EXPECT_EQ(file.filename().string().size(), 64u);
    EXPECT_EQ(file.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(file));

    // Out of memory, the file answers without a fetch.
    cache()->flushMemory();
    UIImage* fromFile = nullptr;
    cache()->imageFromURLUsingBlock(address.get(), [&](UIImage* image) { fromFile = image; });
    // Memory was flushed, yet the image is available before the call returns, read from the file
    // without a fetch.
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->size(), CGSizeMake(40, 40));
    EXPECT_EQ(fetches("abcdef"), 1u);

    // The image view category shows it; a view that went meanwhile is left alone.
    rt::Ref<UIImageView> view = UIView::make<UIImageView>(CGRectMake(0, 0, 40, 40));
    UIImageViewImageCache::ic_loadImageFromURL(view.get(), address.get());
    EXPECT_NE(view->image(), nullptr);
    rt::Ref<UIImageView> gone = UIView::make<UIImageView>(CGRectMake(0, 0, 40, 40));
    UIImageViewImageCache::ic_loadImageFromURL(gone.get(), url("123456").get());
    // The view is released while its fetch is still pending, and the test then only waits for
    // loading to empty.
    gone = nullptr;
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return cache()->loadingImages().empty(); }, kNetworkWait));
}

class LazyTableImagesTest : public ImageCacheTest {
protected:
    void SetUp() override {
        ImageCacheTest::SetUp();
        rows = AvatarRows::alloc();
        // Thirty rows of 60 points are more than the 480-point table can show at once.
        for (int i = 0; i < 30; ++i) {
            char colour[7];
            // Row i gets a colour built from 8i, 255 − 8i and 128 in hex. For example, row 1 gives
            // "08f780" at 80×80 points.
            std::snprintf(colour, sizeof colour, "%02x%02x%02x", 8 * i, 255 - 8 * i, 128);
            colours.push_back(colour);
            rows->addresses.push_back(server->baseUrl() + path(colour, 80));
        }
        // The placeholder is the same size as a processed image, so tests tell them apart by
        // pointer rather than by size.
        placeholder = tn_test::solidImage(60, 60, UIColor::grayColor());
        lazy = LazyTableImages::alloc();
        lazy->setPlaceholderImage(placeholder.get());
        lazy->setDelegate(rows.get());
        rows->lazy = lazy.get();
        table = UIView::make<UITableView>(CGRectMake(0, 0, 320, 480));
        table->setRowHeight(60);
        lazy->setTableView(table.get());
        table->setDataSource(rows.get());
        window->addSubview(table.get());
    }
    void TearDown() override {
        // The table leaves the window before the base teardown waits for outstanding loads.
        table->removeFromSuperview();
        ImageCacheTest::TearDown();
    }
    size_t allFetches() const {
        size_t n = 0;
        for (const auto& c : colours) n += fetches(c, 80);
        return n;
    }
    bool allVisibleShowTheirImage() {
        for (const auto& cell : table->visibleCells())
            if (!cell->imageView()->image() || cell->imageView()->image() == placeholder.get()) return false;
        return true;
    }

    rt::Ref<AvatarRows> rows;
    rt::Ref<LazyTableImages> lazy;
    rt::Ref<UITableView> table;
    rt::Ref<UIImage> placeholder;
    std::vector<std::string> colours;
};

TEST_F(LazyTableImagesTest, DraggingFetchesNothingAndItsEndFetchesTheVisibleRows) {
    tn_test::ScrollDrag drag(table.get());
    drag.begin();
    drag.dragBy(0, -30);
    ASSERT_TRUE(table->isDragging());
    // Rows are built while the finger is down, so every visible cell gets the placeholder and no
    // fetch starts.
    table->reloadData();
    table->layoutIfNeeded();
    const size_t visible = table->visibleCells().size();
    // At 60 points per row, the 480-point table shows at least 8 rows.
    ASSERT_GE(visible, 8u);
    for (const auto& cell : table->visibleCells()) EXPECT_EQ(cell->imageView()->image(), placeholder.get());
    tn_test::runMainLoopUntil([] { return true; });
    EXPECT_EQ(allFetches(), 0u) << "no fetch while the finger drags";

    // The scroll delegate method is called directly, and ending a drag with deceleration still
    // pending starts no fetch.
    lazy->scrollViewDidEndDraggingWillDecelerate(table.get(), true);
    tn_test::runMainLoopUntil([] { return true; });
    EXPECT_EQ(allFetches(), 0u) << "nor while it will coast";
    lazy->scrollViewDidEndDraggingWillDecelerate(table.get(), false);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return allVisibleShowTheirImage(); }, kNetworkWait));
    // Ending without deceleration fetches each visible row once, and every fetched image passes
    // through the delegate.
    EXPECT_EQ(allFetches(), table->indexPathsForVisibleRows().size());
    EXPECT_EQ(rows->processed, int(allFetches()));
    drag.end();

    // Rows built again take their processed images from memory, without fetching.
    const size_t before = allFetches();
    table->reloadData();
    table->layoutIfNeeded();
    // Rebuilt rows show the 60×60 processed images straight from memory.
    for (const auto& cell : table->visibleCells()) EXPECT_EQ(cell->imageView()->image()->size(), CGSizeMake(60, 60));
    tn_test::runMainLoopUntil([] { return true; });
    EXPECT_EQ(allFetches(), before);
}

TEST_F(LazyTableImagesTest, AnOffScreenCellIsLeftAloneAndItsProcessedImageKept) {
    table->reloadData();
    table->layoutIfNeeded();
    rt::Ref<NSIndexPath> first = NSIndexPath::indexPathForRowInSection(0, 0);
    rt::Ref<UITableViewCell> cell(table->cellForRowAtIndexPath(first.get()));
    ASSERT_NE(cell, nullptr);
    // The fetch started by building the row; the row leaves the screen before it completes.
    table->setContentOffset({0, 900});
    table->layoutIfNeeded();
    ASSERT_EQ(table->cellForRowAtIndexPath(first.get()), nullptr);
    rt::Ref<NSURL> address = NSURL::URLWithString(rows->addresses[0]);
    // The processed image is stored by address even though the row that asked for it is gone.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return lazy->imageForURL(address.get()) != nullptr; }, kNetworkWait));
    UIImage* kept = lazy->imageForURL(address.get());
    EXPECT_EQ(kept->size(), CGSizeMake(60, 60)) << "the processed image replaced the fetched one";
    // The old cell may have been reused for another row, and if so it must not show row 0's image.
    if (cell->superview()) {
        EXPECT_NE(cell->imageView()->image(), kept) << "a reused cell shows its own row";
    }

    // Back on screen, the row shows the kept image at once.
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();
    // Back on screen, row 0 shows the stored image as soon as it is laid out.
    EXPECT_EQ(table->cellForRowAtIndexPath(first.get())->imageView()->image(), kept);
}

TEST_F(LazyTableImagesTest, ADelegateKeepingTheFetchedImageLeavesItCached) {
    rows->keepFetched = true;
    rt::Ref<NSIndexPath> first = NSIndexPath::indexPathForRowInSection(0, 0);
    rt::Ref<NSURL> address = NSURL::URLWithString(rows->addresses[0]);
    table->reloadData();
    table->layoutIfNeeded();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return lazy->imageForURL(address.get()) != nullptr; }, kNetworkWait));
    // When the delegate returns the fetched image itself, the 80×80 original is what gets kept.
    EXPECT_EQ(lazy->imageForURL(address.get())->size(), CGSizeMake(80, 80));
    EXPECT_EQ(table->cellForRowAtIndexPath(first.get())->imageView()->image(), lazy->imageForURL(address.get()));

    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return cache()->loadingImages().empty(); }, kNetworkWait));
    // A fetch that completes after its screen (the delegate) has gone reaches nobody: the
    // delegate is held weakly, and the fetched image stays unprocessed.
    rt::Ref<AvatarRows> shortLived = AvatarRows::alloc();
    shortLived->addresses = rows->addresses;
    // The delegate is swapped for a short-lived object, and releasing that object must clear the
    // lazy images' reference to it.
    lazy->setDelegate(shortLived.get());
    rt::Ref<NSURL> other = NSURL::URLWithString(rows->addresses[1]);
    cache()->flushMemory();
    lazy->startDownloadIndexPath(other.get(), NSIndexPath::indexPathForRowInSection(1, 0).get());
    shortLived = nullptr;
    EXPECT_EQ(lazy->delegate(), nullptr);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return lazy->imageForURL(other.get()) != nullptr; }, kNetworkWait));
    EXPECT_EQ(lazy->imageForURL(other.get())->size(), CGSizeMake(80, 80));
    // With no delegate, no row yields an address, so asking for the on-screen rows starts nothing.
    lazy->loadImagesForOnscreenRows();
    EXPECT_TRUE(cache()->loadingImages().empty()) << "without a delegate no row has an address";
}
