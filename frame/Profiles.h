#pragma once
// The colour formulas of the render steps, each written once: the background gradient,
// the two glass band profiles, the reflection's fade and blend, the rim and stencil
// colours and the text cell height. The render pass builds its row tables from these,
// and the step-by-step reference in the tests paints its layers from the same ones.
//
// Arithmetic as the steps define it: doubles, with the values called float32 (profile
// values, gradient weights, the fade) stored as float32 before they are used again.
// Colours come back as packColor gives them; callers that paint mask the top byte.

#include "core/Color.h"
#include "core/Limits.h"

#include <cstdint>
#include <string_view>

namespace lumivex {

class SceneFont;

// Height of a line's character cell in `font`: 0 for no font or empty text.
int cellHeight(const SceneFont* font, std::string_view text);

// Row i of the upper bands of a cell th high (th > 0): textColor lightened by the vector
// `lighten` (lightenVector) along (1 - sin(i / th * pi32)) * 5, each channel clamped.
PackedColor upperBandColor(std::int64_t i, int th, PackedColor textColor, PackedColor lighten);

// Row i of the lower bands: textColor darkened by `darken` (darkenVector) along
// (1 - cos(i / th * pi32) * 0.8) * 3, each channel clamped.
PackedColor lowerBandColor(std::int64_t i, int th, PackedColor textColor, PackedColor darken);

// Gradient row `row` of a frame 2h rows high: top and bottom mixed with the float32
// weights row / 2h, each channel rounded.
PackedColor gradientColor(std::int64_t row, int h, PackedColor top, PackedColor bottom);
// The same over a frame of any number of rows: weights row / frameRows.
PackedColor gradientColorOver(std::int64_t row, std::int64_t frameRows, PackedColor top, PackedColor bottom);

// The background the reflection blends with on frame row `row`: the same mix as
// gradientColor, truncated instead of rounded.
PackedColor backgroundSample(std::int64_t row, int h, PackedColor top, PackedColor bottom);
PackedColor backgroundSampleOver(std::int64_t row, std::int64_t frameRows, PackedColor top, PackedColor bottom);

// A reflection row of a transparent picture, premultiplied: the band's colour with the
// alpha 1 - fade, clamped to 0..1 (NaN counts as 0), in the top byte; colour and alpha
// each rounded.
PackedColor premultipliedReflection(PackedColor band, float fade);

// A reflection row: band * (1 - fade) + sample * fade per channel, rounded and packed
// without clamping (a negative fade can borrow into the next byte).
PackedColor blendReflection(PackedColor band, float fade, PackedColor sample);
// Over a background picture the reflection blends with every pixel on its own, in
// fixed point so that a row is one vectorised pass: the fade, clamped to 0..1 (NaN counts
// as 0), as a weight W of 0..256, and per channel (band * (256 - W) + pixel * W + 128)
// >> 8. A weight of 256 (fully faded) gives the pixel itself.
std::uint32_t pictureReflectionWeight(float fade);
PackedColor blendReflectionOverPixel(PackedColor band, std::uint32_t weight, PackedColor pixel);

// One step of the reflection's fade: fade + step stored as float32, capped at 1.0.
float advanceFade(float fade, float step);

// Four fifths of the mean of text colour and top background colour, per channel.
PackedColor rimColor(PackedColor textColor, PackedColor backgroundTop);

// backgroundBottom - 1 as a 32-bit integer: the borrow runs up through the bytes.
PackedColor stencilColor(PackedColor backgroundBottom);

} // namespace lumivex
