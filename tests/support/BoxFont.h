#pragma once
// BoxFont: a synthetic SceneFont for tests and benchmarks.

#include "core/SceneFont.h"

#include <string_view>

namespace lumivex {

// A synthetic font whose glyphs are solid boxes, for exact row arithmetic in tests and
// benchmarks: every character advances `advance` pixels, the cell is `cellHeight` high
// and each glyph fills columns [1, advance - 1) of its cell, rows [top, bottom).
class BoxFont final : public SceneFont {
public:
    BoxFont(int advance, int cellHeight, int glyphTop = 0, int glyphBottom = -1);
    TextSize measureText(std::string_view text) const override;
    void paintText(Layer& layer, int x, int y, std::string_view text, PackedColor color) const override;
    void paintMask(TextMask& mask, int x, int y, std::string_view text) const override;

private:
    template <typename Box>
    void forEachBox(int targetWidth, int targetHeight, int x, int y, std::string_view text, Box box) const;

    int m_advance;
    int m_cellHeight;
    int m_glyphTop;
    int m_glyphBottom;
};

} // namespace lumivex
