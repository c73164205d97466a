#pragma once
// The size limits of the render path, each defined once.

#include <algorithm>
#include <array>
#include <cstddef>

namespace lumivex {

// Largest side of any raster the render pass makes; larger requests fail like a zero size.
inline constexpr int kMaxLayerSide = 16384;

// Largest side of the preview (and of a picture the command line renders): the frame is
// rendered at twice the preview's size and has to fit a layer.
inline constexpr int kMaxPreviewSide = kMaxLayerSide / 2;

// The rim stands this many pixels right of and above the stencil's text.
inline constexpr int kRimShift = 4;

// The supersampling factors a picture may have (s x s frame pixels to an output pixel),
// smallest first.
inline constexpr std::array<int, 4> kPictureSupersamples { 1, 2, 4, 8 };
constexpr bool isPictureSupersample(int s)
{
    return std::find(kPictureSupersamples.begin(), kPictureSupersamples.end(), s) != kPictureSupersamples.end();
}

// Largest output scale and supersampling factor of a picture, and its largest side.
inline constexpr int kMaxPictureScale = 16;
inline constexpr int kMaxPictureSupersample = kPictureSupersamples.back();
inline constexpr int kMaxPictureSide = 32768;

// Largest side of a frame a picture is reduced from, and the largest rim shift in it
// (kRimShift grows with the frame's scale: 2 * s * k).
inline constexpr int kMaxFrameSide = kMaxPictureSide * kMaxPictureSupersample;
inline constexpr int kMaxRimShift = kRimShift * kMaxPictureScale * kMaxPictureSupersample / 2;

// Largest side of a text mask: a frame's, plus the rim's margin, since the render pass
// keeps the text once for the stencil and the rim that stands beside it.
inline constexpr int kMaxTextMaskSide = kMaxFrameSide + kMaxRimShift;

// The effects' ranges, in preview pixels (percent for the opacity). The controls offer
// exactly these; the render pass holds any other value of a file to them.
inline constexpr int kMaxOutlineWidth = 20;
inline constexpr int kMaxShadowOffset = 50;
inline constexpr int kMaxShadowBlur = 30;
inline constexpr int kMaxShadowOpacity = 100;
inline constexpr int kMaxReflectionSoftening = 30;

// Typography's ranges: line spacing in text heights, letter spacing in thousandths of the
// em. The render pass holds any other value of a file to them (a line spacing that is
// not a number to 1).
inline constexpr float kMinLineSpacing = 0.5f;
inline constexpr float kMaxLineSpacing = 3.0f;
inline constexpr int kMinLetterSpacing = -100;
constexpr float heldLineSpacing(float spacing)
{
    return spacing == spacing ? std::clamp(spacing, kMinLineSpacing, kMaxLineSpacing) : 1.0f;
}
inline constexpr int kMaxLetterSpacing = 500;

// The longest text, in bytes of UTF-8, the program takes in (typed, from the command line,
// from a settings file): what a settings file of 1 MiB in Windows-1252 could always bring,
// three bytes of UTF-8 for each of its bytes at most.
inline constexpr std::size_t kMaxTextBytes = 3 * 1024 * 1024;

} // namespace lumivex
