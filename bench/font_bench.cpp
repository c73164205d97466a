// What a font change costs a render.
//
// BM_resolveFontFace asks for the face of the default font (name and style to a file),
// which is answered from the faces resolved before; BM_resolveNewFontName asks for a
// name not asked for recently each time ("Arial Black 0", "Arial Black 1", ...; missing
// like the default family, so the same stand-in is looked for), which takes
// fontconfig's queries, as the first render of a process does. BM_buildSceneFont resolves and opens it at the default em height, as every
// render did while the font was rebuilt each time. BM_renderAfterFontChange builds the
// font and renders the default 800 x 200 scene with it, so its glyphs are rasterised
// anew; BM_renderKeptFont renders the same scene with a font kept from the render
// before. The difference of the last two is what a change of fontName, fontSize or
// fontStyle adds to a render.
//
// BM_paintText and BM_paintMask paint the default text with the kept default font onto a
// layer and into a text mask of the 800 x 200 frame's size (1600 x 400), as the render
// pass does: the glyph painters alone.

#include "text/FreeTypeFont.h"
#include "pixels/Layer.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lumivex;

constexpr int kDpi = 96;

std::unique_ptr<SceneFont> buildDefaultFont(const SceneParams& params)
{
    return buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, kDpi));
}

void BM_resolveFontFace(benchmark::State& state)
{
    const SceneParams params;
    for (auto _ : state) {
        auto choice = resolveFontFace(params.fontName, params.fontStyle);
        if (!choice) {
            state.SkipWithError("no face for the default font");
            return;
        }
        benchmark::DoNotOptimize(choice->file.data());
    }
}

void BM_resolveNewFontName(benchmark::State& state)
{
    const SceneParams params;
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back(params.fontName + " " + std::to_string(i));
    std::size_t next = 0;
    for (auto _ : state) {
        auto choice = resolveFontFace(names[next], params.fontStyle);
        next = (next + 1) % names.size();
        if (!choice) {
            state.SkipWithError("no face for the default font");
            return;
        }
        benchmark::DoNotOptimize(choice->file.data());
    }
}

void BM_buildSceneFont(benchmark::State& state)
{
    const SceneParams params;
    for (auto _ : state) {
        std::unique_ptr<SceneFont> font = buildDefaultFont(params);
        if (!font) {
            state.SkipWithError("the default font cannot be built");
            return;
        }
        benchmark::DoNotOptimize(font.get());
    }
}

void BM_renderAfterFontChange(benchmark::State& state)
{
    const SceneParams params;
    Layer frame;
    RenderScratch scratch;
    renderFrame(frame, scratch, params, buildDefaultFont(params).get()); // pages the layers in once
    for (auto _ : state) {
        const std::unique_ptr<SceneFont> font = buildDefaultFont(params);
        renderFrame(frame, scratch, params, font.get());
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
}

void BM_renderKeptFont(benchmark::State& state)
{
    const SceneParams params;
    Layer frame;
    RenderScratch scratch;
    const std::unique_ptr<SceneFont> font = buildDefaultFont(params);
    renderFrame(frame, scratch, params, font.get());
    for (auto _ : state) {
        renderFrame(frame, scratch, params, font.get());
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
}

void BM_paintText(benchmark::State& state)
{
    const SceneParams params;
    const std::unique_ptr<SceneFont> font = buildDefaultFont(params);
    Layer layer(2 * params.width, 2 * params.height);
    const TextSize size = font->measureText(params.text);
    const int x = (layer.width() - size.width) / 2;
    const int y = (layer.height() - size.height) / 2;
    for (auto _ : state) {
        font->paintText(layer, x, y, params.text, params.textColor);
        benchmark::DoNotOptimize(layer.pixels().data());
        benchmark::ClobberMemory();
    }
}

void BM_paintMask(benchmark::State& state)
{
    const SceneParams params;
    const std::unique_ptr<SceneFont> font = buildDefaultFont(params);
    TextMask mask;
    mask.create(2 * params.width, 2 * params.height);
    const TextSize size = font->measureText(params.text);
    const int x = (mask.width() - size.width) / 2;
    const int y = (mask.height() - size.height) / 2;
    for (auto _ : state) {
        font->paintMask(mask, x, y, params.text);
        benchmark::DoNotOptimize(mask.row(0));
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_paintText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paintMask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_resolveFontFace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_resolveNewFontName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_buildSceneFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_renderAfterFontChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_renderKeptFont)->Unit(benchmark::kMicrosecond);
