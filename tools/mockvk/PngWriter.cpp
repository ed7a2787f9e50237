/*
 * Builds PNG files in memory. picture fills an RGB buffer with one colour and a lighter diagonal
 * band. encode puts a filter byte before each row and deflates the rows with zlib. chunk frames
 * each section with its length and CRC, giving the signature, IHDR, one IDAT and IEND.
 */
#include "mockvk/PngWriter.h"

#include "mockvk/Text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace mockvk {

// The length field counts the data only, while the CRC covers the four type bytes plus the data,
// as PNG requires.
std::string PngWriter::chunk(const char* type, const std::string& data) {
    std::string out;
    text::putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    text::putBigEndian32(out, static_cast<std::uint32_t>(crc));
    return out;
}

// rgb must hold at least width*height*3 bytes. An empty string comes back when compress2 fails.
std::string PngWriter::encode(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::string raw;
    // Each row is one filter byte plus three bytes per pixel, so a 2x2 image makes 14 raw bytes.
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter type None
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
                   static_cast<std::size_t>(width) * 3);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);

    std::string header;
    text::putBigEndian32(header, static_cast<std::uint32_t>(width));
    text::putBigEndian32(header, static_cast<std::uint32_t>(height));
    header += '\x08';  // bit depth
    header += '\x02';  // colour type RGB
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

std::string PngWriter::picture(int width, int height, const std::string& colour) {
    std::uint32_t value = 0x808080;
    // Anything other than six hex digits falls back to grey 808080.
    if (colour.size() == 6 && colour.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        value = static_cast<std::uint32_t>(std::stoul(colour, nullptr, 16));
    }
    std::uint8_t r = static_cast<std::uint8_t>(value >> 16);
    std::uint8_t g = static_cast<std::uint8_t>(value >> 8);
    std::uint8_t b = static_cast<std::uint8_t>(value);
    // Moves each channel a third of the way towards 255: 128 becomes 128 + 127/3 = 170.
    auto lighter = [](std::uint8_t c) { return static_cast<std::uint8_t>(c + (255 - c) / 3); };
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The band's half-width is width/8 but at least 1. At width 64, a pixel is lit when
            // |x-y| < 8.
            bool band = std::abs(x - y) < std::max(1, width / 8);
            std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            rgb[i] = band ? lighter(r) : r;
            rgb[i + 1] = band ? lighter(g) : g;
            rgb[i + 2] = band ? lighter(b) : b;
        }
    }
    return encode(width, height, rgb);
}

}  // namespace mockvk
