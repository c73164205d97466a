/*
 * Supplies a test font in which every character is a solid box. setText counts the characters of
 * each LF-separated line and works out each line's width. Both paintLine overloads draw those
 * boxes, clipped to the target, through forEachBox. lineGlyphs and glyphPath describe the same
 * boxes as glyph positions and as a single outline with key 0. Any SetText passed back to these
 * methods must be one this class produced, because it is static_cast to BoxSetText.
 */
#include "BoxFont.h"

#include "pixels/Layer.h"
#include "core/TextMask.h"

#include <algorithm>

namespace lumivex {

namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
bool startsCharacter(char byte)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; masking with 0xC0 and comparing with 0x80
    // excludes exactly those, so a multi-byte character is counted once.
    return (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
}

} // namespace

// Negative sizes become 0. glyphTop is held to [0, cellHeight]. A negative glyphBottom means the
// cell's bottom; any other value is held to [glyphTop, cellHeight]. For example, (10, 20, 25, 5)
// gives top 20 and bottom 20, which is an empty glyph.
BoxFont::BoxFont(int advance, int cellHeight, int glyphTop, int glyphBottom)
    : m_advance(std::max(advance, 0))
    , m_cellHeight(std::max(cellHeight, 0))
    , m_glyphTop(std::clamp(glyphTop, 0, m_cellHeight))
    , m_glyphBottom(glyphBottom < 0 ? m_cellHeight : std::clamp(glyphBottom, m_glyphTop, m_cellHeight))
{
}

namespace {

class BoxSetText final : public SetText {
public:
    std::vector<std::int64_t> characters; // per line
    std::int64_t spacing = 0;             // pixels after each character but a line's last
};

} // namespace

std::shared_ptr<const SetText> BoxFont::setText(std::string_view text, const Typography& typography) const
{
    auto set = std::make_shared<BoxSetText>();
    // Spacing is in thousandths of the advance, truncated toward zero: letterSpacing 250 with
    // advance 8 gives 2 pixels.
    set->spacing = std::int64_t { typography.letterSpacing } * m_advance / 1000;
    std::int64_t count = 0;
    for (const char byte : text) {
        if (byte == '\n') {
            // An LF closes the current line, and the push after the loop keeps the last line even
            // when it is empty. Text with k LFs therefore gives k + 1 lines, and empty text gives
            // one line of 0 characters.
            set->characters.push_back(count);
            count = 0;
        } else if (startsCharacter(byte)) {
            ++count;
        }
    }
    set->characters.push_back(count);
    for (const std::int64_t n : set->characters)
        set->lineWidths.push_back(n == 0 ? 0 : n * m_advance + (n - 1) * set->spacing);
    for (const std::int64_t width : set->lineWidths)
        set->widest = std::max(set->widest, width);
    return set;
}

// Calls box(left, top, width, height) for every glyph box of a line that reaches a target
// of width x height, clipped to its rows; every glyph covers the same rows, so the
// vertical clip is done once.
template <typename Box>
void BoxFont::forEachBox(int targetWidth, int targetHeight, const SetText& setBase, std::size_t line, std::int64_t x,
    std::int64_t y, Box box) const
{
    const auto& set = static_cast<const BoxSetText&>(setBase);
    // With an advance below 3 the box width advance - 2 would be under 1, so nothing is drawn.
    if (line >= set.characters.size() || m_advance < 3)
        return;
    const std::int64_t top = std::max<std::int64_t>(y + m_glyphTop, 0);
    const std::int64_t bottom = std::min<std::int64_t>(y + m_glyphBottom, targetHeight);
    if (top >= bottom)
        return;
    const int boxWidth = m_advance - 2;
    const std::int64_t pitch = m_advance + set.spacing;
    std::int64_t i = 0;
    // Jumps over glyphs wholly left of column 0. For example, x = -50 with advance 10 and spacing
    // 0 gives boxWidth 8 and i = 41 / 10 + 1 = 5; glyph 4 spans -9 to -1, and glyph 5 starts at
    // column 1.
    if (pitch > 0 && x + 1 + boxWidth <= 0)
        i = (-x - 1 - boxWidth) / pitch + 1; // the first glyph whose box ends right of column 0
    for (; i < set.characters[line]; ++i) {
        const std::int64_t left = x + i * pitch + 1;
        if (pitch > 0 && left >= targetWidth)
            break; // every later glyph lies further right
        // With zero or negative pitch there is no skip and no early stop, so each glyph is tested
        // here for lying wholly outside the columns.
        if (left + boxWidth <= 0 || left >= targetWidth)
            continue;
        box(left, static_cast<int>(top), boxWidth, static_cast<int>(bottom - top));
    }
}

std::vector<LineGlyph> BoxFont::lineGlyphs(const SetText& setBase, std::size_t line) const
{
    const auto& set = static_cast<const BoxSetText&>(setBase);
    std::vector<LineGlyph> glyphs;
    if (line >= set.characters.size() || m_advance < 3 || m_glyphTop >= m_glyphBottom)
        return glyphs;
    const std::int64_t pitch = m_advance + set.spacing;
    for (std::int64_t i = 0; i < set.characters[line]; ++i)
        glyphs.push_back({ 0, i * pitch, 0 });
    return glyphs;
}

bool BoxFont::glyphPath(std::uint64_t key, GlyphPathSink& sink) const
{
    if (key != 0 || m_advance < 3)
        return false;
    const double top = m_glyphTop - m_cellHeight;
    const double bottom = m_glyphBottom - m_cellHeight;
    const double right = m_advance - 1;
    sink.moveTo(1, top);
    sink.lineTo(right, top);
    sink.lineTo(right, bottom);
    sink.lineTo(1, bottom);
    sink.close();
    return true;
}

void BoxFont::paintLine(Layer& layer, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y,
    PackedColor color) const
{
    if (!layer.valid())
        return;
    forEachBox(layer.width(), layer.height(), set, line, x, y, [&](std::int64_t left, int top, int w, int h) {
        // left lies in (-boxWidth, targetWidth) after the checks in forEachBox, so it fits an int.
        layer.fillRect(static_cast<int>(left), top, w, h, color);
    });
}

void BoxFont::paintLine(TextMask& mask, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y) const
{
    if (!mask.valid())
        return;
    forEachBox(mask.width(), mask.height(), set, line, x, y, [&](std::int64_t left, int top, int w, int h) {
        // The mask receives one run per row of the box, each w pixels wide from column left.
        for (int row = top; row < top + h; ++row)
            mask.markRun(row, left, w);
    });
}

} // namespace lumivex
