#include "Effects.h"

#include "core/Limits.h"
#include "core/RecordFields.h"
#include "frame/Profiles.h"
#include "effects/EffectBlocks.h"
#include "frame/FramePlan.h"
#include "pixels/RowKernels.h"
#include "core/SceneFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace lumivex {

namespace {

int held(std::int32_t v, int low, int high) { return std::clamp<int>(v, low, high); }

// Work space up to this size stays from one render to the next (the preview's); a plane
// whose sums of every row would take more is softened in a ring of rows instead.
constexpr std::size_t kKeptWorkBytes = std::size_t { 64 } << 20;

// A value of a blurred plane as a byte: rounded, held to 0..high (a branch-free form that
// vectorises; the blur's rounding can leave values a hair outside their range).
inline std::uint32_t toByte(float v, float high)
{
    return static_cast<std::uint32_t>(std::min(std::max(v, 0.0f), high) + 0.5f);
}

// Whether a layer of `bytes` fits the effects' limit; marks the layers over it when not.
bool withinLimit(EffectLayers& e, double bytes)
{
    if (bytes <= static_cast<double>(kMaxEffectBytes))
        return true;
    e.overLimit = true;
    return false;
}

// How far beyond the frame a glyph can still show in it, in frame pixels: through its
// outline, or through a shadow moved and blurred as far as the controls go (the same for
// every shadow, so that moving, blurring or showing the shadow keeps the glyphs; the
// region never exceeds the text's own cells).
std::int64_t outsideReach(const FrameLayout& layout, const EffectSettings& effects)
{
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const std::int64_t outline = std::int64_t { effects.outlineWidth } * layout.pixelScale;
    return outline
        + (std::int64_t { kMaxShadowOffset } * k + boxPassesFor(kMaxShadowBlur * k / 2.0).reach() + 1) * s;
}

}

// The frame columns [x0, x1) and the rows above the frame (`top`) whose glyphs the
// effects keep: a whole cell beside the text's advance for glyphs that reach beyond it
// (italics, overhangs), cut by the frame's sides and top only where nothing beyond them
// can show in it.
EffectLayers::Region bodyRegion(const FramePlan& plan, const EffectSettings& effects)
{
    const FrameLayout& layout = plan.layout;
    const std::int64_t radius = std::int64_t { effects.outlineWidth } * layout.pixelScale;
    const std::int64_t reach = outsideReach(layout, effects);
    const std::int64_t margin = plan.cellHeight + radius;
    EffectLayers::Region region;
    region.x0 = std::max<std::int64_t>(plan.stencilX - margin, -reach);
    region.x1 = std::min<std::int64_t>(plan.stencilX + plan.textWidth + margin, layout.width + reach);
    // Glyphs begin at most half a cell above their line's cell, or as far as the font
    // says they reach; the first line stands highest.
    const int above = std::max(plan.cellHeight / 2, plan.text ? plan.text->inkAbove : 0);
    const std::int64_t highest = (plan.lineCount() > 0 ? plan.lineTop(0) : std::int64_t { plan.stencilY }) - above;
    region.top = std::clamp<std::int64_t>(-highest, 0, std::min<std::int64_t>(reach, kMaxTextMaskSide - layout.floorRow));
    return region;
}

namespace {

bool sameBody(const EffectLayers::Key& a, const EffectLayers::Key& b)
{
    return a.fontSerial == b.fontSerial && a.width == b.width && a.floorRow == b.floorRow
        && a.centreColumn == b.centreColumn && a.pixelScale == b.pixelScale
        && sameFieldsTagged<SceneParams>(a.params, b.params, kSettingsFields, FieldTag::Glyphs);
}

} // namespace

EffectSettings effectsOf(const SceneParams& p)
{
    EffectSettings e;
    e.outlineWidth = held(p.outlineWidth, 0, kMaxOutlineWidth);
    e.outlineColor = p.outlineColor & kChannelMask;
    e.shadowOffsetX = held(p.shadowOffsetX, -kMaxShadowOffset, kMaxShadowOffset);
    e.shadowOffsetY = held(p.shadowOffsetY, -kMaxShadowOffset, kMaxShadowOffset);
    e.shadowBlur = held(p.shadowBlur, 0, kMaxShadowBlur);
    e.shadowColor = p.shadowColor & kChannelMask;
    e.shadowOpacity = held(p.shadowOpacity, 0, kMaxShadowOpacity);
    e.reflectionSoftening = held(p.reflectionSoftening, 0, kMaxReflectionSoftening);
    return e;
}

void EffectLayers::release()
{
    glyphs.release();
    columns.release();
    banded = false;
    bandY = bandEnd = bandRows = 0;
    std::vector<std::uint8_t>().swap(bandGlyphs);
    std::vector<std::uint16_t>().swap(bandDistances);
    std::vector<int>().swap(bandSites);
    std::vector<double>().swap(bandBounds);
    std::vector<std::uint8_t>().swap(body);
    std::vector<std::uint8_t>().swap(shadow);
    std::vector<Span>().swap(shadowSpans);
    std::vector<PackedColor>().swap(soft);
    std::vector<Span>().swap(softSpans);
    bodyWidth = bodyHeight = shadowWidth = shadowHeight = softWidth = softHeight = 0;
    bodyValid = shadowValid = softValid = false;
}

std::size_t EffectLayers::bytes() const
{
    return static_cast<std::size_t>(glyphs.width()) * static_cast<std::size_t>(glyphs.height()) + body.capacity()
        + shadow.capacity() + soft.capacity() * sizeof(PackedColor)
        + (shadowSpans.capacity() + softSpans.capacity()) * sizeof(Span) + columns.bytes() + bandGlyphs.capacity()
        + bandDistances.capacity() * sizeof(std::uint16_t) + bandSites.capacity() * sizeof(int)
        + bandBounds.capacity() * sizeof(double);
}

const std::uint8_t* EffectLayers::bodyRow(int y)
{
    if (y < bodyY || y >= bodyY + bodyHeight || bodyWidth < 1)
        return nullptr;
    if (!banded)
        return body.data() + static_cast<std::size_t>(y - bodyY) * static_cast<std::size_t>(bodyWidth);
    if (y < bandY || y >= bandEnd)
        makeBand(y);
    return body.data() + static_cast<std::size_t>(y - bandY) * static_cast<std::size_t>(bodyWidth);
}

const std::uint8_t* EffectLayers::glyphRow(int y)
{
    if (banded) {
        if (y < bodyY || y >= bodyY + bodyHeight || bodyWidth < 1)
            return nullptr;
        if (y < bandY || y >= bandEnd)
            makeBand(y);
        return bandGlyphs.data() + static_cast<std::size_t>(y - bandY) * static_cast<std::size_t>(bodyWidth);
    }
    if (!glyphs.valid() || y < glyphTop || y >= glyphTop + glyphs.height())
        return nullptr;
    return glyphs.row(y - glyphTop);
}

// The band's glyph rows from the columns' runs, and its body rows dilated from their
// distances down each column: the very rows dilateDisc gives a whole body (both are the
// exact disc).
void EffectLayers::makeBand(int y)
{
    bandY = bodyY + (y - bodyY) / bandRows * bandRows;
    bandEnd = std::min(bandY + bandRows, bodyY + bodyHeight);
    const auto w = static_cast<std::size_t>(bodyWidth);
    const auto cap = static_cast<std::uint16_t>(std::min(outlineRadius + 1, 65535));
    columns.seek(bandY - glyphTop);
    for (int row = bandY; row < bandEnd; ++row) {
        const std::size_t at = static_cast<std::size_t>(row - bandY) * w;
        columns.row(bandDistances.data(), cap, bandGlyphs.data() + at);
        if (outlineRadius > 0)
            dilateRow(bandDistances.data(), bodyWidth, outlineRadius, body.data() + at, bandSites, bandBounds);
        else
            std::copy_n(bandGlyphs.data() + at, w, body.data() + at);
    }
}

void EffectWork::release()
{
    std::vector<std::uint16_t>().swap(distances);
    std::vector<float>().swap(plane);
    std::vector<float>().swap(line);
    std::vector<double>().swap(sums);
    std::vector<PackedColor>().swap(underRow);
    std::vector<std::uint8_t>().swap(coverageRow);
    std::vector<PackedColor>().swap(softRow);
    std::vector<PackedColor>().swap(pictureRow);
    std::vector<float>().swap(outlineFades);
}

std::size_t EffectWork::bytes() const
{
    return distances.capacity() * sizeof(std::uint16_t)
        + (plane.capacity() + line.capacity() + outlineFades.capacity()) * sizeof(float)
        + sums.capacity() * sizeof(double)
        + (underRow.capacity() + softRow.capacity() + pictureRow.capacity()) * sizeof(PackedColor)
        + coverageRow.capacity();
}

namespace {

EffectLayers::Key keyOf(const FramePlan& plan, const SceneParams& params, const SceneFont* font)
{
    const FrameLayout& layout = plan.layout;
    EffectLayers::Key key;
    key.params = params;
    key.fontSerial = font ? font->serial() : 0;
    key.width = layout.width;
    key.height = layout.height;
    key.floorRow = layout.floorRow;
    key.centreColumn = layout.centreColumn;
    key.pictureScale = layout.pictureScale;
    key.pixelScale = layout.pixelScale;
    key.fadeStep = layout.fadeStep;
    key.transparent = layout.transparent;
    return key;
}

// The text with its outline above the floor, as the stencil clips it.
bool makeBody(EffectLayers& e, EffectWork& work, const FramePlan& plan, const SceneFont* font,
    const EffectSettings& effects)
{
    const FrameLayout& layout = plan.layout;
    e.bodyWidth = e.bodyHeight = 0;
    if (!plan.hasText || !font || layout.floorRow < 1)
        return true;
    const std::int64_t radius = std::int64_t { effects.outlineWidth } * layout.pixelScale;
    // Glyphs beyond the frame's sides and top are cut from the text, but their outline
    // and their shadow reach into it: the glyphs are kept that far round the frame (the
    // floor cuts them for good). Every row above the floor.
    const EffectLayers::Region region = bodyRegion(plan, effects);
    e.region = region;
    const std::int64_t x0 = region.x0;
    const std::int64_t x1 = region.x1;
    if (x1 <= x0)
        return true;
    const std::int64_t top = region.top;
    const std::int64_t wide = x1 - x0;
    const std::int64_t rows = layout.floorRow + top;
    if (wide > kMaxTextMaskSide) {
        e.overLimit = true;
        return false;
    }
    const int w = static_cast<int>(wide);
    e.glyphTop = static_cast<int>(-top);
    e.outlineRadius = static_cast<int>(radius);
    // Glyphs, body and the dilation's distances, each about the glyphs' size.
    const double whole = static_cast<double>(wide) * static_cast<double>(rows) * (radius > 0 ? 4.0 : 2.0);
    e.banded = whole > static_cast<double>(e.wholeBodyBytes);
    TextMask::RowSpan marked;
    if (!e.banded) {
        e.columns.release();
        if (!e.glyphs.create(w, static_cast<int>(rows)))
            return false;
        markLines(e.glyphs, plan, *font, -x0, top);
        marked = e.glyphs.paintedRows();
    } else {
        // The glyphs painted a band at a time, kept as the runs down each column; the
        // rows they mark are those any band's painting marks.
        e.glyphs.release();
        const int chunk = static_cast<int>(
            std::clamp<std::size_t>(e.bandBytes / static_cast<std::size_t>(w), 1, static_cast<std::size_t>(rows)));
        TextMask band;
        if (!e.columns.start(w))
            return false;
        for (int first = 0; first < rows; first += chunk) {
            if (stopped(work.stop))
                return false;
            const int count = std::min<int>(chunk, static_cast<int>(rows) - first);
            if (!band.create(w, count))
                return false;
            markLines(band, plan, *font, -x0, top - first);
            const TextMask::RowSpan painted = band.paintedRows();
            if (painted.empty()) {
                e.columns.addRows(nullptr, 0, count);
                continue;
            }
            if (marked.empty())
                marked.begin = first + painted.begin;
            marked.end = first + painted.end;
            e.columns.addRows(band.row(0), static_cast<std::size_t>(w), count);
        }
        if (!e.columns.finish())
            return false;
    }
    // The rows the glyphs mark, and the outline's reach round them.
    if (marked.empty())
        return true;
    const int y0 = static_cast<int>(std::max<std::int64_t>(marked.begin - radius, 0));
    const int y1 = static_cast<int>(std::min<std::int64_t>(marked.end + radius, rows));
    const int h = y1 - y0;
    e.bodyX = static_cast<int>(x0);
    e.bodyY = y0 + e.glyphTop;
    e.bodyWidth = w;
    if (e.banded) {
        const auto wu = static_cast<std::size_t>(w);
        e.bandRows = static_cast<int>(std::clamp<std::size_t>(e.bandBytes / wu, 1, static_cast<std::size_t>(h)));
        const std::size_t bandPixels = wu * static_cast<std::size_t>(e.bandRows);
        // Taken once, exactly: making a band on demand allocates nothing.
        std::vector<std::uint8_t>().swap(e.body);
        e.body.reserve(bandPixels);
        e.body.resize(bandPixels);
        e.bandGlyphs.reserve(bandPixels);
        e.bandGlyphs.resize(bandPixels);
        e.bandDistances.resize(wu);
        e.bandSites.resize(wu);
        e.bandBounds.resize(wu + 1);
        e.bandY = e.bandEnd = 0;
        e.bodyHeight = h;
        return true;
    }
    e.body.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    e.bodyHeight = h;
    dilateDisc(e.glyphs.row(y0), static_cast<std::size_t>(w), w, h, static_cast<int>(radius), e.body.data(),
        static_cast<std::size_t>(w), work.distances, work.stop);
    return !stopped(work.stop);
}

// The silhouette's coverage on the picture's pixels, offset and blurred.
bool makeShadow(EffectLayers& e, EffectWork& work, const FrameLayout& layout, const EffectSettings& effects)
{
    e.shadowWidth = e.shadowHeight = 0;
    if (e.bodyWidth < 1)
        return true;
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const BoxPasses passes = boxPassesFor(effects.shadowBlur * k / 2.0);
    const int pad = passes.reach();
    const int cx0 = blockOf(e.bodyX, s);
    const int cx1 = blockOf(std::int64_t { e.bodyX } + e.bodyWidth - 1, s) + 1;
    const int cy0 = blockOf(e.bodyY, s);
    const int cy1 = blockOf(std::int64_t { e.bodyY } + e.bodyHeight - 1, s) + 1;
    const int pw = cx1 - cx0 + 2 * pad;
    const int ph = cy1 - cy0 + 2 * pad;
    const auto pwu = static_cast<std::size_t>(pw);
    // The plane, the coverage, and the blur's ring of rows.
    const int widest = std::max({ passes.radius[0], passes.radius[1], passes.radius[2] });
    if (!withinLimit(e, static_cast<double>(pw) * ph * (sizeof(float) + 1) + static_cast<double>(pw) * (widest + 1) * sizeof(float)))
        return false;
    work.plane.assign(pwu * static_cast<std::size_t>(ph), 0.0f);
    const float unit = 255.0f / static_cast<float>(s * s);
    // The plane's column of every body column, worked out once.
    std::vector<int> column(static_cast<std::size_t>(e.bodyWidth));
    for (int x = 0; x < e.bodyWidth; ++x)
        column[static_cast<std::size_t>(x)] = blockOf(e.bodyX + x, s) - cx0 + pad;
    for (int y = 0; y < e.bodyHeight; ++y) {
        if (stopped(work.stop))
            return false;
        const std::uint8_t* b = e.bodyRow(e.bodyY + y);
        float* row = work.plane.data() + static_cast<std::size_t>(blockOf(e.bodyY + y, s) - cy0 + pad) * pwu;
        for (int x = 0; x < e.bodyWidth; ++x)
            row[column[static_cast<std::size_t>(x)]] += b[x] ? unit : 0.0f;
    }
    boxBlur(work.plane.data(), pwu, pw, ph, passes, work.line, work.stop);
    if (stopped(work.stop))
        return false;
    e.shadow.resize(work.plane.size());
    for (std::size_t i = 0; i < work.plane.size(); ++i)
        e.shadow[i] = static_cast<std::uint8_t>(toByte(work.plane[i], 255.0f));
    e.shadowSpans.resize(static_cast<std::size_t>(ph));
    for (int y = 0; y < ph; ++y) {
        const std::uint8_t* row = e.shadow.data() + static_cast<std::size_t>(y) * pwu;
        EffectLayers::Span span;
        for (span.first = 0; span.first < pw && row[span.first] == 0; ++span.first) { }
        for (span.last = pw; span.last > span.first && row[span.last - 1] == 0; --span.last) { }
        e.shadowSpans[static_cast<std::size_t>(y)] = span;
    }
    // Where it lies without its offset; the offset is added at every render.
    e.shadowX = cx0 - pad;
    e.shadowY = cy0 - pad;
    e.shadowWidth = pw;
    e.shadowHeight = ph;
    return true;
}

// The fade each reflected row's outline takes: its own row's where the reflection paints
// that row, else the last painted row's before it, or the first painted row's for the rows
// above it (the outline reaches beyond the text's cell).
void makeOutlineFades(EffectWork& work, const FramePlan& plan)
{
    const std::size_t rows = plan.reflectionPainted.size();
    work.outlineFades.assign(rows, 0.0f);
    std::size_t first = rows;
    for (std::size_t r = 0; r < rows; ++r)
        if (plan.reflectionPainted[r]) {
            first = r;
            break;
        }
    if (first == rows)
        return;
    float fade = plan.reflectionFades[first];
    for (std::size_t r = 0; r < rows; ++r) {
        if (plan.reflectionPainted[r])
            fade = plan.reflectionFades[r];
        work.outlineFades[r] = fade;
    }
}

float opacityOf(float fade)
{
    const float a = 1.0f - fade;
    return a > 0.0f ? std::min(a, 1.0f) : 0.0f;
}

// The reflection of text and outline, premultiplied, on blocks of the picture's pixels
// from the floor down, softened.
bool makeSoftReflection(EffectLayers& e, EffectWork& work, const FramePlan& plan, const SceneParams& params,
    const EffectSettings& effects)
{
    const FrameLayout& layout = plan.layout;
    e.softWidth = e.softHeight = 0;
    const int floor = layout.floorRow;
    const int reflected = layout.height - floor;
    if (e.bodyWidth < 1 || reflected < 1)
        return true;
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const int radius = effects.reflectionSoftening * k;
    // Blocks from the one that holds the floor's row down to the frame's last row (the
    // softening grows over all of them); the plane ends where the blur of the lowest
    // mirrored row ends.
    const int firstBlock = blockOf(floor, s);
    const int rampBlocks = blockOf(layout.height - 1, s) - firstBlock + 1;
    const int lowest = blockOf(2 * std::int64_t { floor } - 1 - e.bodyY, s) - firstBlock;
    const int blocks = std::clamp(lowest + 2 * radius + 2, 1, rampBlocks);
    const int outWidth = blockOf(layout.width - 1, s) + 1;
    const int x0 = std::max(0, blockOf(e.bodyX, s) - 2 * radius);
    const int x1 = std::min(outWidth, blockOf(std::int64_t { e.bodyX } + e.bodyWidth - 1, s) + 1 + 2 * radius);
    if (x1 <= x0)
        return true;
    const auto w = static_cast<std::size_t>(x1 - x0);
    // Four floats a pixel and the result; the sums of every row in doubles, or for a
    // large plane two rows of them and a ring of radius + 2 rows.
    const double pixels = static_cast<double>(w) * blocks;
    const double allSums = (pixels + static_cast<double>(w)) * 4 * sizeof(double);
    const bool inRing = e.banded || allSums > static_cast<double>(kKeptWorkBytes);
    const double sums = inRing ? static_cast<double>(w) * (2 * 4 * sizeof(double) + (radius + 2) * 4 * sizeof(float)) : allSums;
    if (!withinLimit(e, pixels * (4 * sizeof(float) + sizeof(PackedColor)) + sums))
        return false;
    work.plane.assign(4 * w * static_cast<std::size_t>(blocks), 0.0f);
    std::vector<int> column(static_cast<std::size_t>(e.bodyWidth));
    for (int x = 0; x < e.bodyWidth; ++x)
        column[static_cast<std::size_t>(x)] = blockOf(e.bodyX + x, s) - x0;
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const auto rows = static_cast<int>(plan.reflectionRows.size());
    for (int y = 0; y < e.bodyHeight; ++y) {
        if (stopped(work.stop))
            return false;
        const int m = e.bodyY + y;      // stencil row
        const int r = floor - 1 - m;    // reflected row
        if (r < 0 || r >= rows || r >= reflected)
            continue;
        const auto ru = static_cast<std::size_t>(r);
        const std::uint8_t* b = e.bodyRow(m);
        const std::uint8_t* g = e.glyphRow(m);
        // The text's colour on this row, or none (the key colour lets the background show).
        const bool textShows = mirroredTextShows(plan, ru, bottom);
        PackedColor band = 0;
        float textAlpha = 1.0f;
        if (plan.reflectionPainted[ru]) {
            band = plan.reflectionBands[ru];
            textAlpha = opacityOf(plan.reflectionFades[ru]);
        }
        const float outlineAlpha = opacityOf(work.outlineFades[ru]);
        const float text[4] = { redOf(band) * textAlpha, greenOf(band) * textAlpha, blueOf(band) * textAlpha,
            255.0f * textAlpha };
        const PackedColor oc = effects.outlineColor;
        const float outline[4] = { redOf(oc) * outlineAlpha, greenOf(oc) * outlineAlpha, blueOf(oc) * outlineAlpha,
            255.0f * outlineAlpha };
        float* row = work.plane.data() + static_cast<std::size_t>(blockOf(floor + r, s) - firstBlock) * 4 * w;
        for (int x = 0; x < e.bodyWidth; ++x) {
            if (!b[x])
                continue;
            // Where the mirrored text does not show (its row is the key colour), the outline
            // under it does, as in the sharp reflection; without an outline, nothing does.
            const float* colour = g[x] && textShows ? text : effects.outline() ? outline : nullptr;
            if (!colour)
                continue;
            const int c = column[static_cast<std::size_t>(x)];
            if (c < 0 || c >= static_cast<int>(w))
                continue;
            float* p = row + 4 * static_cast<std::size_t>(c);
            for (int i = 0; i < 4; ++i)
                p[i] += colour[i];
        }
    }
    // Each block is the mean of its pixels below the floor (the block of the floor's row
    // may begin above it).
    for (int j = 0; j < blocks; ++j) {
        const int top = std::max((firstBlock + j) * s - s / 2, floor);
        const int end = std::min((firstBlock + j) * s - s / 2 + s, layout.height);
        const float unit = 1.0f / static_cast<float>(std::max(end - top, 1) * s);
        float* row = work.plane.data() + static_cast<std::size_t>(j) * 4 * w;
        for (std::size_t i = 0; i < 4 * w; ++i)
            row[i] *= unit;
    }
    if (inRing)
        softenRowsInRing(work.plane.data(), static_cast<int>(w), blocks, radius, rampBlocks, work.sums, work.line,
            work.stop);
    else
        softenRows(work.plane.data(), static_cast<int>(w), blocks, radius, rampBlocks, work.sums, work.stop);
    if (stopped(work.stop))
        return false;
    e.soft.resize(w * static_cast<std::size_t>(blocks));
    for (std::size_t i = 0; i < e.soft.size(); ++i) {
        const float* p = work.plane.data() + 4 * i;
        const std::uint32_t a = toByte(p[3], 255.0f);
        auto ch = [&](int c) { return toByte(p[c], static_cast<float>(a)); };
        e.soft[i] = ch(0) | (ch(1) << 8) | (ch(2) << 16) | (a << 24);
    }
    e.softSpans.resize(static_cast<std::size_t>(blocks));
    for (int y = 0; y < blocks; ++y) {
        const PackedColor* row = e.soft.data() + static_cast<std::size_t>(y) * w;
        EffectLayers::Span span;
        const int n = static_cast<int>(w);
        for (span.first = 0; span.first < n && row[span.first] == 0; ++span.first) { }
        for (span.last = n; span.last > span.first && row[span.last - 1] == 0; --span.last) { }
        e.softSpans[static_cast<std::size_t>(y)] = span;
    }
    e.softX = x0;
    e.softY = firstBlock;
    e.softWidth = static_cast<int>(w);
    e.softHeight = blocks;
    return true;
}

bool sameReflection(const EffectLayers::Key& a, const EffectLayers::Key& b)
{
    return sameBody(a, b) && a.height == b.height && a.pictureScale == b.pictureScale && a.fadeStep == b.fadeStep
        && sameFieldsTagged<SceneParams>(a.params, b.params, kSettingsFields, FieldTag::Reflection);
}

bool sameShadow(const EffectLayers::Key& a, const EffectLayers::Key& b)
{
    return sameBody(a, b) && a.pictureScale == b.pictureScale
        && sameFieldsTagged<SceneParams>(a.params, b.params, kSettingsFields, FieldTag::Shadow);
}

} // namespace

bool prepareEffects(EffectLayers& e, EffectWork& work, const FramePlan& plan, const SceneParams& params,
    const SceneFont* font)
{
    const EffectSettings effects = effectsOf(params);
    EffectLayers::Key key = keyOf(plan, params, font);
    e.overLimit = false;
    try {
        const bool bodyKept
            = e.bodyValid && sameBody(e.madeFrom, key) && e.region == bodyRegion(plan, effects);
        if (!bodyKept) {
            e.bodyValid = e.shadowValid = e.softValid = false;
            if (!makeBody(e, work, plan, font, effects)) {
                e.release();
                work.release();
                return false;
            }
            e.bodyValid = true;
        }
        makeOutlineFades(work, plan);
        if (effects.shadow() && !(e.shadowValid && sameShadow(e.madeFrom, key))) {
            if (!makeShadow(e, work, plan.layout, effects)) {
                e.release();
                return false;
            }
            e.shadowValid = true;
        }
        if (effects.softening() && !(e.softValid && sameReflection(e.madeFrom, key))) {
            if (!makeSoftReflection(e, work, plan, params, effects)) {
                e.release();
                return false;
            }
            e.softValid = true;
        }
        // What is kept stays valid only for the record it was made from.
        if (!effects.shadow())
            e.shadowValid = false;
        if (!effects.softening())
            e.softValid = false;
    } catch (const std::bad_alloc&) {
        e.release();
        work.release();
        return false;
    }
    e.madeFrom = std::move(key);
    // Work space as large as a big picture's is given back at once; the preview's stays
    // for the next render.
    if ((work.plane.capacity() + work.line.capacity()) * sizeof(float) + work.sums.capacity() * sizeof(double)
            + work.distances.capacity() * sizeof(std::uint16_t)
        > kKeptWorkBytes) {
        std::vector<float>().swap(work.plane);
        std::vector<float>().swap(work.line);
        std::vector<double>().swap(work.sums);
        std::vector<std::uint16_t>().swap(work.distances);
    }
    return true;
}

} // namespace lumivex
