// Export benchmarks: the PNG encoder on a real 3840 x 2160 picture.
//
// BM_encodePng/0 and /1: the encoder at its chosen settings, opaque (RGB) and
// transparent (RGBA), per output pixel; the bytes go to a sink that only counts them.
// The transparent picture is the opaque one with the background made clear (alpha 0,
// colour 0) wherever it equals the text-less picture, as a transparent render leaves it.
// BM_exportPicture/k: the whole export of a 3840 x 2160 PNG into a temporary file: the
// preview 3840 x 2160 at k = 1, or 1920 x 1080 at k = 2 (skipped while the renderer
// has no scale), per output pixel; set it against BM_encodePng for the encoder's share.
// BM_pngSettings: the same opaque picture at other zlib levels, strategies and filters,
// with the file size as a counter: the table the default was chosen from.

#include "files/Export.h"
#include "files/Png.h"
#include "render/Picture.h"
#include "core/SceneFont.h"
#include "text/FreeTypeFont.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace {

using namespace lumivex;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

std::vector<RgbaPixel> renderPicture(const std::string& text)
{
    SceneParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.text = text;
    // Lettering as large as on the k = 2 export of a 1920 x 1080 preview at the default
    // font size.
    params.fontSize *= 2;
    const PictureOptions options;
    const auto font = buildSceneFont(params.fontName, params.fontStyle, pictureEmHeight(params.fontSize, 96, options));
    PictureRenderer renderer(params, font.get(), options);
    std::vector<RgbaPixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    if (renderer.width() != kWidth || !renderer.renderRows(0, kHeight, pixels.data()))
        pixels.clear();
    return pixels;
}

const std::vector<RgbaPixel>& picture(bool transparent)
{
    static const std::vector<RgbaPixel> opaque = renderPicture(SceneParams{}.text);
    static const std::vector<RgbaPixel> clear = [] {
        std::vector<RgbaPixel> p = opaque;
        const std::vector<RgbaPixel> background = renderPicture("");
        for (std::size_t k = 0; k < p.size() && k < background.size(); ++k)
            if (p[k] == background[k])
                p[k] = 0;
        return p;
    }();
    return transparent ? clear : opaque;
}

class CountingSink : public ByteSink {
public:
    bool write(const void*, std::size_t size) override
    {
        bytes += size;
        return true;
    }
    std::size_t bytes = 0;
};

std::size_t encode(const std::vector<RgbaPixel>& pixels, PngColor color, const PngCompression& compression)
{
    CountingSink sink;
    PngEncoder encoder(sink, kWidth, kHeight, color, pixelsPerMetre(96), compression);
    // In strips, as the export hands them over.
    for (int y = 0; y < kHeight; y += 64)
        encoder.writeRows(pixels.data() + static_cast<std::size_t>(y) * kWidth, std::min(64, kHeight - y));
    return encoder.finish() ? sink.bytes : 0;
}

void BM_encodePng(benchmark::State& state)
{
    const bool transparent = state.range(0) != 0;
    const std::vector<RgbaPixel>& pixels = picture(transparent);
    if (pixels.empty()) {
        state.SkipWithError("the picture could not be rendered");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = encode(pixels, transparent ? PngColor::Rgba : PngColor::Rgb, {}));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
    state.counters["fileMiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetLabel(transparent ? "RGBA" : "RGB");
}
BENCHMARK(BM_encodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_exportPicture(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    SceneParams params;
    params.width = kWidth / scale;
    params.height = kHeight / scale;
    params.fontSize *= 2 / scale; // lettering of the same size in the picture either way
    ExportOptions options;
    options.picture.scale = scale;
    options.format = ImageFormat::Png;
    const std::string path = (std::filesystem::temp_directory_path() / "lumivex-export-bench.png").string();
    for (auto _ : state) {
        const FileCommandResult r = exportPicture(path, params, options);
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}
BENCHMARK(BM_exportPicture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_pngSettings(benchmark::State& state)
{
    const std::vector<RgbaPixel>& pixels = picture(false);
    if (pixels.empty()) {
        state.SkipWithError("the picture could not be rendered");
        return;
    }
    PngCompression c;
    c.level = static_cast<int>(state.range(0));
    c.strategy = static_cast<int>(state.range(1));
    c.filters = static_cast<int>(state.range(2));
    std::size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = encode(pixels, PngColor::Rgb, c));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
    state.counters["fileMiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_pngSettings)
    ->ArgNames({ "level", "strategy", "filters" })
    // libpng's defaults: level 6, all filters.
    ->Args({ 6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS })
    ->Args({ 1, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS })
    ->Args({ 1, Z_DEFAULT_STRATEGY, PNG_FAST_FILTERS })
    ->Args({ 1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE })
    ->Args({ 1, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB })
    ->Args({ 1, Z_DEFAULT_STRATEGY, PNG_FILTER_UP })
    ->Args({ 1, Z_RLE, PNG_FILTER_SUB })
    ->Args({ 1, Z_RLE, PNG_FILTER_UP })
    ->Args({ 1, Z_RLE, PNG_FILTER_NONE })
    ->Args({ 2, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB })
    ->Args({ 3, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB })
    ->Args({ 6, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB })
    ->Args({ 1, Z_HUFFMAN_ONLY, PNG_FILTER_SUB })
    ->Unit(benchmark::kMillisecond);

} // namespace
