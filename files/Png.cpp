#include "files/Png.h"

#include "texts/UserText.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>

namespace lumivex {

// An RgbaPixel lies in memory as the bytes red, green, blue, alpha only on a
// little-endian machine; libpng takes the rows as they lie.
static_assert(std::endian::native == std::endian::little, "rows are handed to libpng as bytes");

std::uint32_t pixelsPerMetre(int dotsPerInch)
{
    return dotsPerInch < 1 ? 0u : static_cast<std::uint32_t>(std::lround(dotsPerInch / 0.0254));
}

struct PngEncoder::Impl {
    ByteSink& sink;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    int rowsWritten = 0;
    bool failed = false;
    bool sinkFailed = false;
    bool outOfMemory = false;
    bool tooLarge = false;
    std::string error;

    explicit Impl(ByteSink& s)
        : sink(s)
    {
    }
};

namespace {

using Impl = PngEncoder::Impl;

// Called from inside libpng, which is C: no exception may pass through its frames. A
// sink that throws (an allocation that failed) is caught here, the failure recorded, and
// libpng left the way it leaves on any error, by png_error outside the handler.
void writeBytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* d = static_cast<Impl*>(png_get_io_ptr(png));
    bool written = false;
    try {
        written = d->sink.write(data, size);
        d->sinkFailed = !written;
    } catch (const std::bad_alloc&) {
        d->outOfMemory = true;
    } catch (...) {
        d->error = userText("Die PNG-Datei konnte nicht erzeugt werden.");
    }
    if (!written)
        png_error(png, "sink");
}

void flushNothing(png_structp) { }

// libpng ends every error here; the message only tells an allocation apart.
[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    auto* d = static_cast<Impl*>(png_get_error_ptr(png));
    if (d && std::strstr(message, "memory"))
        d->outOfMemory = true;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) { }

// The steps below run libpng calls under setjmp: they hold no object with a destructor,
// so that a longjmp out of libpng skips nothing.

bool start(Impl& d, PngColor color, std::uint32_t ppm, const PngCompression& c)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_set_write_fn(d.png, &d, writeBytes, flushNothing);
    png_set_compression_level(d.png, c.level);
    png_set_compression_strategy(d.png, c.strategy);
    png_set_filter(d.png, PNG_FILTER_TYPE_BASE, c.filters);
    png_set_compression_buffer_size(d.png, 256 * 1024);
    png_set_IHDR(d.png, d.info, static_cast<png_uint_32>(d.width), static_cast<png_uint_32>(d.height), 8,
        color == PngColor::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (ppm > 0)
        png_set_pHYs(d.png, d.info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(d.png, d.info);
    if (color == PngColor::Rgb)
        png_set_filler(d.png, 0, PNG_FILLER_AFTER); // when writing: the fourth byte is dropped
    return true;
}

bool rows(Impl& d, const RgbaPixel* pixels, int count)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    for (int k = 0; k < count; ++k) {
        png_write_row(d.png, reinterpret_cast<png_const_bytep>(pixels + static_cast<std::size_t>(k) * d.width));
    }
    return true;
}

bool end(Impl& d)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_write_end(d.png, nullptr);
    return true;
}

// After a failure: the reason, unless the sink has its own.
void failed(Impl& d)
{
    d.failed = true;
    if (d.sinkFailed)
        d.error.clear();
    else if (d.outOfMemory)
        d.error = userText(kOutOfMemoryReason);
    else if (d.error.empty())
        d.error = userText("Die PNG-Datei konnte nicht erzeugt werden.");
}

} // namespace

PngEncoder::PngEncoder(ByteSink& sink, int width, int height, PngColor color, std::uint32_t ppm,
    const PngCompression& compression)
    : m_impl(std::make_unique<Impl>(sink))
{
    Impl& d = *m_impl;
    d.width = width;
    d.height = height;
    if (width < 1 || height < 1 || width > static_cast<int>(PNG_USER_WIDTH_MAX)
        || height > static_cast<int>(PNG_USER_HEIGHT_MAX)) {
        d.failed = true;
        d.tooLarge = true;
        d.error = userText("Ein Bild von %1 \u00D7 %2 Pixeln kann nicht als PNG-Datei gespeichert werden.",
            { std::to_string(width), std::to_string(height) });
        return;
    }
    d.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &d, onError, onWarning);
    if (d.png)
        d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        d.outOfMemory = true;
        failed(d);
        return;
    }
    if (!start(d, color, ppm, compression))
        failed(d);
}

PngEncoder::~PngEncoder()
{
    if (m_impl->png)
        png_destroy_write_struct(&m_impl->png, m_impl->info ? &m_impl->info : nullptr);
}

bool PngEncoder::writeRows(const RgbaPixel* pixels, int count)
{
    Impl& d = *m_impl;
    if (d.failed)
        return false;
    if (count < 0 || count > d.height - d.rowsWritten) {
        d.failed = true;
        d.error = userText("Die PNG-Datei konnte nicht erzeugt werden.");
        return false;
    }
    if (!rows(d, pixels, count)) {
        failed(d);
        return false;
    }
    d.rowsWritten += count;
    return true;
}

bool PngEncoder::finish()
{
    Impl& d = *m_impl;
    if (d.failed)
        return false;
    if (d.rowsWritten != d.height || !end(d)) {
        failed(d);
        return false;
    }
    return true;
}

const std::string& PngEncoder::error() const { return m_impl->error; }

Failure PngEncoder::failure() const
{
    const Impl& d = *m_impl;
    if (!d.failed)
        return Failure::None;
    if (d.sinkFailed)
        return Failure::File;
    if (d.outOfMemory)
        return Failure::OutOfMemory;
    return d.tooLarge ? Failure::PictureTooLarge : Failure::File;
}

} // namespace lumivex
