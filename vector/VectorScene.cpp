#include "vector/VectorScene.h"

#include "core/Limits.h"
#include "core/SceneFont.h"
#include "core/Utf8.h"
#include "effects/Blur.h"
#include "effects/EffectBlocks.h"
#include "effects/Effects.h"
#include "frame/FramePlan.h"
#include "frame/Profiles.h"
#include "pictures/BackgroundPicture.h"
#include "pictures/PictureFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>

namespace lumivex {

namespace {

// The vector picture's frame is the raster's at smoothing 2.
constexpr int kSmoothing = 2;

// Nearest integer, ties to even (as the frame's plan rounds its rows), held to +-2^62.
std::int64_t roundRows(double x)
{
    if (!(x == x))
        return 0;
    const double limit = 0x1p62;
    return static_cast<std::int64_t>(std::nearbyint(std::clamp(x, -limit, limit)));
}

int heldRow(std::int64_t row, int low, int high)
{
    return static_cast<int>(std::clamp<std::int64_t>(row, low, high));
}

StopColour stopColourOf(PackedColor c, double alpha)
{
    return { static_cast<double>(redOf(c)), static_cast<double>(greenOf(c)), static_cast<double>(blueOf(c)), alpha };
}

// The opacity a reflected row's fade leaves: 1 - fade held to 0..1, NaN as 0.
double opacityOf(float fade)
{
    const double a = 1.0 - static_cast<double>(fade);
    return a > 0.0 ? std::min(a, 1.0) : 0.0;
}

// ---------------------------------------------------------------- glyph outlines

class OutlineRecorder final : public GlyphPathSink {
public:
    explicit OutlineRecorder(GlyphOutline& outline)
        : m_outline(outline)
    {
    }
    void moveTo(double x, double y) override { add(PathSegment::Verb::Move, { x, y }); }
    void lineTo(double x, double y) override { add(PathSegment::Verb::Line, { x, y }); }
    void quadTo(double cx, double cy, double x, double y) override { add(PathSegment::Verb::Quad, { cx, cy, x, y }); }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override
    {
        add(PathSegment::Verb::Cubic, { c1x, c1y, c2x, c2y, x, y });
    }
    void close() override { m_outline.segments.push_back({ PathSegment::Verb::Close, {} }); }

private:
    void add(PathSegment::Verb verb, std::initializer_list<double> points)
    {
        PathSegment segment;
        segment.verb = verb;
        std::size_t i = 0;
        for (const double v : points)
            segment.x[i++] = v;
        if (m_outline.segments.empty()) {
            m_outline.left = m_outline.right = segment.x[0];
            m_outline.top = m_outline.bottom = segment.x[1];
        }
        for (std::size_t p = 0; p + 1 < i; p += 2) {
            m_outline.left = std::min(m_outline.left, segment.x[p]);
            m_outline.right = std::max(m_outline.right, segment.x[p]);
            m_outline.top = std::min(m_outline.top, segment.x[p + 1]);
            m_outline.bottom = std::max(m_outline.bottom, segment.x[p + 1]);
        }
        m_outline.segments.push_back(segment);
    }

    GlyphOutline& m_outline;
};

Box unite(const Box& a, const Box& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom) };
}

Box grown(const Box& b, double dx, double dy)
{
    return { b.left - dx, b.top - dy, b.right + dx, b.bottom + dy };
}

Box intersected(const Box& a, const Box& b)
{
    return { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
}

// The glyphs and bars of every line that can show: glyphs whose box misses the frame by
// more than `margin` (what the outline, rim and shadow can bring into it) are left out.
void placeText(VectorScene& scene, const FramePlan& plan, const SceneFont& font, double margin)
{
    const Box reach = grown({ 0.0, 0.0, static_cast<double>(plan.layout.width),
                                static_cast<double>(plan.layout.floorRow + plan.layout.rimShift) },
        margin, margin);
    std::unordered_map<std::uint64_t, std::size_t> known;
    std::vector<bool> usable;
    const std::int64_t above = plan.text->inkAbove + plan.cellHeight;
    const std::int64_t below = plan.text->inkBelow + plan.cellHeight;
    for (std::size_t line = 0; line < plan.lineCount(); ++line) {
        const std::int64_t top = plan.lineTop(line);
        if (static_cast<double>(top + below) < reach.top || static_cast<double>(top - above) > reach.bottom)
            continue;
        const double left = static_cast<double>(plan.lineLeft(line));
        const double baseline = static_cast<double>(top + font.ascent());
        for (const LineGlyph& g : font.lineGlyphs(*plan.text, line)) {
            auto [at, added] = known.try_emplace(g.key, scene.glyphs.size());
            if (added) {
                GlyphOutline outline;
                outline.key = g.key;
                OutlineRecorder recorder(outline);
                const bool loaded = font.glyphPath(g.key, recorder);
                usable.push_back(loaded && !outline.segments.empty());
                scene.glyphs.push_back(std::move(outline));
            }
            if (!usable[at->second])
                continue;
            const GlyphOutline& outline = scene.glyphs[at->second];
            const GlyphPlacement placed { at->second, left + static_cast<double>(g.x), baseline - g.rise };
            const Box box { placed.x + outline.left, placed.y + outline.top, placed.x + outline.right,
                placed.y + outline.bottom };
            if (box.right < reach.left || box.left > reach.right || box.bottom < reach.top || box.top > reach.bottom)
                continue;
            scene.placements.push_back(placed);
            scene.ink = unite(scene.ink, box);
        }
        for (const TextBar& bar : font.lineBars(*plan.text, line)) {
            const Box box { left + static_cast<double>(bar.left), static_cast<double>(top + bar.top),
                left + static_cast<double>(bar.right), static_cast<double>(top + bar.bottom) };
            if (box.empty())
                continue;
            const Box shown = intersected(box, reach);
            if (shown.empty())
                continue;
            // A bar as long as a line of a long text: only as far as it can show.
            scene.bars.push_back({ shown.left, box.top, shown.right, box.bottom });
            scene.ink = unite(scene.ink, scene.bars.back());
        }
    }
    // Glyphs that are never placed need not be written.
    std::vector<std::size_t> renumber(scene.glyphs.size(), SIZE_MAX);
    std::vector<GlyphOutline> kept;
    for (GlyphPlacement& p : scene.placements) {
        if (renumber[p.glyph] == SIZE_MAX) {
            renumber[p.glyph] = kept.size();
            kept.push_back(std::move(scene.glyphs[p.glyph]));
        }
        p.glyph = renumber[p.glyph];
    }
    scene.glyphs = std::move(kept);
}

// ---------------------------------------------------------------- row runs

// The formulas that paint a stretch of rows: black (no band reaches), a band profile, or
// one mirrored (its steps counted the other way down the rows).
enum class Shape { Flat, Upper, Lower, UpperMirrored, LowerMirrored };

// How many stops a run of each shape gets besides its ends: as many as a polyline needs
// to follow the profile within a level on a fine reference cell. They depend on the
// colours alone, so a file holds as many stops at any factor; where they go is chosen
// from each picture's own rows.
struct ShapeStops {
    std::size_t upper = 0;
    std::size_t lower = 0;

    std::size_t of(Shape shape) const
    {
        switch (shape) {
        case Shape::Upper:
        case Shape::UpperMirrored:
            return upper;
        case Shape::Lower:
        case Shape::LowerMirrored:
            return lower;
        case Shape::Flat:
            break;
        }
        return 0;
    }
};

ShapeStops profileStops(const SceneParams& params)
{
    constexpr int kReferenceCell = 2048;
    constexpr double kTolerance = 1.0;
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    std::vector<StopColour> upper;
    std::vector<StopColour> lower;
    for (int i = 0; i <= kReferenceCell / 2; ++i) {
        upper.push_back(stopColourOf(upperBandColor(i, kReferenceCell, params.textColor, lighten), 1.0));
        lower.push_back(stopColourOf(lowerBandColor(i, kReferenceCell, params.textColor, darken), 1.0));
    }
    return { simplifiedFractions(upper, kTolerance).size(), simplifiedFractions(lower, kTolerance).size() };
}

// A stretch of frame rows [begin, end) one formula paints.
struct Segment {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    Shape shape = Shape::Flat;
};

// The runs of frame rows [begin, end): split at every segment's ends and at the extra
// breaks, each run painted by the last segment (in the list's order) that covers it.
// Segments that cannot reach the range give no breaks.
std::vector<FrameRun> runsOf(const std::vector<Segment>& segments, const std::vector<std::int64_t>& breaks, int begin,
    int end, const ShapeStops& counts)
{
    std::vector<int> edges { begin, end };
    for (const Segment& s : segments) {
        if (s.end <= begin || s.begin >= end)
            continue;
        edges.push_back(heldRow(s.begin, begin, end));
        edges.push_back(heldRow(s.end, begin, end));
    }
    for (const std::int64_t b : breaks)
        edges.push_back(heldRow(b, begin, end));
    std::sort(edges.begin(), edges.end());
    std::vector<FrameRun> runs;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const int a = edges[i];
        const int b = edges[i + 1];
        Shape shape = Shape::Flat;
        if (a < b)
            for (const Segment& s : segments)
                if (s.begin <= a && a < s.end)
                    shape = s.shape;
        runs.push_back({ a, b, counts.of(shape) });
    }
    return runs;
}

std::vector<GradientStop> stopsOver(int begin, int end, const std::vector<FrameRun>& runs,
    const std::function<FrameRowColour(int)>& rowColour)
{
    if (end <= begin)
        return {};
    // Output rows holding frame rows of [begin, end).
    const int first = blockOf(begin, kSmoothing);
    const int last = blockOf(end - 1, kSmoothing) + 1;
    const std::vector<StopColour> rows = reducedRows(first, last, kSmoothing, [&](int y) {
        if (y < begin || y >= end)
            return FrameRowColour {};
        return rowColour(y);
    });
    return runStops(rows, first, outputRunsOf(runs, kSmoothing));
}

// The glass band gradient: the band rows above the floor where the text is.
void makeGlass(VectorScene& scene, const FramePlan& plan, const SceneParams& params, const ShapeStops& counts)
{
    const int floor = plan.layout.floorRow;
    const int th = plan.cellHeight;
    if (th <= 0 || floor <= 0)
        return;
    const double cellTop = static_cast<double>(floor) - static_cast<double>(th) * params.textElevation;
    const double middle = cellTop + th / 2.0;
    const std::int64_t half = th / 2;
    std::vector<Segment> segments;
    const std::size_t lines = std::max<std::size_t>(plan.lineCount(), 1);
    std::int64_t firstCell = std::numeric_limits<std::int64_t>::max();
    for (std::size_t line = 0; line < lines; ++line) {
        const std::int64_t offset = plan.lineOffset(lines - 1 - line);
        const std::int64_t top = roundRows(cellTop) - offset;
        const std::int64_t mid = roundRows(middle) - offset;
        const std::int64_t end = roundRows(middle + static_cast<double>(half)) - offset + 1;
        if (end <= 0 || top >= floor)
            continue;
        segments.push_back({ top, mid, Shape::Upper });
        segments.push_back({ mid, end, Shape::Lower });
        firstCell = std::min(firstCell, top);
    }
    const int begin = heldRow(std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(scene.ink.top)), firstCell), 0, floor);
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    scene.glass = stopsOver(begin, floor, runsOf(segments, {}, begin, floor, counts), [&](int y) {
        const PackedColor band = plan.bandRows[static_cast<std::size_t>(y)];
        // The key colour lets the rim or the background show.
        return FrameRowColour { true, stopColourOf(band, band == bottom ? 0.0 : 1.0) };
    });
}

// The reflection's gradients: the mirrored text's row colours and the mirrored outline's
// fade, over the reflected rows the mirrored text and outline reach.
void makeReflection(VectorScene& scene, const FramePlan& plan, const SceneParams& params, const ShapeStops& counts,
    const std::vector<float>& outlineFades, bool effects, bool picture)
{
    const int floor = plan.layout.floorRow;
    const int th = plan.cellHeight;
    const auto rows = static_cast<int>(plan.reflectionRows.size());
    if (th <= 0 || rows <= 0)
        return;
    const double lift = static_cast<double>(th) * params.textElevation;
    const double lowerBase = lift - th / 2.0;
    const std::int64_t half = th / 2;
    const int end = std::min({ plan.layout.height, floor + rows,
        heldRow(2 * std::int64_t { floor } - static_cast<std::int64_t>(std::floor(scene.ink.top))
                + static_cast<std::int64_t>(std::ceil(scene.outlineRadius)) + 4,
            floor, plan.layout.height) });
    if (end <= floor)
        return;
    // Lines nearest the floor win where mirrored rows meet: listed last.
    std::vector<Segment> segments;
    const std::size_t lines = std::max<std::size_t>(plan.lineCount(), 1);
    for (std::size_t k = lines; k-- > 0;) {
        const std::int64_t offset = plan.lineOffset(k);
        const std::int64_t first = floor + roundRows(lowerBase - static_cast<double>(half)) + offset;
        const std::int64_t second = floor + roundRows(lift - static_cast<double>(half)) + offset;
        const std::int64_t after = floor + roundRows(lift) + offset + 1;
        if (after <= floor || first >= end)
            continue;
        segments.push_back({ first, second, Shape::LowerMirrored });
        segments.push_back({ second, after, Shape::UpperMirrored });
    }
    // Where the fade reaches 1 the rows turn from the band into the background's colour.
    std::int64_t faded = end;
    for (int r = 0; r < rows; ++r)
        if (plan.reflectionPainted[static_cast<std::size_t>(r)] && plan.reflectionFades[static_cast<std::size_t>(r)] >= 1.0f) {
            faded = floor + r;
            break;
        }
    const std::vector<FrameRun> runs = runsOf(segments, { faded }, floor, end, counts);
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    // Whether the mirrored text of a row shows at all: the raster's key rules. Over a
    // picture without effects each pixel is keyed on its own, so only black rows are.
    const ReflectionUnder under = picture && !effects ? ReflectionUnder::Picture : ReflectionUnder::Gradient;
    const bool opaque = scene.reflectionOpaque;
    scene.reflectionStops = stopsOver(floor, end, runs, [&](int y) {
        const auto r = static_cast<std::size_t>(y - floor);
        if (r >= plan.reflectionRows.size())
            return FrameRowColour {};
        const bool shows = mirroredTextShows(plan, r, bottom, under);
        if (opaque)
            return FrameRowColour { true, stopColourOf(plan.reflectionRows[r], shows ? 1.0 : 0.0) };
        if (!plan.reflectionPainted[r])
            return FrameRowColour { true, stopColourOf(0, shows ? 1.0 : 0.0) };
        return FrameRowColour { true,
            stopColourOf(plan.reflectionBands[r], shows ? opacityOf(plan.reflectionFades[r]) : 0.0) };
    });
    if (scene.outlineRadius > 0.0 && !outlineFades.empty())
        scene.outlineFade = stopsOver(floor, end, runs, [&](int y) {
            const auto r = static_cast<std::size_t>(y - floor);
            if (r >= outlineFades.size())
                return FrameRowColour {};
            return FrameRowColour { true, stopColourOf(scene.outlineColour, opacityOf(outlineFades[r])) };
        });
}

// ---------------------------------------------------------------- images

// The background picture as the raster shows it. Each picture pixel covers a 2 x 2 frame
// block that the reduction meets half a pixel off, so output pixel j is the mean of
// picture pixels j - 1 and j (j = 0: pixel 0). Where the picture shrinks, its scaled
// pixels are embedded one row and column larger (the first repeated) half a pixel up and
// left: sampled smoothly at the output's pixel centres, that mean is what they give.
// Where it grows, the picture's own pixels that show (and a margin, the edges repeated)
// are placed as the cover scaling places them, half a pixel down and right: interpolated
// across, they give the same within a level, and the file stays as small as the picture.
bool makePicture(VectorScene& scene, const std::shared_ptr<const DecodedPicture>& picture, const FramePlan& plan,
    const std::atomic<bool>* cancel)
{
    const int w = scene.width;
    const int h = scene.height;
    const int w0 = picture->width;
    const int h0 = picture->height;
    if (w0 < 1 || h0 < 1 || w < 1 || h < 1)
        return true;
    const double scale = std::max(static_cast<double>(w) / w0, static_cast<double>(h) / h0);
    const double offsetX = std::max(0.0, (w0 * scale - w) / 2.0);
    const double offsetY = std::max(0.0, (h0 * scale - h) / 2.0);
    SceneImage& image = scene.picture;
    image.clip = { 0.0, 0.0, static_cast<double>(w), static_cast<double>(h) };
    if (scale <= 1.0) {
        CoverPicture cover(picture, w, h);
        std::size_t pitch = 0;
        image.width = w + 1;
        image.height = h + 1;
        image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
        for (int y = 0; y < h; ++y) {
            if (stopped(cancel))
                return false;
            const PackedColor* row = cover.rows(y, y + 1, pitch);
            if (!row)
                throw std::bad_alloc();
            // A picture with alpha lies over the gradient of the first frame row it covers.
            const PackedColor under = plan.gradientRows[static_cast<std::size_t>(y) * kSmoothing];
            PackedColor* out = image.pixels.data() + static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(image.width);
            for (int x = 0; x < w; ++x) {
                const PackedColor p = row[x];
                const std::uint32_t a = p >> 24;
                const auto over = [&](int shift) {
                    const std::uint32_t c = (p >> shift) & 0xFFu;
                    const std::uint32_t g = (under >> shift) & 0xFFu;
                    return std::min<std::uint32_t>(c + (g * (255 - a) + 127) / 255, 255) << shift;
                };
                out[x + 1] = over(0) | over(8) | over(16) | 0xFF000000u;
            }
            out[0] = out[1];
        }
        std::copy_n(image.pixels.data() + image.width, image.width, image.pixels.data());
        image.place = { -0.5, -0.5, w + 0.5, h + 0.5 };
        image.opaque = true;
        return true;
    }
    // The source pixels the output reads: output x in [0, w) reads source
    // ((x + 0.5 + offset) / scale - 0.5) and its right neighbour; a margin of two.
    const auto span = [&](int size, int out, double offset, int& first, int& last) {
        first = static_cast<int>(std::floor((0.0 + offset) / scale - 0.5)) - 2;
        last = static_cast<int>(std::ceil((out + offset) / scale + 0.5)) + 2;
        first = std::max(first, -1);
        last = std::min(last, size + 1);
    };
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    span(w0, w, offsetX, x0, x1);
    span(h0, h, offsetY, y0, y1);
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    image.opaque = !picture->hasAlpha;
    for (int y = y0; y < y1; ++y) {
        if (stopped(cancel))
            return false;
        const std::uint32_t* source
            = picture->pixels.data() + static_cast<std::size_t>(std::clamp(y, 0, h0 - 1)) * static_cast<std::size_t>(w0);
        PackedColor* out = image.pixels.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(image.width);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = source[std::clamp(x, 0, w0 - 1)];
            const std::uint32_t a = p >> 24;
            const auto pre = [&](int shift) { return (((p >> shift) & 0xFFu) * a + 127) / 255 << shift; };
            out[x - x0] = pre(0) | pre(8) | pre(16) | (a << 24);
        }
    }
    // Source x lies at output x * scale - offset, and the reduction moves it half a pixel.
    image.place = { x0 * scale - offsetX + 0.5, y0 * scale - offsetY + 0.5, x1 * scale - offsetX + 0.5,
        y1 * scale - offsetY + 0.5 };
    return true;
}

// The softened reflection as the raster lays it, on output pixels, cut to the picture.
void makeSoftened(VectorScene& scene, const EffectLayers& layers)
{
    const int x0 = std::max(layers.softX, 0);
    const int x1 = std::min(layers.softX + layers.softWidth, scene.width);
    const int y0 = std::max(layers.softY, 0);
    const int y1 = std::min(layers.softY + layers.softHeight, scene.height);
    if (x1 <= x0 || y1 <= y0)
        return;
    SceneImage& image = scene.softened;
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.opaque = false;
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = y0; y < y1; ++y)
        std::copy_n(layers.soft.data() + static_cast<std::size_t>(y - layers.softY) * static_cast<std::size_t>(layers.softWidth)
                + static_cast<std::size_t>(x0 - layers.softX),
            image.width, image.pixels.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(image.width));
    image.place = { static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1), static_cast<double>(y1) };
}

// The shadow: its blur for formats that have one, its coverage as the raster makes it
// for those that have not.
void makeShadow(VectorScene& scene, const EffectLayers& layers, const EffectSettings& effects, bool coverage)
{
    const int k = scene.factor;
    const BoxPasses passes = boxPassesFor(effects.shadowBlur * k / 2.0);
    // The three boxes' variances, in output pixels; frame pixels are half as large.
    double variance = 0.0;
    for (const int r : passes.radius)
        variance += ((2.0 * r + 1.0) * (2.0 * r + 1.0) - 1.0) / 12.0;
    scene.shadowShown = true;
    scene.shadowColour = effects.shadowColor;
    scene.shadowOpacity = effects.shadowOpacity / 100.0;
    scene.shadowSigma = std::sqrt(variance) * kSmoothing;
    scene.shadowDx = static_cast<double>(effects.shadowOffsetX) * k * kSmoothing;
    scene.shadowDy = static_cast<double>(effects.shadowOffsetY) * k * kSmoothing;
    Box body = grown(scene.ink, scene.outlineRadius, scene.outlineRadius);
    body.bottom = std::min(body.bottom, static_cast<double>(scene.floorRow));
    const double reach = std::max((passes.reach() + 2.0) * kSmoothing, 3.0 * scene.shadowSigma + 4.0);
    const Box blurred = grown(body, reach, reach);
    const Box moved { blurred.left + scene.shadowDx, blurred.top + scene.shadowDy, blurred.right + scene.shadowDx,
        blurred.bottom + scene.shadowDy };
    const Box visible = grown({ 0.0, 0.0, static_cast<double>(scene.frameWidth), static_cast<double>(scene.frameHeight) },
        reach + std::fabs(scene.shadowDx) + kSmoothing, reach + std::fabs(scene.shadowDy) + kSmoothing);
    scene.shadowRegion = intersected(unite(blurred, moved), visible);
    if (!coverage || layers.shadowWidth < 1)
        return;
    const int sx = layers.shadowX + effects.shadowOffsetX * k;
    const int sy = layers.shadowY + effects.shadowOffsetY * k;
    const int x0 = std::max(sx, 0);
    const int x1 = std::min(sx + layers.shadowWidth, scene.width);
    const int y0 = std::max(sy, 0);
    const int y1 = std::min(sy + layers.shadowHeight, scene.height);
    if (x1 <= x0 || y1 <= y0)
        return;
    CoverageImage& image = scene.shadowCoverage;
    image.x = x0;
    image.y = y0;
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.coverage.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    const auto opacity = static_cast<std::uint32_t>(effects.shadowOpacity);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* from = layers.shadow.data()
            + static_cast<std::size_t>(y - sy) * static_cast<std::size_t>(layers.shadowWidth) + static_cast<std::size_t>(x0 - sx);
        std::uint8_t* to = image.coverage.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(image.width);
        for (int x = 0; x < image.width; ++x)
            to[x] = static_cast<std::uint8_t>((from[x] * opacity + 50) / 100);
    }
}

std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        appendUtf8(out, nextCodePoint(text, pos));
    return out;
}

} // namespace

SceneOutcome buildVectorScene(VectorScene& scene, const SceneParams& params, const SceneFont* font,
    const SceneRequest& request)
{
    scene = VectorScene {};
    const int k = request.factor;
    if (k < 1 || k > kMaxPictureScale || params.width < 1 || params.height < 1
        || std::int64_t { params.width } * k > kMaxPictureSide || std::int64_t { params.height } * k > kMaxPictureSide)
        return SceneOutcome::TooLarge;
    const FrameLayout layout = scaledLayout(params, k, kSmoothing, request.transparent);
    if (layout.width < 1 || layout.height < 1)
        return SceneOutcome::TooLarge;
    try {
        scene.width = params.width * k;
        scene.height = params.height * k;
        scene.factor = k;
        scene.frameWidth = layout.width;
        scene.frameHeight = layout.height;
        scene.floorRow = layout.floorRow;
        scene.transparent = request.transparent;
        scene.title = validUtf8(params.text);
        scene.backgroundTop = params.backgroundTop & kChannelMask;
        scene.backgroundBottom = params.backgroundBottom & kChannelMask;

        const auto going = [&](double done) {
            return !stopped(request.cancel) && (!request.progress || request.progress(done));
        };
        FramePlan plan;
        if (!planFrame(plan, params, font, layout))
            return SceneOutcome::OutOfMemory;
        if (!going(0.1))
            return SceneOutcome::Cancelled;

        const EffectSettings effects = effectsOf(params);
        EffectLayers layers;
        EffectWork work;
        work.stop = request.cancel;
        if (effects.any() && !prepareEffects(layers, work, plan, params, font)) {
            if (stopped(request.cancel))
                return SceneOutcome::Cancelled;
            return layers.overLimit ? SceneOutcome::EffectsTooLarge : SceneOutcome::OutOfMemory;
        }
        if (!going(0.8))
            return SceneOutcome::Cancelled;

        const bool picture = request.background && !request.transparent;
        if (picture && !makePicture(scene, request.background, plan, request.cancel))
            return SceneOutcome::Cancelled;

        if (!plan.hasText || !font || !plan.text)
            return SceneOutcome::Made;
        scene.cellHeight = plan.cellHeight;
        scene.outlineRadius = static_cast<double>(effects.outlineWidth) * layout.pixelScale;
        scene.outlineColour = effects.outlineColor;
        const BoxPasses widest = boxPassesFor(kMaxShadowBlur * k / 2.0);
        const double margin = layout.rimShift + scene.outlineRadius
            + (effects.shadow() ? (std::abs(effects.shadowOffsetX) + std::abs(effects.shadowOffsetY)) * k * kSmoothing
                      + (widest.reach() + 2) * kSmoothing
                                : 0.0);
        placeText(scene, plan, *font, margin);
        if (!scene.hasText())
            return SceneOutcome::Made;
        if (stopped(request.cancel))
            return SceneOutcome::Cancelled;

        const PackedColor rim = rimColor(params.textColor, params.backgroundTop) & kChannelMask;
        scene.rimShown = rim != 0; // black is the rim layer's key colour
        scene.rimColour = rim;
        scene.rimDx = layout.rimShift;
        scene.rimDy = static_cast<double>(plan.rimY) - plan.stencilY;

        const ShapeStops counts = profileStops(params);
        makeGlass(scene, plan, params, counts);
        if (effects.softening()) {
            scene.reflection = ReflectionKind::Softened;
            makeSoftened(scene, layers);
        } else {
            scene.reflection = ReflectionKind::Sharp;
            // Over the bare gradient each reflected row has one colour; over a picture, the
            // shadow or nothing it blends with what lies under it.
            scene.reflectionOpaque = !request.transparent && !picture && !effects.shadow();
            makeReflection(scene, plan, params, counts, work.outlineFades, effects.any(), picture);
        }
        if (effects.shadow())
            makeShadow(scene, layers, effects, request.shadowCoverage);
    } catch (const std::bad_alloc&) {
        scene = VectorScene {};
        return SceneOutcome::OutOfMemory;
    }
    return SceneOutcome::Made;
}

} // namespace lumivex
