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
//
// BM_setText sets a text anew with the default font at the default typography (two
// texts that differ in their last character take turns, so the font's kept set is never
// the answer): 0 the default text, 1 ten lines of mixed scripts (Latin with marks,
// Greek, Cyrillic, Hebrew, Arabic, Devanagari, Han: shaped, in bidi order, from fallback
// faces), 2 a mebibyte of mixed Latin (Polish and German letters, set glyph by glyph
// like Windows-1252 text) in one line, 3 the same in 20,000 lines, 4 a mebibyte of
// Windows-1252 text in one line. BM_paintLongLine paints a strip of the 800 x 200 frame's width from
// the middle of the mebibyte line of 2: what the search for the visible glyphs leaves.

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

// Mixed Latin, repeated to `bytes` bytes, with an LF after every `lineBytes` bytes (0: none).
std::string mixedLatin(std::size_t bytes, std::size_t lineBytes, const std::string& piece)
{
    std::string text;
    text.reserve(bytes + piece.size());
    std::size_t sinceBreak = 0;
    while (text.size() < bytes) {
        text += piece;
        sinceBreak += piece.size();
        if (lineBytes > 0 && sinceBreak >= lineBytes) {
            text += '\n';
            sinceBreak = 0;
        }
    }
    return text;
}

std::string benchText(std::int64_t which)
{
    const std::string polish = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84, "
                               "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln; SUMMER SALE 50% ";
    switch (which) {
    case 0:
        return SceneParams().text;
    case 1:
        return "SUMMER SALE Gr\xC3\xBC\xC3\x9F" "e\n"
               "e\xCC\x81t\xC3\xA9 fi AV Wa\n"
               "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1\n"
               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80\n"
               "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123\n"
               "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85\n"
               "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87\n"
               "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"
               "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85\n"
               "Lumivex \xE2\x80\x94 50 %";
    case 2:
        return mixedLatin(1u << 20, 0, polish);
    case 3:
        return mixedLatin(1u << 20, (1u << 20) / 20000, polish);
    default:
        return mixedLatin(1u << 20, 0, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln; SUMMER SALE 50% \xE2\x80\x94 ");
    }
}

void BM_setText(benchmark::State& state)
{
    const SceneParams params;
    const std::unique_ptr<SceneFont> font = buildDefaultFont(params);
    std::string texts[2] = { benchText(state.range(0)), benchText(state.range(0)) };
    texts[1].back() = texts[1].back() == '.' ? ',' : '.';
    std::size_t turn = 0;
    for (auto _ : state) {
        const auto set = font->setText(texts[turn], {});
        turn ^= 1;
        benchmark::DoNotOptimize(set.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts[0].size()));
}

void BM_paintLongLine(benchmark::State& state)
{
    const SceneParams params;
    const std::unique_ptr<SceneFont> font = buildDefaultFont(params);
    const auto set = font->setText(benchText(2), {});
    TextMask mask;
    mask.create(2 * params.width, 64);
    const std::int64_t x = -set->lineWidths[0] / 2;
    for (auto _ : state) {
        font->paintLine(mask, *set, 0, x, -40);
        benchmark::DoNotOptimize(mask.row(0));
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_setText)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paintLongLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paintText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paintMask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_resolveFontFace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_resolveNewFontName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_buildSceneFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_renderAfterFontChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_renderKeptFont)->Unit(benchmark::kMicrosecond);
