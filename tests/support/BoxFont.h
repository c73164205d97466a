#pragma once
// BoxFont: a synthetic SceneFont for tests and benchmarks.

#include "core/SceneFont.h"

#include <string_view>

namespace lumivex {

// A synthetic font whose glyphs are solid boxes, for exact row arithmetic in tests and
// benchmarks: every character advances `advance` pixels (plus the letter spacing, in
// thousandths of `advance`, after each but a line's last), the cell is `cellHeight` high
// and each glyph fills columns [1, advance - 1) of its cell, rows [top, bottom). Lines
// end at LF. Its outlines are those boxes exactly: one glyph (key 0), the baseline at the
// cell's bottom, no bars.
class BoxFont final : public SceneFont {
public:
    BoxFont(int advance, int cellHeight, int glyphTop = 0, int glyphBottom = -1);
    int cellHeight() const override { return m_cellHeight; }
    std::shared_ptr<const SetText> setText(std::string_view text, const Typography& typography) const override;
    void paintLine(TextMask& mask, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y) const override;
    void paintLine(Layer& layer, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y,
        PackedColor color) const override;
    int ascent() const override { return m_cellHeight; }
    std::vector<LineGlyph> lineGlyphs(const SetText& set, std::size_t line) const override;
    bool glyphPath(std::uint64_t key, GlyphPathSink& sink) const override;
    std::vector<TextBar> lineBars(const SetText&, std::size_t) const override { return {}; }

private:
    template <typename Box>
    void forEachBox(int targetWidth, int targetHeight, const SetText& set, std::size_t line, std::int64_t x,
        std::int64_t y, Box box) const;

    int m_advance;
    int m_cellHeight;
    int m_glyphTop;
    int m_glyphBottom;
};

} // namespace lumivex
