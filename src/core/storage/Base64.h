// Base64 text (RFC 4648, section 4 alphabet) to bytes and back: the two buffer routines and the
// data category on top of them. Decoding needs no valid input: every character outside the
// alphabet (padding and line breaks included) is skipped. Pure functions; any thread.
#pragma once

#include "platform/runtime/Ref.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class NSData;
class NSString;

// The buffers are malloc'd and belong to the caller: release() hands them over to free().
struct Base64BufferFree {
    void operator()(void* buffer) const { std::free(buffer); }
};

// Input length SIZE_MAX means a NUL-terminated input. The output length goes to `outputLength`
// when given; the buffer has room for three bytes per four input characters.
std::unique_ptr<uint8_t[], Base64BufferFree> base64DecodeBytes(const void* input, size_t length, size_t* outputLength);
// Four characters per three bytes, the last group padded with "="; with `separateLines` a CR LF
// after every 64 characters but the last line's. NUL-terminated; the length without the NUL goes
// to `outputLength` when given.
std::unique_ptr<char[], Base64BufferFree> base64EncodeBytes(const void* input, size_t length, bool separateLines,
                                                            size_t* outputLength);

// NSData(Base64)
namespace Base64 {
// The bytes of the text's ASCII characters decoded; empty data when the text holds anything
// else, nil for no text.
rt::Ref<NSData> dataFromBase64String(const NSString* text);
// The data's bytes on one line.
rt::Ref<NSString> base64EncodedString(const NSData* data);
}  // namespace Base64
