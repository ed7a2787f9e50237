/*
 * Serves the peers beside VK: a track search answered in the metadata service's XML, the topic
 * file and the movie read from State, and redirect chains built from the path. install binds each
 * route pattern to a member. The handlers read the shared State through state_ on every request,
 * so a change a test makes shows in the next answer. Cover URLs point at this server's /img route,
 * sized by pictureSize and coloured from artist and track.
 */
#include "mockvk/PeerHandlers.h"

#include "mockvk/DemoData.h"
#include "mockvk/LocalServer.h"
#include "mockvk/State.h"
#include "mockvk/Text.h"

namespace mockvk {

namespace {

// Maps a size name to the square side in pixels used in the image URL; any other name, including
// an empty one, gets 100.
int pictureSize(const std::string& size) {
    if (size == "small") return 34;
    if (size == "medium") return 64;
    if (size == "large") return 174;
    if (size == "extralarge") return 300;
    if (size == "mega") return 600;
    return 100;
}

Answer metadataError(int code, const std::string& message) {
    return Answer::xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<metadata status=\"failed\">\n<error code=\"" +
                       std::to_string(code) + "\">" + text::xmlEscape(message) + "</error>\n</metadata>\n");
}

}  // namespace

void PeerHandlers::install(Router& router) {
    auto search = [this](const Exchange& ex) { return coverSearch(ex); };
    router.get("/2\\.0/?", search);
    router.get("/tunorin-reporttopicid.txt", [this](const Exchange& ex) { return topicFile(ex); });
    router.get("/tunorin\\.mp4", [this](const Exchange& ex) { return movie(ex); });
    router.get("/redirect/(loop|[0-9,]+)(/.*)?", [](const Exchange& ex) { return redirectChain(ex); });
}

// The checks run in order, key before method, so a bad key answers code 10 even when the method is
// also wrong. The key must be exactly 32 lowercase hex digits, and uppercase letters fail.
Answer PeerHandlers::coverSearch(const Exchange& ex) {
    std::string key = ex.paramOr("api_key", "");
    if (key.size() != 32 || key.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return metadataError(10, "Invalid API key - You must be granted a valid key");
    }
    if (ex.paramOr("method", "") != "track.search") return metadataError(3, "Invalid Method - No method with that name");
    std::string track = ex.paramOr("track", "");
    std::string artist = ex.paramOr("artist", "");

    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<metadata status=\"ok\">\n<results for=\"" +
                      text::xmlEscape(track) + "\">\n<trackmatches>\n";
    std::vector<std::string> sizes = state_.coverSizes();
    // An empty track, or an empty size list in State, gives an empty trackmatches element rather
    // than an error.
    if (!track.empty() && !sizes.empty()) {
        std::string colour = demo::colourFor(artist + "/" + track);
        xml += "<track>\n<name>" + text::xmlEscape(track) + "</name>\n<artist>" + text::xmlEscape(artist) +
               "</artist>\n<listeners>" + std::to_string(1000 + text::stableHash(track) % 90000) + "</listeners>\n";
        for (const std::string& size : sizes) {
            int side = pictureSize(size);
            xml += "<image size=\"" + text::xmlEscape(size) + "\">" + ex.origin.httpBase() + "/img/" +
                   std::to_string(side) + "x" + std::to_string(side) + "/" + colour + ".png</image>\n";
        }
        xml += "</track>\n";
    }
    xml += "</trackmatches>\n</results>\n</metadata>\n";
    return Answer::xml(xml);
}

Answer PeerHandlers::topicFile(const Exchange&) {
    auto [body, status] = state_.topicFile();
    Answer answer = Answer::bytes(body, "text/plain; charset=utf-8");
    answer.status = status;
    return answer;
}

Answer PeerHandlers::movie(const Exchange&) {
    std::string bytes = state_.movie();
    if (bytes.empty()) return Answer::notFound();
    return Answer::bytes(std::move(bytes), "video/mp4");
}

Answer PeerHandlers::redirectChain(const Exchange& ex) {
    std::string query;
    std::size_t question = ex.target.find('?');
    if (question != std::string::npos) query = ex.target.substr(question);
    // The loop target carries the same query back to itself, so a client following it never
    // reaches an end.
    if (ex.captures.at(0) == "loop") return Answer::redirect(ex.origin.ownBase() + "/redirect/loop" + query, 302);

    std::vector<std::string> codes = text::split(ex.captures.at(0), ',');
    std::string rest = ex.captures.size() > 1 ? ex.captures[1] : std::string();
    if (rest.empty()) rest = "/";
    // The first code in the list answers this hop. A value outside 300–399, such as 200, becomes
    // 302.
    int code = static_cast<int>(text::toLong(codes.front(), 302));
    if (code < 300 || code > 399) code = 302;
    codes.erase(codes.begin());
    std::string next;
    for (const std::string& c : codes) next += (next.empty() ? "" : ",") + c;
    // For /redirect/301,307/a?x=1 this hop answers 301 to /redirect/307/a?x=1, and that one
    // answers 307 to /a?x=1. With no path after the codes, the last hop goes to /.
    std::string location = next.empty() ? rest : "/redirect/" + next + rest;
    return Answer::redirect(ex.origin.ownBase() + location + query, code);
}

}  // namespace mockvk
