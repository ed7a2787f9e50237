// The user's friends a page of 10 at a time (as Friend records, not stored), and one friend's
// audio list merged into the song store. Each call is one request that stands alone; the
// closure runs on the thread that asked (the main thread for the screens) with an array that is
// empty, never nil, when the reply had nothing (the end of the list, a VK error, a failed
// request). The caller keeps the offset of the next friends page.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/runtime/NSObject.h"

#include <functional>
#include <string>

class VKFriendsGetTask : public NSObject {
    TN_DECLARE_CLASS(VKFriendsGetTask, NSObject)
public:
    using ArrayCallback = std::function<void(NSArray* items)>;

    static constexpr const char* kPageSize = "10";

    // The first page of friends, and a later page from an offset.
    static void getFriendsWithCallback(ArrayCallback callback);
    static void getFriendsWithOffsetAndCallback(int offset, ArrayCallback callback);
    // That user's songs: each audio item updates the stored song of that owner with its
    // identifier (or a new one), takes its list position, stops being temporary or
    // favourites-only; the store is saved and the closure gets the songs in reply order. Stored
    // songs of that owner that the reply leaves out stay.
    static void getFriendSongsWithUIDCallback(const std::string& userId, ArrayCallback callback);

    VKFriendsGetTask() noexcept = default;

private:
    static void getFriendsPage(std::string offset, ArrayCallback callback);
};
