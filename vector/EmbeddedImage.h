#pragma once
// Images inside a vector file: a scene's image as PNG bytes (Cairo's encoder, so the
// vector library needs no PNG library of its own) and bytes as base64 for a data: URI.

#include "vector/VectorScene.h"

#include <string>
#include <string_view>

namespace lumivex {

// The image as a PNG: RGB when it is opaque, else RGBA with straight colours (each
// channel c * 255 / alpha, rounded). Empty when Cairo fails (out of memory).
std::string pngOf(const SceneImage& image);

// RFC 4648 base64 with padding, no line breaks.
std::string base64(std::string_view bytes);

} // namespace lumivex
