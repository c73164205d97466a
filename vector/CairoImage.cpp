/*
 * Copies a scene's colour image or coverage mask into a new Cairo image surface. Both go through
 * one helper that refuses empty sizes and failed surfaces. The pixels are then written straight
 * into Cairo's buffer between a flush and a mark-dirty, as Cairo requires for direct access.
 */
#include "vector/CairoImage.h"

#include <algorithm>
#include <cstring>

namespace lumivex {

namespace {

CairoSurface imageSurface(cairo_format_t format, int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    CairoSurface surface(cairo_image_surface_create(format, width, height));
    // Cairo returns an error surface rather than null on failure, and the owning pointer still
    // destroys it.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(surface.get());
    return surface;
}

} // namespace

CairoSurface cairoSurfaceOf(const SceneImage& image)
{
    CairoSurface surface = imageSurface(image.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (!surface)
        return nullptr;
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows are addressed by Cairo's stride, which may exceed width * 4.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < image.height; ++y) {
        const PackedColor* from = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        auto* to = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        // Cairo's pixels are native 32-bit words: alpha, red, green, blue from the top byte.
        for (int x = 0; x < image.width; ++x) {
            const PackedColor p = from[x];
            const std::uint32_t alpha = image.opaque ? 0xFFu : p >> 24;
            // The low byte of a PackedColor becomes Cairo's red byte and the third becomes blue:
            // 0x80102030 turns into 0x80302010.
            to[x] = alpha << 24 | (p & 0xFFu) << 16 | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

CairoSurface cairoSurfaceOf(const CoverageImage& image)
{
    CairoSurface surface = imageSurface(CAIRO_FORMAT_A8, image.width, image.height);
    if (!surface)
        return nullptr;
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // One copy per row, since the A8 stride may be padded past the width.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
            image.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
            static_cast<std::size_t>(image.width));
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

} // namespace lumivex
