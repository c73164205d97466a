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
bool composeOverPicture(RenderScratch& scratch, const SceneParams& params, FrameBackground& background, int first,
    int last, PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain, PackedColor bottom, PackedColor rim)
{
    const FrameLayout& layout = scratch.plan.layout;
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
    const auto width = static_cast<std::size_t>(layout.width);
    const int scale = std::max(layout.pictureScale, 1);
    const int firstPictureRow = first / scale;
    std::size_t pictureRowPitch = 0;
    const PackedColor* picture = background.rows(firstPictureRow, (last - 1) / scale + 1, pictureRowPitch);
    if (!picture)
        return false;
    const bool alpha = background.hasAlpha();
    try {
        if (scale > 1)
            scratch.pictureRow.resize(width);
        if (alpha)
            scratch.backgroundRow.resize(width);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const RowWriter writer(width, streamed);
    const RowKernelSet& kernels = writer.kernels();
    const int top = scratch.plan.maskTop;
    const std::size_t pictureWidth = width / static_cast<std::size_t>(scale);
    int widened = -1; // the picture row made last (in pictureRow and backgroundRow)

    // A picture with alpha is laid over the gradient pixel by pixel, each picture row over
    // the gradient of the first frame row it covers, and every picture row is widened to
    // the frame's width. A whole frame keeps the result for the next render (a slider that
    // moves the text leaves picture and gradient alone): rows as wide as the frame while
    // they stay in the cache, at the picture's width for frames written around it.
    const PackedColor* kept = nullptr;
    std::size_t keptPitch = 0;
    const bool keepWide = !streamed && scale > 1;
    if (first == 0 && last == layout.height && (alpha || keepWide)) {
        const int pictureHeight = layout.height / scale;
        keptPitch = keepWide ? width : pictureWidth;
        const bool valid = scratch.keptBackground.serial == background.serial() && scratch.keptBackground.pitch == keptPitch
            && scratch.keptBackground.height == layout.height
            && (!alpha
                || (scratch.keptBackground.top == params.backgroundTop && scratch.keptBackground.bottom == params.backgroundBottom));
        if (!valid) {
            scratch.keptBackground.serial = 0;
            try {
                scratch.keptBackground.rows.resize(keptPitch * static_cast<std::size_t>(pictureHeight));
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (int j = 0; j < pictureHeight; ++j) {
                PackedColor* target = scratch.keptBackground.rows.data() + static_cast<std::size_t>(j) * keptPitch;
                const PackedColor* source = picture + static_cast<std::size_t>(j) * pictureRowPitch;
                if (alpha) {
                    PackedColor* over = keepWide ? scratch.backgroundRow.data() : target;
                    kernels.overColour(over, source, pictureWidth,
                        scratch.plan.gradientRows[static_cast<std::size_t>(j) * static_cast<std::size_t>(scale)]);
                    source = over;
                }
                if (keepWide)
                    kernels.widen(target, source, pictureWidth, scale);
            }
            scratch.keptBackground.serial = background.serial();
            scratch.keptBackground.pitch = keptPitch;
            scratch.keptBackground.height = layout.height;
            scratch.keptBackground.top = params.backgroundTop;
            scratch.keptBackground.bottom = params.backgroundBottom;
        }
        kept = scratch.keptBackground.rows.data();
    }

    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        // The picture row under frame row y (over the gradient where it has alpha), each
        // pixel `scale` frame columns wide; made once for the `scale` frame rows that read it.
        const int pictureRow = y / scale;
        const PackedColor* under = picture + static_cast<std::size_t>(pictureRow - firstPictureRow) * pictureRowPitch;
        bool clear = false; // the top bytes of `under` are 0
        bool wide = scale == 1;
        if (kept) {
            under = kept + static_cast<std::size_t>(pictureRow) * keptPitch;
            clear = alpha || keepWide;
            wide = wide || keepWide;
        } else if (alpha) {
            if (pictureRow != widened)
                kernels.overColour(scratch.backgroundRow.data(), under, pictureWidth,
                    scratch.plan.gradientRows[static_cast<std::size_t>(pictureRow) * static_cast<std::size_t>(scale)]);
            under = scratch.backgroundRow.data();
            clear = true;
        }
        if (!wide) {
            if (pictureRow != widened)
                kernels.widen(scratch.pictureRow.data(), under, pictureWidth, scale);
            under = scratch.pictureRow.data();
            clear = true;
        }
        widened = pictureRow;
        if (plain)
            plain[y - first] = 0;
        if (y < floor) {
            const PackedColor band = scratch.plan.bandRows[static_cast<std::size_t>(y)];
            const TextRows textRows = textRowsAbove(scratch.plan, y, band, bottom, rim);
            const std::uint8_t* text = textRows.text;
            const std::uint8_t* rimText = textRows.rim;
            if (!text && !rimText && clear) {
                writer.copy(row, under);
                continue;
            }
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                if (text && rimText)
                    kernels.select2Under(dst, text + shift + x, rimText + x, n, band, rim, under + x);
                else if (text)
                    kernels.selectUnder(dst, text + shift + x, n, band, under + x);
                else if (rimText)
                    kernels.selectUnder(dst, rimText + x, n, rim, under + x);
                else
                    kernels.copyColours(dst, under + x, n);
            });
            continue;
        }
        const auto r = static_cast<std::size_t>(y - floor);
        const std::uint8_t* mirrored = nullptr;
        if (r < scratch.plan.reflectionRows.size())
            mirrored = maskRow(scratch.plan.mask, top, std::int64_t { floor } - 1 - static_cast<std::int64_t>(r));
        // A fully faded row blends to the background pixel itself: a copy.
        const std::uint32_t weight = mirrored && scratch.plan.reflectionPainted[r]
            ? pictureReflectionWeight(scratch.plan.reflectionFades[r])
            : 256u;
        const bool blended = mirrored && scratch.plan.reflectionPainted[r] && weight != 256u;
        if (mirrored && !mirroredTextShows(scratch.plan, r, bottom, ReflectionUnder::Picture))
            mirrored = nullptr;
        if (blended) {
            const PackedColor band = scratch.plan.reflectionBands[r];
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                kernels.blendUnder(dst, mirrored + shift + x, n, band, weight, bottom, under + x);
            });
        } else if (mirrored && !scratch.plan.reflectionPainted[r]) {
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                kernels.selectUnder(dst, mirrored + shift + x, n, 0, under + x);
            });
        } else if (clear) {
            writer.copy(row, under);
        } else {
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) { kernels.copyColours(dst, under + x, n); });
        }
    }
    writer.finish();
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

    if (!paintStripMasks(scratch.plan, params, font, first, last))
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
