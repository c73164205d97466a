// Scaling a background picture to cover a frame.
//
// BM_coverRows scales every row of the frame, 64 rows at a time, with one CoverPicture
// kept between iterations (what an export pays per frame). BM_coverResize makes a new
// CoverPicture and keeps its whole frame, as the preview does after every resize of
// its window, page faults of the new frame included. Arguments: the picture's and the
// frame's width and height; ns_per_pixel is per frame pixel. The cases are a photo
// shrunk into a wide preview (4000 x 3000 into 1600 x 400) and a small picture
// enlarged into a 4K frame (640 x 480 into 3840 x 2160).

#include "pictures/BackgroundPicture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

namespace {

using namespace lumivex;

std::shared_ptr<const DecodedPicture> photo(int width, int height)
{
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<std::size_t>(width) * height);
    std::mt19937 random(1);
    for (std::uint32_t& p : picture->pixels)
        p = static_cast<std::uint32_t>(random()) | 0xFF000000u;
    return picture;
}

void perFramePixel(benchmark::State& state, int width, int height)
{
    const double pixels = static_cast<double>(state.iterations()) * width * height;
    state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
    state.counters["ns_per_pixel"]
        = benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_coverRows(benchmark::State& state)
{
    const auto picture = photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int width = static_cast<int>(state.range(2));
    const int height = static_cast<int>(state.range(3));
    CoverPicture cover(picture, width, height);
    constexpr int kRows = 64;
    for (auto _ : state) {
        for (int y = 0; y < height; y += kRows) {
            std::size_t pitch = 0;
            const PackedColor* rows = cover.rows(y, std::min(height, y + kRows), pitch);
            if (!rows) {
                state.SkipWithError("no rows");
                return;
            }
            benchmark::DoNotOptimize(rows);
        }
        benchmark::ClobberMemory();
    }
    perFramePixel(state, width, height);
}

void BM_coverResize(benchmark::State& state)
{
    const auto picture = photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int width = static_cast<int>(state.range(2));
    const int height = static_cast<int>(state.range(3));
    for (auto _ : state) {
        CoverPicture cover(picture, width, height);
        if (!cover.keepWhole()) {
            state.SkipWithError("no memory");
            return;
        }
        std::size_t pitch = 0;
        benchmark::DoNotOptimize(cover.rows(0, height, pitch));
        benchmark::ClobberMemory();
    }
    perFramePixel(state, width, height);
}

void coverCases(benchmark::internal::Benchmark* b)
{
    b->Args({ 4000, 3000, 1600, 400 })
        ->Args({ 640, 480, 3840, 2160 })
        ->ArgNames({ "pw", "ph", "fw", "fh" })
        ->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_coverRows)->Apply(coverCases);
BENCHMARK(BM_coverResize)->Apply(coverCases);
