#include "tests/support/EffectsReference.h"

#include "core/Limits.h"
#include "core/SceneFont.h"
#include "core/TextMask.h"
#include "effects/Effects.h"
#include "frame/Profiles.h"
#include "tests/support/ReferencePass.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace lumivex {

namespace {

std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The picture's pixel (block) that frame coordinate v lies in.
std::int64_t blockOf(std::int64_t v, int s)
{
    return floorDivide(v + s / 2, s);
}

// x / 255 rounded to the nearest integer (never a tie for whole x).
std::uint32_t over255(std::uint32_t x)
{
    return static_cast<std::uint32_t>(std::lround(x / 255.0));
}

std::uint32_t channel(PackedColor c, int shift)
{
    return (c >> shift) & 0xFFu;
}

// A blurred value as a byte, rounded as the effects round it (in float, from above 0).
std::uint32_t toByte(float v, float high)
{
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, high) + 0.5f);
}

// The reflection's opacity of a fade: 1 - fade held to 0..1.
float opacityOf(float fade)
{
    const float a = 1.0f - fade;
    return a > 0.0f ? std::min(a, 1.0f) : 0.0f;
}

// Per channel, premultiplied `top` over `under`: top + round(under * (255 - alpha) / 255),
// at most 255. `withAlpha` treats the top byte as a fourth channel, else clears it.
PackedColor over(PackedColor top, PackedColor under, bool withAlpha)
{
    const std::uint32_t keep = 255 - channel(top, 24);
    PackedColor out = 0;
    for (int shift : { 0, 8, 16, 24 }) {
        if (shift == 24 && !withAlpha)
            break;
        out |= std::min<std::uint32_t>(channel(top, shift) + over255(channel(under, shift) * keep), 255) << shift;
    }
    return out;
}

// An opaque colour with coverage a (0..255) over a pixel: per channel
// round(colour * a / 255) + round(under * (255 - a) / 255) for premultiplied pixels (the
// alpha a + round(alpha * (255 - a) / 255)); round((under * (255 - a) + colour * a) / 255)
// for opaque ones.
PackedColor shade(PackedColor under, PackedColor colour, std::uint32_t a, bool premultiplied)
{
    PackedColor out = 0;
    for (int shift : { 0, 8, 16 }) {
        const std::uint32_t c = channel(colour, shift);
        const std::uint32_t u = channel(under, shift);
        out |= (premultiplied ? over255(c * a) + over255(u * (255 - a)) : over255(u * (255 - a) + c * a)) << shift;
    }
    if (premultiplied)
        out |= (a + over255(channel(under, 24) * (255 - a))) << 24;
    return out;
}

// The glyph pixels of a text painted at one place, looked up anywhere in a box of frame
// coordinates (nothing outside it).
class GlyphField {
public:
    // The text's lines as the reference places them, the last line's cell top at lastTop
    // and every line moved dx right.
    GlyphField(const SceneFont* font, const SceneParams& params, std::int64_t centreColumn, std::int64_t lastTop,
        std::int64_t dx, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
        : m_left(left)
        , m_top(top)
    {
        const bool made = m_mask.create(static_cast<int>(right - left), static_cast<int>(bottom - top));
        assert(made && "the reference's glyph box is too large for a mask: keep its scenes small");
        if (made && font)
            forEachReferenceLine(font, params, centreColumn, lastTop, [&](const std::string& line, std::int64_t x, std::int64_t y) {
                font->paintMask(m_mask, saturateToInt(x + dx - left), saturateToInt(y - top), line);
            });
    }

    bool at(std::int64_t x, std::int64_t y) const
    {
        x -= m_left;
        y -= m_top;
        return m_mask.valid() && x >= 0 && y >= 0 && x < m_mask.width() && y < m_mask.height()
            && m_mask.row(static_cast<int>(y))[x] != 0;
    }

private:
    TextMask m_mask;
    std::int64_t m_left;
    std::int64_t m_top;
};

// One row of the reflection: the colour its steps painted it last (black where none
// did), that step's band and fade, and whether a step painted it at all.
struct ReflectionRow {
    PackedColor colour = 0;
    PackedColor band = 0;
    float fade = 0.0f;
    bool painted = false;
};

} // namespace

ReferencePicture readBackground(FrameBackground& background, int width, int height)
{
    ReferencePicture picture;
    picture.width = width;
    picture.height = height;
    picture.hasAlpha = background.hasAlpha();
    std::size_t pitch = 0;
    const PackedColor* rows = background.rows(0, height, pitch);
    if (!rows)
        return {};
    for (int y = 0; y < height; ++y)
        picture.pixels.insert(picture.pixels.end(), rows + static_cast<std::size_t>(y) * pitch,
            rows + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(width));
    return picture;
}

ReferenceBackground::ReferenceBackground(ReferencePicture picture)
    : m_picture(std::move(picture))
{
}

const PackedColor* ReferenceBackground::rows(int first, int, std::size_t& pitch)
{
    pitch = static_cast<std::size_t>(m_picture.width);
    return m_picture.pixels.data() + static_cast<std::size_t>(first) * pitch;
}

Layer renderEffectsReference(const SceneParams& params, const SceneFont* font, const FrameLayout& layout,
    const ReferencePicture* picture)
{
    const EffectSettings effects = effectsOf(params);
    const int width = layout.width;
    const int height = layout.height;
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const bool transparent = layout.transparent;
    if (transparent)
        picture = nullptr;
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop) & kChannelMask;
    const PackedColor solid = transparent ? 0xFF000000u : 0u;

    // Where the text stands.
    const bool hasText = font && !params.text.empty();
    const int th = cellHeight(font, params.text);
    const double cellTop = static_cast<double>(floor) - static_cast<double>(th) * params.textElevation;
    const std::int64_t textY = roundHalfEven(cellTop);
    const std::int64_t rimY = roundHalfEven(cellTop - static_cast<double>(shift));

    // How far round the frame a glyph can still show in it: through its outline, and
    // through the shadow (moved, blurred, on blocks of s frame pixels).
    const int radius = effects.outlineWidth * layout.pixelScale;
    const BoxPasses passes = boxPassesFor(effects.shadowBlur * k / 2.0);
    const std::int64_t shadowReach = effects.shadow()
        ? (std::int64_t { std::max(std::abs(effects.shadowOffsetX), std::abs(effects.shadowOffsetY)) } * k
              + passes.reach() + 2)
            * s
        : 0;
    const std::int64_t margin = shadowReach + radius + s + 2;
    const std::int64_t glyphMargin = margin + radius;
    const GlyphField glyphs(hasText ? font : nullptr, params, layout.centreColumn, textY, 0, -glyphMargin, -glyphMargin,
        width + glyphMargin, floor);
    const GlyphField rimGlyphs(hasText ? font : nullptr, params, layout.centreColumn, rimY, shift, -1, -1, width + 1, floor + 1);
    // The glyphs the effects see: the floor cuts them.
    auto glyph = [&](std::int64_t x, std::int64_t y) { return y < floor && glyphs.at(x, y); };

    // The text with its outline: every pixel within the distance of a glyph pixel.
    std::vector<std::pair<int, int>> disc;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius)
                disc.emplace_back(dx, dy);
    const std::int64_t bodyLeft = -margin;
    const std::int64_t bodyTop = -margin;
    const std::int64_t bodyWidth = width + 2 * margin;
    const std::int64_t bodyHeight = std::max<std::int64_t>(floor - bodyTop, 0);
    std::vector<std::uint8_t> bodyPixels(static_cast<std::size_t>(bodyWidth * bodyHeight), 0);
    // Only pixels near the glyphs' bounding box can be near a glyph (this saves time, nothing else).
    std::int64_t glyphLeft = bodyWidth, glyphRight = -1, glyphTop = bodyHeight, glyphBottom = -1;
    for (std::int64_t y = -radius; y < bodyHeight + radius; ++y)
        for (std::int64_t x = -radius; x < bodyWidth + radius; ++x)
            if (glyph(bodyLeft + x, bodyTop + y)) {
                glyphLeft = std::min(glyphLeft, x);
                glyphRight = std::max(glyphRight, x);
                glyphTop = std::min(glyphTop, y);
                glyphBottom = std::max(glyphBottom, y);
            }
    for (std::int64_t y = 0; y < bodyHeight; ++y)
        for (std::int64_t x = 0; x < bodyWidth; ++x)
            for (const auto& [dx, dy] : disc)
                if (x + radius >= glyphLeft && x - radius <= glyphRight && y + radius >= glyphTop
                    && y - radius <= glyphBottom && glyph(bodyLeft + x + dx, bodyTop + y + dy)) {
                    bodyPixels[static_cast<std::size_t>(y * bodyWidth + x)] = 1;
                    break;
                }
    auto body = [&](std::int64_t x, std::int64_t y) {
        x -= bodyLeft;
        y -= bodyTop;
        return x >= 0 && y >= 0 && x < bodyWidth && y < bodyHeight
            && bodyPixels[static_cast<std::size_t>(y * bodyWidth + x)] != 0;
    };
    auto outline = [&](std::int64_t x, std::int64_t y) { return effects.outline() && body(x, y); };

    // The shadow: on every block the silhouette's share of its pixels times 255 (added up
    // pixel by pixel in float, as exact here as there), blurred, as a byte.
    const std::int64_t planeLeft = blockOf(bodyLeft, s) - passes.reach() - 1;
    const std::int64_t planeTop = blockOf(bodyTop, s) - passes.reach() - 1;
    const std::int64_t planeWidth = blockOf(bodyLeft + bodyWidth - 1, s) + passes.reach() + 2 - planeLeft;
    const std::int64_t planeHeight = blockOf(floor - 1, s) + passes.reach() + 2 - planeTop;
    std::vector<float> shadowPlane;
    if (effects.shadow()) {
        shadowPlane.assign(static_cast<std::size_t>(planeWidth * planeHeight), 0.0f);
        const float unit = 255.0f / static_cast<float>(s * s);
        for (std::int64_t j = 0; j < planeHeight; ++j)
            for (std::int64_t c = 0; c < planeWidth; ++c) {
                float& value = shadowPlane[static_cast<std::size_t>(j * planeWidth + c)];
                for (std::int64_t y = (planeTop + j) * s - s / 2; y < (planeTop + j) * s - s / 2 + s; ++y)
                    for (std::int64_t x = (planeLeft + c) * s - s / 2; x < (planeLeft + c) * s - s / 2 + s; ++x)
                        if (body(x, y))
                            value += unit;
            }
        std::vector<float> line;
        boxBlur(shadowPlane.data(), static_cast<std::size_t>(planeWidth), static_cast<int>(planeWidth),
            static_cast<int>(planeHeight), passes, line);
    }
    const auto opacity = static_cast<std::uint32_t>(effects.shadowOpacity);
    // The shadow's coverage of frame pixel (x, y), with its opacity.
    auto shadowAt = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
        if (!effects.shadow())
            return 0;
        const std::int64_t c = blockOf(x, s) - std::int64_t { effects.shadowOffsetX } * k - planeLeft;
        const std::int64_t j = blockOf(y, s) - std::int64_t { effects.shadowOffsetY } * k - planeTop;
        if (c < 0 || j < 0 || c >= planeWidth || j >= planeHeight)
            return 0;
        const std::uint32_t a = toByte(shadowPlane[static_cast<std::size_t>(j * planeWidth + c)], 255.0f);
        return (a * opacity + 50) / 100;
    };

    // The glass band of every row above the floor, and the reflection's rows.
    std::vector<PackedColor> bands(static_cast<std::size_t>(std::max(floor, 0)), 0);
    forEachLineGlassBandStep(params, th, layout, [&](PackedColor colour, std::int64_t y) {
        if (y >= 0 && y < floor)
            bands[static_cast<std::size_t>(y)] = colour & kChannelMask;
    });
    std::vector<ReflectionRow> reflection(bands.size());
    forEachLineReflectionStep(params, th, layout, [&](PackedColor band, float fade, std::int64_t frameRow, std::int64_t y) {
        if (y < 0 || y >= floor)
            return;
        const PackedColor sample = backgroundSampleOver(frameRow, height, params.backgroundTop, params.backgroundBottom);
        reflection[static_cast<std::size_t>(y)]
            = { blendReflection(band, fade, sample) & kChannelMask, band & kChannelMask, fade, true };
    });
    // A reflection row of the key colour shows no text (unpainted rows are black).
    auto textShows = [&](std::size_t r) { return reflection[r].colour != bottom; };
    // The outline's fade on reflected row r: that of the last painted row up to r, or of
    // the first painted row for the rows before it.
    std::vector<float> outlineFades(reflection.size(), 0.0f);
    for (std::size_t r = 0; r < reflection.size(); ++r) {
        bool found = false;
        for (std::size_t q = r + 1; q-- > 0 && !found;)
            if (reflection[q].painted) {
                outlineFades[r] = reflection[q].fade;
                found = true;
            }
        for (std::size_t q = r + 1; q < reflection.size() && !found; ++q)
            if (reflection[q].painted) {
                outlineFades[r] = reflection[q].fade;
                found = true;
            }
    }
    auto outlineFade = [&](std::size_t r) { return outlineFades[r]; };

    // The softened reflection on blocks [0, blockOf(width - 1) + 1) across and from the
    // block of the floor's row down to the frame's last: each block the mean of the
    // premultiplied mirrored text and outline over its pixels below the floor (summed in
    // float from its lowest row up, each row from the left, as the stencil's rows are
    // read), softened.
    const std::int64_t softTop = blockOf(floor, s);
    const std::int64_t softWidth = blockOf(width - 1, s) + 1;
    const std::int64_t softHeight = height > floor ? blockOf(height - 1, s) - softTop + 1 : 0;
    std::vector<PackedColor> soft;
    if (effects.softening() && softHeight > 0) {
        std::vector<float> plane(static_cast<std::size_t>(4 * softWidth * softHeight), 0.0f);
        for (std::int64_t j = 0; j < softHeight; ++j) {
            const std::int64_t first = std::max<std::int64_t>((softTop + j) * s - s / 2, floor);
            const std::int64_t end = std::min<std::int64_t>((softTop + j) * s - s / 2 + s, height);
            const float unit = 1.0f / static_cast<float>(std::max<std::int64_t>(end - first, 1) * s);
            for (std::int64_t c = 0; c < softWidth; ++c) {
                float* p = plane.data() + static_cast<std::size_t>(4 * (j * softWidth + c));
                for (std::int64_t y = end; y-- > first;) {
                    const auto r = static_cast<std::size_t>(y - floor);
                    if (r >= reflection.size())
                        continue;
                    const std::int64_t m = floor - 1 - static_cast<std::int64_t>(r);
                    const ReflectionRow& row = reflection[r];
                    for (std::int64_t x = c * s - s / 2; x < c * s - s / 2 + s; ++x) {
                        PackedColor colour = 0;
                        float alpha = 0.0f;
                        if (glyph(x, m) && textShows(r)) {
                            colour = row.band;
                            alpha = opacityOf(row.painted ? row.fade : 0.0f);
                        } else if (outline(x, m)) {
                            colour = effects.outlineColor;
                            alpha = opacityOf(outlineFade(r));
                        } else {
                            continue;
                        }
                        p[0] += redOf(colour) * alpha;
                        p[1] += greenOf(colour) * alpha;
                        p[2] += blueOf(colour) * alpha;
                        p[3] += 255.0f * alpha;
                    }
                }
                for (int i = 0; i < 4; ++i)
                    p[i] *= unit;
            }
        }
        std::vector<double> sums;
        softenRows(plane.data(), static_cast<int>(softWidth), static_cast<int>(softHeight),
            effects.reflectionSoftening * k, static_cast<int>(softHeight), sums);
        soft.resize(static_cast<std::size_t>(softWidth * softHeight));
        for (std::size_t i = 0; i < soft.size(); ++i) {
            const float* p = plane.data() + 4 * i;
            const std::uint32_t a = toByte(p[3], 255.0f);
            const auto high = static_cast<float>(a);
            soft[i] = toByte(p[0], high) | (toByte(p[1], high) << 8) | (toByte(p[2], high) << 16) | (a << 24);
        }
    }

    Layer frame;
    if (!frame.create(width, height))
        return frame;
    for (int y = 0; y < height; ++y) {
        const PackedColor gradient = gradientColorOver(y, height, params.backgroundTop, params.backgroundBottom)
            & kChannelMask;
        for (int x = 0; x < width; ++x) {
            // The background.
            PackedColor pixel = transparent ? 0u : gradient;
            if (picture) {
                const PackedColor p = picture->pixels[static_cast<std::size_t>(y / s)
                        * static_cast<std::size_t>(picture->width)
                    + static_cast<std::size_t>(x / s)];
                const PackedColor under = gradientColorOver(
                    y / s * s, height, params.backgroundTop, params.backgroundBottom);
                pixel = picture->hasAlpha ? over(p, under, false) : p & kChannelMask;
            }
            // The shadow.
            const std::uint32_t shadow = shadowAt(x, y);
            if (shadow > 0)
                pixel = shade(pixel, effects.shadowColor, shadow, transparent);

            if (y < floor) {
                // Rim, outline, glass text.
                if (rim != 0 && rimGlyphs.at(x, y))
                    pixel = rim | solid;
                if (outline(x, y))
                    pixel = effects.outlineColor | solid;
                const PackedColor band = bands[static_cast<std::size_t>(y)];
                if (glyph(x, y) && band != bottom)
                    pixel = band | solid;
            } else if (effects.softening()) {
                if (!soft.empty()) {
                    const PackedColor top = soft[static_cast<std::size_t>(
                        (blockOf(y, s) - softTop) * softWidth + blockOf(x, s))];
                    pixel = over(top, pixel, transparent);
                }
            } else if (static_cast<std::size_t>(y - floor) < reflection.size()) {
                // The mirrored text, faded; around it the mirrored outline.
                const auto r = static_cast<std::size_t>(y - floor);
                const std::int64_t m = floor - 1 - static_cast<std::int64_t>(r);
                const ReflectionRow& row = reflection[r];
                // Over the bare gradient the reflection has its row's colour, blended
                // with the row's background sample; over a picture or the shadow it
                // blends with the pixel.
                const bool bare = !picture && shadow == 0;
                if (glyph(x, m) && textShows(r)) {
                    if (transparent) {
                        pixel = over(row.painted ? premultipliedReflection(row.band, row.fade) : 0xFF000000u, pixel, true);
                    } else {
                        const PackedColor blended = bare
                            ? row.colour
                            : blendReflectionOverPixel(row.band, pictureReflectionWeight(row.painted ? row.fade : 0.0f),
                                  pixel);
                        // The reflection layer's key colour lets what is below show.
                        if (blended != bottom)
                            pixel = blended;
                    }
                } else if (outline(x, m)) {
                    const float fade = outlineFade(r);
                    if (transparent)
                        pixel = over(premultipliedReflection(effects.outlineColor, fade), pixel, true);
                    else if (bare)
                        pixel = blendReflection(effects.outlineColor, fade,
                                    backgroundSampleOver(y, height, params.backgroundTop, params.backgroundBottom))
                            & kChannelMask;
                    else
                        pixel = blendReflectionOverPixel(effects.outlineColor, pictureReflectionWeight(fade), pixel);
                }
            }
            frame.row(y)[x] = pixel;
        }
    }
    return frame;
}

} // namespace lumivex
