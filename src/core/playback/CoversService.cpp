/*
 * Looks up cover images for songs. A stored artwork file is answered at once. Otherwise a
 * track.search request goes to the configured metadata service, the XML answer is scanned for the
 * highest-ranked image element, and that address is downloaded synchronously on a fresh serial
 * queue. The download is saved through the local storage and answered on the main queue. The
 * lookup closures retain the service, the song identifier and the caller's closure until the
 * answer is delivered.
 */
#include "core/playback/CoversService.h"

#include "core/model/Song.h"
#include "core/net/HttpRequest.h"
#include "core/net/NSDictionaryExtensions.h"
#include "core/net/NSStringExtensions.h"
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/storage/LocalStorage.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"

#include <array>
#include <mutex>

TN_DEFINE_CLASS(CoversService) {}

namespace {

// An entry's index is its rank.
constexpr std::array<std::string_view, 4> kImageSizes = {"small", "medium", "large", "extralarge"};

// The scheme is lowercased first, so "HTTPS" passes; a null URL or null scheme fails.
bool isWebAddress(const NSURL* url) {
    rt::Ref<NSString> scheme = url ? url->scheme() : nullptr;
    if (!scheme) return false;
    const std::string s = scheme->lowercaseString()->utf8();
    return s == "http" || s == "https";
}

// An encoding that yields null becomes an empty value, so the query still carries the key.
rt::Ref<NSString> orEmpty(rt::Ref<NSString> text) { return text ? text : NSString::with(""); }

}  // namespace

// The mutex makes the first creation happen once, from any thread.
CoversService* CoversService::sharedInstance() {
    static std::mutex lock;
    static CoversService* service = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!service) {
        service = CoversService::alloc()->init().leak();
        service->makeImmortal();
    }
    return service;
}

rt::Ref<CoversService> CoversService::init() { return initWithLocalStorage(LocalStorage::sharedInstance()); }

rt::Ref<CoversService> CoversService::initWithLocalStorage(LocalStorage* storage) {
    // Without a storage there is no service: init answers null.
    if (!storage) return nullptr;
    storage_ = storage;
    return this;
}

int32_t CoversService::imageSizeFromXMLElement(XMLElement* element) const {
    rt::Ref<XMLNode> size = element ? element->attributeForName("size") : nullptr;
    if (!size) return 0;
    const std::string value = size->stringValue();
    // The match is exact and case-sensitive, so "Medium" ranks 0.
    for (size_t i = 0; i < kImageSizes.size(); ++i)
        if (value == kImageSizes[i]) return int32_t(i);
    return 0;
}

void CoversService::findImageForAudioFindBlock(Song* song, FindBlock findBlock) {
    // A null song or an empty closure returns without any call.
    if (!song || !findBlock) return;
    rt::Ref<NSString> uid = song->uid();
    const std::string uidText = uid ? uid->utf8() : std::string();
    // A stored hit calls the closure synchronously on the caller's thread.
    if (storage_->hasSavedArtworkForSongWithUID(uidText)) {
        rt::Ref<NSURL> stored = storage_->localURLForArtworkWithSongUID(uidText);
        findBlock(uid.get(), stored.get());
        return;
    }

    const tn::Settings settings = tn::Configuration::current();
    rt::Ref<NSDictionary> query = NSDictionary::with({
        {"method"_ns, "track.search"_ns},
        {"track"_ns, orEmpty(Extensions::URLEncodedString(song->title().get())).get()},
        {"artist"_ns, orEmpty(Extensions::URLEncodedString(song->artist().get())).get()},
        {"api_key"_ns, NSString::with(settings.metadataApiKey).get()},
    });
    rt::Ref<NSString> queryText = Extensions::toHttpRequestString(query.get());
    rt::Ref<NSURL> address =
        NSURL::URLWithString(settings.metadataBase + "/2.0/?" + (queryText ? queryText->utf8() : std::string()));
    // A malformed address still answers nil asynchronously on the main queue.
    if (!address) {
        dispatch_async(dispatch_get_main_queue(), [uid, findBlock] { findBlock(uid.get(), nullptr); });
        return;
    }

    rt::Ref<CoversService> self(this);
    auto search = HttpRequest::alloc()->initWithURLCompleteBlock(address.get(), [self, uid, findBlock](HttpRequest* request) {
        HttpRequestState* state = request->state();
        // A failed search answers nil on the thread running this completion, without a hop to the
        // main queue.
        if (!state || state->isFailed()) {
            findBlock(uid.get(), nullptr);
            return;
        }
        // May be empty; downloadImage then answers nil.
        std::string best = self->bestImageAddress(request->data());
        // One queue per lookup, so that several covers download side by side; it lives until
        // its one step has run.
        dispatch_queue_t queue = dispatch_queue_create("ImagesQueue", DISPATCH_QUEUE_SERIAL);
        dispatch_async(queue, [self, uid, best = std::move(best), findBlock]() mutable {
            self->downloadImage(uid, std::move(best), std::move(findBlock));
        });
    });
    search->start();
}

std::string CoversService::bestImageAddress(const NSData* body) const {
    if (!body) return {};
    rt::Ref<XMLDocument> document = XMLDocument::alloc()->initWithDataOptionsError(body, 0, nullptr);
    if (!document) return {};
    auto images = document->nodesForXPathError("//image", nullptr);
    if (!images) return {};
    // Starting at 0 means small or unknown images are never chosen. For example, medium,
    // extralarge and large give extralarge; an answer with only small images gives an empty
    // address. On ties the first image is kept.
    int32_t bestRank = 0;
    std::string address;
    for (const rt::Ref<XMLNode>& node : *images) {
        rt::Ref<XMLElement> element = XMLElement::cast(node.get());
        const int32_t rank = imageSizeFromXMLElement(element.get());
        if (rank > bestRank) {
            bestRank = rank;
            address = node->stringValue();
        }
    }
    return address;
}

void CoversService::downloadImage(rt::Ref<NSString> uid, std::string address, FindBlock findBlock) {
    rt::Ref<NSData> data;
    // An empty address yields no URL, so nothing is fetched.
    rt::Ref<NSURL> url = address.empty() ? nullptr : NSURL::URLWithString(address);
    // The answer comes from outside: only web addresses are fetched, never local files or
    // other schemes it might name.
    if (isWebAddress(url.get())) {
        rt::Ref<NSURLResponse> response;
        data = NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(url.get()).get(), &response, nullptr);
        // An error page is no picture: only a successful answer with a body counts as an image.
        auto* http = response && response->isKindOfClass(NSHTTPURLResponse::staticClass())
                         ? static_cast<NSHTTPURLResponse*>(response.get())
                         : nullptr;
        // Only statuses 200 to 299 with a non-empty body are kept, so a 404 page or an empty 200
        // is discarded.
        if (!http || http->statusCode() < 200 || http->statusCode() > 299 || !data || data->length() == 0) data = nullptr;
    }
    if (!data) {
        dispatch_async(dispatch_get_main_queue(), [uid, findBlock] { findBlock(uid.get(), nullptr); });
        return;
    }
    const std::string uidText = uid ? uid->utf8() : std::string();
    // Reading the entry back after saving means a failed save answers nil instead of a file that
    // does not exist.
    storage_->saveArtworkForSongWithUIDWithData(uidText, data.get());
    rt::Ref<NSURL> stored = storage_->hasSavedArtworkForSongWithUID(uidText) ? storage_->localURLForArtworkWithSongUID(uidText)
                                                                              : nullptr;
    dispatch_async(dispatch_get_main_queue(), [uid, stored, findBlock] { findBlock(uid.get(), stored.get()); });
}
