// Private to URL loading: one network thread runs every transfer on a libcurl multi handle.
// A transfer is one hop of an exchange: it never follows a redirect itself, but ends with
// `redirected` so that the caller decides on the next hop. Its events arrive on the network
// thread, in order, through a TransferClient; after `finished`, `failed`, `redirected` or a
// cancel nothing more arrives.
//
// The time-out is an idle one, read on the program's clock: a transfer fails with
// NSURLErrorTimedOut when nothing was sent or received for that long (connecting included). A
// caller may add a deadline for the whole exchange on the same clock, and a limit on the body's
// length, past which the transfer fails with NSURLErrorDataLengthExceedsMaximum and reads no more.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NSData;
class NSURLRequest;

namespace url_detail {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct TransferRequest {
    std::string url;
    std::string method{"GET"};
    HeaderFields headers;
    rt::Ref<NSData> body;
    double idleTimeout{60.0};
    bool handleCookies{true};
    // The exchange's deadline in monotonic nanoseconds of the program's clock; 0: none.
    int64_t deadlineNs{0};
    // The most body bytes the final answer may bring; 0: no limit.
    uint64_t maximumBodyLength{0};
};

// The request's address must be an absolute http or https address (checked by the caller).
TransferRequest transferRequestFor(const NSURLRequest* request);

struct TransferHead {
    long status{0};
    HeaderFields fields;
    std::string location;  // the raw Location field of a redirect
};

// Header names are equal when they differ only in the letter case of ASCII letters; every byte
// counts, a NUL included (a name holding one must not answer for another).
bool sameHeaderName(std::string_view a, std::string_view b);

// Reading a response head as the network hands it over, one line at a time with its line break:
// a status line starts a new head (a redirect or an interim answer came before), a line that
// begins with white space continues the last field, a blank line ends the head, and a line
// without a colon is passed over.
enum class HeadLine { Status, Field, End, Ignored };
HeadLine readHeadLine(TransferHead& head, std::string_view line);

class TransferClient {
public:
    virtual ~TransferClient() = default;
    // The final response of the hop (never a redirect, never an interim 1xx).
    virtual void received(TransferHead head) = 0;
    virtual void receivedData(std::string_view bytes) = 0;
    virtual void sentData(int64_t bytesWritten, int64_t totalWritten, int64_t totalExpected) = 0;
    // A 301, 302, 303, 307 or 308 with a Location field; its body as it came.
    virtual void redirected(TransferHead head, std::string body) = 0;
    virtual void finished() = 0;
    virtual void failed(NSInteger code, std::string message) = 0;
};

using TransferId = uint64_t;

TransferId startTransfer(TransferRequest request, std::shared_ptr<TransferClient> client);
// Stops the transfer; its client hears nothing more (events already on their way may still be
// delivered to it, which the client must ignore).
void cancelTransfer(TransferId id);

// A certificate authority file trusted besides the system's (test servers); empty for none.
void setExtraCertificateAuthorityFile(std::string path);
std::string extraCertificateAuthorityFile();

}  // namespace url_detail
