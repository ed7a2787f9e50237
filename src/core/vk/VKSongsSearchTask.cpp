/*
 * Fetches one page of audio.search results, merges it into the worker thread's store and announces
 * the page on the main queue. initWithQueryAndPage records the query and the offset. asyncTaskMain
 * fetches synchronously and creates temporary songs only for identifiers not yet stored. It then
 * saves the context and posts the query, offset and identifiers as the notification's user
 * information.
 */
#include "core/vk/VKSongsSearchTask.h"

#include "core/model/Song.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(VKSongsSearchTask) {}

rt::Ref<VKSongsSearchTask> VKSongsSearchTask::initWithQueryAndPage(std::string query, int searchPage) {
    initWithName(NSLocalizedString(VKSongsSyncTask::kNameKey, "")->utf8());
    searchQuery_ = std::move(query);
    searchPage_ = searchPage;
    return rt::Ref<VKSongsSearchTask>(this);
}

void VKSongsSearchTask::asyncTaskMain() {
    NetworkActivityIndicator::setVisible(true);
    // searchPage_ goes out as the offset, a count of results rather than a page index: a query's
    // second page asks for offset 50 with count 50.
    rt::Ref<NSURL> address = vk::methodURL("audio.search", {{"q", searchQuery_},
                                                             {"access_token", vk::accessToken()},
                                                             {"count", std::to_string(kPageSize)},
                                                             {"offset", std::to_string(searchPage_)}});
    rt::Ref<NSError> failure;
    rt::Ref<NSData> body = vk::fetchSynchronously(address.get(), &failure);
    // A failed fetch sets the error and returns before the store is touched or anything is posted.
    if (!body) {
        setError(failure.get());
        return;
    }

    rt::Ref<XMLDocument> reply = vk::parseReply(body.get());
    std::vector<rt::Ref<XMLElement>> items = vk::elementsForXPath(reply.get(), "//audio");
    std::vector<rt::Ref<NSObject>> uids;
    for (const rt::Ref<XMLElement>& item : items) {
        std::optional<std::string> aid = vk::childText(item.get(), "aid");
        // An item without an aid is skipped and left out of the page's identifiers.
        if (!aid) continue;
        // The identifier is listed before the lookup, so songs already stored, songs whose
        // creation fails and songs whose lookup throws still appear in the page.
        uids.push_back(NSString::with(*aid));
        try {
            rt::Ref<Song> song = Song::findOneWithUID(NSString::with(*aid).get());
            if (!song) {
                song = Song::createOne();
                if (!song) continue;
                song->updateWithXMLElement(item.get());
                song->setIsTempValue(true);
            }
            if (song->favOnlyValue()) song->setFavOnlyValue(false);
        } catch (const rt::Exception&) {
            // A song deleted meanwhile by another thread: the next result goes on.
        }
    }
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    // The flag counts every audio element, including those without an aid.
    bool found = !items.empty();
    rt::Ref<NSMutableDictionary> page = NSMutableDictionary::dictionaryWithCapacity(3);
    page->setObjectForKey(NSString::with(searchQuery_).get(), GlobalSearchQueryKey.get());
    page->setObjectForKey(NSNumber::numberWithInt(searchPage_).get(), GlobalSearchOffsetKey.get());
    page->setObjectForKey(NSArray::arrayWithVector(std::move(uids)).get(), GlobalSearchUIDsKey.get());
    // The block copies the reference, which keeps the dictionary alive until the main queue posts
    // it.
    dispatch_async(dispatch_get_main_queue(), [found, page] {
        NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
            GlobalSearchFinishedNotification.get(), NSNumber::numberWithBool(found).get(), page.get());
    });
}
