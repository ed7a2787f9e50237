/*
 * Makes, parses and prints 16-byte identifiers. UUID fills the bytes from getrandom and stamps the
 * version-4 and variant bits. UUIDWithUUIDString reads the 8-4-4-4-12 hex text, and UUIDString
 * writes it back in upper case. Equality compares all 16 bytes, and the hash is taken from their
 * leading bytes, so equal identifiers always hash alike.
 */
#include "platform/foundation/NSUUID.h"

#include "platform/runtime/Runtime.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

TN_DEFINE_CLASS(NSUUID) { b.method<&NSUUID::UUIDString_r>(rt::Sel<NSString*()>("UUIDString")); }

rt::Ref<NSUUID> NSUUID::UUID() {
    auto u = alloc();
    size_t filled = 0;
    // getrandom may return fewer bytes than asked, so filling resumes at the offset reached. An
    // interrupted call or a zero result just tries again.
    while (filled < u->bytes_.size()) {
        ssize_t n = getrandom(u->bytes_.data() + filled, u->bytes_.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // Without the system call, the library's non-deterministic source.
            std::random_device rd;
            for (auto& b : u->bytes_) b = static_cast<uint8_t>(rd());
            filled = u->bytes_.size();
        }
    }
    // Keeps the low nibble and sets the high nibble to 4, the version; for example 0xD7 becomes
    // 0x47.
    u->bytes_[6] = static_cast<uint8_t>((u->bytes_[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to binary 10, the variant; for example 0xFF
    // becomes 0xBF.
    u->bytes_[8] = static_cast<uint8_t>((u->bytes_[8] & 0x3F) | 0x80);
    return u;
}

rt::Ref<NSUUID> NSUUID::UUIDWithUUIDString(const NSString* string) {
    if (!string || string->length() != 36) return nullptr;
    std::u16string_view v = string->view();
    auto u = alloc();
    size_t k = 0;
    // Dashes at positions 8, 13, 18 and 23 are skipped. Every other step reads two hex digits into
    // one byte, so the 32 digits fill exactly the 16 bytes.
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (v[i] != '-') return nullptr;
            ++i;
            continue;
        }
        int hi = -1, lo = -1;
        for (int* d : {&hi, &lo}) {
            char16_t c = v[i++];
            if (c >= '0' && c <= '9') *d = c - '0';
            else if (c >= 'a' && c <= 'f') *d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') *d = c - 'A' + 10;
            else return nullptr;
        }
        // For example "a7" gives hi 10 and lo 7, which is 0xA7.
        u->bytes_[k++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return u;
}

// Reads exactly 16 bytes from the caller's buffer.
rt::Ref<NSUUID> NSUUID::UUIDWithUUIDBytes(const uint8_t bytes[16]) {
    auto u = alloc();
    std::memcpy(u->bytes_.data(), bytes, 16);
    return u;
}

rt::Ref<NSString> NSUUID::UUIDString() const {
    // The 36 characters and the terminator fit in 40.
    char buf[40];
    const auto& b = bytes_;
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return NSString::with(buf);
}

void NSUUID::getUUIDBytes(uint8_t out[16]) const { std::memcpy(out, bytes_.data(), 16); }

std::string NSUUID::description() const {
    char head[48];
    std::snprintf(head, sizeof head, "<__NSConcreteUUID %p> ", static_cast<const void*>(this));
    return head + UUIDString()->utf8();
}

bool NSUUID::isEqual(const NSObject* other) const {
    const NSUUID* u = rt::as<NSUUID>(other);
    return u && u->bytes_ == bytes_;
}

NSUInteger NSUUID::hash() const {
    NSUInteger h = 0;
    // Only the first sizeof(NSUInteger) bytes are used, in host byte order.
    std::memcpy(&h, bytes_.data(), sizeof h);
    return h;
}
