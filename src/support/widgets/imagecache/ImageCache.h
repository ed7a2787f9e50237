// The shared cache of images fetched by address. Images are kept in memory by the address's
// absolute text (no limit, no eviction: flushMemory empties it) and, when asked, also as files in
// Library/"Private Documents"/"Image Cache", each named by the hex SHA-256 of its key (the address
// itself holds slashes and could reach outside the folder). One fetch per address serves every
// caller waiting for it; only an answer of status 200 whose body decodes as an image is kept, so
// a failed fetch is tried again by the next request.
//
// The UIImageView and UITableViewCell categories of the library live in LazyTableImages.h.
//
// Main thread only: callers are interface code and fetches complete on the main operation queue.
// The shared instance is made once and never released.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class ImageCache : public NSObject {
    TN_DECLARE_CLASS(ImageCache, NSObject)
public:
    // Called with the image, or nil when the fetch failed.
    using Completion = std::function<void(UIImage* image)>;

    static ImageCache* sharedInstance();

    // The fields, each made on first use: the memory cache, the waiting completions of the
    // addresses being fetched (a key is present exactly while its fetch runs), the file cache's
    // folder (made when missing; worked out again when the sandbox moves).
    const std::unordered_map<std::string, rt::Ref<UIImage>>& images() const noexcept { return images_; }
    const std::unordered_map<std::string, std::vector<Completion>>& loadingImages() const noexcept {
        return loadingImages_;
    }
    std::string cacheDirectory();
    // Where the file of a key lies.
    std::string cachePathForKey(const std::string& key);

    // The key of an address: its absolute text.
    static std::string keyForURL(const NSURL* url);
    // Calls the key's waiting completions in the order they came, each with the memory cache's
    // image for the key (nil after a failed fetch). The list is taken out first, so that a
    // completion asking for the same address again starts a fresh fetch.
    void notifyBlocksForKey(const std::string& key);

    // Asking for an image: at once from memory (or the file cache), else after the fetch.
    void imageFromURLUsingBlock(const NSURL* url, Completion completion);
    void imageFromURLCacheInFileUsingBlock(const NSURL* url, bool cacheInFile, Completion completion);

    // The memory cache
    UIImage* cachedImageWithURL(const NSURL* url) const;
    void cacheImageWithURL(UIImage* image, const NSURL* url);
    void flushMemory();

    ImageCache() = default;

private:
    void fetch(const NSURL* url, const std::string& key, bool cacheInFile);

    std::unordered_map<std::string, rt::Ref<UIImage>> images_;
    std::unordered_map<std::string, std::vector<Completion>> loadingImages_;
    std::string cacheDirectory_;
    uint64_t cacheDirectoryGeneration_ = 0;
};
