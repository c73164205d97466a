#pragma once
// The render pass as its steps read, for tests: seven numbered layers on a Canvas,
// painted, masked and composed one operation after another, every loop run step by
// step and every band and gradient row painted as one full-width row. Slow and
// literal on purpose; the program's one-pass renderFrame is checked against it.
// The colour formulas are the program's own (frame/Profiles.h), so that a difference
// shows a fault of the composition, not of a formula written twice.

#include "tests/support/Canvas.h"

#include "render/RenderFrame.h"
#include "core/SceneParams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumivex {

// Every step takes the frame's layout (render/RenderFrame.h): the preview's frame of
// params.width x params.height, or a picture's frame at any scale. The layers are then
// FrameLayer and GradientLayer layout.width x layout.height, the others layout.width x
// layout.floorRow; the reflection layer lands on frame row floorRow. The overloads
// without a layout draw the preview's frame. Transparency is not modelled here.
void rebuildLayers(Canvas& canvas, const FrameLayout& layout);
void drawStencilAndRim(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout);
void drawBackground(Canvas& canvas, const SceneParams& params, const FrameLayout& layout);
void drawGlassBands(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout);
void drawReflection(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout);
void renderReference(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout);

// The pass over a background picture: `picture` holds the layout's size divided by its
// pictureScale in premultiplied pixels, alpha in the top byte (a FrameBackground's rows),
// each covering pictureScale x pictureScale frame pixels. Each pixel of
// the gradient layer becomes the picture's pixel laid over the gradient of the first
// frame row that picture pixel covers (per channel colour + round(gradient * (255 -
// alpha) / 255), at most 255), and each pixel of a
// painted reflection row is the row's band blended by its fade with the gradient layer's
// pixel where it lands (blendReflectionOverPixel). Pixel by pixel, on purpose.
void renderReferenceOverPicture(Canvas& canvas, const SceneParams& params, const SceneFont* font,
    const FrameLayout& layout, const std::vector<PackedColor>& picture);

// The steps of the two loops that paint the glass bands (top to bottom: the upper bands,
// then the lower bands over them) and of the two loops that paint the reflection (the
// mirror of the lower bands, then of the upper bands, the fade advanced before each
// step), for a cell th high. Each step gets its band colour (top byte as the formula
// gives it) and its row as the exact double the row is rounded from; a reflection step
// also gets the fade it blends with and the frame row its background sample is taken on.
void forEachGlassBandStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor colour, double rowReal)>& paint);
// forEachReflectionStep starts from `fade` and gives back the fade after its last step.
float forEachReflectionStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor band, float fade, double frameRowReal, double rowReal)>& paint,
    float fade = 0.0f);

// Several lines: the text's lines (split at LF), and the rows a line stands above the
// last, linesUp lines up (the line spacing held to its range, times th, rounded).
std::vector<std::string> textLines(const std::string& text);
std::int64_t lineOffsetRows(const SceneParams& params, int th, std::size_t linesUp);
// Every line of the text as a single line of its own: the block of lines centred on
// centreColumn (its left side at centreColumn - widest / 2), each line aligned in it as
// the record says, the last line's cell top at lastTop and the line k lines up
// lineOffsetRows higher. paintOne gets each line's text, pen start and cell top.
void forEachReferenceLine(const SceneFont* font, const SceneParams& params, std::int64_t centreColumn,
    std::int64_t lastTop, const std::function<void(const std::string& line, std::int64_t x, std::int64_t y)>& paintOne);
// The glass band steps of every line, from the first line down (a lower line's rows
// painted over an upper one's), each line's the single line's moved lineOffsetRows up;
// rows come rounded (a row no int32 holds is left out, as the single line leaves it).
void forEachLineGlassBandStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor colour, std::int64_t row)>& paint);
// The reflection steps of every line, from the last line up: each line's are the single
// line's moved lineOffsetRows further from the floor, the fade running on from line to
// line with one more step for each row between two lines' cells, and no row painted that
// a nearer line's steps reach. Rows come rounded: the frame row of the background sample
// and the reflected row.
void forEachLineReflectionStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor band, float fade, std::int64_t frameRow, std::int64_t row)>& paint);

// Makes the seven layers anew for a preview of width x height: FrameLayer and
// GradientLayer 2w x 2h, the others 2w x h; sizes a layer cannot take make no layer.
void rebuildLayers(Canvas& canvas, int width, int height);

// The painting steps, in the order the pass runs them.
void drawStencilAndRim(Canvas& canvas, const SceneParams& params, const SceneFont* font);
void drawBackground(Canvas& canvas, const SceneParams& params);
void drawGlassBands(Canvas& canvas, const SceneParams& params, const SceneFont* font);
void drawReflection(Canvas& canvas, const SceneParams& params, const SceneFont* font);

// The whole pass: layers, the four steps, masking, composition, blit target reset.
// FrameLayer then holds the frame.
void renderReference(Canvas& canvas, const SceneParams& params, const SceneFont* font);

} // namespace lumivex
