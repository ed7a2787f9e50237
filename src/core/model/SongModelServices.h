// What the song model asks of the parts of the music core that stand beside it: the stored song
// files, the downloads, the player and the VK API client (for a song's fresh stream address), and
// the signed-in user's identifier from the settings. Each is a small interface that its part
// implements and registers at start-up; until one is registered the model answers as if that
// part had nothing to say (no files, no downloads, nothing playing, no user, and a refresh that
// only runs its closure). Registration and lookup are safe on any thread.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

#include <functional>
#include <memory>

class Song;

namespace model {

// The song files of local storage.
class SongFileStorage {
public:
    virtual ~SongFileStorage() = default;
    // A file is stored for the song (with or without the ".mp3" extension).
    virtual bool hasSavedSongWithUID(const NSString* uid) = 0;
    virtual void deleteSongWithUID(const NSString* uid) = 0;
    // The stored file, or nil.
    virtual rt::Ref<NSURL> localURLForSongWithUID(const NSString* uid) = 0;
};

// The download manager's unfinished transfer of a song, if any.
class SongTransferState {
public:
    enum class Transfer { None, Running, WaitingForResume };
    virtual ~SongTransferState() = default;
    virtual Transfer unfinishedTransferForSongWithUID(const NSString* uid) = 0;
};

// The player service.
class NowPlaying {
public:
    virtual ~NowPlaying() = default;
    // The player has the song with this identifier loaded.
    virtual bool isAudioPlayingNowSongWithUID(const NSString* uid) = 0;
};

// The VK API client: fetches the song anew (a token check, then audio.get for this one song),
// merges the reply into the song, saves, and runs the closure on the main queue whether or not
// that succeeded.
class SongUpdater {
public:
    virtual ~SongUpdater() = default;
    virtual void updateSongCompleteBlock(Song* song, std::function<void()> completeBlock) = 0;
};

// The settings.
class AccountSettings {
public:
    virtual ~AccountSettings() = default;
    // The signed-in user's VK identifier, nil when none is stored.
    virtual rt::Ref<NSString> userId() = 0;
};

// The registered parts (null: none registered).
class SongModelServices {
public:
    static void setFileStorage(std::shared_ptr<SongFileStorage> storage);
    static void setTransferState(std::shared_ptr<SongTransferState> transfers);
    static void setNowPlaying(std::shared_ptr<NowPlaying> player);
    static void setSongUpdater(std::shared_ptr<SongUpdater> updater);
    static void setAccountSettings(std::shared_ptr<AccountSettings> settings);

    static std::shared_ptr<SongFileStorage> fileStorage();
    static std::shared_ptr<SongTransferState> transferState();
    static std::shared_ptr<NowPlaying> nowPlaying();
    static std::shared_ptr<SongUpdater> songUpdater();
    static std::shared_ptr<AccountSettings> accountSettings();
};

}  // namespace model
