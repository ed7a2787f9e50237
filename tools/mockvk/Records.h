// The plain records the local VK server keeps: users, songs, albums and what the client sent.
// Values only: the state hands out copies, so a record read by a test never changes under it.
#pragma once

#include <string>
#include <vector>

namespace mockvk {

// One audio of a VK list, as the `audio` element tells it. Identifiers are decimal texts.
struct Song {
    std::string aid;
    std::string ownerId;
    std::string artist;  // plain text; the API writes it HTML-escaped, as VK does
    std::string title;
    std::string albumId;   // empty: not in an album (the element is left out)
    std::string lyricsId;  // empty: no lyrics (the element is left out)
    int duration = 3;      // seconds, also the length of the generated tone
    int kbps = 128;        // bit rate of the generated file: 128 or 320
    double pitch = 440.0;  // frequency of the generated tone in hertz
    std::string url;       // empty: the server's own /audio/<owner>/<aid>.mp3 address
};

// A VK user: the signed-in account (with credentials) or a friend.
struct User {
    std::string uid;
    std::string firstName;
    std::string lastName;
    std::string sex = "2";  // VK's code: "1" female, "2" male
    std::string bdate;      // "dd.MM.yyyy"; empty leaves the element out
    std::string photoUrl;   // empty: a generated picture on this server
    bool online = false;
    std::string email;      // empty for users who cannot sign in
    std::string password;
};

struct Album {
    std::string albumId;
    std::string ownerId;
    std::string title;
};

// An access token handed out by the sign-in (or by a test) and the permission mask it carries.
struct Token {
    std::string token;
    std::string uid;
    long mask = 0;  // VK permission bits
    bool revoked = false;
};

// The user's status as the last status.set left it.
struct StatusUpdate {
    std::string uid;
    std::string text;
    std::string audio;  // "<owner>_<aid>" or empty
};

// A comment received by wall.addComment ("wall") or board.addComment ("board").
struct Comment {
    std::string kind;
    std::string uid;      // who wrote it
    std::string ownerId;  // wall.addComment: the wall's owner; board.addComment: the group id
    std::string topicId;  // wall.addComment: post_id; board.addComment: tid
    std::string text;
};

struct WallPost {
    std::string postId;
    std::string uid;
    std::string ownerId;
    std::string message;
    std::vector<std::string> attachments;
};

// A photo received by the wall upload endpoint and, once saved, its photo identifier.
struct Upload {
    std::string uploadId;
    std::string uid;
    std::string fieldName;
    std::string fileName;
    std::string contentType;
    std::string data;
    std::string photoHash;  // the "photo" value handed back
    std::string hash;
    std::string savedPhotoId;  // "photo<owner>_<pid>" after photos.saveWallPhoto
};

// A song copied into a user's list by audio.add.
struct AddedAudio {
    std::string uid;
    std::string sourceOwnerId;
    std::string sourceAid;
    std::string newAid;
};

}  // namespace mockvk
