#include "tests/support/ReferencePass.h"

#include "scene/Limits.h"
#include "scene/Profiles.h"

#include <cstdint>

namespace lumivex {

namespace {

int doubled(int side)
{
    return saturateToInt(2 * static_cast<std::int64_t>(side));
}

} // namespace

void rebuildLayers(Canvas& canvas, int width, int height)
{
    const bool drawable = width >= 1 && height >= 1 && width <= kMaxPreviewSide && height <= kMaxPreviewSide;
    const int w = drawable ? 2 * width : 0;
    const int h = drawable ? height : 0;
    canvas.createLayer(FrameLayer, w, 2 * h);
    canvas.createLayer(GradientLayer, w, 2 * h);
    for (const int number : { GlassLayer, ReflectionLayer, StencilLayer, MirrorLayer, RimLayer })
        canvas.createLayer(number, w, h);
}

void drawStencilAndRim(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    const std::int64_t w = params.width;
    const int h = params.height;
    const double e = params.textElevation;

    // Rim.
    canvas.beginPaint(RimLayer);
    canvas.setTextTransparent();
    canvas.selectFont(font);
    canvas.fillRect(0, 0, doubled(params.width), h, 0);
    TextSize size = canvas.measureText(params.text);
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop);
    canvas.paintText(saturateToInt(w - size.width / 2 + kRimShift),
        roundHalfEven(h - size.height * e - static_cast<double>(kRimShift)), params.text, rim);
    canvas.endPaint();

    // Stencil.
    const PackedColor stencil = stencilColor(params.backgroundBottom);
    canvas.beginPaint(StencilLayer);
    canvas.setTextTransparent();
    canvas.fillRect(0, 0, doubled(params.width), h, params.backgroundBottom);
    canvas.selectFont(font);
    size = canvas.measureText(params.text);
    canvas.paintText(saturateToInt(w - size.width / 2), roundHalfEven(h - size.height * e), params.text, stencil);
    canvas.endPaint();

    canvas.setKeyColor(StencilLayer, stencil);
    canvas.copyLayer(StencilLayer, MirrorLayer);
    canvas.flipVertical(MirrorLayer);
    canvas.setKeyColor(MirrorLayer, stencil);
}

void drawBackground(Canvas& canvas, const SceneParams& params)
{
    const int h = params.height;
    canvas.beginPaint(GradientLayer);
    for (std::int64_t i = 0; i <= 2 * static_cast<std::int64_t>(h); ++i)
        canvas.paintRow(0, static_cast<int>(i), doubled(params.width),
            gradientColor(i, h, params.backgroundTop, params.backgroundBottom));
    canvas.endPaint();
}

void drawGlassBands(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    canvas.beginPaint(GlassLayer);
    canvas.selectFont(font);
    const int th = canvas.measureText(params.text).height;
    const int h = params.height;
    const double e = params.textElevation;
    // An empty cell (no text) paints no rows.
    const std::int64_t last = th > 0 ? th / 2 : -1;
    for (std::int64_t i = 0; i <= last; ++i)
        canvas.paintRow(0, roundHalfEven(h - th * e + static_cast<double>(i)), doubled(params.width),
            upperBandColor(i, th, params.textColor, lighten));
    for (std::int64_t i = 0; i <= last; ++i)
        canvas.paintRow(0, roundHalfEven(h - th * e + th / 2.0 + static_cast<double>(i)), doubled(params.width),
            lowerBandColor(i, th, params.textColor, darken));
    canvas.endPaint();
    canvas.setKeyColor(GlassLayer, params.backgroundBottom);
}

void drawReflection(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    canvas.beginPaint(ReflectionLayer);
    canvas.selectFont(font);
    const int th = canvas.measureText(params.text).height;
    const int h = params.height;
    const double e = params.textElevation;
    float fade = 0.0f;
    // An empty cell (no text) paints no rows; its one step would mirror no band.
    const std::int64_t last = th > 0 ? th / 2 : -1;
    auto blendAndPaint = [&](PackedColor band, double frameRowReal, double rowReal) {
        const PackedColor sample
            = backgroundSample(roundHalfEven(frameRowReal), h, params.backgroundTop, params.backgroundBottom);
        canvas.paintRow(0, roundHalfEven(rowReal), doubled(params.width), blendReflection(band, fade, sample));
    };
    for (std::int64_t i = last; i >= 0; --i) {
        fade = advanceFade(fade, params.reflectionFadeStep);
        blendAndPaint(lowerBandColor(i, th, params.textColor, darken),
            th * e - th / 2.0 - static_cast<double>(i) + h, th * e - th / 2.0 - static_cast<double>(i));
    }
    for (std::int64_t i = last; i >= 0; --i) {
        fade = advanceFade(fade, params.reflectionFadeStep);
        blendAndPaint(upperBandColor(i, th, params.textColor, lighten), th * e - static_cast<double>(i) + h,
            th * e - static_cast<double>(i));
    }
    canvas.endPaint();
    canvas.setKeyColor(ReflectionLayer, params.backgroundBottom);
}

void renderReference(Canvas& canvas, const SceneParams& params, const SceneFont* font)
{
    rebuildLayers(canvas, params.width, params.height);
    drawStencilAndRim(canvas, params, font);
    drawBackground(canvas, params);
    drawGlassBands(canvas, params, font);
    drawReflection(canvas, params, font);

    // Masking: the stencils leave the glass and reflection colours only inside the text.
    canvas.setBlitTarget(GlassLayer);
    canvas.blitKeyed(StencilLayer, 0, 0);
    canvas.setBlitTarget(ReflectionLayer);
    canvas.blitKeyed(MirrorLayer, 0, 0);

    // Composition.
    canvas.setBlitTarget(FrameLayer);
    canvas.blitKeyed(GradientLayer, 0, 0);
    canvas.blitKeyed(RimLayer, 0, 0);
    canvas.blitKeyed(GlassLayer, 0, 0);
    canvas.blitKeyed(ReflectionLayer, 0, params.height);
    canvas.resetBlitTarget();
}

} // namespace lumivex
