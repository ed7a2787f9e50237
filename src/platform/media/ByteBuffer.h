// The bounded buffer between an HTTP body and the decoder. The network thread puts bytes in
// without blocking (a full buffer makes it pause the transfer); the decoding thread takes them
// out, blocking until bytes, the end of the body or an interrupt arrive. When room comes back
// after the producer was turned away, the space listener is told so that it can resume.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media {

// Why a stream could not be read.
struct StreamError {
    enum class Kind {
        Http,        // the server answered with a status outside 2xx
        Connection,  // no connection, a broken one, TLS failure, bad address
        Timeout,     // nothing arrived for the idle time-out
        NotMpeg,     // the body holds no MPEG audio
        Decode,      // the audio could not be decoded
    };
    Kind kind = Kind::Connection;
    long httpStatus = 0;
    std::string message;
};

class ByteBuffer {
public:
    explicit ByteBuffer(size_t capacity);

    // Producer
    // Copies all of `data` when it fits and answers true; answers false and copies nothing when
    // it does not (the producer then waits for the space listener).
    bool tryWrite(const uint8_t* data, size_t size);
    // The body has ended, cleanly (no error) or not.
    void finish(std::optional<StreamError> error = std::nullopt);
    // Called on the consumer's thread when at least half the buffer is free again after a
    // refused write.
    void setSpaceListener(std::function<void()> listener);

    // Consumer
    enum class ReadResult { Data, End, Failed, Interrupted };
    ReadResult read(uint8_t* out, size_t capacity, size_t* got);
    void interrupt();
    void clearInterrupt();
    std::optional<StreamError> error() const;

    // Empties the buffer and forgets the end, for a new transfer (after a seek).
    void reset();
    size_t size() const;
    size_t capacity() const { return capacity_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<uint8_t> ring_;
    size_t capacity_;
    size_t head_ = 0;
    size_t size_ = 0;
    bool finished_ = false;
    bool interrupted_ = false;
    bool producerWaiting_ = false;
    std::optional<StreamError> error_;
    std::function<void()> spaceListener_;
};

}  // namespace media
