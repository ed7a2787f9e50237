// The VK world the local server plays: users and their songs, albums, lyrics and friends, the
// search catalogue, what the client wrote (status, comments, wall posts, uploads, added audio),
// scripted VK error replies, and the two peers beside VK (cover search, the topic file).
// Thread safe: every member locks; readers get copies. Owned by the Server; tests reach it
// through Server::state().
#pragma once

#include "mockvk/Records.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mockvk {

class State {
public:
    // The demo account every fresh server has: "demo@tunorin.local" / "demo".
    static constexpr const char* kDemoEmail = "demo@tunorin.local";
    static constexpr const char* kDemoPassword = "demo";

    // Seeding: the demo account with songCount songs in three albums, lyrics of every length,
    // friendCount friends with friendSongs songs each, and catalogueCount songs only search finds.
    void seedDemo(int songCount, int friendCount, int friendSongs, int catalogueCount);

    // Users. The account is the first user with credentials.
    User account() const;
    std::string addUser(User user);  // assigns a uid when empty; replaces a user with the same uid
    std::optional<User> user(const std::string& uid) const;
    std::optional<User> findByCredentials(const std::string& email, const std::string& password) const;

    // Songs of one owner, in list order. Search sees every song of every owner.
    std::vector<Song> songs(const std::string& ownerId) const;
    std::optional<Song> song(const std::string& aid) const;
    std::vector<Song> addSongs(const std::string& ownerId, int count);  // generated names and tones
    Song addSong(Song song);                                            // assigns an aid when empty
    bool updateSong(const std::string& aid, const std::function<void(Song&)>& change);
    bool removeSong(const std::string& aid);
    void removeSongs(const std::string& ownerId);
    std::vector<Song> addCatalogueSongs(int count);
    std::vector<Song> search(const std::string& query) const;  // artist or title, case folded
    void setDefaultKbps(int kbps);                             // for songs made from now on

    // Albums and lyrics.
    Album addAlbum(const std::string& ownerId, const std::string& title);
    std::vector<Album> albums(const std::string& ownerId) const;
    std::string setLyrics(std::string lyricsId, std::string text);  // assigns an id when empty
    std::optional<std::string> lyrics(const std::string& lyricsId) const;

    // Friends of a user, in "hints" order.
    std::vector<User> friends(const std::string& uid) const;
    User addFriend(const std::string& uid, User friendUser, int songCount);
    void setFriends(const std::string& uid, std::vector<User> friendUsers);  // keeps their songs
    bool setOnline(const std::string& uid, bool online);

    // What the client wrote.
    void setStatus(StatusUpdate update);
    std::optional<StatusUpdate> status(const std::string& uid) const;
    std::string addComment(Comment comment);  // answers the comment id
    std::vector<Comment> comments() const;
    std::string addWallPost(WallPost post);  // answers the post id
    std::vector<WallPost> wallPosts() const;
    std::optional<AddedAudio> addAudio(const std::string& uid, const std::string& ownerId, const std::string& aid);
    std::vector<AddedAudio> addedAudio() const;
    std::string addUpload(Upload upload);  // answers the upload id
    std::optional<Upload> upload(const std::string& uploadId) const;
    std::optional<Upload> findUpload(const std::string& photoHash, const std::string& hash) const;
    bool markUploadSaved(const std::string& uploadId, const std::string& photoId);
    std::vector<Upload> uploads() const;

    // Scripted VK error replies for one method ("wall.addComment"): the next `times` calls
    // (0: every call until cleared) answer VK's error with this code.
    void failMethod(const std::string& method, int code, std::string message = {}, int times = 0);
    void clearMethodFailures();
    std::optional<std::pair<int, std::string>> takeMethodFailure(const std::string& method);

    // The maker's topic file, promotional movie and the cover search.
    void setTopicFile(std::string body, int status = 200);
    std::pair<std::string, int> topicFile() const;
    // The movie: the one made at build time (a second of H.264 video in MP4) unless set; empty
    // when there is none (the path answers 404).
    void setMovie(std::string bytes);
    std::string movie() const;
    // Image sizes the cover search lists for a match, in order; empty: no match at all.
    void setCoverSizes(std::vector<std::string> sizes);
    std::vector<std::string> coverSizes() const;

private:
    struct MethodFailure {
        int code;
        std::string message;
        int remaining;  // 0: until cleared
    };

    Song makeSongLocked(const std::string& ownerId);
    std::string nextIdLocked(long& counter) { return std::to_string(counter++); }

    mutable std::mutex mutex_;
    std::vector<User> users_;
    std::vector<Song> songs_;
    std::vector<Album> albums_;
    std::map<std::string, std::string> lyrics_;
    std::map<std::string, std::vector<std::string>> friends_;
    std::map<std::string, StatusUpdate> statuses_;
    std::vector<Comment> comments_;
    std::vector<WallPost> wallPosts_;
    std::vector<AddedAudio> addedAudio_;
    std::vector<Upload> uploads_;
    std::map<std::string, MethodFailure> failures_;
    std::string topicBody_{"4\n"};
    int topicStatus_{200};
    mutable std::optional<std::string> movie_;
    std::vector<std::string> coverSizes_{"small", "medium", "large", "extralarge"};
    int defaultKbps_{128};
    long nextUid_{5550002};
    long nextAid_{456000001};
    long nextAlbumId_{7100001};
    long nextLyricsId_{3300001};
    long nextPostId_{101};
    long nextCommentId_{9001};
    long nextUploadId_{1};
    long songSerial_{0};
};

}  // namespace mockvk
