#pragma once
// What the text tests share: fonts by name, layers of one colour, counting and painting
// by the glyphs a font set, one pixel at a time.

#include "text/FreeTypeFont.h"
#include "pixels/Layer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumivex::test {

inline constexpr PackedColor kBackground = 0x00ABCDEF;
inline constexpr PackedColor kInk = 0x00123456;

inline std::unique_ptr<FreeTypeFont> makeFont(const std::string& name, std::int32_t style, std::int64_t em)
{
    std::unique_ptr<SceneFont> font = buildSceneFont(name, style, em);
    auto* ft = dynamic_cast<FreeTypeFont*>(font.get());
    if (!ft)
        return nullptr;
    font.release();
    return std::unique_ptr<FreeTypeFont>(ft);
}

inline Layer filledLayer(int w, int h, PackedColor c = kBackground)
{
    Layer layer(w, h);
    layer.fillRect(0, 0, w, h, c);
    return layer;
}

inline std::size_t countColor(const Layer& layer, PackedColor c)
{
    std::size_t n = 0;
    for (PackedColor p : layer.pixels())
        n += (p == c);
    return n;
}

// The painter as it is meant to be, one pixel at a time, over the glyphs the font set
// for the text at the default typography: every set bit of every glyph as FreeType
// renders it, at its pen and rise on the line's baseline, lines one cell apart, and the
// bars across each line's advance. Glyphs whose pen lies more than `reach` columns
// outside the layer are left out (a glyph's ink lies within a few em of its pen).
inline void referencePaint(const FreeTypeFont& font, Layer& layer, std::int64_t x, std::int64_t y,
    std::string_view text, PackedColor color, std::int64_t reach = INT64_MAX / 4)
{
    std::map<std::pair<std::size_t, std::uint32_t>, std::optional<FreeTypeFont::GlyphBits>> glyphs;
    const auto set = [&](std::int64_t px, std::int64_t py) {
        if (px >= 0 && py >= 0 && px < layer.width() && py < layer.height())
            layer.row(static_cast<int>(py))[px] = color;
    };
    const auto setText = font.setText(text, {});
    for (std::size_t line = 0; line < setText->lineWidths.size(); ++line) {
        const std::int64_t top = y + static_cast<std::int64_t>(line) * font.cellHeight();
        const std::int64_t baseline = top + font.ascent();
        const auto placed = font.glyphsOf(*setText, line);
        for (const FreeTypeFont::SetGlyph& g : placed) {
            const std::int64_t pen = x + g.x;
            if (pen < -reach || pen > layer.width() + reach)
                continue;
            auto found = glyphs.find({ g.face, g.glyph });
            if (found == glyphs.end())
                found = glyphs.emplace(std::pair { g.face, g.glyph }, font.glyphBitsOf(g.face, g.glyph)).first;
            if (const auto& bits = found->second) {
                for (int r = 0; r < bits->rows; ++r) {
                    for (int c = 0; c < bits->width; ++c) {
                        if (bits->bits[static_cast<std::size_t>(r * bits->pitch + c / 8)] & (0x80u >> (c % 8)))
                            set(pen + bits->left + c, baseline - g.rise - bits->top + r);
                    }
                }
            }
        }
        if (placed.empty())
            continue;
        for (const auto& bar : { font.underlineBar(), font.strikeOutBar() }) {
            if (!bar)
                continue;
            for (std::int64_t row = baseline + bar->top; row < baseline + bar->top + bar->height; ++row) {
                for (std::int64_t col = std::max<std::int64_t>(x, -1);
                     col < std::min<std::int64_t>(x + setText->lineWidths[line], layer.width()); ++col)
                    set(col, row);
            }
        }
    }
}

} // namespace lumivex::test
