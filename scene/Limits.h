#pragma once
// The size limits of the render path, each defined once.

namespace lumivex {

// Largest side of any raster the render pass makes; larger requests fail like a zero size.
inline constexpr int kMaxLayerSide = 16384;

// Largest side of the preview (and of a picture the command line renders): the frame is
// rendered at twice the preview's size and has to fit a layer.
inline constexpr int kMaxPreviewSide = kMaxLayerSide / 2;

// The rim stands this many pixels right of and above the stencil's text.
inline constexpr int kRimShift = 4;

// Largest side of a text mask: a layer's, plus the rim's margin, since the render pass
// keeps the text once for the stencil and the rim that stands kRimShift beside it.
inline constexpr int kMaxTextMaskSide = kMaxLayerSide + kRimShift;

} // namespace lumivex
