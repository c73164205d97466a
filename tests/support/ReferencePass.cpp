/*
 * Renders a frame step by step on a Canvas as a reference for tests. rebuildLayers sizes the
 * layers; drawStencilAndRim, drawBackground, drawGlassBands and drawReflection paint them;
 * maskAndCompose keys the stencil and mirror into the glass and reflection and stacks everything
 * onto the frame layer. The band and reflection walks are public functions that call back once per
 * painted row, so tests can follow the same rows and fades. The overloads without a layout use
 * previewOf's layout; renderReferenceOverPicture puts a picture over the gradient before the glass
 * and reflection are drawn.
 */
#include "tests/support/ReferencePass.h"

#include "core/Limits.h"
#include "frame/Profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumivex {

namespace {

// Masking: the stencils leave the glass and reflection colours only inside the text.
// Then the composition, layer by layer onto the frame.
void maskAndCompose(Canvas& canvas, const FrameLayout& layout)
{
    // Both masks are applied before the frame blits, so the frame receives the glass and
    // reflection already masked.
    canvas.setBlitTarget(GlassLayer);
    canvas.blitKeyed(StencilLayer, 0, 0);
    canvas.setBlitTarget(ReflectionLayer);
    canvas.blitKeyed(MirrorLayer, 0, 0);

    canvas.setBlitTarget(FrameLayer);
    canvas.blitKeyed(GradientLayer, 0, 0);
    canvas.blitKeyed(RimLayer, 0, 0);
    canvas.blitKeyed(GlassLayer, 0, 0);
    // The reflection layer is floorRow rows tall, and it is placed from the floor row down.
    canvas.blitKeyed(ReflectionLayer, 0, layout.floorRow);
    canvas.resetBlitTarget();
}

// The preview's layout of the record, kept even where the size cannot have layers, so
// that the steps run on (and draw nothing) as the canvas rules say.
FrameLayout previewOf(const SceneParams& params)
{
    // A width of 0 from previewLayout marks a size that cannot have layers.
    const FrameLayout layout = previewLayout(params);
    if (layout.width > 0)
        return layout;
    // The doubling is done in 64 bits, so it cannot overflow before saturateToInt brings it back
    // into range.
    const auto doubled = [](int side) { return saturateToInt(2 * static_cast<std::int64_t>(side)); };
    // rebuildLayers gives this layout zero-sized layers unless its width, height and floor row are
    // all at least 1.
    return { doubled(params.width), doubled(params.height), params.height, params.width, kRimShift,
        params.reflectionFadeStep, false };
}

// A default record with only the size set, so the layout depends on nothing else.
SceneParams sized(int width, int height)
{
    SceneParams params;
    params.width = width;
    params.height = height;
    return params;
}

} // namespace

void forEachGlassBandStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor colour, double rowReal)>& paint)
{
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    const int h = layout.floorRow;
    const double e = params.textElevation;
    // An empty cell (no text) paints no rows.
    const std::int64_t last = th > 0 ? th / 2 : -1;
    for (std::int64_t i = 0; i <= last; ++i)
        paint(upperBandColor(i, th, params.textColor, lighten), h - th * e + static_cast<double>(i));
    for (std::int64_t i = 0; i <= last; ++i)
        paint(lowerBandColor(i, th, params.textColor, darken), h - th * e + th / 2.0 + static_cast<double>(i));
}

float forEachReflectionStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor band, float fade, double frameRowReal, double rowReal)>& paint, float fade)
{
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    const int h = layout.floorRow;
    const double e = params.textElevation;
    // An empty cell (no text) paints no rows; its one step would mirror no band.
    const std::int64_t last = th > 0 ? th / 2 : -1;
    // Steps run outward from the floor. The first is the lower band's last row, mirrored to th*e -
    // th/2 - last; the upper band's rows come after. The fade is advanced before each paint, so a
    // row's fade depends on how many steps came before it.
    for (std::int64_t i = last; i >= 0; --i) {
        fade = advanceFade(fade, layout.fadeStep);
        // The frame row is the reflection row plus the floor row, because the reflection layer is
        // blitted at floorRow.
        paint(lowerBandColor(i, th, params.textColor, darken), fade, th * e - th / 2.0 - static_cast<double>(i) + h,
            th * e - th / 2.0 - static_cast<double>(i));
    }
    for (std::int64_t i = last; i >= 0; --i) {
        fade = advanceFade(fade, layout.fadeStep);
        paint(upperBandColor(i, th, params.textColor, lighten), fade, th * e - static_cast<double>(i) + h,
            th * e - static_cast<double>(i));
    }
    // The last fade is returned, so the next line can continue the same sequence.
    return fade;
}

std::vector<std::string> textLines(const std::string& text)
{
    // The list starts with one empty line: "" gives one line, and "a\n" gives two, the second
    // empty.
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

std::int64_t lineOffsetRows(const SceneParams& params, int th, std::size_t linesUp)
{
    const float spacing = params.lineSpacing;
    // spacing == spacing is false only for NaN, which falls back to 1.0; any other value is
    // clamped to the allowed range.
    const double held = spacing == spacing ? std::clamp(spacing, kMinLineSpacing, kMaxLineSpacing) : 1.0;
    // For example, 2 lines up at spacing 1.5 with th = 10 gives 30 rows.
    return std::llrint(static_cast<double>(linesUp) * held * th);
}

void forEachLineGlassBandStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor colour, std::int64_t row)>& paint)
{
    // Every line's bands, from the first line down: the lower line's are painted last.
    const std::size_t lines = textLines(params.text).size();
    // up counts down from lines - 1 to 0, so the first text line, with the largest offset, is
    // painted first.
    for (std::size_t up = lines; up-- > 0;) {
        const std::int64_t offset = lineOffsetRows(params, th, up);
        forEachGlassBandStep(params, th, layout, [&](PackedColor colour, double rowReal) {
            // Rows that round to INT32_MIN are skipped.
            const std::int32_t row = roundHalfEven(rowReal);
            if (row != INT32_MIN)
                paint(colour, row - offset);
        });
    }
}

void forEachReferenceLine(const SceneFont* font, const SceneParams& params, std::int64_t centreColumn,
    std::int64_t lastTop, const std::function<void(const std::string& line, std::int64_t x, std::int64_t y)>& paintOne)
{
    if (!font || params.text.empty())
        return;
    const std::vector<std::string> lines = textLines(params.text);
    const int th = font->cellHeight();
    std::int64_t widest = 0;
    for (const std::string& line : lines)
        widest = std::max<std::int64_t>(widest, font->measureText(line).width);
    // The widest line sets the block; with widest = 101 the block starts 50 columns left of the
    // centre.
    const std::int64_t left = centreColumn - widest / 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int64_t width = font->measureText(lines[i]).width;
        // Centring is the default; (widest - width) / 2 rounds down, so any odd spare column goes
        // to the right.
        std::int64_t x = left + (widest - width) / 2;
        if (textAlignmentOf(params.textAlignment) == TextAlignment::Left)
            x = left;
        else if (textAlignmentOf(params.textAlignment) == TextAlignment::Right)
            x = left + widest - width;
        // The last line's top is lastTop; line i sits lines - 1 - i spacings above it.
        paintOne(lines[i], x, lastTop - lineOffsetRows(params, th, lines.size() - 1 - i));
    }
}

void forEachLineReflectionStep(const SceneParams& params, int th, const FrameLayout& layout,
    const std::function<void(PackedColor band, float fade, std::int64_t frameRow, std::int64_t row)>& paint)
{
    const std::size_t lines = textLines(params.text).size();
    const double lift = th * static_cast<double>(params.textElevation);
    float fade = 0.0f;
    std::int64_t nearerEnd = INT64_MIN; // rows up to here belong to a nearer line
    std::int64_t offset = 0;
    // From the last line (nearest the floor) up; each line's steps are the single line's,
    // lineOffsetRows further from the floor.
    for (std::size_t up = 0; up < lines; ++up) {
        if (up > 0) {
            const std::int64_t next = lineOffsetRows(params, th, up);
            // The empty rows between two lines' cells still advance the fade, one step each. With
            // th = 10 and spacing 1.5, the offsets are 0 and 15, which gives 5 gap steps.
            for (std::int64_t gap = next - offset - th; gap > 0; --gap)
                fade = advanceFade(fade, layout.fadeStep);
            // lift + offset is the mirrored top row of the previous, nearer line. With tight
            // spacing, the farther line's rows up to that row are dropped, so the nearer line wins
            // any overlap.
            nearerEnd = std::max<std::int64_t>(nearerEnd, std::llrint(lift) + offset);
            offset = next;
        }
        // The fade is carried from line to line, so farther lines continue where the nearer ones
        // stopped.
        fade = forEachReflectionStep(params, th, layout,
            [&](PackedColor band, float stepFade, double frameRowReal, double rowReal) {
                const std::int64_t row = roundHalfEven(rowReal) + offset;
                if (row <= nearerEnd)
                    return;
                paint(band, stepFade, roundHalfEven(frameRowReal) + offset, row);
            },
            fade);
    }
}

void rebuildLayers(Canvas& canvas, int width, int height)
{
    rebuildLayers(canvas, previewLayout(sized(width, height)));
}

void rebuildLayers(Canvas& canvas, const FrameLayout& layout)
{
    // Unless all three sizes are at least 1, every layer is created 0 x 0, and the later steps
    // draw nothing.
    const bool drawable = layout.width >= 1 && layout.height >= 1 && layout.floorRow >= 1;
    const int w = drawable ? layout.width : 0;
    canvas.createLayer(FrameLayer, w, drawable ? layout.height : 0);
    canvas.createLayer(GradientLayer, w, drawable ? layout.height : 0);
    // The text layers cover only the rows above the floor; the frame and gradient layers cover the
    // full height.
    for (const int number : { GlassLayer, ReflectionLayer, StencilLayer, MirrorLayer, RimLayer })
        canvas.createLayer(number, w, drawable ? layout.floorRow : 0);
}

void drawStencilAndRim(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    drawStencilAndRim(canvas, params, font, previewOf(params));
}

void drawStencilAndRim(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    const std::int64_t w = layout.centreColumn;
    const int h = layout.floorRow;
    const double e = params.textElevation;
    const int shift = layout.rimShift;
    // th is 0 without a font or text; the bands then paint no rows, and paintLines returns at
    // once.
    const int th = font && !params.text.empty() ? font->cellHeight() : 0;
    const auto paintLines = [&](std::int64_t top, PackedColor colour, int dx) {
        if (!font || params.text.empty())
            return;
        forEachReferenceLine(font, params, w, top, [&](const std::string& line, std::int64_t x, std::int64_t y) {
            canvas.paintText(saturateToInt(x + dx), saturateToInt(y), line, colour);
        });
    };

    // Rim.
    canvas.beginPaint(RimLayer);
    canvas.setTextTransparent();
    canvas.selectFont(font);
    // The rim layer is cleared to 0 before the rim text is painted.
    canvas.fillRect(0, 0, layout.width, h, 0);
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop);
    // The rim text sits shift rows higher and shift columns further right than the stencil's text.
    paintLines(roundHalfEven(h - th * e - static_cast<double>(shift)), rim, shift);
    canvas.endPaint();

    // Stencil.
    const PackedColor stencil = stencilColor(params.backgroundBottom);
    canvas.beginPaint(StencilLayer);
    canvas.setTextTransparent();
    // The stencil is the bottom background colour with the text in the stencil colour; that colour
    // then becomes the layer's key.
    canvas.fillRect(0, 0, layout.width, h, params.backgroundBottom);
    canvas.selectFont(font);
    paintLines(roundHalfEven(h - th * e), stencil, 0);
    canvas.endPaint();

    canvas.setKeyColor(StencilLayer, stencil);
    // The mirror is the stencil flipped upside down and keyed the same way, so it masks the
    // reflection as the stencil masks the glass.
    canvas.copyLayer(StencilLayer, MirrorLayer);
    canvas.flipVertical(MirrorLayer);
    canvas.setKeyColor(MirrorLayer, stencil);
}

void drawBackground(Canvas& canvas, const SceneParams& params)
{
    drawBackground(canvas, params, previewOf(params));
}

void drawBackground(Canvas& canvas, const SceneParams& params, const FrameLayout& layout)
{
    canvas.beginPaint(GradientLayer);
    for (std::int64_t i = 0; i <= layout.height; ++i)
        canvas.paintRow(0, static_cast<int>(i), layout.width,
            gradientColorOver(i, layout.height, params.backgroundTop, params.backgroundBottom));
    canvas.endPaint();
}

void drawGlassBands(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    drawGlassBands(canvas, params, font, previewOf(params));
}

void drawGlassBands(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    canvas.beginPaint(GlassLayer);
    canvas.selectFont(font);
    const int th = font && !params.text.empty() ? font->cellHeight() : 0;
    forEachLineGlassBandStep(params, th, layout,
        [&](PackedColor colour, std::int64_t row) { canvas.paintRow(0, saturateToInt(row), layout.width, colour); });
    canvas.endPaint();
    canvas.setKeyColor(GlassLayer, params.backgroundBottom);
}

void drawReflection(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    drawReflection(canvas, params, font, previewOf(params));
}

void drawReflection(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    canvas.beginPaint(ReflectionLayer);
    canvas.selectFont(font);
    const int th = font && !params.text.empty() ? font->cellHeight() : 0;
    forEachLineReflectionStep(params, th, layout, [&](PackedColor band, float fade, std::int64_t frameRow, std::int64_t row) {
        const PackedColor sample
            = backgroundSampleOver(frameRow, layout.height, params.backgroundTop, params.backgroundBottom);
        canvas.paintRow(0, saturateToInt(row), layout.width, blendReflection(band, fade, sample));
    });
    canvas.endPaint();
    canvas.setKeyColor(ReflectionLayer, params.backgroundBottom);
}

void renderReference(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    renderReference(canvas, params, font, previewOf(params));
}

void renderReference(Canvas& canvas, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    // rebuildLayers must come first, and the stencil before the glass and reflection, because the
    // mirror is copied from it; maskAndCompose runs last.
    rebuildLayers(canvas, layout);
    drawStencilAndRim(canvas, params, font, layout);
    drawBackground(canvas, params, layout);
    drawGlassBands(canvas, params, font, layout);
    drawReflection(canvas, params, font, layout);

    maskAndCompose(canvas, layout);
}

void renderReferenceOverPicture(Canvas& canvas, const SceneParams& params, const SceneFont* font,
    const FrameLayout& layout, const std::vector<PackedColor>& picture)
{
    rebuildLayers(canvas, layout);
    drawStencilAndRim(canvas, params, font, layout);
    drawBackground(canvas, params, layout);
    Layer& background = canvas.layer(GradientLayer);
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            const int scale = layout.pictureScale;
            // The picture has one pixel per pictureScale x pictureScale block, and layout.width /
            // scale pixels per row.
            const PackedColor p = picture[static_cast<std::size_t>(y / scale)
                    * static_cast<std::size_t>(layout.width / scale)
                + static_cast<std::size_t>(x / scale)];
            // The gradient is sampled at the block's top row, so each block sees a single gradient
            // colour.
            const PackedColor g = gradientColorOver(
                y / scale * scale, layout.height, params.backgroundTop, params.backgroundBottom);
            // Premultiplied picture over the gradient: channel plus gradient x (255 - alpha) /
            // 255, capped at 255. Red 100 at alpha 128 over gradient 200 gives 100 + round(200 x
            // 127 / 255) = 100 + 100 = 200.
            const int rest = 255 - static_cast<int>(p >> 24);
            auto over = [&](int colour, int gradient) {
                return std::min(colour + static_cast<int>(std::lround(gradient * rest / 255.0)), 255);
            };
            background.row(y)[x] = packColor(over(redOf(p), redOf(g)), over(greenOf(p), greenOf(g)),
                over(blueOf(p), blueOf(g)));
        }
    }
    drawGlassBands(canvas, params, font, layout);

    // The reflection's two loops as drawReflection runs them, each painted row blended
    // pixel by pixel.
    const int th = font && !params.text.empty() ? font->cellHeight() : 0;
    Layer& reflection = canvas.layer(ReflectionLayer);
    const int h = layout.floorRow;
    forEachLineReflectionStep(params, th, layout, [&](PackedColor band, float fade, std::int64_t, std::int64_t row) {
        // Rows outside the reflection layer are skipped here, since this path writes the layer's
        // pixels directly instead of through paintRow.
        if (row < 0 || row >= h || row >= reflection.height())
            return;
        const auto y = static_cast<int>(row);
        for (int x = 0; x < layout.width; ++x)
            reflection.row(y)[x]
                = blendReflectionOverPixel(band, pictureReflectionWeight(fade), background.pixel(x, y + h));
    });
    // The layer is keyed with the bottom background colour, as drawReflection keys it.
    canvas.setKeyColor(ReflectionLayer, params.backgroundBottom);

    maskAndCompose(canvas, layout);
}

} // namespace lumivex
