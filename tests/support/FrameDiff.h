#pragma once
// Comparing two rendered rasters in tests. On a difference the expected and the actual
// raster and their difference (white where they differ, the expected picture dimmed
// elsewhere) are written as 24-bit BMP files into the test's working folder, and the
// message names them, with the number of differing pixels and the first of them.

#include "pixels/Layer.h"

#include <string>

namespace lumivex {

// Empty when both rasters have the same size and pixels; else the message above.
// `name` becomes part of the file names (letters, digits, '-' and '_' are kept).
std::string compareFrames(const Layer& expected, const Layer& actual, const std::string& name);

} // namespace lumivex
