// The processor-specific kernels, each build on its own.
//
// BM_halfScale: the half-scale reduction of a whole frame (every row pair of a frame of
// twice the preview's size) with the build of one instruction set, at the preview sizes
// of BM_presentPreview. Arguments: the set (0 portable, 1 AVX2, 2 AVX-512; a set this
// processor does not run is skipped), the preview's width and height.

#include "pixels/CpuDispatch.h"
#include "pixels/RowKernels.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace lumivex;

void BM_halfScale(benchmark::State& state)
{
    const auto set = static_cast<InstructionSet>(state.range(0));
    if (static_cast<int>(set) > static_cast<int>(widestInstructionSet())) {
        state.SkipWithError("the processor does not run this set");
        return;
    }
    const RowKernelSet& kernels = rowKernels(set);
    const auto width = static_cast<std::size_t>(state.range(1));
    const auto height = static_cast<std::size_t>(state.range(2));
    std::vector<PackedColor> frame(4 * width * height);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<PackedColor>((i * 2654435761u) & 0xFFFFFFu);
    std::vector<PackedColor> preview(width * height);
    for (auto _ : state) {
        for (std::size_t j = 0; j < height; ++j) {
            const PackedColor* upper = frame.data() + (j == 0 ? 0 : 2 * j - 1) * 2 * width;
            const PackedColor* lower = frame.data() + 2 * j * 2 * width;
            kernels.halve(preview.data() + j * width, upper, lower, width);
        }
        benchmark::DoNotOptimize(preview.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(instructionSetName(set));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width * height));
}

void halfScaleCases(benchmark::internal::Benchmark* b)
{
    for (int set = 0; set <= static_cast<int>(InstructionSet::Avx512); ++set)
        for (const auto& [width, height] : { std::pair { 800, 200 }, std::pair { 1920, 480 }, std::pair { 3840, 1080 } })
            b->Args({ set, width, height });
    b->ArgNames({ "set", "w", "h" })->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_halfScale)->Apply(halfScaleCases);
