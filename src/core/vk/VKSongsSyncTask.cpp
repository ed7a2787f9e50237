#include "core/vk/VKSongsSyncTask.h"

#include "core/model/Song.h"
#include "core/storage/LocalStorage.h"
#include "core/store/CoreDataStack.h"
#include "core/store/EntityDAO.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKServices.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

TN_DEFINE_CLASS(VKSongsSyncTask) {}

namespace {

// Entries of a list (songs, files) by identifier: each claim takes the earliest entry of the
// identifier not yet taken; a hash lookup instead of a search of the whole list.
class ClaimList {
public:
    explicit ClaimList(size_t size) : claimed_(size, false) {}

    void add(std::string uid, size_t index) { byUID_[std::move(uid)].entries.push_back(index); }
    std::optional<size_t> claim(const std::string& uid) {
        auto it = byUID_.find(uid);
        if (it == byUID_.end() || it->second.next == it->second.entries.size()) return std::nullopt;
        size_t index = it->second.entries[it->second.next++];
        claimed_[index] = true;
        return index;
    }
    bool isClaimed(size_t index) const { return claimed_[index]; }
    // The list's entries nobody claimed, in their order.
    template <class T>
    std::vector<T> unclaimed(std::vector<T> list) const {
        std::vector<T> out;
        for (size_t k = 0; k < list.size(); ++k) {
            if (!claimed_[k]) out.push_back(std::move(list[k]));
        }
        return out;
    }

private:
    struct Entries {
        std::vector<size_t> entries;
        size_t next = 0;
    };
    std::unordered_map<std::string, Entries> byUID_;
    std::vector<bool> claimed_;
};

}  // namespace

rt::Ref<VKSongsSyncTask> VKSongsSyncTask::init() {
    initWithName(NSLocalizedString(kNameKey, "")->utf8());
    return rt::Ref<VKSongsSyncTask>(this);
}

void VKSongsSyncTask::asyncTaskMain() {
    NetworkActivityIndicator::setVisible(true);
    // Without a user every stored song would count as the user's, and the merge would delete them.
    std::optional<std::string> user = vk::userId();
    if (!user || user->empty()) {
        setError(NSError::errorWithDomain("VKAPIErrorDomain", vk::kErrorNoUser, "No signed-in VK user").get());
        return;
    }

    rt::Ref<NSError> failure;
    rt::Ref<NSURL> address = vk::methodURL("audio.get", {{"uid", user}, {"access_token", vk::accessToken()}});
    rt::Ref<NSData> body = vk::fetchSynchronously(address.get(), &failure);
    if (!body) {
        setError(failure.get());
        return;
    }
    if (rt::Ref<NSError> refused = mergeReply(body.get(), *user)) setError(refused.get());
}

rt::Ref<NSError> VKSongsSyncTask::mergeReply(const NSData* body, const std::string& user) {
    rt::Ref<XMLDocument> reply = vk::parseReply(body);
    if (rt::Ref<NSError> refused = vk::replyError(reply.get())) return refused;
    // A list cut short would read as songs removed from it, and they would be deleted here.
    if (!vk::isWellFormed(body))
        return NSError::errorWithDomain("VKAPIErrorDomain", vk::kErrorNotAReply, "The song list arrived broken");

    // The user's songs and the stored files by identifier, each identifier with its entries in
    // list order: a reply item claims the first entry still unclaimed, as a search from the
    // front of the list would.
    std::vector<rt::Ref<Song>> mine;
    if (rt::Ref<NSArray> found = Song::dao()->findAllWithCriteria(store::Criteria().equals("ownerID", user))) {
        for (const rt::Ref<NSObject>& song : found->objects()) mine.emplace_back(static_cast<Song*>(song.get()));
    }
    ClaimList songsByUID(mine.size());
    for (size_t k = 0; k < mine.size(); ++k) {
        if (rt::Ref<NSString> uid = mine[k]->uid()) songsByUID.add(uid->utf8(), k);
    }
    std::vector<std::string> files = LocalStorage::sharedInstance()->allSongsFilesUIDs();
    ClaimList filesByUID(files.size());
    for (size_t k = 0; k < files.size(); ++k) filesByUID.add(files[k], k);

    std::vector<rt::Ref<XMLElement>> items = vk::elementsForXPath(reply.get(), "//audio");
    for (size_t i = 0; i < items.size(); ++i) {
        if (std::optional<std::string> aid = vk::childText(items[i].get(), "aid")) {
            std::optional<size_t> known = songsByUID.claim(*aid);
            rt::Ref<Song> song = known ? mine[*known] : Song::createOne();
            if (song) {
                song->setIsCachedValue(filesByUID.claim(*aid).has_value());
                song->updateWithXMLElement(items[i].get());
                song->setIsTempValue(false);
                song->setOrderValue(static_cast<int32_t>(i));
                if (song->favOnlyValue()) song->setFavOnlyValue(false);
            }
        }
        setProgress(static_cast<float>(i + 1));
    }

    NSManagedObjectContext* context = CoreDataStack::sharedInstance()->contextForCurrentThread();
    for (size_t k = 0; k < mine.size(); ++k) {
        if (songsByUID.isClaimed(k)) continue;
        const rt::Ref<Song>& song = mine[k];
        rt::Ref<NSString> uid = song->uid();
        if (uid && filesByUID.claim(uid->utf8())) {
            song->setIsCachedValue(true);
            song->setFavOnlyValue(true);
        } else if (song->stateForSong() != SongStateDownloading && context) {
            // The row itself: another owner's song may carry the same identifier.
            context->deleteObject(song.get());
        }
    }
    files = filesByUID.unclaimed(std::move(files));
    if (!files.empty()) {
        if (auto importer = vk::VKServices::leftoverSongFilesImporter()) importer->createFavOnlySongsWithArray(files);
    }

    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(AllModelsUpdatedNotification.get(), nullptr);
    return nullptr;
}
