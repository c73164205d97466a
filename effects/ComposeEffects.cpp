/*
 * Composes finished frame rows when effects are on. Each row gets a background (the gradient, a
 * picture, or a transparent clear) with the drop shadow over it. Rows above the floor then get the
 * rim, body outline and text; rows below it get either the softened reflection layer or the
 * mirrored text and outline. The shadow and soft layers hold one value per block of s frame
 * pixels; EffectRows spreads one block row to the frame's width and keeps it while the later frame
 * rows of that block reuse it. composeEffectRows drives EffectRows row by row; when streamed, it
 * builds each row in scratch and then copies it out.
 */
#include "Effects.h"

#include "core/FrameBackground.h"
#include "effects/EffectBlocks.h"
#include "frame/Profiles.h"
#include "pixels/RowKernels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace lumivex {

namespace {

// One channel of a premultiplied pixel.
inline std::uint32_t channel(PackedColor c, int shift) { return (c >> shift) & 0xFFu; }

// The transparent frame's blends, pixel by pixel (the opaque frame's are row kernels):
// an opaque colour with the coverage a (0..255) laid over premultiplied pixels,
// alpha included.
inline PackedColor shadePremultiplied(PackedColor under, PackedColor colour, std::uint32_t a)
{
    // Colour and under are each rounded on their own, with +127 before dividing by 255. Worked: a
    // = 255 gives keep 0, so the result is the colour with alpha 255, while a = 0 leaves under as
    // it was.
    const std::uint32_t keep = 255 - a;
    auto mix = [&](int shift) { return (channel(colour, shift) * a + 127) / 255 + (channel(under, shift) * keep + 127) / 255; };
    // The laid colour is opaque, so its share of alpha is just a, added to under's alpha scaled by
    // keep.
    return mix(0) | (mix(8) << 8) | (mix(16) << 16) | ((a + (channel(under, 24) * keep + 127) / 255) << 24);
}

// A premultiplied pixel (alpha in the top byte) over another.
inline PackedColor overPremultiplied(PackedColor top, PackedColor under)
{
    // keep is what the under pixel retains: 255 minus the top's alpha, so a top with alpha 255
    // hides under entirely.
    const std::uint32_t keep = 255 - channel(top, 24);
    // The top channel plus the scaled under channel; the min holds each sum to a byte.
    auto mix = [&](int shift) { return std::min<std::uint32_t>(channel(top, shift) + (channel(under, shift) * keep + 127) / 255, 255); };
    return mix(0) | (mix(8) << 8) | (mix(16) << 16) | (mix(24) << 24);
}

// The rows of one call of composeEffectRows, composed step by step: the background, the
// shadow over it, then above the floor the rim, outline and glass text, below it the
// softened or the mirrored reflection. The shadow's and the softened reflection's rows
// are spread to the frame's width once for the s frame rows that share them.
class EffectRows {
public:
    // Everything fixed for one call is worked out here. m_picture stays null for a transparent
    // frame, so the picture is never drawn on a transparent frame, even when one is passed.
    EffectRows(EffectLayers& layers, EffectWork& work, const FramePlan& plan, const SceneParams& params,
        FrameBackground* background)
        : m_e(layers)
        , m_work(work)
        , m_plan(plan)
        , m_params(params)
        , m_layout(plan.layout)
        , m_effects(effectsOf(params))
        , m_kernels(rowKernels())
        , m_width(static_cast<std::size_t>(plan.layout.width))
        , m_s(std::max(plan.layout.pictureScale, 1))
        , m_half(static_cast<std::size_t>(m_s / 2))
        , m_transparent(plan.layout.transparent)
        , m_solid(m_transparent ? 0xFF000000u : 0u)
        , m_bottom(params.backgroundBottom & kChannelMask)
        , m_rim(rimColor(params.textColor, params.backgroundTop) & kChannelMask)
        , m_picture(m_transparent ? nullptr : background)
        , m_pictureWidth(m_width / static_cast<std::size_t>(m_s))
        , m_outWidth(blockOf(plan.layout.width - 1, m_s) + 1)
    {
        // The shadow layer counts blocks of s frame pixels, so the offset is scaled by pixelScale
        // / s, never less than 1; e.g. pixelScale 4 with s 2 doubles it.
        const int k = std::max(m_layout.pixelScale / m_s, 1);
        m_shadowX = m_e.shadowX + m_effects.shadowOffsetX * k;
        m_shadowY = m_e.shadowY + m_effects.shadowOffsetY * k;
        // The body's columns that lie on the frame.
        m_bodyFirst = std::clamp(-m_e.bodyX, 0, std::max(m_e.bodyWidth, 0));
        // Worked: bodyX -3, bodyWidth 10 and width 5 give body columns [3, 8), frame columns 0..4.
        // bodyLast never falls below bodyFirst, so an off-frame body gives an empty range.
        m_bodyLast = std::clamp(m_layout.width - m_e.bodyX, m_bodyFirst, std::max(m_e.bodyWidth, 0));
        // The coverage times the opacity, rounded.
        const auto opacity = static_cast<std::uint32_t>(m_effects.shadowOpacity);
        // Indexed by coverage 0..255, with the opacity counting hundredths; e.g. coverage 255 at
        // opacity 60 gives (15300 + 50) / 100 = 153.
        for (std::uint32_t a = 0; a < 256; ++a)
            m_withOpacity[a] = static_cast<std::uint8_t>((a * opacity + 50) / 100);
    }

    // The work rows and the picture's rows for frame rows [first, last). False when
    // memory ran out.
    bool begin(int first, int last, bool streamed)
    {
        // The picture has one row per s frame rows, so frame row first lies in picture row first /
        // s; background() counts picture rows from it.
        m_firstPictureRow = first / m_s;
        try {
            if (streamed)
                m_work.underRow.resize(m_width);
            // Block c of a spread row at [c * s, c * s + s): frame column x at x + s / 2.
            m_work.coverageRow.resize(m_width + static_cast<std::size_t>(m_s));
            m_work.softRow.resize(m_width + static_cast<std::size_t>(m_s));
            if (m_picture) {
                m_work.pictureRow.resize(m_pictureWidth);
                // Fetches the picture rows first / s through (last - 1) / s, the ones that frame
                // rows [first, last) fall in. A null result ends the call just like a failed
                // allocation.
                m_pictureRows = m_picture->rows(m_firstPictureRow, (last - 1) / m_s + 1, m_picturePitch);
                if (!m_pictureRows)
                    return false;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // The background of frame row y with the shadow over it.
    void background(int y, PackedColor* dst)
    {
        // Also records the shadow row for mirrored(), which reads m_shadowRow and the spread
        // coverage of this same y. So background() must run first for every row.
        m_shadowRow = shadowRowOf(y);
        if (m_shadowRow >= 0 && !m_transparent && !m_picture) {
            // Over the gradient: the shaded run straight from the row's colour.
            const PackedColor gradient = m_plan.gradientRows[static_cast<std::size_t>(y)];
            // Filling only outside the shaded run, and shading the run straight from the gradient
            // colour, writes each pixel once instead of filling it and then shading it.
            m_kernels.fill(dst, m_coverageFirst, gradient);
            m_kernels.shadeOverColour(dst + m_coverageFirst, m_work.coverageRow.data() + m_coverageFirst + m_half,
                m_coverageLast - m_coverageFirst, gradient, m_effects.shadowColor);
            m_kernels.fill(dst + m_coverageLast, m_width - m_coverageLast, gradient);
            return;
        }
        if (m_transparent) {
            m_kernels.fill(dst, m_width, 0);
        } else if (m_picture) {
            // The picture row holding frame row y, counted from the first row that begin()
            // fetched.
            const PackedColor* source
                = m_pictureRows + static_cast<std::size_t>(y / m_s - m_firstPictureRow) * m_picturePitch;
            if (m_picture->hasAlpha()) {
                // A picture with alpha is first laid over the gradient colour of its block's first
                // frame row, (y / s) * s, so all s frame rows of a block get the same composite.
                m_kernels.overColour(m_work.pictureRow.data(), source, m_pictureWidth,
                    m_plan.gradientRows[static_cast<std::size_t>(y / m_s) * static_cast<std::size_t>(m_s)]);
                source = m_work.pictureRow.data();
            }
            m_kernels.widen(dst, source, m_pictureWidth, m_s);
        } else {
            m_kernels.fill(dst, m_width, m_plan.gradientRows[static_cast<std::size_t>(y)]);
        }
        // Over a picture or a transparent clear, the shadow goes onto the finished background.
        if (m_shadowRow >= 0)
            shade(dst);
    }

    // Rim, outline and glass text of frame row y above the floor, each over what is below it.
    void aboveFloor(int y, PackedColor* dst)
    {
        const PackedColor band = m_plan.bandRows[static_cast<std::size_t>(y)];
        // Either the rim row or the text row may be null, and then that layer is not painted.
        const TextRows rows = textRowsAbove(m_plan, y, band, m_bottom, m_rim);
        // The painting order (rim, then outline, then text) leaves the text on top; m_solid gives
        // each colour full alpha in a transparent frame.
        if (rows.rim)
            m_kernels.paintOver(dst, rows.rim, m_width, m_rim | m_solid);
        // The outline covers only the body columns that lie on the frame, starting at frame column
        // bodyX + bodyFirst; rows for which bodyRow gives null are skipped.
        if (m_effects.outline() && m_bodyLast > m_bodyFirst)
            if (const std::uint8_t* body = m_e.bodyRow(y))
                m_kernels.paintOver(dst + m_e.bodyX + m_bodyFirst, body + m_bodyFirst,
                    static_cast<std::size_t>(m_bodyLast - m_bodyFirst), m_effects.outlineColor | m_solid);
        // The text mask is read rimShift columns in, so frame column x uses mask column x +
        // rimShift.
        if (rows.text)
            m_kernels.paintOver(dst, rows.text + m_layout.rimShift, m_width, band | m_solid);
    }

    // Frame row y below the floor: the softened reflection, or the mirrored text and
    // outline faded towards what lies under each pixel.
    void belowFloor(int y, PackedColor* dst)
    {
        if (m_effects.softening())
            softened(y, dst);
        else
            mirrored(y, dst);
    }

private:
    // The row of the shadow's blocks under frame row y, spread to the frame's width; -1
    // where the shadow leaves the row alone.
    int shadowRowOf(int y)
    {
        if (!m_effects.shadow() || m_e.shadowWidth < 1)
            return -1;
        // j is the shadow row under y's block, counted from the shadow's offset top.
        const int j = blockOf(y, m_s) - m_shadowY;
        if (j < 0 || j >= m_e.shadowHeight)
            return -1;
        spreadCoverage(j);
        // A run that clips to nothing on the frame also counts as unshaded.
        return m_coverageLast > m_coverageFirst ? j : -1;
    }

    // Frame column of block c, held to the frame.
    std::size_t frameColumn(int block) const
    {
        // Block c's pixels start s / 2 columns before c * s, matching the + s / 2 offset that
        // readers use. E.g. with s = 2, block 1 starts at column 1, and column 1 reads spread
        // index 2, block 1's first byte. The product is worked in 64 bits, then held to [0,
        // width].
        return static_cast<std::size_t>(
            std::clamp<std::int64_t>(std::int64_t { block } * m_s - m_s / 2, 0, m_layout.width));
    }

    // Writes shadow row j into coverageRow with the opacity applied, s bytes per block. It is
    // skipped when j is the row already spread, so each block row is spread once for its s frame
    // rows.
    void spreadCoverage(int j)
    {
        if (j == m_coverageMade)
            return;
        m_coverageMade = j;
        const std::uint8_t* a = m_e.shadow.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(m_e.shadowWidth);
        const EffectLayers::Span span = m_e.shadowSpans[static_cast<std::size_t>(j)];
        // The run's blocks are clipped to the frame's blocks [0, m_outWidth); c1 never falls below
        // c0, so a run wholly off the frame gives an empty range.
        const int c0 = std::max(m_shadowX + span.first, 0);
        const int c1 = std::max(std::min(m_shadowX + span.last, m_outWidth), c0);
        m_coverageFirst = frameColumn(c0);
        m_coverageLast = frameColumn(c1);
        std::uint8_t* spread = m_work.coverageRow.data() + static_cast<std::size_t>(c0) * static_cast<std::size_t>(m_s);
        // The layer column of block c0.
        const std::uint8_t* from = a + (c0 - m_shadowX);
        const auto n = static_cast<std::size_t>(c1 - c0);
        // For s = 2 each byte is doubled into one 16-bit store; both bytes are equal, so byte
        // order does not matter.
        if (m_s == 2) {
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint16_t v = m_withOpacity[from[c]];
                const auto pair = static_cast<std::uint16_t>(v | (v << 8));
                std::memcpy(spread + 2 * c, &pair, sizeof pair);
            }
        } else {
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint8_t v = m_withOpacity[from[c]];
                std::memset(spread + c * static_cast<std::size_t>(m_s), v, static_cast<std::size_t>(m_s));
            }
        }
    }

    // Spreads the soft reflection's row j the same way, one colour per frame pixel. m_softMade
    // caches the row already spread.
    void spreadSoft(int j)
    {
        if (j == m_softMade)
            return;
        m_softMade = j;
        const PackedColor* soft = m_e.soft.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(m_e.softWidth);
        const EffectLayers::Span span = m_e.softSpans[static_cast<std::size_t>(j)];
        m_softFirst = frameColumn(m_e.softX + span.first);
        m_softLast = frameColumn(m_e.softX + span.last);
        PackedColor* spread
            = m_work.softRow.data() + static_cast<std::size_t>(m_e.softX + span.first) * static_cast<std::size_t>(m_s);
        const PackedColor* from = soft + span.first;
        const auto n = static_cast<std::size_t>(span.last - span.first);
        // For s = 2 one pixel fills both halves of a 64-bit store; the halves are equal, so byte
        // order does not matter.
        if (m_s == 2) {
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint64_t v = from[c];
                const std::uint64_t pair = v | (v << 32);
                std::memcpy(spread + 2 * c, &pair, sizeof pair);
            }
        } else {
            for (std::size_t c = 0; c < n; ++c)
                for (int t = 0; t < m_s; ++t)
                    spread[c * static_cast<std::size_t>(m_s) + static_cast<std::size_t>(t)] = from[c];
        }
    }

    // The shadow over a background that is not the bare gradient.
    void shade(PackedColor* dst)
    {
        // A transparent frame blends premultiplied pixels one at a time; an opaque frame hands the
        // whole run to the row kernel.
        const std::uint8_t* coverage = m_work.coverageRow.data() + m_half;
        if (m_transparent) {
            for (std::size_t x = m_coverageFirst; x < m_coverageLast; ++x)
                dst[x] = shadePremultiplied(dst[x], m_effects.shadowColor, coverage[x]);
        } else {
            m_kernels.shade(dst + m_coverageFirst, coverage + m_coverageFirst, m_coverageLast - m_coverageFirst,
                m_effects.shadowColor);
        }
    }

    void softened(int y, PackedColor* dst)
    {
        // j counts soft layer rows from softY. Rows past the layer, or a layer with no columns,
        // leave the background as it is.
        const int j = blockOf(y, m_s) - m_e.softY;
        if (j >= m_e.softHeight || m_e.softWidth < 1)
            return;
        spreadSoft(j);
        const std::size_t count = m_softLast - m_softFirst;
        PackedColor* d = dst + m_softFirst;
        // Offset by m_half like the coverage, so frame column x reads the spread row at x + s / 2.
        const PackedColor* layer = m_work.softRow.data() + m_softFirst + m_half;
        if (m_transparent) {
            for (std::size_t x = 0; x < count; ++x)
                d[x] = overPremultiplied(layer[x], d[x]);
        } else {
            m_kernels.overPixels(d, layer, count);
        }
    }

    void mirrored(int y, PackedColor* dst)
    {
        const int floor = m_layout.floorRow;
        // Row r below the floor mirrors row m = floor - 1 - r above it; e.g. the floor row itself
        // mirrors the row just above the floor.
        const auto r = static_cast<std::size_t>(y - floor);
        // Rows past the planned reflection keep the background alone.
        if (r >= m_plan.reflectionRows.size())
            return;
        const std::int64_t m = std::int64_t { floor } - 1 - static_cast<std::int64_t>(r);
        const bool painted = m_plan.reflectionPainted[r] != 0;
        const std::uint8_t* text
            = mirroredTextShows(m_plan, r, m_bottom) ? maskRow(m_plan.mask, m_plan.maskTop, m) : nullptr;
        const std::uint8_t* outline = m_effects.outline() ? m_e.bodyRow(static_cast<int>(m)) : nullptr;
        // With no outline fades prepared, the outline reflects with fade 0.
        const float outlineFade = m_work.outlineFades.empty() ? 0.0f : m_work.outlineFades[r];
        const int shift = m_layout.rimShift;
        if (m_transparent) {
            const PackedColor textTop = m_plan.reflectionAlphaRows[r];
            const PackedColor outlineTop = premultipliedReflection(m_effects.outlineColor, outlineFade);
            // Outline pixels under marked text are skipped, so the text there is blended once over
            // the background rather than over the outline.
            if (outline) {
                const std::uint8_t* t = text ? text + shift + m_e.bodyX : nullptr;
                PackedColor* d = dst + m_e.bodyX;
                for (int x = m_bodyFirst; x < m_bodyLast; ++x)
                    if (outline[x] && !(t && t[x]))
                        d[x] = overPremultiplied(outlineTop, d[x]);
            }
            if (text) {
                const std::uint8_t* t = text + shift;
                for (std::size_t x = 0; x < m_width; ++x)
                    if (t[x])
                        dst[x] = overPremultiplied(textTop, dst[x]);
            }
            return;
        }
        // An unpainted row blends with fade 0 and band 0.
        const float fade = painted ? m_plan.reflectionFades[r] : 0.0f;
        const PackedColor band = painted ? m_plan.reflectionBands[r] : 0u;
        const std::uint32_t weight = pictureReflectionWeight(fade);
        const std::uint32_t outlineWeight = pictureReflectionWeight(outlineFade);
        // Over the bare gradient each row has one colour of its own, as the reflection
        // without effects has it; over a picture or the shadow each pixel blends with what
        // lies under it.
        const std::uint8_t* shaded = m_shadowRow >= 0 ? m_work.coverageRow.data() + m_half : nullptr;
        // A pixel is bare when there is no picture and no nonzero shadow coverage at x; only there
        // is the row's flat colour exact.
        auto bare = [&](std::size_t x) {
            return !m_picture && !(shaded && x >= m_coverageFirst && x < m_coverageLast && shaded[x] != 0);
        };
        const PackedColor textFlat = m_plan.reflectionRows[r];
        const PackedColor outlineFlat = blendReflection(m_effects.outlineColor, outlineFade,
                                            backgroundSampleOver(y, m_layout.height, m_params.backgroundTop,
                                                m_params.backgroundBottom))
            & kChannelMask;
        // Text pixels read what lies under them before the outline covers it.
        if (outline) {
            const std::uint8_t* t = text ? text + shift + m_e.bodyX : nullptr;
            PackedColor* d = dst + m_e.bodyX;
            for (int x = m_bodyFirst; x < m_bodyLast; ++x)
                if (outline[x] && !(t && t[x]))
                    d[x] = bare(static_cast<std::size_t>(m_e.bodyX + x))
                        ? outlineFlat
                        : blendReflectionOverPixel(m_effects.outlineColor, outlineWeight, d[x]);
        }
        if (text) {
            const std::uint8_t* t = text + shift;
            for (std::size_t x = 0; x < m_width; ++x) {
                if (!t[x])
                    continue;
                const PackedColor blended = bare(x) ? textFlat : blendReflectionOverPixel(band, weight, dst[x]);
                // A text pixel whose blend equals the masked bottom colour keeps what is already
                // there.
                if (blended != m_bottom)
                    dst[x] = blended;
            }
        }
    }

    EffectLayers& m_e;
    EffectWork& m_work;
    const FramePlan& m_plan;
    const SceneParams& m_params;
    const FrameLayout& m_layout;
    const EffectSettings m_effects;
    const RowKernelSet& m_kernels;
    const std::size_t m_width;
    const int m_s;
    const std::size_t m_half;
    const bool m_transparent;
    const PackedColor m_solid;
    const PackedColor m_bottom;
    const PackedColor m_rim;
    FrameBackground* const m_picture;
    const std::size_t m_pictureWidth;
    const int m_outWidth;
    // Set by begin(); stays null without a picture.
    const PackedColor* m_pictureRows = nullptr;
    std::size_t m_picturePitch = 0;
    int m_firstPictureRow = 0;
    int m_shadowX = 0;
    int m_shadowY = 0;
    int m_bodyFirst = 0;
    int m_bodyLast = 0;
    // Shadow coverage times opacity, filled in the constructor.
    std::uint8_t m_withOpacity[256];
    // Set by background() for the current y; read by mirrored().
    int m_shadowRow = -1;
    // The lowest int, so the first spreadCoverage call always spreads.
    int m_coverageMade = std::numeric_limits<int>::min();
    std::size_t m_coverageFirst = 0;
    std::size_t m_coverageLast = 0;
    // -1 until the first spreadSoft.
    int m_softMade = -1;
    std::size_t m_softFirst = 0;
    std::size_t m_softLast = 0;
};

} // namespace

// Returns false only when begin() lacks memory or picture rows, and then no output row has been
// written.
bool composeEffectRows(EffectLayers& layers, EffectWork& work, const FramePlan& plan, const SceneParams& params,
    const SceneFont*, int first, int last, PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain,
    FrameBackground* background)
{
    EffectRows rows(layers, work, plan, params, background);
    if (!rows.begin(first, last, streamed))
        return false;
    const auto width = static_cast<std::size_t>(plan.layout.width);
    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        // Streamed rows are built in underRow, because each layer reads and rewrites dst, and then
        // go to row in one copy.
        PackedColor* dst = streamed ? work.underRow.data() : row;
        // Every row of this call is marked 0 in plain.
        if (plain)
            plain[y - first] = 0;
        rows.background(y, dst);
        if (y < plan.layout.floorRow)
            rows.aboveFloor(y, dst);
        else
            rows.belowFloor(y, dst);
        if (streamed)
            streamCopy(row, dst, width);
    }
    // streamFence runs once, after the last streamCopy.
    if (streamed)
        streamFence();
    return true;
}

} // namespace lumivex
