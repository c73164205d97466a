/*
 * Encodes a scene image as PNG bytes through Cairo's stream writer, and encodes bytes as base64
 * three at a time. A final one or two bytes are padded with '='. Both return plain strings, and an
 * empty string is what a PNG failure gives.
 */
#include "vector/EmbeddedImage.h"

#include "vector/CairoImage.h"

#include <cairo.h>

namespace lumivex {

namespace {

// Cairo's write callback. A failed append is reported as a status, so no exception crosses Cairo's
// C code.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) noexcept
{
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

} // namespace

std::string pngOf(const SceneImage& image)
{
    std::string bytes;
    CairoSurface surface = cairoSurfaceOf(image);
    if (!surface)
        return bytes;
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes) != CAIRO_STATUS_SUCCESS)
        bytes.clear();
    return bytes;
}

std::string base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for each started group of three bytes: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        // One leftover byte gives two digits and two pads: the byte 0x4D gives "TQ==".
        const std::uint32_t v = byte(i) << 16;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace lumivex
