// The render pass over a background picture, checked against the step-by-step reference
// that lays the picture over the gradient and blends the reflection pixel by pixel.
#include "frame/Profiles.h"
#include "render/RenderFrame.h"
#include "pixels/RowKernels.h"
#include "core/SceneFont.h"
#include "core/SceneParams.h"
#include "tests/support/FrameDiff.h"
#include "tests/support/ReferencePass.h"
#include "tests/support/BoxFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

// A picture already covering the frame, handed out as a FrameBackground does: every
// call copies the asked rows into a strip of its own (so a renderer that reads past
// the rows it asked for reads garbage), or fails when told to.
class TestBackground final : public FrameBackground {
public:
    // Keeps the picture's pixels as width-wide rows with no padding; the alpha flag is only what
    // hasAlpha reports and is not checked against the pixels.
    TestBackground(int width, std::vector<PackedColor> pixels, bool alpha)
        : m_width(width)
        , m_pixels(std::move(pixels))
        , m_alpha(alpha)
    {
    }

    bool hasAlpha() const override { return m_alpha; }

    // Returns rows first up to but not including last, copied into a fresh strip, and sets pitch
    // to the strip's row stride. For example, with width 50 and rows 2 to 5, pitch is 53, the
    // strip holds 159 values, and picture row 3 starts at strip offset 53.
    const PackedColor* rows(int first, int last, std::size_t& pitch) override
    {
        // Counted before any check, so failed calls count too; a count of zero means rows was
        // never asked for at all.
        ++calls;
        // last times width beyond the stored size catches a range past the picture's last row;
        // first >= last rejects empty and reversed ranges; failing forces a null result whatever
        // the range.
        if (failing || first < 0 || last * static_cast<std::size_t>(m_width) > m_pixels.size() || first >= last)
            return nullptr;
        // Three columns wider than a row, so a renderer that steps by width instead of pitch lands
        // on filler rather than on the next row.
        pitch = static_cast<std::size_t>(m_width) + 3;
        // Filled with a filler value first, so the three padding columns of every row keep it
        // after the copy below.
        m_strip.assign(pitch * static_cast<std::size_t>(last - first), 0xDEADBEEFu);
        for (int y = first; y < last; ++y)
            std::copy_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width, m_width,
                m_strip.begin() + static_cast<std::ptrdiff_t>((y - first) * pitch));
        // The strip is reused by the next call, so this pointer is valid only until rows is called
        // again.
        return m_strip.data();
    }

    // The unpadded pixels, which the reference pass reads directly instead of going through rows.
    const std::vector<PackedColor>& pixels() const { return m_pixels; }

    // Public so a test can force failure and read how often rows was asked for.
    bool failing = false;
    int calls = 0;

private:
    int m_width;
    std::vector<PackedColor> m_pixels;
    // Holds only the rows of the latest call.
    std::vector<PackedColor> m_strip;
    bool m_alpha;
};

enum class Fill { Solid, Noise, NoiseWithAlpha, HalfTransparent };

// Premultiplied pixels of w x h: one colour, random opaque colours, or random colours
// with random alpha (a quarter of them fully transparent).
TestBackground makePicture(int w, int h, Fill fill, PackedColor solid = 0x3366CC)
{
    // A fixed seed, so every picture of the same size and fill gets the same pixels and every run
    // sees the same noise.
    std::mt19937 random(1234);
    std::vector<PackedColor> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    bool alpha = false;
    for (PackedColor& p : pixels) {
        switch (fill) {
        case Fill::Solid:
            // Alpha sits in the top byte, as the shift by 24 below shows; a solid picture is
            // forced fully opaque.
            p = (solid & kChannelMask) | 0xFF000000u;
            break;
        case Fill::Noise:
            p = (random() & kChannelMask) | 0xFF000000u;
            break;
        case Fill::NoiseWithAlpha: {
            alpha = true;
            // One call in four gives alpha 0, and otherwise alpha is 0 to 255, so zero can also
            // come from the second draw.
            const unsigned a = random() % 4 == 0 ? 0 : random() % 256;
            // Scaling each channel by a / 255 keeps it at or below the alpha, as premultiplied
            // pixels need. For example, 200 at alpha 128 gives 200 * 128 / 255 = 100.
            auto channel = [&] { return (random() % 256) * a / 255; };
            p = channel() | (channel() << 8) | (channel() << 16) | (a << 24);
            break;
        }
        case Fill::HalfTransparent:
            alpha = true;
            p = 0x80000080u; // red at half alpha, premultiplied
            break;
        }
    }
    // Only the two alpha fills report alpha, so Solid and Noise pictures go down the renderer's
    // opaque path.
    return TestBackground(w, std::move(pixels), alpha);
}

// A fresh scratch for each call, so nothing kept from an earlier render can affect this one; a
// failed render is recorded, and the empty frame is still returned.
Layer renderWith(const SceneParams& params, const SceneFont* font, FrameBackground* background)
{
    Layer frame;
    RenderScratch scratch;
    EXPECT_TRUE(renderFrame(frame, scratch, params, font, background));
    return frame;
}

// The reference reads the plain pixel vector under the preview layout, independent of the strip
// copy and pitch that rows hands out.
Layer referenceWith(const SceneParams& params, const SceneFont* font, const TestBackground& background)
{
    Canvas canvas;
    renderReferenceOverPicture(canvas, params, font, previewLayout(params), background.pixels());
    return canvas.layer(FrameLayer);
}

struct PictureCase {
    const char* name;
    Fill fill;
    // Applied to default params before the picture is made, so a case can change the scene but not
    // the picture's size.
    std::function<void(SceneParams&)> change;
};

TEST(PictureBackgroundRenderTest, MatchesTheReferencePixelForPixel)
{
    const PictureCase cases[] = {
        { "opaqueNoise", Fill::Noise, [](SceneParams&) {} },
        { "alphaNoise", Fill::NoiseWithAlpha, [](SceneParams&) {} },
        { "halfTransparent", Fill::HalfTransparent, [](SceneParams&) {} },
        { "solid", Fill::Solid, [](SceneParams&) {} },
        { "steepFade", Fill::Noise, [](SceneParams& p) { p.reflectionFadeStep = 0.5f; } },
        { "noFade", Fill::NoiseWithAlpha, [](SceneParams& p) { p.reflectionFadeStep = 0.0f; } },
        { "negativeFade", Fill::Noise, [](SceneParams& p) { p.reflectionFadeStep = -0.02f; } },
        { "blackBottom", Fill::Noise, [](SceneParams& p) { p.backgroundBottom = 0; } },
        // The reflection's key colour met by blends of the solid picture.
        { "keyInReflection", Fill::Solid,
            [](SceneParams& p) {
                // The same colour as the solid picture's default, so blends of the picture meet
                // the key colour in the reflection.
                p.backgroundBottom = 0x3366CC;
                p.reflectionFadeStep = 0.05f;
            } },
        // Unfaded, a reflection row is its band colour: one of them made the key colour
        // lets the picture show through that row's text.
        { "keyByBand", Fill::Noise,
            [](SceneParams& p) {
                p.reflectionFadeStep = 0.0f;
                // Masked to the channel bits so the bottom colour equals the computed band colour
                // exactly, with no alpha byte.
                p.backgroundBottom = lowerBandColor(5, 40, p.textColor, darkenVector(p.textColor, p.brightnessDown))
                    & kChannelMask;
            } },
        { "textBelowFloor", Fill::Noise, [](SceneParams& p) { p.textElevation = 0.3f; } },
        { "highText", Fill::NoiseWithAlpha, [](SceneParams& p) { p.textElevation = 1.4f; } },
        { "noText", Fill::Noise, [](SceneParams& p) { p.text.clear(); } },
        { "blackRim", Fill::Noise,
            [](SceneParams& p) {
                p.textColor = 0;
                p.backgroundTop = 0;
            } },
    };
    const BoxFont font(9, 40, 3, 36);
    for (const PictureCase& c : cases) {
        SceneParams params;
        params.width = 61;
        params.height = 37;
        params.text = "Glas";
        // Width and height are set before the change, and the picture is made from them
        // afterwards, so picture and frame always agree in size.
        c.change(params);
        TestBackground picture = makePicture(params.width, params.height, c.fill);
        const Layer frame = renderWith(params, &font, &picture);
        EXPECT_EQ(compareFrames(referenceWith(params, &font, picture), frame, std::string("picture_") + c.name), "")
            << c.name;
    }
}

TEST(PictureBackgroundRenderTest, PictureFramesAtAnyScaleMatchTheReference)
{
    // The picture is the output's size; each of its pixels covers s x s frame pixels.
    SceneParams params;
    params.width = 23;
    params.height = 15;
    params.text = "Oz";
    const BoxFont font(18, 60, 5, 52);
    // Each pair is an output scale and a supersample factor; the picture is made scale times the
    // output in each direction.
    for (const auto& [scale, supersample] : { std::pair { 1, 1 }, { 2, 4 }, { 3, 2 }, { 1, 8 } }) {
        for (const Fill fill : { Fill::Noise, Fill::NoiseWithAlpha }) {
            const FrameLayout layout = scaledLayout(params, scale, supersample, false);
            // The picture's scale in the layout follows the supersample factor, not the output
            // scale.
            ASSERT_EQ(layout.pictureScale, supersample);
            TestBackground picture = makePicture(params.width * scale, params.height * scale, fill);
            Layer frame;
            RenderScratch scratch;
            ASSERT_TRUE(renderFrameOf(frame, scratch, params, &font, layout, &picture));
            Canvas canvas;
            renderReferenceOverPicture(canvas, params, &font, layout, picture.pixels());
            EXPECT_EQ(compareFrames(canvas.layer(FrameLayer), frame, "pictureScaled"), "")
                << scale << " " << supersample << " " << static_cast<int>(fill);
        }
    }
}

TEST(PictureBackgroundRenderTest, RendersInARowFollowEveryChange)
{
    // One scratch through a run of renders, as the worker keeps it: what it keeps of a
    // picture with alpha must follow the gradient's colours, the size and the picture.
    const BoxFont font(9, 40, 3, 36);
    SceneParams params;
    params.width = 50;
    params.height = 30;
    params.text = "Ab";
    TestBackground first = makePicture(50, 30, Fill::NoiseWithAlpha);
    TestBackground second = makePicture(50, 30, Fill::HalfTransparent);
    TestBackground taller = makePicture(50, 36, Fill::NoiseWithAlpha);
    struct Step {
        std::function<void(SceneParams&)> change;
        TestBackground* picture;
    };
    // Each step changes one thing and names the picture to render over, so the kept scratch must
    // notice changes of text, both gradient colours, picture, and size.
    const Step steps[] = {
        { [](SceneParams&) {}, &first },
        { [](SceneParams& p) { p.text = "Xy"; }, &first },
        { [](SceneParams& p) { p.backgroundTop = 0x102030; }, &first },
        { [](SceneParams& p) { p.backgroundBottom = 0xA0B0C0; }, &first },
        { [](SceneParams&) {}, &second },
        { [](SceneParams& p) { p.height = 36; }, &taller },
        { [](SceneParams&) {}, &first },
    };
    Layer frame;
    RenderScratch scratch;
    int k = 0;
    for (const Step& step : steps) {
        step.change(params);
        // The first picture has 30 rows; without this reset, the last step would keep the taller
        // height of 36, and rows would refuse the range.
        if (step.picture == &first)
            params.height = 30;
        ASSERT_TRUE(renderFrame(frame, scratch, params, &font, step.picture)) << k;
        // k names the failing step in the message.
        EXPECT_EQ(compareFrames(referenceWith(params, &font, *step.picture), frame, "pictureInARow"), "") << k;
        ++k;
    }
}

TEST(PictureBackgroundRenderTest, SolidPictureFillsBackgroundAndFadedReflection)
{
    SceneParams params;
    params.width = 80;
    params.height = 30;
    params.text = "AB";
    params.reflectionFadeStep = 0.5f; // fully faded from the second reflected row on
    const BoxFont font(12, 24);
    const PackedColor colour = 0x2A7F11;
    TestBackground picture = makePicture(80, 30, Fill::Solid, colour);
    const Layer frame = renderWith(params, &font, &picture);
    // The same scene without a picture marks which pixels show the bare gradient.
    const Layer plain = renderWith(params, &font, nullptr);
    int backgroundPixels = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            // Wherever the gradient showed without the picture, the picture's colour shows now.
            const PackedColor gradient = gradientColor(y, params.height, params.backgroundTop, params.backgroundBottom);
            // Only rows above the floor, where plain equals the gradient colour at that row.
            if (plain.pixel(x, y) == gradient && y < params.height) {
                EXPECT_EQ(frame.pixel(x, y), colour) << x << "," << y;
                ++backgroundPixels;
            }
            // Only from the third reflected row on.
            if (y > params.height + 1) {
                EXPECT_EQ(frame.pixel(x, y), colour) << x << "," << y; // faded reflection
            }
        }
    }
    // More than half the area above the floor must be background (80 * 30 / 2 = 1200 pixels), so
    // the check above cannot pass with too few pixels tested.
    EXPECT_GT(backgroundPixels, frame.width() * params.height / 2);
}

TEST(PictureBackgroundRenderTest, TransparentFrameLeavesThePictureOut)
{
    SceneParams params;
    params.width = 40;
    params.height = 20;
    params.text = "Lx";
    const BoxFont font(8, 16);
    // The last argument asks for a transparent frame, with supersample 2 at scale 1.
    const FrameLayout layout = scaledLayout(params, 1, 2, true);
    TestBackground picture = makePicture(params.width, params.height, Fill::Noise);
    Layer with;
    Layer without;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrameOf(with, scratch, params, &font, layout, &picture));
    ASSERT_TRUE(renderFrameOf(without, scratch, params, &font, layout, nullptr));
    EXPECT_EQ(compareFrames(without, with, "transparentPicture"), "");
    // The picture must not even be asked for rows.
    EXPECT_EQ(picture.calls, 0);
}

TEST(PictureBackgroundRenderTest, StripsAndStreamedRowsEqualTheWholeFrame)
{
    SceneParams params;
    params.width = 70;
    params.height = 33;
    params.text = "Wq";
    const BoxFont font(14, 30, 2, 27);
    const FrameLayout layout = previewLayout(params);
    TestBackground picture = makePicture(params.width, params.height, Fill::NoiseWithAlpha);
    const Layer whole = renderWith(params, &font, &picture);
    for (const bool streamed : { false, true }) {
        // min clips the last strip, so 7 leaves a shorter final strip, and 66 may cover the frame
        // in one call.
        for (const int stripRows : { 1, 7, 66 }) {
            RenderScratch scratch;
            ASSERT_TRUE(prepareFrame(scratch, params, &font, layout));
            Layer strips;
            ASSERT_TRUE(strips.create(layout.width, layout.height));
            for (int first = 0; first < layout.height; first += stripRows) {
                const int last = std::min(first + stripRows, layout.height);
                // Preset to 1 so the test sees composeFrameRows write 0 into each row's entry.
                std::vector<std::uint8_t> plain(static_cast<std::size_t>(last - first), 1);
                // Each strip writes straight into the strips layer from row first on, with the
                // layer's width as the stride.
                ASSERT_TRUE(composeFrameRows(scratch, params, &font, first, last, strips.row(first),
                    static_cast<std::size_t>(layout.width), streamed, plain.data(), &picture));
                for (std::uint8_t p : plain)
                    EXPECT_EQ(p, 0) << "a row over a picture is never one fill";
            }
            if (streamed)
                streamFence();
            EXPECT_EQ(compareFrames(whole, strips, "pictureStrips"), "") << streamed << " " << stripRows;
        }
    }
}

TEST(PictureBackgroundRenderTest, PictureWithoutMemoryFailsTheRender)
{
    SceneParams params;
    params.width = 30;
    params.height = 20;
    const BoxFont font(8, 16);
    TestBackground picture = makePicture(30, 20, Fill::Noise);
    // Every rows call now returns null, as when the picture cannot be handed out.
    picture.failing = true;
    Layer frame;
    RenderScratch scratch;
    EXPECT_FALSE(renderFrame(frame, scratch, params, &font, &picture));
    // A failed render leaves no valid frame behind.
    EXPECT_FALSE(frame.valid());
}

} // namespace
} // namespace lumivex
