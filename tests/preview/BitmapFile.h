#pragma once
// A 24-bit BMP written for the worker's tests, which read background pictures.

#include "core/Color.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace lumivex::test {

// A 24-bit BMP whose pixel (x, y), y from the top, is colourAt(x, y).
inline void writeBmp(
    const std::string& file, int width, int height, const std::function<PackedColor(int, int)>& colourAt)
{
    const int rowSize = (3 * width + 3) / 4 * 4;
    std::string bytes(54 + static_cast<std::size_t>(rowSize) * height, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const PackedColor colour = colourAt(x, height - 1 - y);
            const std::size_t at = 54 + static_cast<std::size_t>(y) * rowSize + 3 * static_cast<std::size_t>(x);
            bytes[at] = static_cast<char>(blueOf(colour));
            bytes[at + 1] = static_cast<char>(greenOf(colour));
            bytes[at + 2] = static_cast<char>(redOf(colour));
        }
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace lumivex::test
