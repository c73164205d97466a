/*
 * Compares rasters, exactly or within a tolerance, and on a mismatch writes expected, actual and
 * difference BMP files into the working folder before building the failure message. compareFrames
 * and comparePixels check the sizes, then hand per-pixel accessors, callables (x, y) ->
 * PackedColor, to compareRasters. compareWithin measures the differences per channel itself.
 * writeBmp reads through the same kind of accessor, so no raster is copied into another buffer.
 * fileSafe turns the test's name into the files' common base.
 */
#include "tests/support/FrameDiff.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace lumivex {

namespace {

// Appends the low `bytes` bytes of value, least significant first, as the BMP header fields are
// stored.
void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// A bottom-up 24-bit BMP of `pixelAt` over width x height.
template <typename PixelAt>
bool writeBmp(const std::filesystem::path& path, int width, int height, PixelAt pixelAt)
{
    // Every BMP row is padded to a multiple of four bytes: width 5 needs 15 bytes, rounded up to
    // 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3u + 3u) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly.
    putLe(out, 54 + imageBytes, 4); // file size
    putLe(out, 0, 4);               // reserved
    putLe(out, 54, 4);              // offset of the pixels
    putLe(out, 40, 4);              // info header size
    putLe(out, static_cast<std::uint32_t>(width), 4);
    // A positive height means the rows are stored bottom to top, which is why the loop below
    // starts at the last row.
    putLe(out, static_cast<std::uint32_t>(height), 4);
    putLe(out, 1, 2);  // planes
    putLe(out, 24, 2); // bits per pixel
    putLe(out, 0, 4);  // no compression
    putLe(out, imageBytes, 4);
    putLe(out, 2835, 4); // 72 dpi across
    putLe(out, 2835, 4); // and down
    putLe(out, 0, 4);    // palette colours
    putLe(out, 0, 4);    // important colours
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const PackedColor c = pixelAt(x, y);
            // The bytes go out blue, green, red; the alpha byte is dropped.
            out.push_back(static_cast<std::uint8_t>(blueOf(c)));
            out.push_back(static_cast<std::uint8_t>(greenOf(c)));
            out.push_back(static_cast<std::uint8_t>(redOf(c)));
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3u; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // False when the file could not be opened or written; the callers then name the folder instead
    // of the paths.
    return static_cast<bool>(file);
}

std::string fileSafe(const std::string& name)
{
    std::string safe;
    for (const char c : name) {
        // The test is byte by byte, so each byte of a multi-byte character becomes its own '_'.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe.push_back(keep ? c : '_');
    }
    // An empty name would give files called "-expected.bmp" and the like, so it becomes "frame".
    return safe.empty() ? std::string("frame") : safe;
}

// The comparison of two rasters of width x height, read through expectedAt and actualAt.
template <typename ExpectedAt, typename ActualAt>
std::string compareRasters(int w, int h, ExpectedAt expectedAt, ActualAt actualAt, const std::string& name)
{
    long differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (expectedAt(x, y) != actualAt(x, y)) {
                // Every differing pixel is counted, but only the first in row-major order is kept
                // for the message.
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
    if (differing == 0)
        return {};

    const std::filesystem::path folder = std::filesystem::current_path();
    const std::string base = fileSafe(name);
    const std::filesystem::path expectedPath = folder / (base + "-expected.bmp");
    const std::filesystem::path actualPath = folder / (base + "-actual.bmp");
    const std::filesystem::path diffPath = folder / (base + "-difference.bmp");
    // The && chain stops at the first failed write, so later images are not attempted.
    const bool written = writeBmp(expectedPath, w, h, expectedAt) && writeBmp(actualPath, w, h, actualAt)
        && writeBmp(diffPath, w, h, [&](int x, int y) {
               if (expectedAt(x, y) != actualAt(x, y))
                   return PackedColor { 0xFFFFFF };
               // Dims the expected colour to a quarter; the mask clears the bits that each
               // channel's shift pushes into its neighbour. For example, 0xC08040 becomes
               // 0x302010.
               return (expectedAt(x, y) >> 2) & 0x3F3F3Fu;
           });
    std::ostringstream message;
    // The hex values are whole pixels, alpha byte included.
    message << name << ": " << differing << " of " << static_cast<long>(w) * h << " pixels differ, the first at ("
            << firstX << ", " << firstY << "): expected 0x" << std::hex << expectedAt(firstX, firstY) << ", got 0x"
            << actualAt(firstX, firstY) << std::dec;
    if (written)
        message << "\n  expected:   " << expectedPath.string() << "\n  actual:     " << actualPath.string()
                << "\n  difference: " << diffPath.string();
    else
        message << "\n  (the images could not be written to " << folder.string() << ")";
    return message.str();
}

} // namespace

std::string compareWithin(const std::vector<PackedColor>& expected, const std::vector<PackedColor>& actual, int width,
    const std::string& name, const Tolerance& tolerance, Closeness* measured)
{
    // A width below 1 is taken as 1, so the modulo and division below never divide by zero.
    const auto w = static_cast<std::size_t>(std::max(width, 1));
    // Unlike comparePixels, empty rasters are refused here, since the mean below would divide by
    // zero.
    if (expected.size() != actual.size() || expected.size() % w != 0 || expected.empty()) {
        std::ostringstream message;
        message << name << ": expected " << expected.size() << " pixels, got " << actual.size() << ", in rows of "
                << width;
        return message.str();
    }
    const int channels = tolerance.alpha ? 4 : 3;
    // The channels compared: premultiplied colours and alpha, or the opaque colours.
    const auto levelsOf = [&](PackedColor p, int out[4]) {
        const int a = static_cast<int>(p >> 24);
        for (int c = 0; c < 3; ++c) {
            const int v = static_cast<int>((p >> (8 * c)) & 0xFFu);
            // With alpha, the stored channel is scaled by the alpha and rounded to nearest: 200 at
            // alpha 128 gives (25600 + 127) / 255 = 100. Without alpha, the channel is taken as
            // stored, and out[3] is filled but never compared.
            out[c] = tolerance.alpha ? (v * a + 127) / 255 : v;
        }
        out[3] = a;
    };
    std::vector<int> largest(expected.size());
    double sum = 0.0;
    std::size_t within = 0;
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        int e[4];
        int a[4];
        levelsOf(expected[i], e);
        levelsOf(actual[i], a);
        int most = 0;
        for (int c = 0; c < channels; ++c) {
            const int d = std::abs(e[c] - a[c]);
            sum += d;
            most = std::max(most, d);
        }
        largest[i] = most;
        // The bool adds 1 for a pixel whose largest channel difference is within the levels.
        within += most <= tolerance.levels;
        worst = std::max(worst, most);
    }
    Closeness found;
    // The mean runs over every compared channel value: 100 opaque pixels whose differences sum to
    // 60 give 60 / 300 = 0.2.
    found.meanLevels = sum / (static_cast<double>(expected.size()) * channels);
    found.shareWithin = static_cast<double>(within) / static_cast<double>(expected.size());
    found.worst = worst;
    if (measured)
        *measured = found;
    // Both conditions must hold; worst is only reported, never checked against a limit.
    if (found.meanLevels <= tolerance.meanLevels && found.shareWithin >= tolerance.shareWithin)
        return {};

    const int h = static_cast<int>(expected.size() / w);
    const std::filesystem::path folder = std::filesystem::current_path();
    const std::string base = fileSafe(name);
    const std::filesystem::path expectedPath = folder / (base + "-expected.bmp");
    const std::filesystem::path actualPath = folder / (base + "-actual.bmp");
    const std::filesystem::path diffPath = folder / (base + "-difference.bmp");
    // Builds an accessor per raster; the inner lambda holds the vector by reference, which stays
    // valid because both vectors outlive the writes below.
    const auto at = [w](const std::vector<PackedColor>& pixels) {
        return [&pixels, w](int x, int y) { return pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)]; };
    };
    const bool written = writeBmp(expectedPath, static_cast<int>(w), h, at(expected))
        && writeBmp(actualPath, static_cast<int>(w), h, at(actual))
        && writeBmp(diffPath, static_cast<int>(w), h, [&](int x, int y) {
               const int d = largest[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
               if (d > tolerance.levels)
                   return PackedColor { 0x0000FF };
               // Four grey levels per level of difference, capped at 255: a difference of 10 shows
               // as 40, and any difference of 64 or more shows as white.
               const auto grey = static_cast<PackedColor>(std::min(4 * d, 255));
               return grey | grey << 8 | grey << 16;
           });
    std::ostringstream message;
    message << name << ": mean difference " << found.meanLevels << " levels per channel (at most "
            << tolerance.meanLevels << "), " << 100.0 * found.shareWithin << " % of pixels within " << tolerance.levels
            << " levels (at least " << 100.0 * tolerance.shareWithin << " %), worst " << found.worst;
    if (written)
        message << "\n  expected:   " << expectedPath.string() << "\n  actual:     " << actualPath.string()
                << "\n  difference: " << diffPath.string();
    else
        message << "\n  (the images could not be written to " << folder.string() << ")";
    return message.str();
}

std::string compareFrames(const Layer& expected, const Layer& actual, const std::string& name)
{
    // A size mismatch is reported without writing any images.
    if (expected.width() != actual.width() || expected.height() != actual.height()) {
        std::ostringstream message;
        message << name << ": expected a " << expected.width() << "x" << expected.height() << " raster, got "
                << actual.width() << "x" << actual.height();
        return message.str();
    }
    return compareRasters(
        expected.width(), expected.height(), [&](int x, int y) { return expected.pixel(x, y); },
        [&](int x, int y) { return actual.pixel(x, y); }, name);
}

std::string comparePixels(const std::vector<PackedColor>& expected, const std::vector<PackedColor>& actual, int width,
    const std::string& name)
{
    const auto w = static_cast<std::size_t>(std::max(width, 1));
    // Two empty vectors pass this check, and compareRasters then finds no rows and reports no
    // difference.
    if (expected.size() != actual.size() || expected.size() % w != 0) {
        std::ostringstream message;
        message << name << ": expected " << expected.size() << " pixels, got " << actual.size() << ", in rows of "
                << width;
        return message.str();
    }
    const auto at = [w](const std::vector<PackedColor>& pixels) {
        return [&pixels, w](int x, int y) {
            return pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
        };
    };
    // The clamped w is passed as the width, so a width of 0 reads the pixels as one column.
    return compareRasters(static_cast<int>(w), static_cast<int>(expected.size() / w), at(expected), at(actual), name);
}

} // namespace lumivex
