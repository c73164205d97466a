/*
 * Round-trips PngEncoder output through the libpng-based test reader and checks size, colour type,
 * bit depth, the pHYs resolution and every pixel. The encoder is fed in row strips through
 * writeRows and closed with finish. The tests also fix the failure contract: once a write or the
 * row count goes wrong, every later call fails. error() is left empty when the sink refused and
 * carries a fixed message when the sink threw, and invalid sizes write nothing.
 */
#include "files/Png.h"

#include "PngReader.h"
#include "tests/support/FrameDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace lumivex {
namespace {

// Every pixel different in every channel and in alpha, so a swapped channel, a lost
// alpha or a shifted row shows.
std::vector<RgbaPixel> patternPicture(int width, int height)
{
    std::vector<RgbaPixel> pixels(static_cast<std::size_t>(width) * height);
    // Channel values are small linear mixes of x and y masked to a byte. At x 1, y 0 they are red
    // 7, green 4, blue 3 and alpha 16, giving 0x10030407 with red in the low byte.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<RgbaPixel>((x * 7 + y) & 0xFF)
                | static_cast<RgbaPixel>((x * 3 + y * 11 + 1) & 0xFF) << 8
                | static_cast<RgbaPixel>((x + y * 5 + 2) & 0xFF) << 16
                | static_cast<RgbaPixel>((x * 13 + y * 17 + 3) & 0xFF) << 24;
    return pixels;
}

// Hands the rows over in strips of `strip` rows, as the export does.
bool encodeInStrips(ByteSink& sink, const std::vector<RgbaPixel>& pixels, int width, int height, PngColor color,
    std::uint32_t ppm, int strip, std::string* error = nullptr)
{
    PngEncoder encoder(sink, width, height, color, ppm);
    bool ok = true;
    // Steps y by the strip and clamps the last count: 23 rows in strips of 5 go as 5, 5, 5, 5 and
    // 3. The loop and finish stop at the first failure.
    for (int y = 0; y < height && ok; y += strip)
        ok = encoder.writeRows(pixels.data() + static_cast<std::size_t>(y) * width, std::min(strip, height - y));
    ok = ok && encoder.finish();
    // Copied after finish or after the first failure, so the caller sees the encoder's last
    // message in both cases.
    if (error)
        *error = encoder.error();
    return ok;
}

TEST(Png, DecodesToTheSamePixelsWithTheRecordedResolution)
{
    struct Case {
        int width;
        int height;
        PngColor color;
        std::uint32_t ppm;
        int strip;
    };
    // Sizes span a single pixel, odd widths, strips that do or do not divide the height and one
    // strip as tall as the picture.
    const Case cases[] = {
        { 1, 1, PngColor::Rgb, 3780, 1 },
        { 1, 1, PngColor::Rgba, 3780, 1 },
        { 37, 23, PngColor::Rgb, 2835, 5 },
        { 37, 23, PngColor::Rgba, 11811, 23 },
        { 800, 200, PngColor::Rgb, 3780, 64 },
        { 801, 67, PngColor::Rgba, 377953, 64 },
        { 3, 300, PngColor::Rgb, 39, 7 },
        { 5, 9, PngColor::Rgb, 0, 2 }, // no resolution: no pHYs chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height)
            + (c.color == PngColor::Rgba ? " RGBA" : " RGB") + ", strips of " + std::to_string(c.strip));
        const std::vector<RgbaPixel> pixels = patternPicture(c.width, c.height);
        StringSink sink;
        ASSERT_TRUE(encodeInStrips(sink, pixels, c.width, c.height, c.color, c.ppm, c.strip));
        test::DecodedPng png;
        ASSERT_TRUE(test::decodePng(sink.bytes(), png));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colorType, c.color == PngColor::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.hasPhys, c.ppm != 0);
        if (c.ppm != 0) {
            EXPECT_EQ(png.physX, c.ppm);
            EXPECT_EQ(png.physY, c.ppm);
            EXPECT_EQ(png.physUnit, PNG_RESOLUTION_METER);
        }
        // An RGB file keeps the colour and drops the alpha: it reads back opaque.
        const RgbaPixel keep = c.color == PngColor::Rgba ? 0xFFFFFFFFu : 0x00FFFFFFu;
        // For RGB the expected pixel is the source with its alpha byte replaced by 255, since the
        // reader reports 255 for files without alpha.
        const RgbaPixel add = c.color == PngColor::Rgba ? 0u : 0xFF000000u;
        std::vector<RgbaPixel> expected(pixels.size());
        std::transform(pixels.begin(), pixels.end(), expected.begin(), [&](RgbaPixel p) { return (p & keep) | add; });
        // An empty string from comparePixels counts as a match; the third argument is a per-case
        // label.
        ASSERT_EQ(comparePixels(expected, png.pixels, c.width,
                      "png-" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-strips"
                          + std::to_string(c.strip)),
            "");
    }
}

TEST(Png, PixelsPerMetreOfAResolution)
{
    // Each value equals the dpi divided by 0.0254, rounded to the nearest integer: 96 / 0.0254 is
    // about 3779.5, giving 3780. Zero and negative dpi give 0.
    const std::pair<int, std::uint32_t> cases[] = {
        { 96, 3780 }, { 72, 2835 }, { 300, 11811 }, { 1, 39 }, { 9600, 377953 }, { 0, 0 }, { -5, 0 },
    };
    for (const auto& [dpi, ppm] : cases)
        EXPECT_EQ(pixelsPerMetre(dpi), ppm) << dpi << " dpi";
}

// Takes bytes until a given number of writes, then refuses.
class RefusingSink : public ByteSink {
public:
    explicit RefusingSink(int acceptedWrites)
        : m_accepted(acceptedWrites)
    {
    }
    bool write(const void* data, std::size_t size) override
    {
        // The count is tested before decrementing, so RefusingSink(3) accepts three writes and
        // refuses the fourth and every later one.
        if (m_accepted-- <= 0)
            return false;
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;

private:
    int m_accepted;
};

TEST(Png, ASinkThatRefusesStopsTheEncoderForGood)
{
    const std::vector<RgbaPixel> pixels = patternPicture(300, 400);
    // Refused at the signature, in the header chunks, in the pixel data, at the end.
    StringSink whole;
    ASSERT_TRUE(encodeInStrips(whole, pixels, 300, 400, PngColor::Rgb, 3780, 50));
    // Every run encodes 300 x 400 pixels in strips of 50. The whole encoding is kept only to show
    // that each refused run wrote less than a complete file.
    for (const int accepted : { 0, 1, 3, 6, 8 }) {
        SCOPED_TRACE(std::to_string(accepted) + " writes accepted");
        RefusingSink sink(accepted);
        std::string error = "unchanged";
        EXPECT_FALSE(encodeInStrips(sink, pixels, 300, 400, PngColor::Rgb, 3780, 50, &error));
        EXPECT_EQ(error, "") << "the sink has the reason";
        EXPECT_LT(sink.bytes.size(), whole.bytes().size());
    }
}

// Takes bytes until a given number of writes, then throws, as a sink whose memory ran
// out does (StringSink, the command-line renderer's own allocator).
class ThrowingSink : public ByteSink {
public:
    ThrowingSink(int acceptedWrites, bool outOfMemory)
        : m_accepted(acceptedWrites)
        , m_outOfMemory(outOfMemory)
    {
    }
    bool write(const void*, std::size_t) override
    {
        // Same counting as RefusingSink: the first acceptedWrites writes succeed and discard their
        // bytes, then every write throws.
        if (m_accepted-- > 0)
            return true;
        if (m_outOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error("Senke");
    }

private:
    int m_accepted;
    bool m_outOfMemory;
};

TEST(Png, ASinkThatThrowsFailsTheEncoderWithoutTheExceptionCrossingLibpng)
{
    const std::vector<RgbaPixel> pixels = patternPicture(300, 400);
    for (const bool outOfMemory : { true, false }) {
        for (const int accepted : { 0, 1, 3, 6, 8 }) {
            SCOPED_TRACE(std::to_string(accepted) + " writes accepted, then "
                + (outOfMemory ? "bad_alloc" : "another exception"));
            ThrowingSink sink(accepted, outOfMemory);
            std::string error;
            bool encoded = true;
            // The encoder must catch the exception itself and report failure; EXPECT_NO_THROW
            // fails the test if anything escapes encodeInStrips.
            EXPECT_NO_THROW(encoded = encodeInStrips(sink, pixels, 300, 400, PngColor::Rgb, 3780, 50, &error));
            EXPECT_FALSE(encoded);
            // An out-of-memory failure and any other exception map to two distinct fixed messages
            // in the error text.
            EXPECT_EQ(error, outOfMemory ? "Nicht genügend Arbeitsspeicher." : "Die PNG-Datei konnte nicht erzeugt werden.");
        }
    }
}

TEST(Png, MissingOrSurplusRowsAreAnError)
{
    const std::vector<RgbaPixel> pixels = patternPicture(10, 10);
    {
        StringSink sink;
        PngEncoder encoder(sink, 10, 10, PngColor::Rgb, 3780);
        ASSERT_TRUE(encoder.writeRows(pixels.data(), 9));
        // Nine of ten rows are accepted; only finish notices the missing one.
        EXPECT_FALSE(encoder.finish()) << "a row is missing";
    }
    {
        StringSink sink;
        PngEncoder encoder(sink, 10, 5, PngColor::Rgb, 3780);
        EXPECT_FALSE(encoder.writeRows(pixels.data(), 6)) << "more rows than the picture has";
        EXPECT_FALSE(encoder.writeRows(pixels.data(), 1)) << "nothing after a failure";
        EXPECT_FALSE(encoder.finish());
    }
    // Zero or negative width or height: the encoder fails at finish with a reason and has not
    // written even the signature.
    for (const auto& size : { std::pair { 0, 5 }, std::pair { 5, 0 }, std::pair { -1, 3 } }) {
        StringSink sink;
        PngEncoder encoder(sink, size.first, size.second, PngColor::Rgba, 3780);
        EXPECT_FALSE(encoder.finish());
        EXPECT_FALSE(encoder.error().empty());
        EXPECT_TRUE(sink.bytes().empty());
    }
}

} // namespace
} // namespace lumivex
