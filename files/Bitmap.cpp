/*
 * Builds uncompressed 24-bit BMP files. bitmapHeader lays out the 54 header bytes in little-endian
 * order. encodeBitmapRow turns one row of packed pixels into blue, green and red bytes with zero
 * padding. BitmapEncoder writes the header once, then one row per writeRow call into a ByteSink,
 * counting down the rows it still expects. encodeBitmap drives an encoder into a StringSink, and
 * exportBitmap encodes the whole file in memory before it hands the bytes to writeFileAtomically,
 * turning each kind of trouble into a Failure code and a user text.
 */
#include "files/Bitmap.h"

#include "files/AtomicFile.h"
#include "texts/UserText.h"

#include <cstdint>
#include <new>
#include <limits>
#include <vector>

namespace lumivex {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// The pixel rows start right after both headers, at byte 54, because no palette sits between them.
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// Lowest byte first, as BMP stores every number: put16(out, 0x0102) appends 0x02 then 0x01, and
// put32 writes its low half first, so 0x01020304 becomes 04 03 02 01.
void put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFFu);
    out += static_cast<char>((v >> 8) & 0xFFu);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFFu));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The region is the layer's top-left corner, so it fits when both sides are at least 1 and none is
// larger than the layer's.
bool regionFits(const Layer& source, int width, int height)
{
    return width >= 1 && height >= 1 && width <= source.width() && height <= source.height();
}

} // namespace

bool bitmapHeader(int width, int height, std::uint32_t pixelsPerMetre, std::string& header)
{
    if (width < 1 || height < 1)
        return false;
    // Computed in 64 bits so that a huge picture cannot wrap around before the test, because the
    // 32-bit size field cannot hold a larger file.
    const std::uint64_t fileSize = kPixelOffset + bitmapRowSize(width) * static_cast<std::uint64_t>(height);
    if (fileSize > std::numeric_limits<std::uint32_t>::max())
        return false;

    std::string out;
    out.reserve(kPixelOffset);
    // File header.
    out += "BM";                                    // signature
    put32(out, static_cast<std::uint32_t>(fileSize)); // file size
    put16(out, 0);                                  // reserved
    put16(out, 0);                                  // reserved
    put32(out, kPixelOffset);                       // offset of the pixel rows

    // Information header.
    put32(out, kInfoHeaderSize);                    // header size
    put32(out, static_cast<std::uint32_t>(width));  // width
    put32(out, static_cast<std::uint32_t>(height)); // height, positive: rows bottom-up
    put16(out, 1);                                  // colour planes
    put16(out, 24);                                 // bits per pixel
    put32(out, 0);                                  // compression: none
    put32(out, 0);                                  // image data size
    put32(out, pixelsPerMetre);                     // horizontal resolution
    put32(out, pixelsPerMetre);                     // vertical resolution
    put32(out, 0);                                  // colours used
    put32(out, 0);                                  // important colours
    header = std::move(out);
    return true;
}

// For width 5 this gives 15 + 1 = 16 bytes; width 4 gives 12 + 0 = 12; width 2 gives 6 + 2 = 8.
std::size_t bitmapRowSize(int width)
{
    // 3 * width + width mod 4 is 3 * width rounded up to a multiple of 4.
    return 3 * static_cast<std::size_t>(width) + static_cast<std::size_t>(width) % 4;
}

void encodeBitmapRow(const PackedColor* pixels, int width, unsigned char* out)
{
    for (int x = 0; x < width; ++x) {
        const PackedColor c = pixels[x];
        out[0] = static_cast<unsigned char>(blueOf(c));
        out[1] = static_cast<unsigned char>(greenOf(c));
        out[2] = static_cast<unsigned char>(redOf(c));
        out += 3;
    }
    // Fills from the last pixel byte up to the row size: one zero byte after a 1-pixel row (3 to 4
    // bytes), none for width 4.
    for (std::size_t pad = 3 * static_cast<std::size_t>(width); pad < bitmapRowSize(width); ++pad)
        *out++ = 0;
}

BitmapEncoder::BitmapEncoder(ByteSink& sink, int width, int height, std::uint32_t pixelsPerMetre)
    : m_sink(sink)
    , m_width(width)
{
    std::string header;
    // On a bad size m_rowsLeft stays 0 and m_failed is true, so every later writeRow fails and
    // finished() stays false.
    if (!bitmapHeader(width, height, pixelsPerMetre, header)) {
        m_failed = true;
        m_error = userText("Ein Bild von %1 \u00D7 %2 Pixeln kann nicht als BMP-Datei gespeichert werden.",
            { std::to_string(width), std::to_string(height) });
        return;
    }
    m_row.resize(bitmapRowSize(width));
    m_rowsLeft = height;
    // A refused header leaves m_error empty, so the reason then comes from the sink.
    m_failed = !m_sink.write(header.data(), header.size());
}

bool BitmapEncoder::writeRow(const PackedColor* pixels)
{
    // A row past the last is a caller's mistake that would make a damaged file.
    if (!m_failed && m_rowsLeft > 0) {
        encodeBitmapRow(pixels, m_width, reinterpret_cast<unsigned char*>(m_row.data()));
        m_failed = !m_sink.write(m_row.data(), m_row.size());
        // Counts only the rows the sink took, so finished() means all height rows reached the
        // sink.
        m_rowsLeft -= m_failed ? 0 : 1;
    } else {
        m_failed = true;
    }
    return !m_failed;
}

bool BitmapEncoder::finished() const { return !m_failed && m_rowsLeft == 0; }
bool BitmapEncoder::failed() const { return m_failed; }
const std::string& BitmapEncoder::error() const { return m_error; }

bool encodeBitmap(int width, int height, const BitmapRowSource& rows, std::string& bytes)
{
    // The menu's picture records no resolution.
    StringSink sink;
    BitmapEncoder encoder(sink, width, height, 0);
    if (encoder.failed())
        return false;
    // Reserves the whole file size at once so the rows appended one by one do not regrow the
    // string. A failed allocation throws std::bad_alloc, which exportBitmap catches.
    sink.bytes().reserve(kPixelOffset + bitmapRowSize(width) * static_cast<std::size_t>(height));
    // Pixel rows, the bottom row first.
    std::vector<PackedColor> scratch(static_cast<std::size_t>(width));
    // y runs from height - 1 down to 0, matching the file's bottom-up rows. For height 3 the
    // source is asked for rows 2, 1, 0.
    for (int y = height - 1; y >= 0; --y)
        encoder.writeRow(rows(y, scratch.data()));
    bytes = std::move(sink.bytes());
    return true;
}

bool encodeBitmap(const Layer& source, int width, int height, std::string& bytes)
{
    if (!regionFits(source, width, height))
        return false;
    // The layer's own rows stay valid between calls, so the scratch buffer goes unused.
    return encodeBitmap(width, height, [&](int y, PackedColor*) { return source.row(y); }, bytes);
}

namespace {

// Returns false so that a caller can write return failed(...) or put it after ||. A null failure
// pointer just skips storing the code.
bool failed(Failure* failure, Failure code)
{
    if (failure)
        *failure = code;
    return false;
}

} // namespace

bool exportBitmap(const std::string& path, int width, int height, const Layer& source, std::string* error,
    Failure* failure)
{
    if (!regionFits(source, width, height)) {
        if (error) {
            *error = userText("Die Bildgr\u00F6\u00DFe %1 \u00D7 %2 passt nicht in die Vorschaufl\u00E4che (%3 \u00D7 %4).",
                { std::to_string(width), std::to_string(height), std::to_string(source.width()),
                    std::to_string(source.height()) });
        }
        return failed(failure, Failure::PictureTooLarge);
    }
    return exportBitmap(path, width, height, [&](int y, PackedColor*) { return source.row(y); }, error, failure);
}

bool exportBitmap(const std::string& path, int width, int height, const BitmapRowSource& rows, std::string* error,
    Failure* failure)
{
    std::string bytes;
    bool encoded = false;
    try {
        encoded = encodeBitmap(width, height, rows, bytes);
    } catch (const std::bad_alloc&) {
        // The whole file is held in memory before it is written.
        if (error)
            *error = userText(kOutOfMemoryReason);
        return failed(failure, Failure::OutOfMemory);
    }
    if (!encoded) {
        if (error) {
            // encodeBitmap reports only false. A bad size is the only case that makes it return
            // false, so a throwaway encoder with the same sizes rebuilds the matching reason text.
            StringSink none;
            *error = BitmapEncoder(none, width, height, 0).error();
        }
        return failed(failure, Failure::PictureTooLarge);
    }
    // failed is reached only when the write returned false, and the reason text then comes from
    // writeFileAtomically.
    return writeFileAtomically(path, bytes, error) || failed(failure, Failure::File);
}

} // namespace lumivex
