#pragma once
// PNG files: 8 bits per channel, RGB for an opaque picture or RGBA (straight alpha) for
// a transparent one, not interlaced, with the resolution recorded in a pHYs chunk
// (pixels per metre, the same both ways). Rows are handed over top row first as
// RgbaPixel words (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31); an RGB file
// drops the alpha byte. The bytes go to a ByteSink as libpng makes them, so a picture
// of any height passes through a row's worth of memory plus the compressor's.
//
// One encoder belongs to one thread.

#include "core/Failure.h"
#include "files/AtomicFile.h"
#include "render/Picture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <zlib.h>

namespace lumivex {

enum class PngColor { Rgb, Rgba };

// How hard the compressor works. The default is the measured choice for rendered
// pictures (smooth vertical gradients with lettering in horizontal bands): filter Sub
// turns every row of the gradient into zeros, and zlib's run-length strategy packs
// those runs as well as a full search would. On a 3840 x 2160 picture it takes about
// a third of the time of libpng's defaults (level 6, all filters tried per row) for a
// file about a third larger, and half the size of level 1's default strategy at the
// same speed.
struct PngCompression {
    int level = 1;             // zlib level 0..9
    int strategy = Z_RLE;      // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE
    int filters = 0x10;        // PNG_FILTER_* bits (0x10: Sub); several: libpng picks one per row
};

// The pixels per metre of a resolution in dots per inch, rounded.
std::uint32_t pixelsPerMetre(int dotsPerInch);

class PngEncoder {
public:
    PngEncoder(ByteSink& sink, int width, int height, PngColor color, std::uint32_t pixelsPerMetre,
        const PngCompression& compression = {});
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // `count` rows of width() pixels each, next in order from the top; false once
    // anything failed (the sink refused, memory ran out), and every call after too.
    bool writeRows(const RgbaPixel* rows, int count);
    // Ends the file once all rows are in; false when rows are missing or anything failed.
    bool finish();

    // What went wrong, for the user; empty when the sink refused (the sink knows why).
    const std::string& error() const;
    // Its kind: OutOfMemory, PictureTooLarge for a size a PNG cannot have, File for the
    // sink's refusal and the rest; None while all went well.
    Failure failure() const;

    struct Impl; // libpng's state, known only to the source

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumivex
