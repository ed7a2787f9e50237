/*
 * Implements the VK service's album fetch, token check and single-song refresh on top of the VKAPI
 * helpers. Album and song requests go out through HttpRequest, and their completion blocks parse
 * the XML, find or create store objects by uid, and save the current thread's context.
 * updateSongCompleteBlock always goes through updateAccessTokenIfNeeded first, so the song request
 * uses the token as it stands after any re-sign-in. The anonymous SongUpdater forwards the song
 * model's refreshes to the shared instance once registerWithSongModel has installed it.
 */
#include "core/vk/VKAPIService.h"

#include "core/device/PortMapper.h"
#include "core/model/Album.h"
#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/net/HttpRequest.h"
#include "platform/foundation/NSMutableData.h"
#include "core/net/NSStringHTML.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKSessionUpdater.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(VKAPIService) {}

namespace {


// The song model's refresh of a song, answered by the service.
class SongUpdater final : public model::SongUpdater {
public:
    void updateSongCompleteBlock(Song* song, std::function<void()> completeBlock) override {
        VKAPIService::sharedInstance()->updateSongCompleteBlock(song, std::move(completeBlock));
    }
};

}  // namespace

// The static is initialised once, even under concurrent first calls. leak() gives up the creating
// reference and makeImmortal keeps the object from being freed, so the raw pointer stays valid for
// the whole process.
VKAPIService* VKAPIService::sharedInstance() {
    static VKAPIService* const instance = [] {
        VKAPIService* service = alloc().leak();
        service->makeImmortal();
        return service;
    }();
    return instance;
}

void VKAPIService::registerWithSongModel() { model::SongModelServices::setSongUpdater(std::make_shared<SongUpdater>()); }

void VKAPIService::albumsForUserIdWithCallback(const std::optional<std::string>& userId, ArrayCallback callback) {
    // With no userId the query ends at its first pair, so the request goes out with neither owner
    // nor token.
    rt::Ref<NSURL> address = vk::methodURL("audio.getAlbums", {{"owner_id", userId}, {"access_token", vk::accessToken()}});
    HttpRequest::requestWithURLCompleteBlock(address.get(), [userId, callback = std::move(callback)](HttpRequest* request) {
        rt::Ref<NSMutableArray> albums = NSMutableArray::array();
        rt::Ref<XMLDocument> reply = vk::parseReply(request->data());
        // Every album in this reply gets the same owner, and that owner is nil when userId was
        // nil.
        rt::Ref<NSString> owner = userId ? NSString::with(*userId) : nullptr;
        for (const rt::Ref<XMLElement>& item : vk::rootChildren(reply.get(), "album")) {
            std::optional<std::string> albumId = vk::childText(item.get(), "album_id");
            // An item without album_id cannot be matched to a stored album, so it is skipped.
            if (!albumId) continue;
            rt::Ref<NSString> uid = NSString::with(*albumId);
            rt::Ref<Album> album = Album::findOneWithUID(uid.get());
            if (!album) album = Album::createOne();
            // If createOne yields nothing, that item is left out of the result and the rest are
            // still merged.
            if (!album) continue;
            album->setUid(uid.get());
            album->setOwnerID(owner.get());
            // VK sends names HTML-escaped inside its XML, as it does a song's artist and title.
            std::optional<std::string> title = vk::childText(item.get(), "title");
            album->setTitle(title ? HTML::stringByDecodingHTMLEntities(NSString::with(*title).get()).get() : nullptr);
            albums->addObject(album.get());
        }
        // The context is saved even when no album was touched. The callback runs after the save,
        // so the albums it gets are already stored.
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        if (callback) callback(albums.get());
    });
}

void VKAPIService::updateAccessTokenIfNeeded(Block block) {
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    // Both addresses must exist and match. A first run, with no stored address, therefore always
    // re-signs in.
    std::optional<std::string> storedAddress = settings->deviceIP();
    std::optional<std::string> currentAddress = vk::textOf(PortMapper::localAddress().get());
    bool sameAddress = storedAddress && currentAddress && *storedAddress == *currentAddress;

    bool granted = false;
    rt::Ref<NSURL> address = vk::methodURL("getUserSettings", {{"access_token", vk::accessToken()}});
    // This blocks the calling thread for up to kFetchTimeout. A failed fetch, an empty body or a
    // reply without a response element leaves granted false.
    if (rt::Ref<XMLDocument> reply = vk::parseReply(vk::fetchSynchronously(address.get(), nullptr).get())) {
        std::vector<rt::Ref<XMLElement>> responses = vk::elementsForXPath(reply.get(), "//response");
        if (!responses.empty()) {
            std::optional<std::string> mask = vk::childText(responses.front().get(), "settings");
            // The comparison is exact against the mask the sign-in requests, so any other
            // permission set counts as not granted.
            granted = mask && *mask == vk::kPermissionMask;
        }
    }
    if (sameAddress && granted) {
        if (block) block();
        return;
    }
    // The closure stores the current address only after the re-sign-in ends, whatever its outcome,
    // so the next check compares against it.
    VKSessionUpdater::updateSessionWithBlock([currentAddress, block = std::move(block)] {
        TunorinSettings::sharedInstance()->setDeviceIP(currentAddress);
        if (block) block();
    });
}

void VKAPIService::updateSongCompleteBlock(Song* song, Block completeBlock) {
    // Owner and uid are read on the caller's thread before the token check. A null song gives
    // nullopt for both.
    std::optional<std::string> owner = song ? vk::textOf(song->ownerID().get()) : std::nullopt;
    std::optional<std::string> uid = song ? vk::textOf(song->uid().get()) : std::nullopt;
    updateAccessTokenIfNeeded([owner, uid, completeBlock = std::move(completeBlock)] {
        rt::Ref<NSURL> address =
            vk::methodURL("audio.get", {{"uid", owner}, {"access_token", vk::accessToken()}, {"aids", uid}});
        HttpRequest::requestWithURLCompleteBlock(address.get(), [completeBlock](HttpRequest* request) {
            NSData* body = request->data();
            // A missing or empty body skips the merge, but the completion below still runs.
            if (body && body->length() > 0) {
                rt::Ref<XMLDocument> reply = vk::parseReply(body);
                bool changed = false;
                // "//audio" matches at any depth. An error reply has none, so nothing changes and
                // no save happens.
                for (const rt::Ref<XMLElement>& item : vk::elementsForXPath(reply.get(), "//audio")) {
                    std::optional<std::string> aid = vk::childText(item.get(), "aid");
                    if (!aid) continue;
                    rt::Ref<Song> found = Song::findOneWithUID(NSString::with(*aid).get());
                    if (!found) found = Song::createOne();
                    if (!found) continue;
                    // A freshly created song gets all its fields from the element alone.
                    found->updateWithXMLElement(item.get());
                    changed = true;
                }
                if (changed) CoreDataStack::sharedInstance()->saveContextForCurrentThread();
            }
            // The completion is posted to the main queue after any save, so code run there sees
            // the stored songs.
            dispatch_async(dispatch_get_main_queue(), [completeBlock] {
                if (completeBlock) completeBlock();
            });
        });
    });
}
