// The peers beside VK, and redirect chains for tests:
//   GET /2.0/?method=track.search&track=..&artist=..&api_key=<32 hex>
//       the music-metadata service's track search: XML with "image" elements by "size"
//       ("small", "medium", "large", "extralarge") pointing at /img on this server
//   GET /tunorin-reporttopicid.txt   the maker's feedback topic file (State::setTopicFile)
//   GET /tunorin.mp4                 the maker's promotional movie (State::setMovie), video/mp4
//       with ranges
//   GET /redirect/<codes>/<path>     answers the first code (301, 302, 303, 307...) with a
//       Location to /redirect/<other codes>/<path>, and finally to /<path>; the query rides along
//   GET /redirect/loop               a redirect to itself, for ever
// Handlers run on the listener threads.
#pragma once

#include "mockvk/LocalServer.h"

namespace mockvk {

class State;

class PeerHandlers {
public:
    explicit PeerHandlers(State& state) : state_{state} {}
    void install(Router& router);

private:
    Answer coverSearch(const Exchange& ex);
    Answer topicFile(const Exchange& ex);
    Answer movie(const Exchange& ex);
    static Answer redirectChain(const Exchange& ex);

    State& state_;
};

}  // namespace mockvk
