// The errors the players report: the media framework's domain and codes, and the translation of
// a stream or decoding failure of the engine into an NSError (network failures keep the URL
// loading domain, as the platform reports them). Plain functions; any thread.
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/media/ByteBuffer.h"

inline constinit rt::StringConstant AVFoundationErrorDomain{"AVFoundationErrorDomain"};

enum AVError : NSInteger {
    AVErrorUnknown = -11800,
    AVErrorDecodeFailed = -11821,
    AVErrorFileFormatNotRecognized = -11828,
    AVErrorServerIncorrectlyConfigured = -11850,
};

// The status codes of the file player's failures, in NSOSStatusErrorDomain.
inline constexpr NSInteger kAudioFileNotFoundError = -43;
inline constexpr NSInteger kAudioFileUnsupportedFileTypeError = 0x7479703f;  // 'typ?'

namespace media {

// The error a stream item or a file player reports for an engine failure.
rt::Ref<NSError> errorForStreamError(const StreamError& error);

}  // namespace media
