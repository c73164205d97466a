#pragma once
// Comparing two rendered rasters in tests. On a difference the expected and the actual
// raster and their difference (white where they differ, the expected picture dimmed
// elsewhere) are written as 24-bit BMP files into the test's working folder, and the
// message names them, with the number of differing pixels and the first of them.

#include "pixels/Layer.h"

#include <string>
#include <vector>

namespace lumivex {

// Empty when both rasters have the same size and pixels; else the message above.
// `name` becomes part of the file names (letters, digits, '-' and '_' are kept).
std::string compareFrames(const Layer& expected, const Layer& actual, const std::string& name);

// The same for rasters held as rows of `width` pixels one after another (a frame's or a
// picture's pixels, alpha in the top byte compared too; the images show the colours).
// Rasters of different lengths, or of a length that is not whole rows, differ in size.
std::string comparePixels(const std::vector<PackedColor>& expected, const std::vector<PackedColor>& actual, int width,
    const std::string& name);

} // namespace lumivex
