#pragma once
// Reads a PNG file's bytes back with libpng's own reader, for tests: the pixels as
// straight RGBA words (red in bits 0-7 ... alpha in 24-31, 255 for a file without
// alpha), top row first, with the colour type and the pHYs chunk as the file has them.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lumivex::test {

struct DecodedPng {
    int width = 0;
    int height = 0;
    int colorType = -1;   // PNG_COLOR_TYPE_*
    int bitDepth = 0;
    bool hasPhys = false;
    std::uint32_t physX = 0;
    std::uint32_t physY = 0;
    int physUnit = -1;    // PNG_RESOLUTION_*
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

namespace detail {

struct MemoryReader {
    const std::string* bytes;
    std::size_t at;
};

inline void readFromMemory(png_structp png, png_bytep out, png_size_t size)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->at + size > r->bytes->size())
        png_error(png, "truncated");
    std::memcpy(out, r->bytes->data() + r->at, size);
    r->at += size;
}

// No object with a destructor lives in this frame, so the longjmp of an error skips nothing.
inline bool decodeInto(png_structp png, png_infop info, MemoryReader* reader, DecodedPng* out,
    std::vector<unsigned char>* row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, readFromMemory);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->colorType = color;
    out->bitDepth = depth;
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &px, &py, &unit) & PNG_INFO_pHYs) {
        out->hasPhys = true;
        out->physX = px;
        out->physY = py;
        out->physUnit = unit;
    }
    if (color != PNG_COLOR_TYPE_RGB && color != PNG_COLOR_TYPE_RGB_ALPHA)
        return false;
    if (depth != 8)
        return false;
    const int channels = color == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    row->resize(static_cast<std::size_t>(w) * channels);
    out->pixels.resize(static_cast<std::size_t>(w) * h);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row->data(), nullptr);
        for (png_uint_32 x = 0; x < w; ++x) {
            const unsigned char* p = row->data() + static_cast<std::size_t>(x) * channels;
            const std::uint32_t alpha = channels == 4 ? p[3] : 255u;
            out->pixels[static_cast<std::size_t>(y) * w + x] = p[0] | p[1] << 8 | p[2] << 16 | alpha << 24;
        }
    }
    png_read_end(png, nullptr);
    return true;
}

} // namespace detail

// False when libpng refuses the bytes or they are not 8-bit RGB or RGBA.
inline bool decodePng(const std::string& bytes, DecodedPng& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    detail::MemoryReader reader { &bytes, 0 };
    std::vector<unsigned char> row;
    out = DecodedPng {};
    const bool ok = detail::decodeInto(png, info, &reader, &out, &row) && reader.at == bytes.size();
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

} // namespace lumivex::test
