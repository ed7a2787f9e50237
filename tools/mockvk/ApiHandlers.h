// VK's API under "/method/<name>.xml" (XML replies) and "/method/<name>" (JSON replies), and
// the wall photo upload endpoint that photos.getWallUploadServer hands out:
//   getUserSettings getProfiles audio.get audio.search audio.getAlbums audio.getLyrics audio.add
//   friends.get status.set wall.addComment board.addComment
//   photos.getWallUploadServer photos.saveWallPhoto wall.post
//   POST /upload/wall/<uid>/<key>   multipart "photo" -> {"server":..,"photo":"..","hash":".."}
// Every call checks "access_token" (error 5), the token's permission mask (error 7), and the
// failures scripted in State; "/method/getProfiles.xml" without any query answers the last
// signed-in user, as the MOCK_VKAPI flow asks it.
#pragma once

#include "mockvk/LocalServer.h"
#include "mockvk/Records.h"
#include "mockvk/Reply.h"

#include <functional>
#include <map>
#include <string>

namespace mockvk {

class Sessions;
class State;

class ApiHandlers {
public:
    ApiHandlers(State& state, Sessions& sessions);
    void install(Router& router);

    // VK's text for an error code ("Permission to perform this action is denied").
    static std::string errorMessage(int code);

private:
    struct Call {
        const Exchange& ex;
        std::string method;
        Token token;
    };
    using Method = std::function<Reply(const Call&)>;
    struct Entry {
        Method run;
        long permission;  // the mask bit the method needs, 0 for none
    };

    Answer dispatch(const Exchange& ex);
    Answer upload(const Exchange& ex);
    static Reply fail(const Call& call, int code, const std::string& message = {});

    // Methods.
    Reply getUserSettings(const Call& call);
    Reply getProfiles(const Call& call);
    Reply audioGet(const Call& call);
    Reply audioSearch(const Call& call);
    Reply audioGetAlbums(const Call& call);
    Reply audioGetLyrics(const Call& call);
    Reply audioAdd(const Call& call);
    Reply friendsGet(const Call& call);
    Reply statusSet(const Call& call);
    Reply wallAddComment(const Call& call);
    Reply boardAddComment(const Call& call);
    Reply photosGetWallUploadServer(const Call& call);
    Reply photosSaveWallPhoto(const Call& call);
    Reply wallPost(const Call& call);

    // Element writers.
    Reply audioElement(const Song& song, const Origin& origin) const;
    Reply userElement(const User& user, const std::string& fields, const Origin& origin) const;

    State& state_;
    Sessions& sessions_;
    std::map<std::string, Entry> methods_;
};

}  // namespace mockvk
