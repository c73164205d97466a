#pragma once
// SceneFont: the text rasteriser the render pass sets and paints text with.
//
// Text is UTF-8 and may hold several lines, separated by LF. setText sets it once for a
// typography: the glyphs of every line, shaped, with their places along the line. What
// it gives back (a SetText) says how wide each line is and how far its glyphs reach
// beyond the line's cell; the frame places the lines from that alone and has the font
// paint them, line by line, where it placed them.
//
// The character cell is cellHeight() rows high for every line, whatever faces its
// glyphs come from. Glyphs are monochrome: every glyph pixel is set to exactly one
// colour (paintLine on a layer) or marked in a TextMask (paintLine on a mask), the same
// pixels both ways; parts outside the target are clipped. A font is used by one thread
// at a time.
//
// The same glyphs as outlines, for pictures drawn as paths (the vector picture): the
// glyphs of a set line with their places (lineGlyphs), each distinct glyph's outline
// once (glyphPath, by the glyph's key), the baseline's row in the cell (ascent) and the
// underline and strike-out boxes (lineBars). The outline is the very contour the glyph's
// pixels are filled from (the same hinting, synthetic bold and slant), so a path filled
// with the non-zero rule covers the pixels paintLine sets, up to anti-aliasing.

#include "Color.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

class Layer;
class TextMask;
struct SceneParams;

// Where an outline goes, segment by segment: pixels at the font's em, x to the right and
// y down, relative to the glyph's pen on its baseline. Every contour starts with moveTo
// and ends with close.
class GlyphPathSink {
public:
    virtual ~GlyphPathSink() = default;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void quadTo(double cx, double cy, double x, double y) = 0;
    virtual void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
    virtual void close() = 0;
};

// A glyph of a set line: which outline (equal keys, equal outlines), its pen's column
// relative to the line's pen start and its rise in rows above the baseline.
struct LineGlyph {
    std::uint64_t key = 0;
    std::int64_t x = 0;
    std::int32_t rise = 0;
    bool operator==(const LineGlyph&) const = default;
};

// A box of a line that is not a glyph (underline, strike-out): columns [left, right)
// relative to the line's pen start, rows [top, bottom) relative to the line's cell top.
struct TextBar {
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    bool operator==(const TextBar&) const = default;
};

struct TextSize {
    int width = 0;
    int height = 0;
    bool operator==(const TextSize&) const = default;
};

// What changes the glyphs of a line and their places along it.
struct Typography {
    // Space after every grapheme cluster but a line's last, in thousandths of the em
    // (any value; the font holds it to what it can set). Any value but 0 turns
    // ligatures off.
    std::int32_t letterSpacing = 0;
    // The font's kerning and standard ligatures.
    bool kerning = false;
    bool operator==(const Typography&) const = default;
};

Typography typographyOf(const SceneParams& params);

// A text as a font set it. The font that made it paints it; nothing else reads its glyphs.
class SetText {
public:
    virtual ~SetText() = default;
    // The advance of every line in pixels, letter spacing included; one entry per line
    // ("a\nb" has two, "a\n" two, the second 0 wide).
    std::vector<std::int64_t> lineWidths;
    // The largest of lineWidths, kept so that a render of a long text need not look for it.
    std::int64_t widest = 0;
    // Rows that glyph pixels may reach above a line's cell and below it (0 when every
    // glyph stays inside): a line whose widened cell misses the target paints nothing.
    int inkAbove = 0;
    int inkBelow = 0;
};

class SceneFont {
public:
    SceneFont();
    virtual ~SceneFont() = default;
    // Unique to this font for the whole run: what was made from a font recognises it by
    // this, never by its address, which a later font may reuse.
    std::uint64_t serial() const { return m_serial; }

    // Rows of the character cell of every line: the chosen face's ascent + descent.
    virtual int cellHeight() const = 0;

    // The text set in lines. The font keeps the last text it set: setting the same text
    // with the same typography again gives the same SetText without shaping anew.
    // Never nullptr; an empty text is one line 0 wide. Throws std::bad_alloc when
    // memory runs out.
    virtual std::shared_ptr<const SetText> setText(std::string_view text, const Typography& typography) const = 0;

    // Marks the glyphs of line `line` of `set` (made by this font) with its pen starting
    // at column x and its cell's top at row y. Glyphs that cannot reach the mask cost no
    // more than finding where the visible ones begin.
    virtual void paintLine(TextMask& mask, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y) const = 0;
    // The same pixels set to `color` on a layer.
    virtual void paintLine(Layer& layer, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y,
        PackedColor color) const = 0;

    // The rows from a line's cell top down to its baseline.
    virtual int ascent() const = 0;
    // The glyphs of line `line` of `set` (made by this font) that have ink, in the order
    // paintLine paints them; empty for a line beyond the set.
    virtual std::vector<LineGlyph> lineGlyphs(const SetText& set, std::size_t line) const = 0;
    // The outline of a glyph that lineGlyphs gave, into `sink`. False, with nothing or a
    // part given, when the glyph cannot be loaded (paintLine then leaves it out too).
    // Throws what the sink throws, std::bad_alloc among it.
    virtual bool glyphPath(std::uint64_t key, GlyphPathSink& sink) const = 0;
    // The underline and strike-out boxes of a line, as paintLine fills them.
    virtual std::vector<TextBar> lineBars(const SetText& set, std::size_t line) const = 0;

    // Text set at the default typography, its lines left-aligned one cell height apart
    // with the first cell's top-left corner at (x, y): for tests and benchmarks that look
    // at the glyphs alone. measureText gives the widest line and the height of all
    // lines' cells; both 0 for an empty text.
    TextSize measureText(std::string_view text) const;
    void paintText(Layer& layer, int x, int y, std::string_view text, PackedColor color) const;
    void paintMask(TextMask& mask, int x, int y, std::string_view text) const;

private:
    std::uint64_t m_serial;
};

// Em height in pixels for a size in points: fontSize * 4 * dpiY / 72, halves away from
// zero, with the product formed in 64 bits.
std::int64_t fontEmHeight(std::int32_t fontSize, int dpiY);

} // namespace lumivex
