// Vector export benchmarks: the whole export of SVG and PDF files against the PNG export
// of the same picture at factor 4, for the default scene, a ten-line text and a scene
// with every effect. Each reports the file's size as a counter ("fileKiB"), so that one
// run gives the figures and the sizes: a vector file should grow with the glyphs, the
// lines and its embedded pictures, not with the factor.
//
// BM_exportScene/<scene>/<format>/<k>: scene 0 default, 1 ten lines, 2 every effect;
// format 0 PNG, 1 SVG, 2 PDF.

#include "files/Export.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace lumivex;

SceneParams sceneOf(int which)
{
    SceneParams params;
    if (which == 1) {
        params.height = 800;
        params.text.clear();
        for (int line = 1; line <= 10; ++line)
            params.text += (line > 1 ? "\n" : "") + std::string("Zeile ") + std::to_string(line) + " aus Glas";
        params.fontSize = 24;
    } else if (which == 2) {
        params.outlineWidth = 3;
        params.shadowOpacity = 60;
        params.shadowBlur = 8;
        params.shadowOffsetX = 6;
        params.shadowOffsetY = 6;
        params.reflectionSoftening = 4;
    }
    return params;
}

void BM_exportScene(benchmark::State& state)
{
    const SceneParams params = sceneOf(static_cast<int>(state.range(0)));
    const auto format = static_cast<ImageFormat>(state.range(1) == 0 ? 0 : state.range(1) + 1);
    ExportOptions options;
    options.format = format;
    options.picture.scale = static_cast<int>(state.range(2));
    const std::string path
        = (std::filesystem::temp_directory_path() / (std::string("lumivex-vector-bench.") + imageExtension(format)))
              .string();
    for (auto _ : state) {
        const FileCommandResult r = exportPicture(path, params, options);
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            break;
        }
    }
    std::error_code error;
    state.counters["fileKiB"] = static_cast<double>(std::filesystem::file_size(path, error)) / 1024.0;
    std::filesystem::remove(path, error);
    static const char* const scenes[] = { "default", "ten lines", "every effect" };
    state.SetLabel(std::string(scenes[state.range(0)]) + ", " + imageExtension(format) + ", k="
        + std::to_string(state.range(2)));
}
BENCHMARK(BM_exportScene)
    ->ArgsProduct({ { 0, 1, 2 }, { 0 }, { 4 } })
    ->ArgsProduct({ { 0, 1, 2 }, { 1, 2 }, { 1, 4, 16 } })
    ->Unit(benchmark::kMillisecond);

} // namespace
