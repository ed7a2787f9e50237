/*
 * Maps the playback engine's stream errors to NSError values. Each kind gets a fixed domain and
 * code, and the engine's message is kept when it has one, otherwise a default description is used.
 */
#include "platform/media/AVError.h"

#include "platform/foundation/url/NSURLError.h"

namespace media {

rt::Ref<NSError> errorForStreamError(const StreamError& error) {
    std::string description = error.message;
    switch (error.kind) {
    case StreamError::Kind::Http:
        // An HTTP error without a message names the status; 404, for example, gives "The server
        // answered with status 404".
        if (description.empty()) description = "The server answered with status " + std::to_string(error.httpStatus);
        return NSError::errorWithDomain(AVFoundationErrorDomain.utf8, AVErrorServerIncorrectlyConfigured, description);
    case StreamError::Kind::Connection:
        // Connection and timeout failures use the URL-loading domain; the other kinds use
        // AVFoundation's.
        return NSError::errorWithDomain(NSURLErrorDomain.utf8, NSURLErrorCannotConnectToHost,
                                        description.empty() ? "Could not connect to the server." : description);
    case StreamError::Kind::Timeout:
        return NSError::errorWithDomain(NSURLErrorDomain.utf8, NSURLErrorTimedOut,
                                        description.empty() ? "The request timed out." : description);
    case StreamError::Kind::NotMpeg:
        return NSError::errorWithDomain(AVFoundationErrorDomain.utf8, AVErrorFileFormatNotRecognized,
                                        description.empty() ? "Cannot Open" : description);
    case StreamError::Kind::Decode:
        return NSError::errorWithDomain(AVFoundationErrorDomain.utf8, AVErrorDecodeFailed,
                                        description.empty() ? "Cannot Decode" : description);
    }
    // Reached only for a kind outside the listed cases, with the message passed as it is, possibly
    // empty.
    return NSError::errorWithDomain(AVFoundationErrorDomain.utf8, AVErrorUnknown, description);
}

}  // namespace media
