// Core Foundation's socket streams, the part of them this system uses: a pair of streams over
// one TCP connection, to a host name and port or to a socket address, where opening the write
// stream connects without blocking and reports to the stream's client on the run loop it is
// scheduled on (open completed, or an error). A host name is resolved on a global queue through
// a resolver that tests can replace; the connection is a non-blocking connect watched by the
// loop, trying each address of the name in turn. Nothing is read or written through the streams:
// their one caller only brings a link up, so once open nothing more is watched and no later
// event comes. The streams own the socket they connect and close it when the write stream is
// closed or goes away.
//
// Each stream lives on the thread of the loop it is scheduled on; owned by reference.
#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSRunLoop;

enum CFStreamEventType : unsigned {
    kCFStreamEventNone = 0,
    kCFStreamEventOpenCompleted = 1,
    kCFStreamEventHasBytesAvailable = 2,
    kCFStreamEventCanAcceptBytes = 4,
    kCFStreamEventErrorOccurred = 8,
    kCFStreamEventEndEncountered = 16,
};

enum CFStreamStatus : long {
    kCFStreamStatusNotOpen = 0,
    kCFStreamStatusOpening = 1,
    kCFStreamStatusOpen = 2,
    kCFStreamStatusReading = 3,
    kCFStreamStatusWriting = 4,
    kCFStreamStatusAtEnd = 5,
    kCFStreamStatusClosed = 6,
    kCFStreamStatusError = 7,
};

// An error: the POSIX domain with errno, or the resolver's domain with its EAI_ code.
inline constexpr int32_t kCFStreamErrorDomainPOSIX = 1;
inline constexpr int32_t kCFStreamErrorDomainNetDB = 12;
struct CFStreamError {
    int32_t domain{0};
    int32_t error{0};
};

// A socket's kind and its peer's address (a sockaddr's bytes).
struct CFSocketSignature {
    int32_t protocolFamily{0};
    int32_t socketType{0};
    int32_t protocol{0};
    std::vector<uint8_t> address;
};

// Reading through the pair is not built: the read stream only has its state.
class CFReadStream : public NSObject {
    TN_DECLARE_CLASS(CFReadStream, NSObject)
public:
    void close() { status_ = kCFStreamStatusClosed; }
    CFStreamStatus status() const noexcept { return status_; }

    CFReadStream() = default;

private:
    CFStreamStatus status_{kCFStreamStatusNotOpen};
};

class CFWriteStream : public NSObject {
    TN_DECLARE_CLASS(CFWriteStream, NSObject)
public:
    using ClientCallBack = void (*)(CFWriteStream* stream, CFStreamEventType event, void* clientCallBackInfo);

    // The client: the events it hears and its callback; a null callback removes it. YES.
    bool setClient(unsigned events, ClientCallBack callback, void* clientCallBackInfo);
    // The loop whose turns do the stream's work and call its client (one at a time).
    void scheduleWithRunLoop(NSRunLoop* loop);
    void unscheduleFromRunLoop(NSRunLoop* loop);

    // Starts connecting; NO when the stream was opened before or is not scheduled on a loop. What
    // follows comes to the client: open completed, or an error (also for a name that does not
    // resolve and a socket that cannot be made).
    bool open();
    // Ends the connection and its watching; the client hears nothing more.
    void close();
    CFStreamStatus status() const noexcept { return status_; }
    CFStreamError error() const noexcept { return error_; }

    // How a host name becomes addresses: the addresses (sockaddr bytes, port included) to try in
    // order, or an EAI_ code. Called on a global queue. The system's resolver until replaced;
    // null puts it back.
    struct Resolution {
        int error{0};
        std::vector<std::vector<uint8_t>> addresses;
    };
    using HostResolver = std::function<Resolution(const std::string& host, uint16_t port)>;
    static void setHostResolver(HostResolver resolver);

    CFWriteStream();
    ~CFWriteStream() override;

    // Inside the pair's making: what the stream connects to.
    struct Target;
    void setTarget(std::unique_ptr<Target> target);

private:
    struct Work;
    void connectNext();
    void onResolved();
    void onConnectReady();
    void fail(int32_t domain, int32_t code, bool later);
    void deliver(CFStreamEventType event);
    void stopWatching();

    CFStreamStatus status_{kCFStreamStatusNotOpen};
    CFStreamError error_;
    unsigned clientEvents_{0};
    ClientCallBack client_{nullptr};
    void* clientInfo_{nullptr};
    rt::Ref<NSRunLoop> loop_;
    std::unique_ptr<Target> target_;
    std::unique_ptr<Work> work_;
};

// The pairs. Either stream may be left out (null pointer).
void CFStreamCreatePairWithSocketToHost(const std::string& host, uint32_t port, rt::Ref<CFReadStream>* readStream,
                                        rt::Ref<CFWriteStream>* writeStream);
void CFStreamCreatePairWithPeerSocketSignature(const CFSocketSignature& signature, rt::Ref<CFReadStream>* readStream,
                                               rt::Ref<CFWriteStream>* writeStream);
