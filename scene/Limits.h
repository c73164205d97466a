#pragma once
// The size limits of the render path, each defined once.

namespace lumivex {

// Largest side of any raster the render pass makes; larger requests fail like a zero size.
inline constexpr int kMaxLayerSide = 16384;

// Largest side of the preview (and of a picture the command line renders): the frame is
// rendered at twice the preview's size and has to fit a layer.
inline constexpr int kMaxPreviewSide = kMaxLayerSide / 2;

} // namespace lumivex
