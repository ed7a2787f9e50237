/*
 * Answers VK-style API calls on /method/<name> and the photo uploads that the wall-upload URL
 * points to. dispatch strips a ".xml" suffix to choose XML or JSON and checks the access token
 * through sessions_. It then finds the method in the methods_ table built by the constructor, lets
 * a scripted failure from state_ take over, and checks the permission bit against the token's mask
 * before running the handler with a Call. Handlers read request parameters, read and change
 * state_, and build Reply trees with audioElement and userElement. fail turns an error code into
 * an error Reply, and window applies offset and count to any list.
 */
#include "mockvk/ApiHandlers.h"

#include "mockvk/DemoData.h"
#include "mockvk/LocalServer.h"
#include "mockvk/Sessions.h"
#include "mockvk/State.h"
#include "mockvk/Text.h"

#include <algorithm>
#include <ctime>

namespace mockvk {

namespace {

// VK's permission bits, as in the mask 336910 the application asks for.
constexpr long kFriends = 2;
constexpr long kPhotos = 4;
constexpr long kAudio = 8;
constexpr long kStatus = 1024;
constexpr long kWall = 8192;
constexpr long kGroups = 262144;

// Accepts an optional leading minus followed by one or more digits. Staying under 19 characters
// keeps the value within a long, so "-" and "12a" fail and a 19-digit id stays text.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    std::size_t start = (s[0] == '-') ? 1 : 0;
    return start < s.size() && s.find_first_not_of("0123456789", start) == std::string::npos && s.size() < 19;
}

// Identifiers are numbers in VK's JSON; anything a test made up stays text.
Reply idNode(const std::string& name, const std::string& value) {
    // Example: "123" becomes the number 123, and "u7" stays the string "u7".
    return isNumber(value) ? Reply::number(name, text::toLong(value, 0)) : Reply::text(name, value);
}

// Compares exactly against each comma-separated name, so "photo" does not match "photo_medium".
bool hasField(const std::string& fields, const std::string& name) {
    for (const std::string& f : text::split(fields, ',')) {
        if (f == name) return true;
    }
    return false;
}

// offset and count as VK reads them: missing or empty offset is 0, missing count is `whole`.
std::pair<std::size_t, std::size_t> window(const Exchange& ex, std::size_t size, long defaultCount, long maxCount) {
    // A negative offset becomes 0, and the count is clamped to 0..maxCount before both ends are
    // cut to size. Example: size 10, offset 8, count 5 gives [8, 10), and offset 20 gives the
    // empty [10, 10).
    long offset = std::max(0L, text::toLong(ex.paramOr("offset", ""), 0));
    long count = text::toLong(ex.paramOr("count", ""), defaultCount);
    count = std::clamp(count, 0L, maxCount);
    std::size_t begin = std::min(size, static_cast<std::size_t>(offset));
    std::size_t end = std::min(size, begin + static_cast<std::size_t>(count));
    return {begin, end};
}

}  // namespace

ApiHandlers::ApiHandlers(State& state, Sessions& sessions) : state_{state}, sessions_{sessions} {
    // Wraps a member function pointer into a callable on this. The number beside each handler is
    // the permission bit its token needs; 0 means none.
    auto bind = [this](Reply (ApiHandlers::*m)(const Call&)) { return [this, m](const Call& c) { return (this->*m)(c); }; };
    methods_ = {
        {"getUserSettings", {bind(&ApiHandlers::getUserSettings), 0}},
        {"getProfiles", {bind(&ApiHandlers::getProfiles), 0}},
        {"audio.get", {bind(&ApiHandlers::audioGet), kAudio}},
        {"audio.search", {bind(&ApiHandlers::audioSearch), kAudio}},
        {"audio.getAlbums", {bind(&ApiHandlers::audioGetAlbums), kAudio}},
        {"audio.getLyrics", {bind(&ApiHandlers::audioGetLyrics), kAudio}},
        {"audio.add", {bind(&ApiHandlers::audioAdd), kAudio}},
        {"friends.get", {bind(&ApiHandlers::friendsGet), kFriends}},
        {"status.set", {bind(&ApiHandlers::statusSet), kStatus}},
        {"wall.addComment", {bind(&ApiHandlers::wallAddComment), kWall}},
        {"board.addComment", {bind(&ApiHandlers::boardAddComment), kGroups}},
        {"photos.getWallUploadServer", {bind(&ApiHandlers::photosGetWallUploadServer), kPhotos}},
        {"photos.saveWallPhoto", {bind(&ApiHandlers::photosSaveWallPhoto), kPhotos}},
        {"wall.post", {bind(&ApiHandlers::wallPost), kWall}},
    };
}

void ApiHandlers::install(Router& router) {
    auto call = [this](const Exchange& ex) { return dispatch(ex); };
    // GET and POST both reach dispatch, and the captured name may still carry ".xml".
    router.get("/method/([A-Za-z0-9_.]+)", call);
    router.post("/method/([A-Za-z0-9_.]+)", call);
    // The captures are the uid and the random hex that photosGetWallUploadServer puts into the
    // upload URL.
    router.post("/upload/wall/([0-9]+)/([0-9a-f]+)", [this](const Exchange& ex) { return upload(ex); });
}

// Any code not listed, 100 among them, gets the missing-or-invalid-parameter text.
std::string ApiHandlers::errorMessage(int code) {
    switch (code) {
    case 1: return "Unknown error occurred";
    case 3: return "Unknown method passed";
    case 5: return "User authorization failed: invalid access_token.";
    case 6: return "Too many requests per second";
    case 7: return "Permission to perform this action is denied";
    case 10: return "Internal server error";
    case 14: return "Captcha needed";
    case 15: return "Access denied";
    case 113: return "Invalid user id";
    case 201: return "Access denied";
    default: return "One of the parameters specified was missing or invalid";
    }
}

// An empty message falls back to the standard text for the code. The error also carries the method
// and all request parameters.
Reply ApiHandlers::fail(const Call& call, int code, const std::string& message) {
    return Reply::error(code, message.empty() ? errorMessage(code) : message, call.method, call.ex.allParams());
}

Answer ApiHandlers::dispatch(const Exchange& ex) {
    std::string method = ex.captures.empty() ? std::string() : ex.captures[0];
    // Needs at least one character before ".xml": "audio.get.xml" becomes "audio.get" answered as
    // XML.
    bool xml = method.size() > 4 && method.compare(method.size() - 4, 4, ".xml") == 0;
    if (xml) method.resize(method.size() - 4);
    auto answer = [xml](const Reply& reply) { return xml ? Answer::xml(reply.toXml()) : Answer::json(reply.toJson()); };
    auto error = [&](int code, const std::string& message) {
        return answer(Reply::error(code, message, method, ex.allParams()));
    };

    // Only this parameterless getProfiles skips the token check. If no token has been issued or
    // its user is unknown, the account user from state_ answers.
    if (method == "getProfiles" && ex.query.empty() && ex.form.empty()) {
        // The MOCK_VKAPI profile request carries no query: it means whoever signed in last.
        std::optional<Token> last = sessions_.lastToken();
        std::optional<User> user = last ? state_.user(last->uid) : std::nullopt;
        if (!user) user = state_.account();
        Reply response = Reply::list("response");
        response.add(userElement(*user, "first_name,last_name,photo_medium,bdate,sex", ex.origin));
        return answer(response);
    }

    // The order of checks decides which error wins. A missing or unknown token gives 5 before an
    // unknown method gives 3. A scripted failure for the method is returned before the permission
    // check, so it fires even for a token that lacks the bit.
    std::optional<std::string> tokenText = ex.param("access_token");
    if (!tokenText || tokenText->empty()) return error(5, "User authorization failed: no access_token passed.");
    std::optional<Token> token = sessions_.token(*tokenText);
    if (!token) return error(5, errorMessage(5));

    auto entry = methods_.find(method);
    if (entry == methods_.end()) return error(3, errorMessage(3));
    if (std::optional<std::pair<int, std::string>> scripted = state_.takeMethodFailure(method)) {
        return error(scripted->first, scripted->second.empty() ? errorMessage(scripted->first) : scripted->second);
    }
    // The token passes when its mask includes the method's bit, whatever other bits it has;
    // methods with bit 0 skip this.
    if (entry->second.permission && !(token->mask & entry->second.permission)) return error(7, errorMessage(7));
    return answer(entry->second.run(Call{ex, method, *token}));
}

Reply ApiHandlers::audioElement(const Song& song, const Origin& origin) const {
    Reply audio = Reply::object("audio");
    audio.add(idNode("aid", song.aid));
    audio.add(idNode("owner_id", song.ownerId));
    // VK sends names HTML-escaped inside its XML and JSON alike.
    audio.addText("artist", text::htmlEscape(song.artist));
    audio.addText("title", text::htmlEscape(song.title));
    audio.addNumber("duration", song.duration);
    // Without a stored URL, the stream URL points at this server's /audio/<owner>/<aid>.mp3 on the
    // origin the request came in on. lyrics_id and album are sent only when the song has them.
    audio.addText("url", song.url.empty() ? origin.httpBase() + "/audio/" + song.ownerId + "/" + song.aid + ".mp3" : song.url);
    if (!song.lyricsId.empty()) audio.add(idNode("lyrics_id", song.lyricsId));
    if (!song.albumId.empty()) audio.add(idNode("album", song.albumId));
    return audio;
}

Reply ApiHandlers::userElement(const User& user, const std::string& fields, const Origin& origin) const {
    Reply element = Reply::object("user");
    element.add(idNode("uid", user.uid));
    element.addText("first_name", user.firstName);
    element.addText("last_name", user.lastName);
    // A user without a photo URL gets a generated square image of the asked size, 50 for photo and
    // 100 for photo_medium, coloured by demo::colourFor from the uid.
    auto photo = [&](int size) {
        return user.photoUrl.empty() ? origin.httpBase() + "/img/" + std::to_string(size) + "x" + std::to_string(size) +
                                           "/" + demo::colourFor(user.uid) + ".png"
                                     : user.photoUrl;
    };
    if (hasField(fields, "photo")) element.addText("photo", photo(50));
    if (hasField(fields, "photo_medium")) element.addText("photo_medium", photo(100));
    if (hasField(fields, "sex")) element.add(idNode("sex", user.sex));
    // The client asks for "birthdate" but reads "bdate"; both names bring it.
    if ((hasField(fields, "bdate") || hasField(fields, "birthdate")) && !user.bdate.empty()) {
        element.addText("bdate", user.bdate);
    }
    if (hasField(fields, "online")) element.addNumber("online", user.online ? 1 : 0);
    return element;
}

Reply ApiHandlers::getUserSettings(const Call& call) {
    return Reply::object("response").addNumber("settings", call.token.mask);
}

Reply ApiHandlers::getProfiles(const Call& call) {
    // uids falls back to uid and then to the token's user. Unknown ids are skipped, and 113 comes
    // only when none was found. Example: "1,999" with 999 unknown answers with user 1 alone.
    std::string uids = call.ex.paramOr("uids", call.ex.paramOr("uid", call.token.uid));
    std::string fields = call.ex.paramOr("fields", "");
    Reply response = Reply::list("response");
    bool found = false;
    for (const std::string& uid : text::split(uids, ',')) {
        if (std::optional<User> user = state_.user(uid)) {
            response.add(userElement(*user, fields, call.ex.origin));
            found = true;
        }
    }
    if (!found) return fail(call, 113);
    return response;
}

Reply ApiHandlers::audioGet(const Call& call) {
    // Here "uid" is read before "owner_id", the reverse of audioGetAlbums.
    std::string owner = call.ex.paramOr("uid", call.ex.paramOr("owner_id", call.token.uid));
    std::vector<Song> songs = state_.songs(owner);
    // The aids filter and then the album filter narrow the list before paging, so offset and count
    // index the filtered songs. The default count is all of them.
    if (std::optional<std::string> aids = call.ex.param("aids")) {
        std::vector<std::string> wanted = text::split(*aids, ',');
        std::erase_if(songs, [&](const Song& s) { return std::find(wanted.begin(), wanted.end(), s.aid) == wanted.end(); });
    }
    if (std::optional<std::string> album = call.ex.param("album_id")) {
        std::erase_if(songs, [&](const Song& s) { return s.albumId != *album; });
    }
    auto [begin, end] = window(call.ex, songs.size(), static_cast<long>(songs.size()), 1L << 30);
    Reply response = Reply::list("response");
    for (std::size_t i = begin; i < end; ++i) response.add(audioElement(songs[i], call.ex.origin));
    return response;
}

Reply ApiHandlers::audioSearch(const Call& call) {
    std::optional<std::string> query = call.ex.param("q");
    if (!query || query->empty()) return fail(call, 100, "One of the parameters specified was missing or invalid: q is undefined");
    std::vector<Song> found = state_.search(*query);
    auto [begin, end] = window(call.ex, found.size(), 30, 300);
    Reply response = Reply::list("response");
    // count is the total number of matches, not the size of this page: 45 matches with offset 30
    // and the default count of 30 list 15 songs under count 45.
    response.addNumber("count", static_cast<long long>(found.size()));
    for (std::size_t i = begin; i < end; ++i) response.add(audioElement(found[i], call.ex.origin));
    return response;
}

Reply ApiHandlers::audioGetAlbums(const Call& call) {
    std::string owner = call.ex.paramOr("owner_id", call.ex.paramOr("uid", call.token.uid));
    std::vector<Album> albums = state_.albums(owner);
    auto [begin, end] = window(call.ex, albums.size(), 50, 100);
    Reply response = Reply::list("response");
    response.addNumber("count", static_cast<long long>(albums.size()));
    for (std::size_t i = begin; i < end; ++i) {
        Reply album = Reply::object("album");
        album.add(idNode("owner_id", albums[i].ownerId));
        album.add(idNode("album_id", albums[i].albumId));
        album.addText("title", text::htmlEscape(albums[i].title));
        response.add(std::move(album));
    }
    return response;
}

Reply ApiHandlers::audioGetLyrics(const Call& call) {
    std::string id = call.ex.paramOr("lyrics_id", "");
    std::optional<std::string> lyrics = state_.lyrics(id);
    if (!lyrics) return fail(call, 100, "One of the parameters specified was missing or invalid: lyrics_id is invalid");
    Reply body = Reply::object("lyrics");
    body.add(idNode("lyrics_id", id));
    body.addText("text", *lyrics);
    return Reply::object("response").add(std::move(body));
}

Reply ApiHandlers::audioAdd(const Call& call) {
    std::optional<std::string> aid = call.ex.param("aid");
    std::optional<std::string> oid = call.ex.param("oid");
    // Both aid and oid are required. An empty result from state_.addAudio is answered with 15.
    if (!aid || !oid) return fail(call, 100);
    std::optional<AddedAudio> added = state_.addAudio(call.token.uid, *oid, *aid);
    if (!added) return fail(call, 15, "Access denied: audio not found");
    // The new aid goes out as a number, with 0 as the fallback when it is not one.
    return Reply::number("response", text::toLong(added->newAid, 0));
}

Reply ApiHandlers::friendsGet(const Call& call) {
    std::string uid = call.ex.paramOr("uid", call.ex.paramOr("user_id", call.token.uid));
    std::string fields = call.ex.paramOr("fields", "");
    std::vector<User> friends = state_.friends(uid);
    auto [begin, end] = window(call.ex, friends.size(), 5000, 5000);
    Reply response = Reply::list("response");
    for (std::size_t i = begin; i < end; ++i) {
        // Without fields, each friend is only a uid node. With fields, online is always added to
        // what was asked.
        if (fields.empty()) {
            response.add(idNode("uid", friends[i].uid));
        } else {
            response.add(userElement(friends[i], fields + ",online", call.ex.origin));
        }
    }
    return response;
}

Reply ApiHandlers::statusSet(const Call& call) {
    // Always answers 1. The text and the audio parameter are recorded in state_ as they came,
    // empty when missing.
    state_.setStatus(StatusUpdate{call.token.uid, call.ex.paramOr("text", ""), call.ex.paramOr("audio", "")});
    return Reply::number("response", 1);
}

Reply ApiHandlers::wallAddComment(const Call& call) {
    std::optional<std::string> owner = call.ex.param("owner_id");
    std::optional<std::string> post = call.ex.param("post_id");
    std::optional<std::string> message = call.ex.param("text");
    // Needs owner_id, post_id and a non-empty text. It answers an object holding cid, where
    // board.addComment answers the bare id.
    if (!owner || !post || !message || message->empty()) return fail(call, 100);
    std::string id = state_.addComment(Comment{"wall", call.token.uid, *owner, *post, *message});
    return Reply::object("response").add(idNode("cid", id));
}

Reply ApiHandlers::boardAddComment(const Call& call) {
    std::optional<std::string> group = call.ex.param("gid");
    std::optional<std::string> topic = call.ex.param("tid");
    std::optional<std::string> message = call.ex.param("text");
    if (!group || !topic || !message || message->empty()) return fail(call, 100);
    std::string id = state_.addComment(Comment{"board", call.token.uid, *group, *topic, *message});
    return idNode("response", id);
}

Reply ApiHandlers::photosGetWallUploadServer(const Call& call) {
    Reply response = Reply::object("response");
    // The URL points back at this server's upload route with the token's uid and 16 random hex
    // characters.
    response.addText("upload_url", call.ex.origin.httpBase() + "/upload/wall/" + call.token.uid + "/" + text::randomHex(16));
    response.addNumber("album_id", -14);
    response.add(idNode("user_id", call.token.uid));
    return response;
}

Reply ApiHandlers::photosSaveWallPhoto(const Call& call) {
    std::optional<Upload> upload = state_.findUpload(call.ex.paramOr("photo", ""), call.ex.paramOr("hash", ""));
    // The photo and hash pair must match a stored upload made by the token's own uid; anything
    // else is answered with 100.
    if (!upload || upload->uid != call.token.uid) {
        return fail(call, 100, "One of the parameters specified was missing or invalid: photo is undefined");
    }
    // The photo id is 300000 plus the upload id: upload "7" of user 5 becomes pid 300007 and id
    // "photo5_300007", which is also recorded as the upload's saved id.
    std::string pid = std::to_string(300000 + text::toLong(upload->uploadId, 0));
    std::string id = "photo" + call.token.uid + "_" + pid;
    state_.markUploadSaved(upload->uploadId, id);
    Reply photo = Reply::object("photo");
    photo.add(idNode("pid", pid));
    photo.addText("id", id);
    photo.addNumber("aid", -14);
    photo.add(idNode("owner_id", call.token.uid));
    photo.addText("src", call.ex.origin.httpBase() + "/img/130x130/" + demo::colourFor(id) + ".png");
    photo.addText("src_big", call.ex.origin.httpBase() + "/img/604x604/" + demo::colourFor(id) + ".png");
    photo.addText("text", "");
    photo.addNumber("created", static_cast<long long>(std::time(nullptr)));
    return Reply::list("response").add(std::move(photo));
}

Reply ApiHandlers::wallPost(const Call& call) {
    WallPost post;
    post.uid = call.token.uid;
    post.ownerId = call.ex.paramOr("owner_id", call.token.uid);
    post.message = call.ex.paramOr("message", "");
    // VK names the key "attachments"; the application sends "attachment". Both are read.
    std::string attachments = call.ex.paramOr("attachments", call.ex.paramOr("attachment", ""));
    if (!attachments.empty()) post.attachments = text::split(attachments, ',');
    // A post needs a message or at least one attachment.
    if (post.message.empty() && post.attachments.empty()) {
        return fail(call, 100, "One of the parameters specified was missing or invalid: message is empty");
    }
    std::string id = state_.addWallPost(post);
    return Reply::object("response").add(idNode("post_id", id));
}

Answer ApiHandlers::upload(const Exchange& ex) {
    Upload upload;
    upload.uid = ex.captures.at(0);
    // A part named "photo" is always taken, and a later one replaces an earlier one. Otherwise, a
    // part with a file name is taken only while no data has been kept yet.
    for (const FormPart& part : ex.parts) {
        if (part.name == "photo" || (!part.fileName.empty() && upload.data.empty())) {
            upload.fieldName = part.name;
            upload.fileName = part.fileName;
            upload.contentType = part.contentType;
            upload.data = part.data;
        }
    }
    // The server number is 620000 plus the uid's hash modulo 1000, so it lies in 620000..620999
    // and is the same for every upload of one uid.
    std::string server = std::to_string(620000 + text::stableHash(upload.uid) % 1000);
    // An upload without data stores nothing and answers photo "[]" with a fresh random hash that
    // no stored upload carries.
    if (upload.data.empty()) {
        return Answer::json("{\"server\":" + server + ",\"photo\":\"[]\",\"hash\":\"" + text::randomHex(32) + "\"}");
    }
    upload.photoHash = text::randomHex(32);
    upload.hash = text::randomHex(32);
    state_.addUpload(upload);
    return Answer::json("{\"server\":" + server + ",\"photo\":\"" + upload.photoHash + "\",\"hash\":\"" + upload.hash +
                        "\"}");
}

}  // namespace mockvk
