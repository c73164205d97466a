#pragma once
// Bitmap export: an uncompressed 24-bit BMP (14-byte file header, 40-byte information
// header, no palette), rows bottom-up, pixels blue, green, red, rows padded with zero
// bytes to a multiple of 4.
//
// BitmapEncoder is the one encoder: it puts the file's bytes into a ByteSink as the rows
// come. encodeBitmap runs it into memory, exportBitmap through that into an atomic file,
// and the export (Export.h) straight into its file writer.

#include "core/Failure.h"
#include "files/AtomicFile.h"
#include "pixels/Layer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumivex {

// Picture row y (0 is the top row) as `width` pixels, asked for once per row, bottom
// row first: the source either fills `scratch` (room for `width` pixels) and returns
// it, or returns rows of its own that stay valid until the next call.
using BitmapRowSource = std::function<const PackedColor*(int y, PackedColor* scratch)>;

// The 54 bytes before the rows of a width x height file whose resolution fields say
// pixelsPerMetre (0: none given); false when a side is below 1 or the file would pass
// 4 GiB.
bool bitmapHeader(int width, int height, std::uint32_t pixelsPerMetre, std::string& header);

// The bytes of a row in the file: 3 * width rounded up to a multiple of 4.
std::size_t bitmapRowSize(int width);

// One file row from `width` pixels (the top byte of each is ignored, so straight RGBA
// rows do as well): blue, green, red, then zero padding; `out` has bitmapRowSize bytes.
void encodeBitmapRow(const PackedColor* pixels, int width, unsigned char* out);

// A width x height file into `sink`: the header when made, then each writeRow's row.
// One encoder belongs to one thread.
class BitmapEncoder {
public:
    // Writes the header at once; failed() when a side is below 1, the file would pass
    // 4 GiB or the sink refused.
    BitmapEncoder(ByteSink& sink, int width, int height, std::uint32_t pixelsPerMetre);

    // The next row of `width` pixels in the file's order, the bottom row first (the top
    // byte of each pixel is ignored); false once anything failed, and every call after.
    bool writeRow(const PackedColor* pixels);
    // True once all height rows are in and nothing failed.
    bool finished() const;
    bool failed() const;
    // Why the encoder failed, for the user; empty when the sink refused (the sink knows why).
    const std::string& error() const;

private:
    ByteSink& m_sink;
    int m_width;
    int m_rowsLeft = 0;
    bool m_failed = false;
    std::string m_error;
    std::string m_row;
};

// The whole file for a width x height picture whose rows come from `rows`; false when a
// side is below 1 or the file would pass 4 GiB.
bool encodeBitmap(int width, int height, const BitmapRowSource& rows, std::string& bytes);

// The whole file for the top-left width x height of `source`; false when that region
// does not lie wholly inside it or a side is below 1.
bool encodeBitmap(const Layer& source, int width, int height, std::string& bytes);

// Writes through a temporary file renamed over the target: true only when the whole file
// is in place; otherwise no file is created and an old one is untouched. The whole file
// is made in memory first. `failure` gets OutOfMemory when that memory ran out,
// PictureTooLarge for a size no file can have, File for the file's own trouble.
bool exportBitmap(const std::string& path, int width, int height, const Layer& source, std::string* error = nullptr,
    Failure* failure = nullptr);
bool exportBitmap(const std::string& path, int width, int height, const BitmapRowSource& rows,
    std::string* error = nullptr, Failure* failure = nullptr);

} // namespace lumivex
