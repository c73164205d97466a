// Presentation and render-worker benchmarks.
//
// BM_presentPreview: one presentation of a frame at twice the preview size onto a
// 3840 x 2160 desktop surface, at the three preview sizes the scene benchmarks use, so
// that it can be set against BM_frameFloor of the same run.
// BM_requestToFrame: from requestRender after a parameter change to a finished frame
// ready to present, 800 x 200 with the real default font.
// BM_requestToFrameFontChange: the same after a change of fontName and fontSize, so the
// worker builds the font again; the difference to BM_requestToFrame is that build.
// BM_requestToFrameColour/<text>: the same after a change of the text colour, for the
// default text, a ten-line text of several scripts, and 1 MiB of text as one line and as
// 20,000 lines: the text is set once, and a colour change does not set it again.

#include "preview/Presentation.h"
#include "preview/RenderWorker.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

using namespace lumivex;

void BM_presentPreview(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Layer frame(2 * width, 2 * height);
    // Rows of differing colours, so the reduction has real work in every channel.
    for (int y = 0; y < frame.height(); ++y)
        frame.paintRow(0, y, frame.width(), packColor(y & 0xFF, (3 * y) & 0xFF, (7 * y + 11) & 0xFF));
    for (int x = 0; x < frame.width(); x += 5)
        frame.fillRect(x, 0, 1, frame.height(), 0x00FF00FF);
    OutputSurface surface(3840, 2160);
    for (auto _ : state) {
        presentPreview(surface, &frame, width, height);
        benchmark::DoNotOptimize(surface.raster().row(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width) * height);
}
BENCHMARK(BM_presentPreview)->Args({ 800, 200 })->Args({ 1920, 480 })->Args({ 3840, 1080 })->Unit(benchmark::kMicrosecond);

// Runs one request per iteration after `change` and waits for its frame.
template <typename Change>
void requestToFrame(benchmark::State& state, Change change, std::string text = SceneParams {}.text)
{
    std::mutex mutex;
    std::condition_variable finished;
    std::uint64_t lastSequence = 0;
    RenderWorker::Callbacks callbacks;
    callbacks.frameFinished = [&](std::uint64_t sequence) {
        {
            std::lock_guard lock(mutex);
            lastSequence = sequence;
        }
        finished.notify_all();
    };
    RenderWorker worker(96, callbacks);
    SceneParams params;
    params.width = 800;
    params.height = 200;
    params.text = std::move(text);
    // The first frame sets the text and builds the font: not part of the figure.
    worker.requestRender(params);
    std::uint64_t expected = 1;
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return lastSequence >= expected; });
    }
    for (auto _ : state) {
        change(params, expected % 2 == 0);
        worker.requestRender(params);
        ++expected;
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return lastSequence >= expected; });
    }
    if (!worker.finishedFrame().frame)
        state.SkipWithError("no frame rendered");
}

void BM_requestToFrame(benchmark::State& state)
{
    // A slider step: the band brightness changes, everything else stays.
    requestToFrame(state, [](SceneParams& params, bool even) { params.brightnessUp = even ? 0.6f : 0.61f; });
}
BENCHMARK(BM_requestToFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_requestToFrameFontChange(benchmark::State& state)
{
    // The font chooser accepted another face and size.
    requestToFrame(state, [](SceneParams& params, bool even) {
        params.fontName = even ? "DejaVu Sans" : "Arial Black";
        params.fontSize = even ? 31 : 30;
    });
}
BENCHMARK(BM_requestToFrameFontChange)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string benchText(int kind)
{
    switch (kind) {
    case 1:
        return "Glas und Licht\n\u0141\u00F3d\u017A D\u011B\u010D\u00EDn\n\u0391\u03B8\u03AE\u03BD\u03B1 "
               "\u041C\u043E\u0441\u043A\u0432\u0430\n\u05E9\u05DC\u05D5\u05DD abc 123\n"
               "\u0645\u0631\u062D\u0628\u0627\n\u0928\u092E\u0938\u094D\u0924\u0947\n\u4E2D\u6587\u5B57\n"
               "AVATAR Typo\ne\u0301t\u00E9\nSUMMER SALE";
    case 2:
    case 3: {
        // 1 MiB of words; as 20,000 lines for kind 3.
        std::string text;
        const std::string word = "Lumivex Glas ";
        int line = 0;
        while (text.size() < (1u << 20)) {
            text += word;
            if (kind == 3 && text.size() > static_cast<std::size_t>(line + 1) * ((1u << 20) / 20000)) {
                text.back() = '\n';
                ++line;
            }
        }
        return text;
    }
    default:
        return SceneParams {}.text;
    }
}

void BM_requestToFrameColour(benchmark::State& state)
{
    requestToFrame(
        state, [](SceneParams& params, bool even) { params.textColor = even ? 0x202090 : 0x202091; },
        benchText(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_requestToFrameColour)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("text")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
