/*
 * Decodes PNG and JPEG bytes into bitmap images and encodes images back as PNG. decodeImage picks
 * the decoder from the data's leading signature bytes. Each decoder checks the size the data
 * declares against the kMaxDecoded limits before any pixel memory is allocated. PNG is read by
 * cairo from memory and copied into an image. JPEG is read by libjpeg straight into native
 * little-endian ARGB words, converting CMYK by hand. Encoding streams cairo's PNG writer into a
 * byte vector; the file helpers wrap that and plain whole-file reads.
 */
#include "platform/graphics/ImageCodec.h"

#include "platform/graphics/CairoBridge.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

namespace gfx {

namespace {

bool isPNG(std::span<const uint8_t> b) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool isJPEG(std::span<const uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// Sides are tested before the product, left to right, so w * h is at most 16384 × 16384 and cannot
// overflow; that square, 268,435,456 pixels, is still refused by the total limit of 40,000,000.
bool acceptableSize(size_t w, size_t h) {
    return w > 0 && h > 0 && w <= kMaxDecodedSide && h <= kMaxDecodedSide && w * h <= kMaxDecodedPixels;
}

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct MemoryReader {
    std::span<const uint8_t> bytes;
    size_t pos = 0;
};

// cairo's read callback. pos never passes bytes.size(), so the subtraction cannot wrap. A request
// running past the end fails as a whole, so truncated data makes cairo report a read error instead
// of decoding garbage.
cairo_status_t readMemory(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<MemoryReader*>(closure);
    if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

rt::Ref<CGImage> decodePNG(std::span<const uint8_t> bytes) {
    // The header chunk gives the size before anything is allocated for the pixels.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return nullptr;
    // Width and height are the big-endian words at bytes 16 and 20, after the 8-byte signature,
    // the chunk length and the "IHDR" tag at 12.
    if (!acceptableSize(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20))) return nullptr;
    MemoryReader reader{bytes, 0};
    detail::SurfacePtr surface(cairo_image_surface_create_from_png_stream(readMemory, &reader));
    // On failure cairo returns an error surface rather than null, so the status is checked;
    // SurfacePtr destroys either kind.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // The image holds its own copy of the pixels, so the surface can be destroyed on return.
    return detail::ImageAccess::imageFromSurface(surface.get());
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// decodeJPEGInto. The cast works because mgr is JpegError's first member and info->err points at
// it.
[[noreturn]] void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warning and trace messages are dropped.
void jpegQuiet(j_common_ptr, int) {}

// Plain C-style on purpose: a long jump must not cross C++ objects with destructors. The
// caller owns every buffer.
bool decodeJPEGInto(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, std::vector<uint8_t>& row,
                    size_t& width, size_t& height) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    // Control comes back here, with a non-zero value, when any later libjpeg call fails. The
    // decompressor is released, and the partly filled buffers stay with the caller.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The header's size is checked before pixels or row is assigned any memory.
    if (!acceptableSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK are read as four-channel CMYK and converted below. Everything else is asked
    // for as BGRX, whose bytes B, G, R, X in memory are the native little-endian ARGB word with X
    // in the alpha byte.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    pixels.assign(width * height * 4, 0);
    row.assign(width * 4, 0);
    // Adobe writes CMYK inverted; its marker tells.
    bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        size_t y = info.output_scanline;
        // Non-CMYK rows decode straight into their place in pixels; CMYK rows go through the
        // scratch row because their bytes are rewritten.
        JSAMPROW target = cmyk ? row.data() : pixels.data() + y * width * 4;
        jpeg_read_scanlines(&info, &target, 1);
        uint8_t* out = pixels.data() + y * width * 4;
        if (cmyk) {
            for (size_t x = 0; x < width; ++x) {
                unsigned c = row[x * 4], m = row[x * 4 + 1], yy = row[x * 4 + 2], k = row[x * 4 + 3];
                // Each output channel is a complement times black: blue from yellow, green from
                // magenta, red from cyan. For example, stored y = 0 and k = 0 without the marker
                // give blue = 255 · 255 / 255 = 255.
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                out[x * 4 + 0] = static_cast<uint8_t>(yy * k / 255);
                out[x * 4 + 1] = static_cast<uint8_t>(m * k / 255);
                out[x * 4 + 2] = static_cast<uint8_t>(c * k / 255);
            }
        }
        // The fourth byte is set opaque on both paths, whatever the decoder left in the X byte.
        for (size_t x = 0; x < width; ++x) out[x * 4 + 3] = 255;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

rt::Ref<CGImage> decodeJPEG(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> pixels, row;
    size_t width = 0, height = 0;
    if (!decodeJPEGInto(bytes.data(), bytes.size(), pixels, row, width, height)) return nullptr;
    return CGImage::create(CGBitmapLayout::native(width, height, true), std::move(pixels));
}

// cairo's write callback: appends each chunk to the vector and never reports an error.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                         data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

rt::Ref<CGImage> decodeImage(std::span<const uint8_t> bytes) {
    if (isPNG(bytes)) return decodePNG(bytes);
    if (isJPEG(bytes)) return decodeJPEG(bytes);
    return nullptr;
}

std::vector<uint8_t> encodePNG(const CGImage* image) {
    std::vector<uint8_t> out;
    // A null image gives empty bytes, the same result as a failed encode.
    if (!image) return out;
    cairo_surface_t* surface = detail::ImageAccess::surface(image);
    // Partial output from a failed write is cleared, so callers see either nothing or a complete
    // PNG.
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

bool writePNGFile(const CGImage* image, const std::string& path) {
    std::vector<uint8_t> bytes = encodePNG(image);
    if (bytes.empty()) return false;
    // trunc replaces any existing file; success is read from the stream state after the write.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::vector<uint8_t> readFileBytes(const std::string& path, bool* ok, size_t limit) {
    if (ok) *ok = false;
    // Opened at the end so that tellg gives the file size.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    std::streamoff size = f.tellg();
    // A failed size or a file over limit (256 MiB by default) returns empty with *ok false. An
    // empty file also returns empty but with *ok true, which is how callers tell the two apart.
    if (size < 0 || static_cast<size_t>(size) > limit) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    if (ok) *ok = true;
    return bytes;
}

}  // namespace gfx
