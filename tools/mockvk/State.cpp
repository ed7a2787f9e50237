/*
 * Keeps all of the mock's data in memory behind one mutex: users, songs, albums, lyrics, friends,
 * statuses, comments, wall posts, added audio, uploads, injected method failures and fixed files.
 * Each public method takes the lock itself, and the methods ending in Locked expect it to be held.
 * seedDemo, addFriend and setFriends call several public methods in turn, so other threads can see
 * their intermediate states. Ids come from nextIdLocked with one counter per kind.
 */
#include "mockvk/State.h"

#include "mockvk/DemoData.h"
#include "mockvk/Text.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace mockvk {

// Example with songCount 8: songs 0 and 6 go to "Morning", 1 and 4 to the second album, 2 and 5 to
// "Live & Loud", 3 and 7 to none; only song 4 gets no lyrics.
void State::seedDemo(int songCount, int friendCount, int friendSongs, int catalogueCount) {
    User me;
    // This user is added first and has an email, which is what account() looks for.
    me.uid = "5550001";
    me.firstName = "Demo";
    me.lastName = "Listener";
    me.sex = "2";
    me.bdate = "14.02.1990";
    me.online = true;
    me.email = kDemoEmail;
    me.password = kDemoPassword;
    addUser(me);

    std::vector<Album> myAlbums = {addAlbum(me.uid, "Morning"), addAlbum(me.uid, "Дорога домой"),
                                   addAlbum(me.uid, "Live & Loud")};
    std::vector<Song> mine = addSongs(me.uid, songCount);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // Every fourth song stays out of albums; lyrics run through empty, short, medium and long.
        std::string albumId = (i % 4 == 3) ? std::string() : myAlbums[i % 3].albumId;
        std::string lyricsId = (i % 5 == 4) ? std::string() : setLyrics({}, demo::lyricsText(static_cast<int>(i)));
        updateSong(mine[i].aid, [&](Song& s) {
            s.albumId = albumId;
            s.lyricsId = lyricsId;
        });
    }

    for (int i = 0; i < friendCount; ++i) {
        User f = addFriend(me.uid, demo::friendAt(i), friendSongs);
        // Every song of the first friend is moved into one album named after them.
        if (i == 0) {
            Album a = addAlbum(f.uid, "Favourites of " + f.firstName);
            for (const Song& s : songs(f.uid)) updateSong(s.aid, [&](Song& x) { x.albumId = a.albumId; });
        }
    }
    addCatalogueSongs(catalogueCount);
}

// The first user with a non-empty email, or a default User when there is none.
User State::account() const {
    std::lock_guard lock(mutex_);
    for (const User& u : users_) {
        if (!u.email.empty()) return u;
    }
    return {};
}

// An existing uid has its whole record replaced in place; an empty uid gets a new id.
std::string State::addUser(User user) {
    std::lock_guard lock(mutex_);
    if (user.uid.empty()) user.uid = nextIdLocked(nextUid_);
    auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.uid == user.uid; });
    if (it != users_.end()) {
        *it = user;
    } else {
        users_.push_back(user);
    }
    return user.uid;
}

std::optional<User> State::user(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    for (const User& u : users_) {
        if (u.uid == uid) return u;
    }
    return std::nullopt;
}

// A user without an email never matches, even when the email asked for is empty.
std::optional<User> State::findByCredentials(const std::string& email, const std::string& password) const {
    std::lock_guard lock(mutex_);
    for (const User& u : users_) {
        if (!u.email.empty() && text::foldCase(u.email) == text::foldCase(email) && u.password == password) return u;
    }
    return std::nullopt;
}

std::vector<Song> State::songs(const std::string& ownerId) const {
    std::lock_guard lock(mutex_);
    std::vector<Song> out;
    for (const Song& s : songs_) {
        if (s.ownerId == ownerId) out.push_back(s);
    }
    return out;
}

std::optional<Song> State::song(const std::string& aid) const {
    std::lock_guard lock(mutex_);
    for (const Song& s : songs_) {
        if (s.aid == aid) return s;
    }
    return std::nullopt;
}

// songSerial_ grows across all owners, so each new song gets the next demo artist, title, length
// and pitch; the bit rate is defaultKbps_ at the time of creation.
Song State::makeSongLocked(const std::string& ownerId) {
    long serial = songSerial_++;
    Song s;
    s.aid = nextIdLocked(nextAid_);
    s.ownerId = ownerId;
    s.artist = demo::artistAt(serial);
    s.title = demo::titleAt(serial);
    s.duration = demo::durationAt(serial);
    s.pitch = demo::pitchAt(serial);
    s.kbps = defaultKbps_;
    return s;
}

std::vector<Song> State::addSongs(const std::string& ownerId, int count) {
    std::lock_guard lock(mutex_);
    std::vector<Song> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(makeSongLocked(ownerId));
        songs_.push_back(made.back());
    }
    return made;
}

Song State::addSong(Song song) {
    std::lock_guard lock(mutex_);
    // A given aid is kept as it is, without looking for a song that already has it.
    if (song.aid.empty()) song.aid = nextIdLocked(nextAid_);
    songs_.push_back(song);
    return song;
}

// The change runs while mutex_ is held, so it must not call other State methods.
bool State::updateSong(const std::string& aid, const std::function<void(Song&)>& change) {
    std::lock_guard lock(mutex_);
    for (Song& s : songs_) {
        if (s.aid == aid) {
            change(s);
            return true;
        }
    }
    return false;
}

bool State::removeSong(const std::string& aid) {
    std::lock_guard lock(mutex_);
    // remove_if moves every matching song to the end; anything past the returned iterator means at
    // least one was removed.
    auto it = std::remove_if(songs_.begin(), songs_.end(), [&](const Song& s) { return s.aid == aid; });
    bool removed = it != songs_.end();
    songs_.erase(it, songs_.end());
    return removed;
}

void State::removeSongs(const std::string& ownerId) {
    std::lock_guard lock(mutex_);
    std::erase_if(songs_, [&](const Song& s) { return s.ownerId == ownerId; });
}

std::vector<Song> State::addCatalogueSongs(int count) {
    std::lock_guard lock(mutex_);
    std::vector<Song> made;
    for (int i = 0; i < count; ++i) {
        // Catalogue songs belong to users nobody here knows, a few songs each.
        made.push_back(makeSongLocked(std::to_string(5590001 + songSerial_ / 7)));
        songs_.push_back(made.back());
    }
    return made;
}

// Both word orders are checked, so a query like "title artist" matches as well as "artist title".
std::vector<Song> State::search(const std::string& query) const {
    std::lock_guard lock(mutex_);
    std::vector<Song> out;
    for (const Song& s : songs_) {
        if (text::containsFolded(s.artist + " " + s.title, query) || text::containsFolded(s.title + " " + s.artist, query)) {
            out.push_back(s);
        }
    }
    return out;
}

// Only songs made afterwards take the new rate.
void State::setDefaultKbps(int kbps) {
    std::lock_guard lock(mutex_);
    defaultKbps_ = kbps;
}

Album State::addAlbum(const std::string& ownerId, const std::string& title) {
    std::lock_guard lock(mutex_);
    Album a{nextIdLocked(nextAlbumId_), ownerId, title};
    albums_.push_back(a);
    return a;
}

std::vector<Album> State::albums(const std::string& ownerId) const {
    std::lock_guard lock(mutex_);
    std::vector<Album> out;
    for (const Album& a : albums_) {
        if (a.ownerId == ownerId) out.push_back(a);
    }
    return out;
}

// An empty id allocates a new one; a given id overwrites its text.
std::string State::setLyrics(std::string lyricsId, std::string text) {
    std::lock_guard lock(mutex_);
    if (lyricsId.empty()) lyricsId = nextIdLocked(nextLyricsId_);
    lyrics_[lyricsId] = std::move(text);
    return lyricsId;
}

std::optional<std::string> State::lyrics(const std::string& lyricsId) const {
    std::lock_guard lock(mutex_);
    auto it = lyrics_.find(lyricsId);
    if (it == lyrics_.end()) return std::nullopt;
    return it->second;
}

// Users come in the order of the friend list; ids with no matching user are skipped.
std::vector<User> State::friends(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    std::vector<User> out;
    auto it = friends_.find(uid);
    if (it == friends_.end()) return out;
    for (const std::string& fid : it->second) {
        for (const User& u : users_) {
            if (u.uid == fid) out.push_back(u);
        }
    }
    return out;
}

// Upserts the user, appends to the list and adds songs in three separate locked steps; the same
// friend added twice appears twice in the list.
User State::addFriend(const std::string& uid, User friendUser, int songCount) {
    friendUser.uid = addUser(friendUser);
    {
        std::lock_guard lock(mutex_);
        friends_[uid].push_back(friendUser.uid);
    }
    addSongs(friendUser.uid, songCount);
    return friendUser;
}

// Replaces the whole list after upserting each user.
void State::setFriends(const std::string& uid, std::vector<User> friendUsers) {
    std::vector<std::string> ids;
    for (User& f : friendUsers) ids.push_back(addUser(f));
    std::lock_guard lock(mutex_);
    friends_[uid] = std::move(ids);
}

bool State::setOnline(const std::string& uid, bool online) {
    std::lock_guard lock(mutex_);
    for (User& u : users_) {
        if (u.uid == uid) {
            u.online = online;
            return true;
        }
    }
    return false;
}

void State::setStatus(StatusUpdate update) {
    std::lock_guard lock(mutex_);
    statuses_[update.uid] = std::move(update);
}

std::optional<StatusUpdate> State::status(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    auto it = statuses_.find(uid);
    if (it == statuses_.end()) return std::nullopt;
    return it->second;
}

std::string State::addComment(Comment comment) {
    std::lock_guard lock(mutex_);
    comments_.push_back(std::move(comment));
    return nextIdLocked(nextCommentId_);
}

std::vector<Comment> State::comments() const {
    std::lock_guard lock(mutex_);
    return comments_;
}

// Any postId the caller set is overwritten.
std::string State::addWallPost(WallPost post) {
    std::lock_guard lock(mutex_);
    post.postId = nextIdLocked(nextPostId_);
    wallPosts_.push_back(post);
    return post.postId;
}

std::vector<WallPost> State::wallPosts() const {
    std::lock_guard lock(mutex_);
    return wallPosts_;
}

// The source must match both aid and owner. The copy gets a new aid with album and url cleared,
// and is inserted before the user's first song so songs(uid) lists it first; a user without songs
// gets it at the end.
std::optional<AddedAudio> State::addAudio(const std::string& uid, const std::string& ownerId, const std::string& aid) {
    std::lock_guard lock(mutex_);
    auto source = std::find_if(songs_.begin(), songs_.end(),
                               [&](const Song& s) { return s.aid == aid && s.ownerId == ownerId; });
    if (source == songs_.end()) return std::nullopt;
    Song copy = *source;
    copy.aid = nextIdLocked(nextAid_);
    copy.ownerId = uid;
    copy.albumId.clear();
    copy.url.clear();
    // VK puts an added audio at the top of the list.
    auto firstOfUser = std::find_if(songs_.begin(), songs_.end(), [&](const Song& s) { return s.ownerId == uid; });
    songs_.insert(firstOfUser, copy);
    AddedAudio added{uid, ownerId, aid, copy.aid};
    addedAudio_.push_back(added);
    return added;
}

std::vector<AddedAudio> State::addedAudio() const {
    std::lock_guard lock(mutex_);
    return addedAudio_;
}

std::string State::addUpload(Upload upload) {
    std::lock_guard lock(mutex_);
    upload.uploadId = nextIdLocked(nextUploadId_);
    uploads_.push_back(upload);
    return upload.uploadId;
}

std::optional<Upload> State::upload(const std::string& uploadId) const {
    std::lock_guard lock(mutex_);
    for (const Upload& u : uploads_) {
        if (u.uploadId == uploadId) return u;
    }
    return std::nullopt;
}

// An upload without a photo hash never matches.
std::optional<Upload> State::findUpload(const std::string& photoHash, const std::string& hash) const {
    std::lock_guard lock(mutex_);
    for (const Upload& u : uploads_) {
        if (!u.photoHash.empty() && u.photoHash == photoHash && u.hash == hash) return u;
    }
    return std::nullopt;
}

bool State::markUploadSaved(const std::string& uploadId, const std::string& photoId) {
    std::lock_guard lock(mutex_);
    for (Upload& u : uploads_) {
        if (u.uploadId == uploadId) {
            u.savedPhotoId = photoId;
            return true;
        }
    }
    return false;
}

std::vector<Upload> State::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

void State::failMethod(const std::string& method, int code, std::string message, int times) {
    std::lock_guard lock(mutex_);
    failures_[method] = MethodFailure{code, std::move(message), times};
}

void State::clearMethodFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// remaining counts down and the entry is erased at zero: with times 2, two calls fail and a third
// gets nullopt. With times 0 or less it never counts down and fails every call.
std::optional<std::pair<int, std::string>> State::takeMethodFailure(const std::string& method) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(method);
    if (it == failures_.end()) return std::nullopt;
    std::pair<int, std::string> failure{it->second.code, it->second.message};
    if (it->second.remaining > 0 && --it->second.remaining == 0) failures_.erase(it);
    return failure;
}

void State::setTopicFile(std::string body, int status) {
    std::lock_guard lock(mutex_);
    topicBody_ = std::move(body);
    topicStatus_ = status;
}

std::pair<std::string, int> State::topicFile() const {
    std::lock_guard lock(mutex_);
    return {topicBody_, topicStatus_};
}

void State::setMovie(std::string bytes) {
    std::lock_guard lock(mutex_);
    movie_ = std::move(bytes);
}

// Read once from MOCKVK_MOVIE_FILE under the lock and kept in the mutable cache; an unreadable
// file leaves an empty string cached, so it is not read again until setMovie replaces it.
std::string State::movie() const {
    std::lock_guard lock(mutex_);
    if (!movie_) {
        std::ifstream in(MOCKVK_MOVIE_FILE, std::ios::binary);
        movie_ = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return *movie_;
}

void State::setCoverSizes(std::vector<std::string> sizes) {
    std::lock_guard lock(mutex_);
    coverSizes_ = std::move(sizes);
}

std::vector<std::string> State::coverSizes() const {
    std::lock_guard lock(mutex_);
    return coverSizes_;
}

}  // namespace mockvk
