/*
 * Builds an ID3v2.3 tag in memory: toUtf16 turns non-ASCII UTF-8 into UTF-16 code units, textFrame
 * wraps one text in a frame with its encoding byte and size, and tag joins the frames behind the
 * ten-byte header.
 */
#include "mockvk/Id3Writer.h"

#include "mockvk/Text.h"

#include <cstdint>
#include <vector>

namespace mockvk {

namespace {

std::vector<std::uint16_t> toUtf16(const std::string& utf8) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // A byte that starts no known sequence, such as a stray continuation byte, keeps 0xFFFD
        // with no extra bytes, so each such byte becomes one replacement character.
        std::uint32_t cp = 0xFFFD;
        std::size_t extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c >> 3) == 0x1E) {
            cp = c & 0x07;
            extra = 3;
        }
        // The bytes left before the end are skipped and only one replacement character is emitted
        // for them.
        if (i + extra >= utf8.size()) {
            cp = 0xFFFD;  // a sequence cut short by the end of the text
            extra = utf8.size() - i - 1;
        } else {
            for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += extra + 1;
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return units;
}

}  // namespace

std::string Id3Writer::textFrame(const char* id, const std::string& utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string payload;
    if (ascii) {
        payload += '\0';
        payload += utf8;
    } else {
        payload += '\1';
        payload += "\xFF\xFE";  // little-endian byte order mark
        for (std::uint16_t unit : toUtf16(utf8)) {
            // Low byte first, to match the FF FE mark.
            payload += static_cast<char>(unit & 0xFF);
            payload += static_cast<char>(unit >> 8);
        }
    }
    // Ten-byte frame header, then the payload with no terminator: "Echo" makes a 5-byte payload
    // and a 15-byte frame.
    std::string frame(id, 4);
    text::putBigEndian32(frame, static_cast<std::uint32_t>(payload.size()));  // v2.3 frame sizes are plain
    frame += std::string(2, '\0');                                             // no frame flags
    return frame + payload;
}

std::string Id3Writer::tag(const std::string& title, const std::string& artist, const std::string& album,
                           long lengthMilliseconds) {
    std::string frames = textFrame("TIT2", title) + textFrame("TPE1", artist);
    if (!album.empty()) frames += textFrame("TALB", album);
    frames += textFrame("TLEN", std::to_string(lengthMilliseconds));
    // The size counts the frames only, not the header; 300 bytes are written as 00 00 02 2C.
    std::uint32_t size = static_cast<std::uint32_t>(frames.size());
    std::string header = "ID3";
    header += '\3';
    header += '\0';
    header += '\0';
    // The tag size is synchsafe: seven bits per byte.
    for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>((size >> shift) & 0x7F);
    return header + frames;
}

}  // namespace mockvk
