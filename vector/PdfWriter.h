#pragma once
// A vector scene as a one-page PDF through Cairo. Only what stays vector in Cairo's PDF
// output is used: the OVER operator, clips, gradients, groups and soft masks; anything
// else would make Cairo fall back to an image of the page. PDF has no blur: the drop
// shadow is one embedded image of its coverage at the output's resolution, as the raster
// makes it. Glyph outlines are drawn as paths where they stand (no font in the file).
//
// The page is the picture's size in points at dpiY (width * 72 / dpiY). The document's
// title is the scene's text; its creation date is fixed, so the same scene always gives
// the same bytes.

#include "core/ByteSink.h"
#include "vector/VectorScene.h"

#include <functional>

namespace lumivex {

WriteOutcome writePdf(const VectorScene& scene, int dpiY, ByteSink& sink, const std::function<bool()>& continuing);

} // namespace lumivex
