#pragma once
// The picture as a vector file: SVG 1.1 written by the program itself, or PDF through
// Cairo. Gradients, glyph outlines, the rim's offset copy, the mirror and masks stay
// vectors; only what needs pixels (the drop shadow in PDF, the softened reflection) is an
// embedded image at the export's resolution. The file holds no script, no external
// reference and no path of the user's machine; a background picture is embedded as data.
//
// The geometry is that of the picture at factor k with smoothing 2 (the font's em is
// pictureEmHeight(fontSize, dpiY, {k, 2})), whatever smoothing a raster export would use:
// rasterised at the raster export's size, the file gives the raster's pixels within
// anti-aliasing. Runs on the caller's thread; the sink gets the bytes as they are made.

#include "core/ByteSink.h"
#include "core/Failure.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace lumivex {

class SceneFont;
struct DecodedPicture;
struct SceneParams;

enum class VectorFormat { Svg, Pdf };

struct VectorOptions {
    int factor = 1;           // k: the file is k times the preview's size
    bool transparent = false; // no background (gradient and picture)
    int dpiY = 96;            // the PDF page is (k·w × k·h) · 72 / dpiY points
    // The background picture, already read by the caller; nullptr: none (or transparent).
    std::shared_ptr<const DecodedPicture> background;
    // Set from another thread to cancel; looked at between the steps and inside the
    // effects' layers. nullptr: only the progress callback cancels.
    const std::atomic<bool>* cancel = nullptr;
    // Called now and then with the share done (0..1); returning false cancels.
    std::function<bool(double done)> progress;
};

struct VectorResult {
    bool ok = true;
    Failure failure = Failure::None; // Cancelled (no message), OutOfMemory, PictureTooLarge, File
    std::string reason;              // German, one line, when !ok and not cancelled
};

// Writes the picture of `params` in `format` into `sink`. `font` must be made at the em
// above for these options. A sink that refuses bytes fails the write (Failure::File, with
// the reason "Die Datei konnte nicht geschrieben werden."); what was written then is the
// caller's to throw away.
VectorResult writeVectorPicture(VectorFormat format, const SceneParams& params, const SceneFont& font,
    const VectorOptions& options, ByteSink& sink);

} // namespace lumivex
