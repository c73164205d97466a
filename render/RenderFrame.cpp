#include "RenderFrame.h"

#include "core/Limits.h"
#include "frame/Profiles.h"
#include "pixels/RowKernels.h"
#include "core/SceneFont.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace lumivex {

namespace {

// Rows of a streamed frame are composed in pieces of this many pixels in a buffer that
// stays in the first-level cache, then streamed out.
constexpr std::size_t kChunkPixels = 2048;

// Writes frame rows with the widest kernels, streamed around the cache for large frames.
class RowWriter {
public:
    RowWriter(std::size_t width, bool streamed)
        : m_width(width)
        , m_streamed(streamed)
        , m_kernels(rowKernels())
    {
    }

    const RowKernelSet& kernels() const { return m_kernels; }

    void fill(PackedColor* row, PackedColor colour) const
    {
        if (m_streamed)
            streamFill(row, m_width, colour);
        else
            m_kernels.fill(row, m_width, colour);
    }

    // row = src, a whole row.
    void copy(PackedColor* row, const PackedColor* src) const
    {
        if (m_streamed)
            streamCopy(row, src, m_width);
        else
            std::memcpy(row, src, m_width * sizeof(PackedColor));
    }

    // write(dst, x, n) writes columns [x, x + n) of the row to dst: straight into the row,
    // or for a streamed frame piece by piece through a buffer in the first-level cache.
    template <typename Write>
    void write(PackedColor* row, Write&& write) const
    {
        if (!m_streamed) {
            write(row, std::size_t { 0 }, m_width);
            return;
        }
        alignas(64) PackedColor chunk[kChunkPixels];
        for (std::size_t x = 0; x < m_width; x += kChunkPixels) {
            const std::size_t n = std::min(kChunkPixels, m_width - x);
            write(chunk, x, n);
            streamCopy(row + x, chunk, n);
        }
    }

    // row[i] = mask[i] ? on : off.
    void select(PackedColor* row, const std::uint8_t* mask, PackedColor on, PackedColor off) const
    {
        write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) { m_kernels.select(dst, mask + x, n, on, off); });
    }

    // row[i] = first[i] ? a : (second[i] ? b : c).
    void select2(PackedColor* row, const std::uint8_t* first, const std::uint8_t* second, PackedColor a,
        PackedColor b, PackedColor c) const
    {
        write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
            m_kernels.select2(dst, first + x, second + x, n, a, b, c);
        });
    }

    void finish() const
    {
        if (m_streamed)
            streamFence();
    }

private:
    std::size_t m_width;
    bool m_streamed;
    const RowKernelSet& m_kernels;
};

// Frame rows over a background picture: the picture (laid over the gradient where it is
// not opaque) takes the gradient's place, and the reflection blends with it per pixel.
// Composed step by step: the picture row under each frame row, then above the floor the
// rim and glass text over it, below it the mirrored text blended into it.
class PictureRows {
public:
    PictureRows(RenderScratch& scratch, const SceneParams& params, FrameBackground& background, bool streamed,
        PackedColor bottom, PackedColor rim)
        : m_scratch(scratch)
        , m_plan(scratch.plan)
        , m_params(params)
        , m_background(background)
        , m_width(static_cast<std::size_t>(scratch.plan.layout.width))
        , m_scale(std::max(scratch.plan.layout.pictureScale, 1))
        , m_pictureWidth(m_width / static_cast<std::size_t>(m_scale))
        , m_streamed(streamed)
        , m_alpha(background.hasAlpha())
        , m_bottom(bottom)
        , m_rim(rim)
        , m_writer(m_width, streamed)
        , m_kernels(m_writer.kernels())
    {
    }

    // The picture's rows for frame rows [first, last), and the work rows. False when
    // memory ran out.
    bool begin(int first, int last)
    {
        m_firstPictureRow = first / m_scale;
        m_picture = m_background.rows(m_firstPictureRow, (last - 1) / m_scale + 1, m_picturePitch);
        if (!m_picture)
            return false;
        try {
            if (m_scale > 1)
                m_scratch.pictureRow.resize(m_width);
            if (m_alpha)
                m_scratch.backgroundRow.resize(m_width);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return first != 0 || last != m_plan.layout.height || keepWholeBackground();
    }

    // The background under frame row y, each picture pixel `scale` frame columns wide;
    // made once for the `scale` frame rows that read it. `clear`: its top bytes are 0.
    const PackedColor* under(int y, bool& clear)
    {
        const int pictureRow = y / m_scale;
        const PackedColor* row = m_picture + static_cast<std::size_t>(pictureRow - m_firstPictureRow) * m_picturePitch;
        clear = false;
        bool wide = m_scale == 1;
        if (m_kept) {
            row = m_kept + static_cast<std::size_t>(pictureRow) * m_keptPitch;
            clear = m_alpha || m_keepWide;
            wide = wide || m_keepWide;
        } else if (m_alpha) {
            if (pictureRow != m_widened)
                m_kernels.overColour(m_scratch.backgroundRow.data(), row, m_pictureWidth,
                    m_plan.gradientRows[static_cast<std::size_t>(pictureRow) * static_cast<std::size_t>(m_scale)]);
            row = m_scratch.backgroundRow.data();
            clear = true;
        }
        if (!wide) {
            if (pictureRow != m_widened)
                m_kernels.widen(m_scratch.pictureRow.data(), row, m_pictureWidth, m_scale);
            row = m_scratch.pictureRow.data();
            clear = true;
        }
        m_widened = pictureRow;
        return row;
    }

    // Rim and glass text of frame row y above the floor over the background.
    void aboveFloor(int y, PackedColor* row, const PackedColor* under, bool clear) const
    {
        const int shift = m_plan.layout.rimShift;
        const PackedColor band = m_plan.bandRows[static_cast<std::size_t>(y)];
        const TextRows textRows = textRowsAbove(m_plan, y, band, m_bottom, m_rim);
        const std::uint8_t* text = textRows.text;
        const std::uint8_t* rimText = textRows.rim;
        if (!text && !rimText && clear) {
            m_writer.copy(row, under);
            return;
        }
        m_writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
            if (text && rimText)
                m_kernels.select2Under(dst, text + shift + x, rimText + x, n, band, m_rim, under + x);
            else if (text)
                m_kernels.selectUnder(dst, text + shift + x, n, band, under + x);
            else if (rimText)
                m_kernels.selectUnder(dst, rimText + x, n, m_rim, under + x);
            else
                m_kernels.copyColours(dst, under + x, n);
        });
    }

    // The mirrored text of frame row y below the floor, blended with the background.
    void belowFloor(int y, PackedColor* row, const PackedColor* under, bool clear) const
    {
        const int floor = m_plan.layout.floorRow;
        const int shift = m_plan.layout.rimShift;
        const auto r = static_cast<std::size_t>(y - floor);
        const std::uint8_t* mirrored = nullptr;
        if (r < m_plan.reflectionRows.size())
            mirrored = maskRow(m_plan.mask, m_plan.maskTop, std::int64_t { floor } - 1 - static_cast<std::int64_t>(r));
        // A fully faded row blends to the background pixel itself: a copy.
        const std::uint32_t weight = mirrored && m_plan.reflectionPainted[r]
            ? pictureReflectionWeight(m_plan.reflectionFades[r])
            : 256u;
        const bool blended = mirrored && m_plan.reflectionPainted[r] && weight != 256u;
        if (mirrored && !mirroredTextShows(m_plan, r, m_bottom, ReflectionUnder::Picture))
            mirrored = nullptr;
        if (blended) {
            const PackedColor band = m_plan.reflectionBands[r];
            m_writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                m_kernels.blendUnder(dst, mirrored + shift + x, n, band, weight, m_bottom, under + x);
            });
        } else if (mirrored && !m_plan.reflectionPainted[r]) {
            m_writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                m_kernels.selectUnder(dst, mirrored + shift + x, n, 0, under + x);
            });
        } else if (clear) {
            m_writer.copy(row, under);
        } else {
            m_writer.write(
                row, [&](PackedColor* dst, std::size_t x, std::size_t n) { m_kernels.copyColours(dst, under + x, n); });
        }
    }

    void finish() const { m_writer.finish(); }

private:
    // A picture with alpha is laid over the gradient pixel by pixel, each picture row over
    // the gradient of the first frame row it covers, and every picture row is widened to
    // the frame's width. A whole frame keeps the result for the next render (a slider that
    // moves the text leaves picture and gradient alone): rows as wide as the frame while
    // they stay in the cache, at the picture's width for frames written around it. False
    // when memory ran out.
    bool keepWholeBackground()
    {
        m_keepWide = !m_streamed && m_scale > 1;
        if (!m_alpha && !m_keepWide)
            return true;
        const FrameLayout& layout = m_plan.layout;
        KeptBackground& kept = m_scratch.keptBackground;
        const int pictureHeight = layout.height / m_scale;
        m_keptPitch = m_keepWide ? m_width : m_pictureWidth;
        const bool valid = kept.serial == m_background.serial() && kept.pitch == m_keptPitch
            && kept.height == layout.height
            && (!m_alpha || (kept.top == m_params.backgroundTop && kept.bottom == m_params.backgroundBottom));
        if (!valid) {
            kept.serial = 0;
            try {
                kept.rows.resize(m_keptPitch * static_cast<std::size_t>(pictureHeight));
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (int j = 0; j < pictureHeight; ++j) {
                PackedColor* target = kept.rows.data() + static_cast<std::size_t>(j) * m_keptPitch;
                const PackedColor* source = m_picture + static_cast<std::size_t>(j) * m_picturePitch;
                if (m_alpha) {
                    PackedColor* over = m_keepWide ? m_scratch.backgroundRow.data() : target;
                    m_kernels.overColour(over, source, m_pictureWidth,
                        m_plan.gradientRows[static_cast<std::size_t>(j) * static_cast<std::size_t>(m_scale)]);
                    source = over;
                }
                if (m_keepWide)
                    m_kernels.widen(target, source, m_pictureWidth, m_scale);
            }
            kept.serial = m_background.serial();
            kept.pitch = m_keptPitch;
            kept.height = layout.height;
            kept.top = m_params.backgroundTop;
            kept.bottom = m_params.backgroundBottom;
        }
        m_kept = kept.rows.data();
        return true;
    }

    RenderScratch& m_scratch;
    const FramePlan& m_plan;
    const SceneParams& m_params;
    FrameBackground& m_background;
    const std::size_t m_width;
    const int m_scale;
    const std::size_t m_pictureWidth;
    const bool m_streamed;
    const bool m_alpha;
    const PackedColor m_bottom;
    const PackedColor m_rim;
    const RowWriter m_writer;
    const RowKernelSet& m_kernels;
    const PackedColor* m_picture = nullptr;
    std::size_t m_picturePitch = 0;
    int m_firstPictureRow = 0;
    const PackedColor* m_kept = nullptr; // the whole frame's background, kept between renders
    std::size_t m_keptPitch = 0;
    bool m_keepWide = false;
    int m_widened = -1; // the picture row made last (in pictureRow and backgroundRow)
};

bool composeOverPicture(RenderScratch& scratch, const SceneParams& params, FrameBackground& background, int first,
    int last, PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain, PackedColor bottom, PackedColor rim)
{
    PictureRows rows(scratch, params, background, streamed, bottom, rim);
    if (!rows.begin(first, last))
        return false;
    const int floor = scratch.plan.layout.floorRow;
    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        bool clear = false;
        const PackedColor* under = rows.under(y, clear);
        if (plain)
            plain[y - first] = 0;
        if (y < floor)
            rows.aboveFloor(y, row, under, clear);
        else
            rows.belowFloor(y, row, under, clear);
    }
    rows.finish();
    return true;
}

bool fail(Layer& frame, RenderScratch& scratch)
{
    frame.release();
    scratch.release();
    return false;
}

} // namespace


void RenderScratch::release()
{
    plan.release();
    std::vector<PackedColor>().swap(pictureRow);
    std::vector<PackedColor>().swap(backgroundRow);
    std::vector<PackedColor>().swap(keptBackground.rows);
    keptBackground.serial = 0;
    effectLayers.release();
    effectWork.release();
}

std::size_t RenderScratch::bytes() const
{
    return plan.bytes() + (pictureRow.capacity() + backgroundRow.capacity() + keptBackground.rows.capacity()) * sizeof(PackedColor)
        + effectLayers.bytes() + effectWork.bytes();
}

bool prepareFrame(RenderScratch& scratch, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    if (!planFrame(scratch.plan, params, font, layout)) {
        scratch.release();
        return false;
    }
    if (hasEffects(params) && !prepareEffects(scratch.effectLayers, scratch.effectWork, scratch.plan, params, font)) {
        scratch.release();
        return false;
    }
    return true;
}

bool composeFrameRows(RenderScratch& scratch, const SceneParams& params, const SceneFont* font, int first, int last,
    PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain, FrameBackground* background)
{
    const FrameLayout& layout = scratch.plan.layout;
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
    first = std::max(first, 0);
    last = std::min(last, layout.height);
    if (first >= last)
        return true;

    if (!paintStripMasks(scratch.plan, font, first, last))
        return false;

    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop) & kChannelMask;
    const bool transparent = layout.transparent;
    if (hasEffects(params))
        return composeEffectRows(scratch.effectLayers, scratch.effectWork, scratch.plan, params, font, first, last, out, pitch, streamed, plain, background);
    if (background && !transparent)
        return composeOverPicture(scratch, params, *background, first, last, out, pitch, streamed, plain, bottom, rim);
    // Rim and glass are opaque in a transparent frame; the gradient is not drawn.
    const PackedColor solid = transparent ? 0xFF000000u : 0u;
    const RowWriter writer(static_cast<std::size_t>(layout.width), streamed);
    const int top = scratch.plan.maskTop;

    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        const PackedColor gradient = transparent ? 0u : scratch.plan.gradientRows[static_cast<std::size_t>(y)];
        if (y < floor) {
            // Above the floor: the glass text over the rim over the gradient.
            const PackedColor band = scratch.plan.bandRows[static_cast<std::size_t>(y)];
            const TextRows textRows = textRowsAbove(scratch.plan, y, band, bottom, rim);
            const std::uint8_t* text = textRows.text;
            const std::uint8_t* rimText = textRows.rim;
            if (plain)
                plain[y - first] = !text && !rimText;
            if (text && rimText)
                writer.select2(row, text + shift, rimText, band | solid, rim | solid, gradient);
            else if (text)
                writer.select(row, text + shift, band | solid, gradient);
            else if (rimText)
                writer.select(row, rimText, rim | solid, gradient);
            else
                writer.fill(row, gradient);
            continue;
        }
        // Below the floor: the reflection of reflected row r on the mirrored text, stencil
        // row floor - 1 - r, over the gradient. A frame of an odd height has one row
        // more below the floor than above; it mirrors nothing.
        const auto r = static_cast<std::size_t>(y - floor);
        const std::uint8_t* mirrored = nullptr;
        PackedColor reflection = 0;
        if (r < scratch.plan.reflectionRows.size()) {
            reflection = scratch.plan.reflectionRows[r];
            if (mirroredTextShows(scratch.plan, r, bottom))
                mirrored = maskRow(scratch.plan.mask, top, std::int64_t { floor } - 1 - static_cast<std::int64_t>(r));
            if (transparent)
                reflection = scratch.plan.reflectionAlphaRows[r];
        }
        if (plain)
            plain[y - first] = !mirrored;
        if (mirrored)
            writer.select(row, mirrored + shift, reflection, gradient);
        else
            writer.fill(row, gradient);
    }
    writer.finish();
    return true;
}

bool renderFrame(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    FrameBackground* background)
{
    const FrameLayout layout = previewLayout(params);
    if (layout.width < 1) {
        frame.release();
        return false;
    }
    return renderFrameOf(frame, scratch, params, font, layout, background);
}

bool renderFrameOf(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    const FrameLayout& layout, FrameBackground* background)
{
    if (layout.width < 1 || layout.height < 1 || !frame.createForOverwrite(layout.width, layout.height))
        return fail(frame, scratch);
    if (!prepareFrame(scratch, params, font, layout))
        return fail(frame, scratch);
    const auto width = static_cast<std::size_t>(layout.width);
    const bool streamed = width * static_cast<std::size_t>(layout.height) * sizeof(PackedColor) > kStreamedFrameBytes;
    if (!composeFrameRows(scratch, params, font, 0, layout.height, frame.row(0), width, streamed, nullptr, background))
        return fail(frame, scratch);
    return true;
}

} // namespace lumivex
