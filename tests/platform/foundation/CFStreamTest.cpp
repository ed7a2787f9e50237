// The platform's socket streams: connecting to a name's addresses in turn on the run loop, and
// what a stream that is not scheduled, opened twice or closed early does.
#include "platform/foundation/CFStream.h"

#include "platform/dispatch/NSRunLoop.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// A TCP port on 127.0.0.1, listening or (bound and not listening) refusing every connection.
class LoopbackPort {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back.
    explicit LoopbackPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(0);
        socklen_t length = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (listening) ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    // Closing the socket frees the port when the fixture goes out of scope.
    ~LoopbackPort() { ::close(fd_); }
    uint16_t port() const { return port_; }
    static sockaddr_in address(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static std::vector<uint8_t> bytes(uint16_t port) {
        sockaddr_in a = address(port);
        const auto* b = reinterpret_cast<const uint8_t*>(&a);
        return {b, b + sizeof a};
    }

private:
    int fd_{-1};
    uint16_t port_{0};
};

// The events a stream's client heard, in order.
struct Heard {
    std::vector<CFStreamEventType> events;
    // Matches the client callback signature; info is the Heard given to setClient, so that Heard
    // has to outlive every event the stream can still send.
    static void record(CFWriteStream*, CFStreamEventType event, void* info) {
        static_cast<Heard*>(info)->events.push_back(event);
    }
};

// The three event kinds the tests listen for; no data events are requested.
constexpr unsigned kAllEvents = kCFStreamEventOpenCompleted | kCFStreamEventErrorOccurred | kCFStreamEventEndEncountered;

class CFStreamTest : public testing::Test {
protected:
    // The host resolver is process-wide state on CFWriteStream; clearing it here keeps one test's
    // resolver out of the next.
    ~CFStreamTest() override { CFWriteStream::setHostResolver(nullptr); }
    // A name service in which every name has these addresses.
    static void namesAre(std::vector<std::vector<uint8_t>> addresses) {
        // Captures the address list by value and ignores the host and port it is asked about.
        CFWriteStream::setHostResolver([addresses](const std::string&, uint16_t) {
            CFWriteStream::Resolution r;
            r.addresses = addresses;
            return r;
        });
    }
    rt::Ref<CFWriteStream> streamTo(const std::string& host, Heard& heard) {
        rt::Ref<CFReadStream> read;
        rt::Ref<CFWriteStream> write;
        // Creates both directions to the host on port 80; only the write stream is used, but the
        // read stream must also come back.
        CFStreamCreatePairWithSocketToHost(host, 80, &read, &write);
        EXPECT_TRUE(read);
        write->setClient(kAllEvents, &Heard::record, &heard);
        // Scheduling has to come before open(); the second test shows that open() fails on a
        // stream that is not scheduled.
        write->scheduleWithRunLoop(NSRunLoop::currentRunLoop());
        return write;
    }
};

}  // namespace

TEST_F(CFStreamTest, TheNamesAddressesAreTriedInTurn) {
    LoopbackPort refused(false), listening(true);
    // The refusing port comes first, so a successful open shows the stream moved on to the second
    // address after the refusal.
    namesAre({LoopbackPort::bytes(refused.port()), LoopbackPort::bytes(listening.port())});
    Heard heard;
    rt::Ref<CFWriteStream> stream = streamTo("service.tunorin.test", heard);
    ASSERT_TRUE(stream->open());
    // open() returns at once with the status Opening; the outcome arrives later as a run-loop
    // event.
    EXPECT_EQ(stream->status(), kCFStreamStatusOpening);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !heard.events.empty(); }));
    // Exactly one event arrives: the refusal of the first address is not reported.
    EXPECT_EQ(heard.events, std::vector<CFStreamEventType>{kCFStreamEventOpenCompleted});
    EXPECT_EQ(stream->status(), kCFStreamStatusOpen);
    stream->close();
    EXPECT_EQ(stream->status(), kCFStreamStatusClosed);

    // When every address refuses, the last refusal is the error.
    namesAre({LoopbackPort::bytes(refused.port())});
    Heard refusedHeard;
    stream = streamTo("service.tunorin.test", refusedHeard);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !refusedHeard.events.empty(); }));
    EXPECT_EQ(refusedHeard.events, std::vector<CFStreamEventType>{kCFStreamEventErrorOccurred});
    EXPECT_EQ(stream->status(), kCFStreamStatusError);
    EXPECT_EQ(stream->error().domain, kCFStreamErrorDomainPOSIX);
    EXPECT_EQ(stream->error().error, ECONNREFUSED);

    // A name without addresses is the resolver's error.
    CFWriteStream::setHostResolver([](const std::string&, uint16_t) {
        CFWriteStream::Resolution r;
        r.error = EAI_AGAIN;
        return r;
    });
    Heard unresolved;
    stream = streamTo("service.tunorin.test", unresolved);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !unresolved.events.empty(); }));
    EXPECT_EQ(stream->error().domain, kCFStreamErrorDomainNetDB);
    EXPECT_EQ(stream->error().error, EAI_AGAIN);
}

TEST_F(CFStreamTest, AStreamOpensOnceOnALoopAndSaysNothingOnceClosed) {
    LoopbackPort listening(true);
    // Connects straight to an address with no name lookup; the address bytes use the same
    // sockaddr_in layout.
    CFSocketSignature signature{AF_INET, SOCK_STREAM, IPPROTO_TCP, LoopbackPort::bytes(listening.port())};
    rt::Ref<CFWriteStream> stream;
    // Only the write stream is requested here; the read side is passed as null.
    CFStreamCreatePairWithPeerSocketSignature(signature, nullptr, &stream);
    ASSERT_TRUE(stream);
    Heard heard;
    stream->setClient(kAllEvents, &Heard::record, &heard);
    EXPECT_FALSE(stream->open());  // not scheduled: nothing would ever report
    EXPECT_EQ(stream->status(), kCFStreamStatusNotOpen);
    stream->scheduleWithRunLoop(NSRunLoop::currentRunLoop());
    ASSERT_TRUE(stream->open());
    // A second open() on a stream that is already opening returns false.
    EXPECT_FALSE(stream->open());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !heard.events.empty(); }));
    EXPECT_EQ(heard.events, std::vector<CFStreamEventType>{kCFStreamEventOpenCompleted});

    // A failure found while opening is told on a later turn, and not at all once closed.
    CFSocketSignature nowhere{AF_INET, SOCK_STREAM, IPPROTO_TCP, {}};
    CFStreamCreatePairWithPeerSocketSignature(nowhere, nullptr, &stream);
    Heard closedEarly;
    stream->setClient(kAllEvents, &Heard::record, &closedEarly);
    stream->scheduleWithRunLoop(NSRunLoop::currentRunLoop());
    ASSERT_TRUE(stream->open());
    EXPECT_TRUE(closedEarly.events.empty());
    // Closing before the next loop turn means the pending failure is never delivered.
    stream->close();
    bool turned = false;
    // This block is queued after close(); once it has run, the loop has turned at least once since
    // then, and the client still heard nothing.
    NSRunLoop::currentRunLoop()->performBlock([&] { turned = true; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return turned; }));
    EXPECT_TRUE(closedEarly.events.empty());
}
