// A minimal PNG encoder: 8-bit RGB, one IDAT compressed with zlib. Enough for profile photos,
// cover art and the captcha picture the server hands out. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mockvk {

class PngWriter {
public:
    // Rows of width * 3 bytes, top to bottom.
    static std::string encode(int width, int height, const std::vector<std::uint8_t>& rgb);
    // A picture of one colour ("rrggbb") with a lighter diagonal band, so it is not a flat block.
    static std::string picture(int width, int height, const std::string& colour);

private:
    static std::string chunk(const char* type, const std::string& data);
};

}  // namespace mockvk
