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

// Rasters that should agree up to anti-aliasing and rounding (a vector picture rasterised
// by another program against the render pass's): at most `meanLevels` mean absolute
// difference per channel, and at least `shareWithin` of the pixels with every channel
// within `levels`. Opaque rasters compare red, green and blue; with `alpha`, the
// colours premultiplied and the alpha too.
struct Tolerance {
    double meanLevels = 2.0;
    double shareWithin = 0.98;
    int levels = 24;
    bool alpha = false;
};

// What a tolerant comparison measured.
struct Closeness {
    double meanLevels = 0.0;  // mean absolute difference per channel
    double shareWithin = 1.0; // share of pixels within the levels
    int worst = 0;            // the largest difference of any channel
};

// Empty when the rasters agree within the tolerance (`measured`, when given, gets the
// figures either way); else a message with the figures, and the expected and actual
// raster and their difference (each pixel's largest channel difference, times four, in
// grey; red where it exceeds the levels) written as BMP files as compareFrames does.
std::string compareWithin(const std::vector<PackedColor>& expected, const std::vector<PackedColor>& actual, int width,
    const std::string& name, const Tolerance& tolerance, Closeness* measured = nullptr);

} // namespace lumivex
