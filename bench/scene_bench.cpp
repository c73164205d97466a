// Render pass against the cost of writing the frame once.
//
// BM_frameFloor writes the frame's bytes once (2w x 2h pixels of 4 bytes, one memset
// per row) into storage that is already paged in; BM_renderFrame runs the whole render
// of the default scene into a frame and scratch reused between renders, as the worker
// does. Their ratio per size is the figure to watch.
//
// BM_renderFrame uses the real default font (the SceneFont of "Arial Black", fontSize
// 30 at 96 dpi; where no font can be built, the box font stands in).
// BM_renderFrameBoxFont uses a box font of the same size (about 150 pixels per
// character, a 226-pixel cell), which shows the composition without the rasteriser.
//
// BM_renderFramePicture is BM_renderFrame over a background picture of 4000 x 3000
// (alpha 0: opaque, 1: with alpha), as the worker renders it: the picture cache asks the
// file system whether the file changed, then the frame is rendered over the picture
// scaled once before the timing. Its ratio to BM_renderFrame is the cost of the picture.
//
// BM_exportStrip renders and reduces one strip of 64 output rows of the picture of a
// 1920 x 1080 preview at scale k and supersampling s (3840 x 2160 at k = 2, s = 2), a
// new strip each iteration, with the real font at the picture's em height; ns_per_pixel
// is per output pixel. BM_exportPicture asks for the whole picture 64 rows at a time
// with the given strip height (0: the renderer's own), as an encoder would.
//
// BM_firstRenderOfText/<text> builds the default font anew and renders the 800 x 200
// preview of a text it has never set: 0 the default text, 1 1 MiB of words on one line,
// 2 the same 1 MiB as 20,000 lines. The text is set (shaped) within the timing.

#include "pictures/BackgroundPicture.h"
#include "render/Picture.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "core/SceneParams.h"
#include "tests/support/BoxFont.h"
#include "text/FreeTypeFont.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

namespace {

using namespace lumivex;

std::unique_ptr<SceneFont> boxFont()
{
    return std::make_unique<BoxFont>(150, 226, 40, 190);
}

std::unique_ptr<SceneFont> defaultFont()
{
    const SceneParams defaults;
    if (auto font = buildSceneFont(defaults.fontName, defaults.fontStyle, fontEmHeight(defaults.fontSize, 96)))
        return font;
    return boxFont();
}

SceneParams sceneOfSize(const benchmark::State& state)
{
    SceneParams params;
    params.width = static_cast<int>(state.range(0));
    params.height = static_cast<int>(state.range(1));
    return params;
}

void renderRepeatedly(benchmark::State& state, const SceneFont* font)
{
    const SceneParams params = sceneOfSize(state);
    Layer frame;
    RenderScratch scratch;
    if (!renderFrame(frame, scratch, params, font)) { // pages the frame and scratch in once
        state.SkipWithError("no frame");
        return;
    }
    for (auto _ : state) {
        renderFrame(frame, scratch, params, font);
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 16 * std::int64_t { params.width } * params.height);
}

void BM_renderFrame(benchmark::State& state)
{
    const std::unique_ptr<SceneFont> font = defaultFont();
    renderRepeatedly(state, font.get());
}

// The effects of the figure: outline 4, shadow blur 12 (opacity 60 %, offset
// 6, 6), reflection softening 8.
SceneParams withEffects(SceneParams params)
{
    params.outlineWidth = 4;
    params.shadowOpacity = 60;
    params.shadowBlur = 12;
    params.reflectionSoftening = 8;
    return params;
}

// BM_renderFrameEffects renders the default scene with those effects as the worker does:
// a slider that moves anything but the effects' shapes (a colour, the brightness) keeps
// the outline, the blurred shadow and the softened reflection from the render before.
void BM_renderFrameEffects(benchmark::State& state)
{
    const std::unique_ptr<SceneFont> font = defaultFont();
    const SceneParams params = withEffects(sceneOfSize(state));
    Layer frame;
    RenderScratch scratch;
    if (!renderFrame(frame, scratch, params, font.get())) {
        state.SkipWithError("no frame");
        return;
    }
    for (auto _ : state) {
        renderFrame(frame, scratch, params, font.get());
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 16 * std::int64_t { params.width } * params.height);
}

// BM_renderFrameEffectsDrag: every render with another shadow offset, blur and outline
// width in turn, as while an effect's slider is dragged: the effects' layers are made
// anew each time.
void BM_renderFrameEffectsDrag(benchmark::State& state)
{
    const std::unique_ptr<SceneFont> font = defaultFont();
    SceneParams params = withEffects(sceneOfSize(state));
    Layer frame;
    RenderScratch scratch;
    int step = 0;
    for (auto _ : state) {
        params.outlineWidth = 4 + step % 2;
        params.shadowBlur = 12 + step % 2;
        params.reflectionSoftening = 8 + step % 2;
        ++step;
        renderFrame(frame, scratch, params, font.get());
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
}

void BM_renderFrameBoxFont(benchmark::State& state)
{
    const std::unique_ptr<SceneFont> font = boxFont();
    renderRepeatedly(state, font.get());
}

void BM_renderFramePicture(benchmark::State& state)
{
    SceneParams params;
    params.width = static_cast<int>(state.range(0));
    params.height = static_cast<int>(state.range(1));
    const bool alpha = state.range(2) != 0;
    // The cache looks at a real file; its pixels come from the decoder below.
    char path[] = "/tmp/lumivex-bench-picture-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    BackgroundCache cache([alpha](const std::string&) {
        auto picture = std::make_shared<DecodedPicture>();
        picture->width = 4000;
        picture->height = 3000;
        picture->pixels.resize(std::size_t { 4000 } * 3000);
        std::uint32_t seed = 12345;
        for (std::uint32_t& p : picture->pixels) {
            seed = seed * 1664525u + 1013904223u;
            p = alpha ? seed : (seed | 0xFF000000u);
        }
        picture->hasAlpha = alpha;
        return PictureLoad { picture, {} };
    });
    const std::unique_ptr<SceneFont> font = defaultFont();
    Layer frame;
    RenderScratch scratch;
    std::string reason;
    CoverPicture* cover = cache.lookup(path, {}, params.width, params.height, true, reason);
    if (!cover || !renderFrame(frame, scratch, params, font.get(), cover)) {
        state.SkipWithError("no frame");
        std::remove(path);
        return;
    }
    for (auto _ : state) {
        cover = cache.lookup(path, {}, params.width, params.height, true, reason);
        renderFrame(frame, scratch, params, font.get(), cover);
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
    std::remove(path);
}

void BM_frameFloor(benchmark::State& state)
{
    const auto width = static_cast<std::size_t>(2 * state.range(0));
    const auto height = static_cast<std::size_t>(2 * state.range(1));
    std::vector<std::uint32_t> frame(width * height, 1u);
    for (auto _ : state) {
        for (std::size_t y = 0; y < height; ++y)
            std::memset(frame.data() + y * width, 0, width * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * width * height * 4));
}

std::unique_ptr<SceneFont> pictureFont(const PictureOptions& options)
{
    const SceneParams defaults;
    if (auto font = buildSceneFont(defaults.fontName, defaults.fontStyle, pictureEmHeight(defaults.fontSize, 96, options)))
        return font;
    const int f = options.scale * options.supersample;
    return std::make_unique<BoxFont>(75 * f, 113 * f, 20 * f, 95 * f);
}

SceneParams exportScene()
{
    SceneParams params;
    params.width = 1920;
    params.height = 1080;
    return params;
}

void perOutputPixel(benchmark::State& state, std::int64_t pixels)
{
    state.SetItemsProcessed(pixels);
    state.counters["ns_per_pixel"]
        = benchmark::Counter(static_cast<double>(pixels) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_exportStrip(benchmark::State& state)
{
    const PictureOptions options { static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0 };
    const std::unique_ptr<SceneFont> font = pictureFont(options);
    PictureRenderer renderer(exportScene(), font.get(), options);
    constexpr int kRows = 64;
    renderer.setStripRows(kRows);
    std::vector<RgbaPixel> rows(static_cast<std::size_t>(renderer.width()) * kRows);
    const int strips = renderer.height() / kRows;
    int strip = 0;
    for (auto _ : state) {
        if (!renderer.renderRows(strip * kRows, kRows, rows.data())) {
            state.SkipWithError("no rows");
            return;
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
        strip = (strip + 1) % strips;
    }
    perOutputPixel(state, state.iterations() * kRows * std::int64_t { renderer.width() });
}

void BM_exportPicture(benchmark::State& state)
{
    const PictureOptions options { 2, 2, false };
    const std::unique_ptr<SceneFont> font = pictureFont(options);
    constexpr int kRows = 64;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        PictureRenderer renderer(exportScene(), font.get(), options);
        if (state.range(0) > 0)
            renderer.setStripRows(static_cast<int>(state.range(0)));
        std::vector<RgbaPixel> rows(static_cast<std::size_t>(renderer.width()) * kRows);
        for (int y = 0; y < renderer.height(); y += kRows) {
            const int count = std::min(kRows, renderer.height() - y);
            renderer.renderRows(y, count, rows.data());
            benchmark::DoNotOptimize(rows.data());
        }
        pixels += std::int64_t { renderer.width() } * renderer.height();
    }
    perOutputPixel(state, pixels);
    state.counters["strip_rows"] = static_cast<double>(
        state.range(0) > 0 ? state.range(0) : PictureRenderer(exportScene(), font.get(), options).stripRows());
}

std::string longText(bool lines)
{
    std::string text;
    int line = 0;
    while (text.size() < (1u << 20)) {
        text += "Lumivex Glas ";
        if (lines && text.size() > static_cast<std::size_t>(line + 1) * ((1u << 20) / 20000)) {
            text.back() = '\n';
            ++line;
        }
    }
    return text;
}

void BM_firstRenderOfText(benchmark::State& state)
{
    SceneParams params;
    if (state.range(0) > 0)
        params.text = longText(state.range(0) == 2);
    Layer frame;
    RenderScratch scratch;
    for (auto _ : state) {
        const std::unique_ptr<SceneFont> font
            = buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, 96));
        if (!font || !renderFrame(frame, scratch, params, font.get())) {
            state.SkipWithError("no frame");
            return;
        }
        benchmark::DoNotOptimize(frame.pixels().data());
    }
}

// BM_renderAgainOfText/<text>: the render after a colour change, the font and its set
// text kept (as the worker keeps them): the same texts as BM_firstRenderOfText.
void BM_renderAgainOfText(benchmark::State& state)
{
    SceneParams params;
    if (state.range(0) > 0)
        params.text = longText(state.range(0) == 2);
    const std::unique_ptr<SceneFont> font
        = buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, 96));
    Layer frame;
    RenderScratch scratch;
    if (!font || !renderFrame(frame, scratch, params, font.get())) {
        state.SkipWithError("no frame");
        return;
    }
    bool even = false;
    for (auto _ : state) {
        params.textColor = even ? 0x202090 : 0x202091;
        even = !even;
        renderFrame(frame, scratch, params, font.get());
        benchmark::DoNotOptimize(frame.pixels().data());
    }
}

void frameSizes(benchmark::internal::Benchmark* b)
{
    b->Args({ 800, 200 })->Args({ 1920, 480 })->Args({ 3840, 1080 })->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_renderFrame)->Apply(frameSizes);
BENCHMARK(BM_renderFrameEffects)->Apply(frameSizes);
BENCHMARK(BM_renderFrameEffectsDrag)->Apply(frameSizes);
BENCHMARK(BM_renderFrameBoxFont)->Apply(frameSizes);
BENCHMARK(BM_frameFloor)->Apply(frameSizes);
BENCHMARK(BM_renderFramePicture)
    ->Args({ 800, 200, 0 })
    ->Args({ 1920, 480, 0 })
    ->Args({ 3840, 1080, 0 })
    ->Args({ 800, 200, 1 })
    ->Args({ 1920, 480, 1 })
    ->Args({ 3840, 1080, 1 })
    ->ArgNames({ "w", "h", "alpha" })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_exportStrip)
    ->Args({ 2, 2, 0 })
    ->Args({ 2, 2, 1 })
    ->Args({ 1, 2, 0 })
    ->Args({ 1, 4, 0 })
    ->Args({ 2, 1, 0 })
    ->ArgNames({ "k", "s", "transparent" })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_firstRenderOfText)->Arg(0)->Arg(1)->Arg(2)->ArgName("text")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_renderAgainOfText)->Arg(0)->Arg(1)->Arg(2)->ArgName("text")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_exportPicture)->Arg(0)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->ArgName("strip")->Unit(benchmark::kMillisecond);
