#pragma once
// The picture as a scene of vector elements, worked out once from the frame's plan and
// the effects' layers, for the SVG and the PDF writer alike. Nothing here is composed
// pixel by pixel; only the blurs (the drop shadow's coverage for PDF, the softened
// reflection) and a background picture are images, at the output's resolution or the
// picture's own.
//
// Coordinates are those of the picture's frame at smoothing 2 ("frame coordinates",
// frame pixels, y down): output pixel (i, j) is the frame square [2i - 1, 2i + 1) x
// [2j - 1, 2j + 1), so a frame point X lies at output coordinate X / 2 + 1/2. Where a
// member says "output coordinates", it means those directly.
//
// Bottom to top a writer draws: the background (gradient, or picture over it), the
// shadow, below the floor the reflection (mirrored outline and text, or the softened
// image), then the rim, the outline and the glass text, as one group that the floor cuts.

#include "core/Color.h"
#include "core/SceneParams.h"
#include "vector/GradientStops.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivex {

class SceneFont;
struct DecodedPicture;

// One segment of an outline. Quad: x[0..1] control, x[2..3] end; Cubic: two controls and
// the end; Move and Line: x[0..1].
struct PathSegment {
    enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };
    Verb verb = Verb::Move;
    double x[6] = { 0, 0, 0, 0, 0, 0 };
};

// A distinct glyph: its outline in pixels at the font's em, y down, from the pen on the
// baseline (frame pixels, since the font is made at the frame's em).
struct GlyphOutline {
    std::uint64_t key = 0;
    std::vector<PathSegment> segments;
    // The outline's control box (empty: left > right).
    double left = 1.0;
    double top = 1.0;
    double right = 0.0;
    double bottom = 0.0;
};

// Where a glyph stands: the pen on its baseline, in frame coordinates.
struct GlyphPlacement {
    std::size_t glyph = 0; // index into VectorScene::glyphs
    double x = 0.0;
    double y = 0.0;
};

struct Box {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    bool empty() const { return !(left < right && top < bottom); }
};

// An image drawn into the picture: premultiplied pixels (red in bits 0-7 ... alpha in
// 24-31), rows top-down, placed on `place` in output coordinates (scaled to it, smoothly)
// and clipped to `clip` (output coordinates; empty: not clipped).
struct SceneImage {
    int width = 0;
    int height = 0;
    std::vector<PackedColor> pixels;
    bool opaque = true;
    Box place;
    Box clip;
};

// A coverage image (one byte per pixel, 0..255, the opacity applied), at the output's
// resolution from output pixel (x, y) on.
struct CoverageImage {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    std::vector<std::uint8_t> coverage;
};

enum class ReflectionKind { None, Sharp, Softened };

struct VectorScene {
    int width = 0;  // output pixels
    int height = 0;
    int factor = 1;
    int frameWidth = 0;
    int frameHeight = 0;
    int floorRow = 0;
    // The upper edge of the output row that holds the floor's first row (frame
    // coordinates): the reflection reaches up to it, under the layers above the floor,
    // which the floor cuts, so that the two meet without a seam.
    double floorEdge() const { return 2.0 * std::floor((floorRow + 1) / 2.0) - 1.0; }
    std::string title; // the text, as valid UTF-8
    bool transparent = false;

    // The background gradient runs from backgroundTop at frame y 0.5 to backgroundBottom
    // at frame y frameHeight + 0.5 (output row j's centre sees frame row 2j's colour), over
    // the whole picture. Left out when transparent.
    PackedColor backgroundTop = 0;
    PackedColor backgroundBottom = 0;
    // A background picture over the gradient, or none (width 0).
    SceneImage picture;

    // The text: every distinct glyph once, and where each stands; the underline and
    // strike-out bars; the cell height (the writers' unit for glyph coordinates) and the
    // bounds of all of it.
    std::vector<GlyphOutline> glyphs;
    std::vector<GlyphPlacement> placements;
    std::vector<Box> bars;
    int cellHeight = 0;
    Box ink;
    bool hasText() const { return !placements.empty() || !bars.empty(); }

    // The rim: the text moved by (rimDx, rimDy); not drawn when rimShown is false.
    bool rimShown = false;
    PackedColor rimColour = 0;
    double rimDx = 0.0;
    double rimDy = 0.0;

    // The outline: a round-joined stroke of this radius (frame pixels) with the fill, under
    // the glass; 0 = none.
    double outlineRadius = 0.0;
    PackedColor outlineColour = 0;

    // The glass bands: a vertical gradient (stops in output coordinates) over the text.
    std::vector<GradientStop> glass;

    // Below the floor. Sharp: the text mirrored at frame y = floorRow, filled with the
    // reflection gradient (stops in output coordinates of the picture, not mirrored),
    // opaque over the bare gradient or with opacities over anything else; with an outline,
    // the mirrored outline faded by outlineFade (opacities, stops as the reflection's) and,
    // where reflectionOpaque is false, cut out where the mirrored text is. Softened: the
    // image `softened`, 1:1 on output pixels.
    ReflectionKind reflection = ReflectionKind::None;
    bool reflectionOpaque = true;
    std::vector<GradientStop> reflectionStops;
    std::vector<GradientStop> outlineFade;
    SceneImage softened;

    // The drop shadow: the text with its outline, cut at the floor, blurred with this
    // standard deviation, moved and laid over the background in its colour at its
    // opacity (frame pixels); `region` bounds everything the blur can reach. `coverage`
    // is the same shadow as the raster makes it, for formats without a blur.
    bool shadowShown = false;
    PackedColor shadowColour = 0;
    double shadowOpacity = 0.0;
    double shadowSigma = 0.0;
    double shadowDx = 0.0;
    double shadowDy = 0.0;
    Box shadowRegion;
    CoverageImage shadowCoverage;
};

// What writing a scene came to: written, cancelled by the caller, or refused by the sink.
enum class WriteOutcome { Done, Cancelled, Refused };

// What building a scene came to.
enum class SceneOutcome {
    Made,
    Cancelled,
    OutOfMemory,
    TooLarge,        // no picture of that size
    EffectsTooLarge, // the shadow's or softened reflection's layers would pass their limit
};

struct SceneRequest {
    int factor = 1;
    bool transparent = false;
    std::shared_ptr<const DecodedPicture> background;
    const std::atomic<bool>* cancel = nullptr;
    // Told the share of the scene made (after the plan, after the effects' layers);
    // returning false cancels. Empty: not told.
    std::function<bool(double done)> progress;
    // The shadow's coverage image is made only for writers that draw it (PDF).
    bool shadowCoverage = true;
};

// The scene of `params` at the request's factor; `font` is made at the frame's em
// (pictureEmHeight at {factor, 2}); nullptr: no text.
SceneOutcome buildVectorScene(VectorScene& scene, const SceneParams& params, const SceneFont* font,
    const SceneRequest& request);

} // namespace lumivex
