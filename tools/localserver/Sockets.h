// The HTTP library keeps its connections to itself; these find the server's accepted sockets
// among the process's descriptors by their ports and shut them down under the library's feet.
#pragma once

#include <functional>

namespace localserver {

// Shuts down every connected socket for which `match(localPort, peerPort)` answers true.
void shutDownSockets(const std::function<bool(int localPort, int peerPort)>& match);

}  // namespace localserver
