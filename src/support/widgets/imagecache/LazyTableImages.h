// Images for the rows of a table view: a cell gets its image at once when it is in memory, else
// the placeholder, and fetches (through the shared ImageCache, without the file cache) start only
// for rows on screen and only while the table is neither dragged nor coasting; when scrolling
// stops, the visible rows without an image are fetched. A fetched image may be post-processed by
// the delegate, and the processed one then replaces it in the memory cache. A row whose cell has
// left the screen when its image arrives is not touched.
//
// Also the library's two categories: UIImageView(ImageCache), an image view that loads its image
// from an address, and UITableViewCell(LazyTableImages), by which every cell shows an image handed
// to it ("lazyTableImages:didLoadLazyImage:", installed on the cell class at start-up so that
// subclasses may answer it their own way).
//
// Main thread only. The delegate is a zeroing weak reference (a late fetch must not reach a
// screen that has gone); the table view and the placeholder are retained.
#pragma once

#include "platform/foundation/NSIndexPath.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Selector.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITableView.h"

class LazyTableImages;

// The delegate's contract: the address of a row (required; nil for none) and, optionally, the
// image to show and keep in place of a fetched one.
namespace LazyTableImagesDelegate {
extern const rt::Sel<NSURL*(LazyTableImages*, NSIndexPath*)> lazyTableImagesLazyImageURLForIndexPath;  // "lazyTableImages:lazyImageURLForIndexPath:"
extern const rt::Sel<UIImage*(LazyTableImages*, UIImage*, NSIndexPath*)>
    lazyTableImagesPostProcessLazyImageForIndexPath;  // "lazyTableImages:postProcessLazyImage:forIndexPath:"
}  // namespace LazyTableImagesDelegate

// What every table cell answers (the category): shows a non-nil image in its image view.
namespace LazyTableImageCell {
extern const rt::Sel<void(LazyTableImages*, UIImage*)> lazyTableImagesDidLoadLazyImage;  // "lazyTableImages:didLoadLazyImage:"
}

class LazyTableImages : public NSObject {
    TN_DECLARE_CLASS(LazyTableImages, NSObject)
public:
    // The shared cache's image in memory for the address, or nil.
    UIImage* imageForURL(const NSURL* url) const;
    // Fetches the row's image and hands it (processed) to the row's cell if it is still shown.
    void startDownloadIndexPath(const NSURL* url, NSIndexPath* indexPath);
    // For a cell being built: its image, else the placeholder and (unless scrolling) a fetch.
    void addLazyImageForCellWithIndexPath(UITableViewCell* cell, NSIndexPath* indexPath);
    void loadImagesForOnscreenRows();
    // The table's scroll events, forwarded by the owner.
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView* scrollView, bool decelerate);
    void scrollViewDidEndDecelerating(UIScrollView* scrollView);

    // Properties
    NSObject* delegate() const { return delegate_.lock().get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    UITableView* tableView() const noexcept { return tableView_.get(); }
    void setTableView(UITableView* tableView) { tableView_ = tableView; }
    UIImage* placeholderImage() const noexcept { return placeholderImage_.get(); }
    void setPlaceholderImage(UIImage* image) { placeholderImage_ = image; }

    LazyTableImages() = default;

private:
    rt::Ref<NSURL> urlForIndexPath(NSIndexPath* indexPath) const;

    rt::Weak<NSObject> delegate_;
    rt::Ref<UITableView> tableView_;
    rt::Ref<UIImage> placeholderImage_;
};

// The image view category.
namespace UIImageViewImageCache {
// Asks the shared cache (file cache on) and shows the image when it arrives, if the view is
// still there (the view is held weakly meanwhile).
void ic_loadImageFromURL(UIImageView* view, const NSURL* url);
}  // namespace UIImageViewImageCache
