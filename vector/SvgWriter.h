#pragma once
// A vector scene as SVG 1.1, written through the one XmlWriter: no text element, no
// script, no style sheet, no reference outside the file (images are data: URIs). The text
// is paths: each distinct glyph one <path> in the definitions, placed by <use>. The title
// is the scene's text.
//
// Units that do not grow with the factor k: the view box is the preview's size (the
// file's width and height are k times that in pixels), the drawing inside it is in frame
// pixels divided by k, and glyph outlines are in thousandths of the text's cell. Every
// number has a fixed number of decimals, so a file at factor 16 is the size of the one at
// factor 1, up to an embedded image.

#include "core/ByteSink.h"
#include "vector/VectorScene.h"

#include <functional>

namespace lumivex {

// Writes the scene into `sink`. `continuing` is asked between the parts; false cancels.
WriteOutcome writeSvg(const VectorScene& scene, ByteSink& sink, const std::function<bool()>& continuing);

} // namespace lumivex
