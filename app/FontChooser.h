#pragma once
// The font and colour choosers' mapping to the record: what a chosen font means for the
// scene's font fields, and the font and colour a chooser opens with.
//
// Everything here runs on the user-interface thread (it asks the toolkit's font database).

#include "core/SceneParams.h"

#include <QColor>
#include <QFont>

namespace lumivex {

// What the font chooser's result means for the record: the face name (the family, or the
// family and its cut, "Lato Black", when the cut is a face of its own), the size in whole
// points (truncated) and the style flags (bold from weight 600 up, italic, underline,
// strike-out).
void applyChosenFont(const QFont& font, SceneParams& params);

// The chooser's starting font: the face the render uses for the record (the family, weight
// and slant that fontName and fontStyle resolve to), and the size in points unless it is
// 0 or less.
QFont fontForChooser(const SceneParams& params);

// The colour a chooser starts from: the three channels of the value; -1 opens black.
QColor colorForChooser(PackedColor value);

} // namespace lumivex
