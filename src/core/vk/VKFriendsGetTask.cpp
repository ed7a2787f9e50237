/*
 * Builds VK method addresses for friend lists and for one friend's audio list, sends each through
 * HttpRequest, and turns the XML reply into Friend objects or stored Song records before calling
 * the closure. Both friends calls pass an offset string to getFriendsPage, which asks for
 * kPageSize friends ordered by hints with their medium photo. The audio path first collects the
 * stored songs of that owner. It then matches each reply item to them by its aid, updates or
 * creates a song, and saves the store once for all items.
 */
#include "core/vk/VKFriendsGetTask.h"

#include "core/model/Friend.h"
#include "core/model/Song.h"
#include "core/net/HttpRequest.h"
#include "platform/foundation/NSMutableData.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKAPI.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <vector>

TN_DEFINE_CLASS(VKFriendsGetTask) {}

// The first page sends an empty offset string instead of a number.
void VKFriendsGetTask::getFriendsWithCallback(ArrayCallback callback) { getFriendsPage("", std::move(callback)); }

void VKFriendsGetTask::getFriendsWithOffsetAndCallback(int offset, ArrayCallback callback) {
    getFriendsPage(std::to_string(offset), std::move(callback));
}

// The offset is taken by value so it can be moved into the parameter list without another copy.
void VKFriendsGetTask::getFriendsPage(std::string offset, ArrayCallback callback) {
    rt::Ref<NSURL> address = vk::methodURL("friends.get", {{"uid", vk::userId()},
                                                            {"order", "hints"},
                                                            {"count", kPageSize},
                                                            {"fields", "photo_medium"},
                                                            {"offset", std::move(offset)},
                                                            {"access_token", vk::accessToken()}});
    // The callback is moved into the completion closure. The array is made before parsing, so a
    // reply with no user elements still reaches the callback as an empty array.
    HttpRequest::requestWithURLCompleteBlock(address.get(), [callback = std::move(callback)](HttpRequest* request) {
        rt::Ref<NSMutableArray> friends = NSMutableArray::array();
        rt::Ref<XMLDocument> reply = vk::parseReply(request->data());
        for (const rt::Ref<XMLElement>& user : vk::rootChildren(reply.get(), "user")) {
            // Each user element becomes a fresh Friend filled from that element. It is made with
            // alloc, not through the store as songs are.
            rt::Ref<Friend> one = Friend::alloc();
            one->updateWithXMLElement(user.get());
            friends->addObject(one.get());
        }
        if (callback) callback(friends.get());
    });
}

void VKFriendsGetTask::getFriendSongsWithUIDCallback(const std::string& userId, ArrayCallback callback) {
    rt::Ref<NSURL> address = vk::methodURL("audio.get", {{"uid", userId}, {"access_token", vk::accessToken()}});
    // userId is copied into the closure because the caller's string may be gone by the time the
    // request completes.
    HttpRequest::requestWithURLCompleteBlock(address.get(), [userId, callback = std::move(callback)](HttpRequest* request) {
        std::vector<rt::Ref<Song>> stored;
        // Stored songs of the owner are gathered before the loop so every reply item can be
        // matched against them. A nil or empty result leaves stored empty, and then each item
        // makes a new song.
        if (rt::Ref<NSArray> found = Song::findAllSongsWithUserID(NSString::with(userId).get())) {
            for (const rt::Ref<NSObject>& song : found->objects()) stored.emplace_back(static_cast<Song*>(song.get()));
        }
        rt::Ref<NSMutableArray> songs = NSMutableArray::array();
        rt::Ref<XMLDocument> reply = vk::parseReply(request->data());
        std::vector<rt::Ref<XMLElement>> items = vk::rootChildren(reply.get(), "audio");
        for (size_t i = 0; i < items.size(); ++i) {
            std::optional<std::string> aid = vk::childText(items[i].get(), "aid");
            // This is a linear search for each item, comparing the stored song's uid text with the
            // item's aid. An item without aid, or a stored song without uid, never matches. Five
            // items against forty stored songs is up to two hundred comparisons.
            auto known = std::find_if(stored.begin(), stored.end(), [&](const rt::Ref<Song>& s) {
                rt::Ref<NSString> uid = s->uid();
                return aid && uid && uid->utf8() == *aid;
            });
            rt::Ref<Song> song = known != stored.end() ? *known : Song::createOne();
            // When createOne gives nil, that item is skipped and adds nothing to the result.
            if (!song) continue;
            song->updateWithXMLElement(items[i].get());
            song->setIsTempValue(false);
            // The order is the item's index in the reply, skipped items included. If item 1 is
            // skipped, item 2 still gets order 2.
            song->setOrderValue(static_cast<int32_t>(i));
            song->setFavOnlyValue(false);
            songs->addObject(song.get());
        }
        // There is one save for all items, on this thread's context. Stored songs missing from the
        // reply are left untouched.
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        if (callback) callback(songs.get());
    });
}
