#pragma once
// The preview's picture at scale 1, made without the worker: what the OutputSurface holds
// after presenting the frame of a record on a screen of device pixel ratio 1. A preview
// rendered at a higher scale saves its bitmap from this, so the file is the same
// whatever the screen.
// Runs on the calling thread; it builds its own font, picture and scratch.

#include "preview/Presentation.h"
#include "core/SceneParams.h"

#include <string>

namespace lumivex {

// Renders params' preview frame (2 * width x 2 * height, font at fontEmHeight(dpiY), the
// background picture resolved against pictureFolder) and presents it into `surface` as
// presentPreview does. A size that cannot have a frame leaves the surface black. False
// when memory ran out (the surface is then black too).
bool presentAtScaleOne(OutputSurface& surface, const SceneParams& params, int dpiY, const std::string& pictureFolder);

} // namespace lumivex
