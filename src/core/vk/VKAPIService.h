// The VK API client's service: the user's albums, the token check that notices a stale sign-in
// (a changed device address or other permissions) and repairs it with the silent re-sign-in, and
// the refresh of one song (its stream address above all) that the song model asks for.
//
// One object for the process, never released. The token check blocks its calling thread for
// the getUserSettings fetch (30 s at most); the re-sign-in it may start runs on that thread's
// run loop. Album and song replies are merged and saved on the thread that started the request
// (the main thread for every caller).
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/runtime/NSObject.h"

#include <functional>
#include <optional>
#include <string>

class Song;

class VKAPIService : public NSObject {
    TN_DECLARE_CLASS(VKAPIService, NSObject)
public:
    using Block = std::function<void()>;
    using ArrayCallback = std::function<void(NSArray* items)>;

    static VKAPIService* sharedInstance();
    // Makes this service the song model's way to refresh a song (the program's start-up).
    static void registerWithSongModel();

    // The albums of a user, merged into the store (found or made by their identifier, with the
    // owner and title) and saved; the closure gets them, an empty array when the reply had none,
    // was a VK error or did not come. Albums VK no longer lists stay.
    static void albumsForUserIdWithCallback(const std::optional<std::string>& userId, ArrayCallback callback);

    // The token check: runs the closure at once when the device address is the stored one and
    // VK grants the stored token the sign-in's permissions; otherwise signs in again silently,
    // stores the current address, and runs the closure after that (whatever its outcome).
    void updateAccessTokenIfNeeded(Block block);

    // A token check, then "audio.get" for the song; every audio item of the reply updates (or
    // makes) its song and the store is saved. The completion runs on the main queue in any case.
    void updateSongCompleteBlock(Song* song, Block completeBlock);

    VKAPIService() noexcept = default;
};
