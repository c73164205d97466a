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

#include "scene/RenderFrame.h"
#include "scene/SceneFont.h"
#include "scene/SceneParams.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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

void BM_renderFrameBoxFont(benchmark::State& state)
{
    const std::unique_ptr<SceneFont> font = boxFont();
    renderRepeatedly(state, font.get());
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

void frameSizes(benchmark::internal::Benchmark* b)
{
    b->Args({ 800, 200 })->Args({ 1920, 480 })->Args({ 3840, 1080 })->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_renderFrame)->Apply(frameSizes);
BENCHMARK(BM_renderFrameBoxFont)->Apply(frameSizes);
BENCHMARK(BM_frameFloor)->Apply(frameSizes);
