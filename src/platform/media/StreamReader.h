// Reads one HTTP(S) body into a ByteBuffer on a thread of its own, through libcurl. TLS is always
// verified (an extra CA file may be trusted for local test servers); only http and https are
// followed; a transfer that receives nothing for the idle time-out fails, however long the
// whole song takes. A start offset is asked for with a Range request; a server that ignores the
// range has the skipped bytes dropped here. Statuses outside 2xx fail the read.
#pragma once

#include "platform/media/ByteBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace media {

struct StreamRequest {
    std::string url;
    int64_t offset = 0;
    std::chrono::seconds connectTimeout{15};
    std::chrono::seconds idleTimeout{30};
    // Trusted besides the system's certificate authorities; empty for none.
    std::string extraCaFile;
};

// What the server said before the body.
struct StreamResponse {
    long status = 0;
    // The size of the whole resource, when the server told it.
    std::optional<int64_t> totalLength;
    // The body starts at the requested offset (206, or 200 for offset 0).
    bool rangeHonoured = true;
};

// The size of the whole resource from a "Content-Range" header line ("Content-Range: bytes
// 0-99/1234"), when the line names one.
std::optional<int64_t> contentRangeTotal(std::string_view line);

class StreamReader {
public:
    // Called once, on the reader's thread, before the first byte of a 2xx body.
    using ResponseHandler = std::function<void(const StreamResponse&)>;

    StreamReader(StreamRequest request, ByteBuffer& buffer, ResponseHandler onResponse = {});
    // Cancels and joins.
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    void start();
    // Ends the transfer and waits for its thread; the buffer is not finished by a cancel.
    void cancel();

    // The CA file trusted by readers created from now on unless their request names one.
    static void setDefaultExtraCaFile(std::string path);
    static std::string defaultExtraCaFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace media
