/*
 * Finds the image for an address in three steps: memory, then (when cacheInFile is set) the file
 * named by the key's digest, then a network fetch. The first caller for a key opens its waiting
 * list and starts the fetch; later callers only join that list. The fetch's handler runs on the
 * main queue, stores the decoded image, and then notifyBlocksForKey empties the list.
 * cacheDirectory works its folder out again whenever the configuration generation changes.
 */
#include "support/widgets/imagecache/ImageCache.h"

#include "platform/dispatch/NSOperationQueue.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"
#include "platform/security/CommonDigest.h"

#include <cstdio>

namespace {

// The waiting list's first room: most addresses are asked for by a few rows at once.
constexpr size_t kWaitingRoom = 3;

// Each of the 32 SHA-256 bytes becomes two lowercase hex digits, so every file name is 64
// characters long; `two` holds the two digits and the terminator that snprintf writes.
std::string hexDigest(const std::string& text) {
    unsigned char md[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256(text.data(), CC_LONG(text.size()), md);
    std::string out;
    char two[3];
    for (unsigned char byte : md) {
        std::snprintf(two, sizeof two, "%02x", byte);
        out += two;
    }
    return out;
}

}  // namespace

TN_DEFINE_CLASS(ImageCache) {}

ImageCache* ImageCache::sharedInstance() {
    // The lambda runs only on the first call, through function-local static initialisation; leak
    // keeps the object alive after `made` goes out of scope.
    static ImageCache* const shared = [] {
        rt::Ref<ImageCache> made = ImageCache::alloc();
        return made.leak();
    }();
    return shared;
}

std::string ImageCache::cacheDirectory() {
    const uint64_t generation = tn::Configuration::generation();
    // The path is recomputed on the first call and after any change of generation, and the folder
    // is created again at that point.
    if (cacheDirectory_.empty() || generation != cacheDirectoryGeneration_) {
        rt::Ref<NSArray> library = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true);
        const std::string base = library && library->count() ? rt::as<NSString>(library->objectAtIndex(0))->utf8() : "";
        cacheDirectory_ = base + "/Private Documents/Image Cache";
        cacheDirectoryGeneration_ = generation;
        // A failure shows later as a file that cannot be written, which is ignored.
        NSFileManager::defaultManager()->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(
            NSString::with(cacheDirectory_).get(), true, nullptr, nullptr);
    }
    return cacheDirectory_;
}

// cacheDirectory may create the folder as a side effect, so a path handed out here already has its
// folder in place.
std::string ImageCache::cachePathForKey(const std::string& key) { return cacheDirectory() + "/" + hexDigest(key); }

std::string ImageCache::keyForURL(const NSURL* url) {
    rt::Ref<NSString> text = url ? url->absoluteString() : nullptr;
    return text ? text->utf8() : std::string();
}

void ImageCache::notifyBlocksForKey(const std::string& key) {
    auto it = loadingImages_.find(key);
    if (it == loadingImages_.end()) return;
    std::vector<Completion> waiting = std::move(it->second);
    loadingImages_.erase(it);
    rt::Ref<UIImage> image;
    if (auto found = images_.find(key); found != images_.end()) image = found->second;
    // An empty std::function is skipped, not called.
    for (const Completion& completion : waiting)
        if (completion) completion(image.get());
}

void ImageCache::imageFromURLUsingBlock(const NSURL* url, Completion completion) {
    imageFromURLCacheInFileUsingBlock(url, true, std::move(completion));
}

void ImageCache::imageFromURLCacheInFileUsingBlock(const NSURL* url, bool cacheInFile, Completion completion) {
    const std::string key = keyForURL(url);
    // A memory hit calls the completion synchronously, before this method returns.
    if (auto found = images_.find(key); found != images_.end()) {
        rt::Ref<UIImage> image = found->second;
        if (completion) completion(image.get());
        return;
    }
    if (cacheInFile) {
        // A file hit is copied into memory, so the next request for it does not read the disk.
        if (rt::Ref<UIImage> image = UIImage::imageWithContentsOfFile(cachePathForKey(key))) {
            images_[key] = image;
            if (completion) completion(image.get());
            return;
        }
    }
    // A fetch for this key is already running, so the completion only joins its list and no second
    // request goes out.
    if (auto waiting = loadingImages_.find(key); waiting != loadingImages_.end()) {
        waiting->second.push_back(std::move(completion));
        return;
    }
    // operator[] creates the entry, and its presence marks a running fetch. Example: three rows
    // ask for one address; the first creates the list and fetches, the other two append, and all
    // three are called in that order when the fetch ends.
    std::vector<Completion>& list = loadingImages_[key];
    list.reserve(kWaitingRoom);
    list.push_back(std::move(completion));
    fetch(url, key, cacheInFile);
}

void ImageCache::fetch(const NSURL* url, const std::string& key, bool cacheInFile) {
    rt::Ref<NSURLRequest> request = NSURLRequest::requestWithURL(url);
    // The closure holds a retained reference to the cache until the handler has run.
    rt::Ref<ImageCache> self(this);
    NSURLConnection::sendAsynchronousRequestQueueCompletionHandler(
        request.get(), NSOperationQueue::mainQueue(),
        [self, key, cacheInFile](NSURLResponse* response, NSData* data, NSError* error) {
            // as<> yields null for a response that is not HTTP, and that case counts as a failure.
            const auto* http = rt::as<NSHTTPURLResponse>(response);
            if (!error && data && http && http->statusCode() == 200) {
                // The bytes are written to the file only after they have decoded as an image.
                if (rt::Ref<UIImage> image = UIImage::imageWithData(data->span())) {
                    if (cacheInFile) data->writeToFileAtomically(NSString::with(self->cachePathForKey(key)).get(), false);
                    self->images_[key] = image;
                }
            }
            // This runs on every outcome, failures included, so each waiting caller always gets a
            // call.
            self->notifyBlocksForKey(key);
        });
}

UIImage* ImageCache::cachedImageWithURL(const NSURL* url) const {
    auto found = images_.find(keyForURL(url));
    return found == images_.end() ? nullptr : found->second.get();
}

void ImageCache::cacheImageWithURL(UIImage* image, const NSURL* url) {
    const std::string key = keyForURL(url);
    // A nil image removes the address's entry instead of storing nil.
    if (image) images_[key] = image;
    else images_.erase(key);
}

// Only the memory cache is cleared; the files and any waiting lists remain.
void ImageCache::flushMemory() { images_.clear(); }
