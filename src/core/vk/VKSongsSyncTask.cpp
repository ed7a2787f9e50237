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

#include <algorithm>
#include <vector>

TN_DEFINE_CLASS(VKSongsSyncTask) {}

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
    rt::Ref<XMLDocument> reply = vk::parseReply(body.get());
    if (rt::Ref<NSError> refused = vk::replyError(reply.get())) {
        setError(refused.get());
        return;
    }
    // A list cut short would read as songs removed from it, and they would be deleted here.
    if (!vk::isWellFormed(body.get())) {
        setError(NSError::errorWithDomain("VKAPIErrorDomain", vk::kErrorNotAReply, "The song list arrived broken").get());
        return;
    }

    std::vector<rt::Ref<Song>> mine;
    if (rt::Ref<NSArray> found = Song::dao()->findAllWithCriteria(store::Criteria().equals("ownerID", *user))) {
        for (const rt::Ref<NSObject>& song : found->objects()) mine.emplace_back(static_cast<Song*>(song.get()));
    }
    std::vector<std::string> files = LocalStorage::sharedInstance()->allSongsFilesUIDs();
    auto takeFile = [&files](const std::string& uid) {
        auto at = std::find(files.begin(), files.end(), uid);
        if (at == files.end()) return false;
        files.erase(at);
        return true;
    };

    std::vector<rt::Ref<XMLElement>> items = vk::elementsForXPath(reply.get(), "//audio");
    for (size_t i = 0; i < items.size(); ++i) {
        if (std::optional<std::string> aid = vk::childText(items[i].get(), "aid")) {
            auto known = std::find_if(mine.begin(), mine.end(), [&](const rt::Ref<Song>& s) {
                rt::Ref<NSString> uid = s->uid();
                return uid && uid->utf8() == *aid;
            });
            rt::Ref<Song> song = known != mine.end() ? *known : Song::createOne();
            if (known != mine.end()) mine.erase(known);
            if (song) {
                song->setIsCachedValue(takeFile(*aid));
                song->updateWithXMLElement(items[i].get());
                song->setIsTempValue(false);
                song->setOrderValue(static_cast<int32_t>(i));
                if (song->favOnlyValue()) song->setFavOnlyValue(false);
            }
        }
        setProgress(static_cast<float>(i + 1));
    }

    NSManagedObjectContext* context = CoreDataStack::sharedInstance()->contextForCurrentThread();
    for (const rt::Ref<Song>& song : mine) {
        rt::Ref<NSString> uid = song->uid();
        if (uid && takeFile(uid->utf8())) {
            song->setIsCachedValue(true);
            song->setFavOnlyValue(true);
        } else if (song->stateForSong() != SongStateDownloading && context) {
            // The row itself: another owner's song may carry the same identifier.
            context->deleteObject(song.get());
        }
    }
    if (!files.empty()) {
        if (auto importer = vk::VKServices::leftoverSongFilesImporter()) importer->createFavOnlySongsWithArray(files);
    }

    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(AllModelsUpdatedNotification.get(), nullptr);
}
