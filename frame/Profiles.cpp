/*
 * Computes each colour formula of the render steps as a free function that keeps no state:
 * gradient rows (rounded for painting, truncated as the reflection's sample), the two glass band
 * profiles, the reflection's blend, fixed-point weight, premultiplied form and fade step, the rim
 * and stencil colours and the cell height. Most formulas split their colours into int channels
 * with channelsOf, mix them in double with weights rounded to float32, round half to even and
 * pack. gradientColor and backgroundSample only turn h into a row count of 2h and call their Over
 * forms.
 */
#include "Profiles.h"

#include "core/SceneFont.h"

#include <cmath>
#include <numbers>

namespace lumivex {

namespace {

// pi as the float32 the band profiles use.
constexpr float kPi32 = static_cast<float>(std::numbers::pi);
// The constants of the two band profiles; 0.8 is the float32 0.800000011920929.
constexpr float kUpperScale = 5.0f;
constexpr float kLowerScale = 3.0f;
constexpr float kLowerCos = 0.8f;
// Both weights of the rim colour are the double 0.4.
constexpr double kRimWeight = 0.4;

struct Rgb {
    int r;
    int g;
    int b;
};

Rgb channelsOf(PackedColor c)
{
    return { redOf(c), greenOf(c), blueOf(c) };
}

// The float32 weights t = row / 2h and u = 1 - t of a gradient row.
struct GradientWeights {
    double t;
    double u;
};

// frameRows is 2h for the preview's frame; h * 2.0 and the integer 2h are the same double.
GradientWeights gradientWeights(std::int64_t row, std::int64_t frameRows)
{
    // Both weights are narrowed to float32; u is worked from the narrowed t, so row 0 gives t = 0
    // and u = 1 exactly.
    const float t = static_cast<float>(static_cast<double>(row) / static_cast<double>(frameRows));
    const float u = static_cast<float>(1.0 - static_cast<double>(t));
    return { t, u };
}

} // namespace

int cellHeight(const SceneFont* font, std::string_view text)
{
    // Only whether font and text are present is checked; the height does not depend on what the
    // text says.
    if (!font || text.empty())
        return 0;
    return font->cellHeight();
}

PackedColor upperBandColor(std::int64_t i, int th, PackedColor textColor, PackedColor lighten)
{
    const Rgb lv = channelsOf(lighten);
    const Rgb tc = channelsOf(textColor);
    // At i = 0 the sine is 0, so p = 5 and each channel gains five times lighten; near i = th / 2
    // the sine nears 1 and p nears 0, leaving textColor.
    const double p = static_cast<float>(
        (1.0 - std::sin(static_cast<double>(i) / th * kPi32)) * static_cast<double>(kUpperScale));
    return packColor(clampChannel(roundHalfEven(lv.r * p + tc.r)), clampChannel(roundHalfEven(lv.g * p + tc.g)),
        clampChannel(roundHalfEven(lv.b * p + tc.b)));
}

PackedColor lowerBandColor(std::int64_t i, int th, PackedColor textColor, PackedColor darken)
{
    const Rgb dv = channelsOf(darken);
    const Rgb tc = channelsOf(textColor);
    // At i = 0 the cosine is 1, so p = (1 - 0.8) * 3, about 0.6; as i nears th the cosine nears -1
    // and p nears 5.4, so the cell darkens most at its bottom.
    const double p = static_cast<float>(
        (1.0 - std::cos(static_cast<double>(i) / th * kPi32) * static_cast<double>(kLowerCos))
        * static_cast<double>(kLowerScale));
    return packColor(clampChannel(roundHalfEven(tc.r - dv.r * p)), clampChannel(roundHalfEven(tc.g - dv.g * p)),
        clampChannel(roundHalfEven(tc.b - dv.b * p)));
}

PackedColor gradientColor(std::int64_t row, int h, PackedColor top, PackedColor bottom)
{
    return gradientColorOver(row, 2 * static_cast<std::int64_t>(h), top, bottom);
}

PackedColor gradientColorOver(std::int64_t row, std::int64_t frameRows, PackedColor top, PackedColor bottom)
{
    const GradientWeights w = gradientWeights(row, frameRows);
    const Rgb a = channelsOf(top);
    const Rgb b = channelsOf(bottom);
    return packColor(roundHalfEven(w.u * a.r + w.t * b.r), roundHalfEven(w.u * a.g + w.t * b.g),
        roundHalfEven(w.u * a.b + w.t * b.b));
}

PackedColor backgroundSample(std::int64_t row, int h, PackedColor top, PackedColor bottom)
{
    return backgroundSampleOver(row, 2 * static_cast<std::int64_t>(h), top, bottom);
}

PackedColor backgroundSampleOver(std::int64_t row, std::int64_t frameRows, PackedColor top, PackedColor bottom)
{
    const GradientWeights w = gradientWeights(row, frameRows);
    const Rgb a = channelsOf(top);
    const Rgb b = channelsOf(bottom);
    return packColor(truncateToInt(a.r * w.u + b.r * w.t), truncateToInt(a.g * w.u + b.g * w.t),
        truncateToInt(a.b * w.u + b.b * w.t));
}

PackedColor blendReflection(PackedColor band, float fade, PackedColor sample)
{
    const Rgb b = channelsOf(band);
    const Rgb g = channelsOf(sample);
    const double f = fade;
    const double nf = static_cast<float>(1.0 - f);
    return packColor(roundHalfEven(b.r * nf + g.r * f), roundHalfEven(b.g * nf + g.g * f),
        roundHalfEven(b.b * nf + g.b * f));
}

std::uint32_t pictureReflectionWeight(float fade)
{
    // Negative fades and NaN both fail fade > 0 and give weight 0. Example: a fade of 0.5 gives
    // 128.
    if (!(fade > 0.0f))
        return 0;
    if (fade >= 1.0f)
        return 256;
    return static_cast<std::uint32_t>(roundHalfEven(static_cast<double>(fade) * 256.0));
}

PackedColor blendReflectionOverPixel(PackedColor band, std::uint32_t weight, PackedColor pixel)
{
    const std::uint32_t keep = 256 - weight;
    auto channel = [&](int shift) {
        // Adding 128 before the shift rounds to nearest; at weight 256 keep is 0 and (pixel * 256
        // + 128) >> 8 is the pixel channel itself. The top byte of the result is always 0.
        return (((band >> shift) & 0xFFu) * keep + ((pixel >> shift) & 0xFFu) * weight + 128u) >> 8;
    };
    return channel(0) | (channel(8) << 8) | (channel(16) << 16);
}

PackedColor premultipliedReflection(PackedColor band, float fade)
{
    double alpha = 1.0 - static_cast<double>(fade);
    // Written as !(alpha > 0) so that a NaN fade, whose alpha is NaN, becomes 0.
    if (!(alpha > 0.0))
        alpha = 0.0;
    else if (alpha > 1.0)
        alpha = 1.0;
    const Rgb b = channelsOf(band);
    // Example: a channel of 200 at fade 0.25 gives 150, and the alpha is 255 * 0.75 = 191.25,
    // rounded to 191.
    return packColor(roundHalfEven(b.r * alpha), roundHalfEven(b.g * alpha), roundHalfEven(b.b * alpha))
        + (static_cast<PackedColor>(roundHalfEven(255.0 * alpha)) << 24);
}

float advanceFade(float fade, float step)
{
    // The sum is taken in double and stored as float32 before the cap; only the upper end is
    // capped.
    float next = static_cast<float>(static_cast<double>(fade) + static_cast<double>(step));
    if (next > 1.0f)
        next = 1.0f;
    return next;
}

PackedColor rimColor(PackedColor textColor, PackedColor backgroundTop)
{
    const Rgb t = channelsOf(textColor);
    const Rgb b = channelsOf(backgroundTop);
    // Example: a text channel of 255 over a top channel of 0 gives 255 * 0.4 = 102.
    return packColor(roundHalfEven(t.r * kRimWeight + b.r * kRimWeight), roundHalfEven(t.g * kRimWeight + b.g * kRimWeight),
        roundHalfEven(t.b * kRimWeight + b.b * kRimWeight));
}

// Example: 0x00102000 - 1 is 0x00101FFF: the low byte borrows from green.
PackedColor stencilColor(PackedColor backgroundBottom)
{
    // Unsigned arithmetic: the borrow runs up through the bytes without overflow.
    return backgroundBottom - 1u;
}

} // namespace lumivex
