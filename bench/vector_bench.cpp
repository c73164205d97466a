// Vector picture benchmarks: the SVG and the PDF written into memory, the scene and its
// file, the font made beforehand (as a batch keeps it).
//
// BM_writeVector/format/scene/k: format 0 SVG, 1 PDF; scene 0 the default, 1 a text of
// ten lines, 2 every effect (outline, shadow, softened reflection); k the factor. The
// file's size is the counter "bytes": an SVG grows with glyphs, lines and embedded
// images, not with k.
// BM_pngPicture/k: the default scene's PNG at factor k (render and encode, into memory),
// the yardstick the vector files are held to at k = 4.

#include "files/Png.h"
#include "render/Picture.h"
#include "text/FreeTypeFont.h"
#include "vector/VectorPicture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace lumivex;

SceneParams benchScene(int which)
{
    SceneParams params;
    if (which == 1)
        params.text = "Eins\nZwei\nDrei\nVier\nF\u00FCnf\nSechs\nSieben\nAcht\nNeun\nZehn";
    if (which == 2) {
        params.outlineWidth = 3;
        params.outlineColor = 0xFFC000;
        params.shadowOpacity = 60;
        params.reflectionSoftening = 12;
    }
    return params;
}

class CountingSink final : public ByteSink {
public:
    bool write(const void*, std::size_t size) override
    {
        bytes += size;
        return true;
    }
    std::size_t bytes = 0;
};

void BM_writeVector(benchmark::State& state)
{
    const auto format = state.range(0) == 0 ? VectorFormat::Svg : VectorFormat::Pdf;
    const SceneParams params = benchScene(static_cast<int>(state.range(1)));
    const int k = static_cast<int>(state.range(2));
    const auto font = buildSceneFont(params.fontName, params.fontStyle,
        pictureEmHeight(params.fontSize, 96, PictureOptions { k, 2, false }));
    VectorOptions options;
    options.factor = k;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingSink sink;
        const VectorResult result = writeVectorPicture(format, params, *font, options, sink);
        if (!result.ok) {
            state.SkipWithError(result.reason.c_str());
            break;
        }
        bytes = sink.bytes;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_writeVector)
    ->ArgNames({ "pdf", "scene", "k" })
    ->ArgsProduct({ { 0, 1 }, { 0, 1, 2 }, { 1, 4, 16 } })
    ->Unit(benchmark::kMillisecond);

void BM_pngPicture(benchmark::State& state)
{
    const SceneParams params;
    const int k = static_cast<int>(state.range(0));
    const PictureOptions picture { k, 2, false };
    const auto font = buildSceneFont(params.fontName, params.fontStyle, pictureEmHeight(params.fontSize, 96, picture));
    std::size_t bytes = 0;
    for (auto _ : state) {
        PictureRenderer renderer(params, font.get(), picture);
        CountingSink sink;
        PngEncoder encoder(sink, renderer.width(), renderer.height(), PngColor::Rgb, pixelsPerMetre(96));
        std::vector<RgbaPixel> rows(static_cast<std::size_t>(renderer.width()) * 64);
        for (int y = 0; y < renderer.height(); y += 64) {
            const int count = std::min(64, renderer.height() - y);
            if (!renderer.renderRows(y, count, rows.data()) || !encoder.writeRows(rows.data(), count)) {
                state.SkipWithError("the picture could not be made");
                return;
            }
        }
        encoder.finish();
        bytes = sink.bytes;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_pngPicture)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
