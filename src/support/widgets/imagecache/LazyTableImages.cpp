/*
 * Defines the selectors of the delegate and cell contracts, installs the cell's default handling
 * on UITableViewCell through a start-up hook, and implements the table helper. A cell being built
 * gets its image from memory, or else the placeholder and a fetch unless the table is scrolling.
 * The scroll-end callbacks then fetch the visible rows that still lack an image. Each image
 * reaches a cell only through the didLoadLazyImage message, so a cell subclass that overrides it
 * takes over the display.
 */
#include "support/widgets/imagecache/LazyTableImages.h"

#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Runtime.h"
#include "support/widgets/imagecache/ImageCache.h"

namespace LazyTableImagesDelegate {
const rt::Sel<NSURL*(LazyTableImages*, NSIndexPath*)> lazyTableImagesLazyImageURLForIndexPath(
    "lazyTableImages:lazyImageURLForIndexPath:");
const rt::Sel<UIImage*(LazyTableImages*, UIImage*, NSIndexPath*)> lazyTableImagesPostProcessLazyImageForIndexPath(
    "lazyTableImages:postProcessLazyImage:forIndexPath:");
}  // namespace LazyTableImagesDelegate

namespace LazyTableImageCell {
const rt::Sel<void(LazyTableImages*, UIImage*)> lazyTableImagesDidLoadLazyImage("lazyTableImages:didLoadLazyImage:");
}

namespace {

// UITableViewCell(LazyTableImages): a nil image leaves the cell as it is (the placeholder stays).
void cellDidLoadLazyImage(NSObject* self, rt::SEL, LazyTableImages*, UIImage* image) {
    // The cast holds because the method is added only to UITableViewCell, so the receiver is
    // always that class or a subclass.
    if (image) static_cast<UITableViewCell*>(self)->imageView()->setImage(image);
}

void installCellCategory() {
    // The function takes the receiver and the selector first, followed by the message's two
    // arguments, which matches the selector's types.
    UITableViewCell::staticClass()->addMethod(LazyTableImageCell::lazyTableImagesDidLoadLazyImage,
                                              reinterpret_cast<rt::IMP>(&cellDidLoadLazyImage),
                                              LazyTableImageCell::lazyTableImagesDidLoadLazyImage.types());
}

const rt::LoadHook cellCategoryHook(0, "UITableViewCell(LazyTableImages)", &installCellCategory);

}  // namespace

TN_DEFINE_CLASS(LazyTableImages) {}

UIImage* LazyTableImages::imageForURL(const NSURL* url) const {
    return ImageCache::sharedInstance()->cachedImageWithURL(url);
}

rt::Ref<NSURL> LazyTableImages::urlForIndexPath(NSIndexPath* indexPath) const {
    rt::Ref<NSObject> d = delegate_.lock();
    // With no delegate, or one that does not answer, the row has no address, so it gets no image
    // and no fetch.
    if (!d || !d->respondsToSelector(LazyTableImagesDelegate::lazyTableImagesLazyImageURLForIndexPath)) return nullptr;
    return rt::Ref<NSURL>(rt::send(d.get(), LazyTableImagesDelegate::lazyTableImagesLazyImageURLForIndexPath,
                                   const_cast<LazyTableImages*>(this), indexPath));
}

void LazyTableImages::startDownloadIndexPath(const NSURL* url, NSIndexPath* indexPath) {
    // The address and the index path are retained by the closure because the fetch outlives this
    // call; the helper itself is held weakly, so a released helper drops the result.
    rt::Ref<NSURL> address(const_cast<NSURL*>(url));
    rt::Ref<NSIndexPath> path(indexPath);
    rt::Weak<LazyTableImages> weak(this);
    // Passing false keeps the file cache out: images come only from memory or the network.
    ImageCache::sharedInstance()->imageFromURLCacheInFileUsingBlock(url, false, [weak, address, path](UIImage* fetched) {
        rt::Ref<LazyTableImages> self = weak.lock();
        // The result is also dropped once the table view has been cleared.
        if (!self || !self->tableView_) return;
        rt::Ref<UIImage> image(fetched);
        rt::Ref<NSObject> d = self->delegate_.lock();
        // Only a non-nil image is offered to the delegate for post-processing.
        if (image && d && d->respondsToSelector(LazyTableImagesDelegate::lazyTableImagesPostProcessLazyImageForIndexPath)) {
            rt::Ref<UIImage> processed(rt::send(d.get(), LazyTableImagesDelegate::lazyTableImagesPostProcessLazyImageForIndexPath,
                                                self.get(), image.get(), path.get()));
            // A different object replaces the cached image for the address. A nil result erases
            // the entry, and the cell then receives nil and keeps its placeholder.
            if (processed.get() != image.get()) ImageCache::sharedInstance()->cacheImageWithURL(processed.get(), address.get());
            image = processed;
        }
        // cellForRowAtIndexPath returns nil for a row that is off screen, and such a row is left
        // untouched.
        if (UITableViewCell* cell = self->tableView_->cellForRowAtIndexPath(path.get()))
            rt::send(cell, LazyTableImageCell::lazyTableImagesDidLoadLazyImage, self.get(), image.get());
    });
}

void LazyTableImages::addLazyImageForCellWithIndexPath(UITableViewCell* cell, NSIndexPath* indexPath) {
    rt::Ref<NSURL> url = urlForIndexPath(indexPath);
    if (!url || !cell) return;
    if (UIImage* image = imageForURL(url.get())) {
        rt::send(cell, LazyTableImageCell::lazyTableImagesDidLoadLazyImage, this, image);
        return;
    }
    // The placeholder is sent even when it is nil; the default handler then leaves the cell
    // unchanged.
    rt::send(cell, LazyTableImageCell::lazyTableImagesDidLoadLazyImage, this, placeholderImage_.get());
    // No fetch starts while the finger drags or the table coasts; the scroll-end callbacks pick up
    // these rows later.
    if (tableView_ && (tableView_->isDragging() || tableView_->isDecelerating())) return;
    startDownloadIndexPath(url.get(), indexPath);
}

void LazyTableImages::loadImagesForOnscreenRows() {
    if (!tableView_) return;
    for (const rt::Ref<NSIndexPath>& path : tableView_->indexPathsForVisibleRows()) {
        rt::Ref<NSURL> url = urlForIndexPath(path.get());
        // Rows that already have an image are skipped; a row whose fetch is still running only
        // joins that fetch's waiting list in the cache.
        if (url && !imageForURL(url.get())) startDownloadIndexPath(url.get(), path.get());
    }
}

void LazyTableImages::scrollViewDidEndDraggingWillDecelerate(UIScrollView*, bool decelerate) {
    // When the table will keep moving, the load waits for scrollViewDidEndDecelerating.
    if (!decelerate) loadImagesForOnscreenRows();
}

void LazyTableImages::scrollViewDidEndDecelerating(UIScrollView*) { loadImagesForOnscreenRows(); }

namespace UIImageViewImageCache {

void ic_loadImageFromURL(UIImageView* view, const NSURL* url) {
    rt::Weak<UIImageView> weak(view);
    ImageCache::sharedInstance()->imageFromURLUsingBlock(url, [weak](UIImage* image) {
        rt::Ref<UIImageView> shown = weak.lock();
        // A nil image, or a view that has already been freed, leaves the view as it is.
        if (image && shown) shown->setImage(image);
    });
}

}  // namespace UIImageViewImageCache
