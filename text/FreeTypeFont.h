#pragma once
// FreeTypeFont: the SceneFont behind real text, built from fontconfig + FreeType and
// shaped with HarfBuzz.
//
// Glyphs are rendered monochrome (one bit per pixel, FreeType's mono target) and every
// set bit is painted as exactly the given colour. The character cell is the chosen
// face's Windows ascent + descent (OS/2 usWinAscent/usWinDescent scaled to the em
// height), or the hhea ascender/descender for faces without an OS/2 table.
//
// Setting a line: a line of Windows-1252 characters that the chosen face maps, at the
// default typography, is a glyph per character from the character map, the pen
// advancing by each glyph's advance rounded to whole pixels. Any other line is shaped:
// each grapheme cluster takes the chosen face, or where that lacks one of its characters
// the first fallback face in fontconfig's order that has them all (FallbackFaces),
// opened at the same em height and hinting; the Unicode bidirectional algorithm orders
// runs of one level, script and face, and HarfBuzz shapes each in its direction with
// the same whole-pixel advances plus its own adjustments (kerning, mark offsets).
// Kerning and the standard ligatures only with Typography::kerning; no ligatures with
// letter spacing. Letter spacing is rounded to whole pixels of the em height and added
// after every grapheme cluster but a line's last, so a line of n clusters grows by
// exactly (n - 1) times that many pixels.
//
// Each font owns its own FT_Library, so fonts may be built on any thread; one font is
// used by one thread at a time (its glyph caches and faces are not locked). Glyph
// metrics and coverage are cached per face and glyph index, so long texts cost one cmap
// look-up and one array access per character. Coverage is one byte per pixel (1 = ink):
// a glyph row is painted with one branch-free select over the row and marked into a
// TextMask with one markCoverage call. paintLine on a layer and on a mask walk the same
// glyphs and bars, so the mask holds exactly the pixels the layer gets.

#include "core/SceneFont.h"
#include "text/FontResolution.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

// Em heights are bounded: at most this many pixels (larger requests are clamped here),
// at least 1 (buildSceneFont returns nullptr for an em height of 0 or below).
constexpr std::int64_t kMaxEmHeight = 8192;

class FreeTypeFont final : public SceneFont {
public:
    // Opens the face of `choice` at `emHeight` pixels (1 .. kMaxEmHeight). Characters it
    // lacks come from the fallback faces of `fontName` and the style (empty: of the
    // choice's family). nullptr when the file cannot be opened as a scalable face or
    // FreeType fails.
    static std::unique_ptr<FreeTypeFont> create(const FontFaceChoice& choice, std::int32_t fontStyle, int emHeight,
        const std::string& fontName = {});

    ~FreeTypeFont() override;
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    int cellHeight() const override { return m_ascent + m_descent; }
    std::shared_ptr<const SetText> setText(std::string_view text, const Typography& typography) const override;
    void paintLine(TextMask& mask, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y) const override;
    void paintLine(Layer& layer, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y,
        PackedColor color) const override;
    // A glyph's key is its face (0 the chosen face, 1 + i fallback face i) in the high 32
    // bits and its index there in the low ones.
    std::vector<LineGlyph> lineGlyphs(const SetText& set, std::size_t line) const override;
    bool glyphPath(std::uint64_t key, GlyphPathSink& sink) const override;
    std::vector<TextBar> lineBars(const SetText& set, std::size_t line) const override;

    const FontFaceChoice& face() const { return m_choice; }
    int emHeight() const { return m_emHeight; }
    int ascent() const override { return m_ascent; }
    int descent() const { return m_descent; }

    // Advance of one code point's glyph in the chosen face (its character map alone), in
    // whole pixels.
    int advanceOf(char32_t codePoint) const;

    // One glyph as FreeType renders it for this font, freshly (not from the cache): rows
    // top-down, one bit per pixel, most significant bit leftmost, `pitch` bytes a row.
    // left/top place the bitmap relative to the pen on the baseline (top = rows above
    // it). nullopt for a glyph without ink. For checking the painters against the bits.
    struct GlyphBits {
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
        int pitch = 0;
        std::vector<unsigned char> bits;
    };
    std::optional<GlyphBits> glyphBits(char32_t codePoint) const;

    // A glyph of a line as setText placed it, for checking the setting and the painters:
    // the face it comes from (0 the chosen face, 1 + i the fallback face i), its index
    // there, its pen's column along the line and its rise above the baseline in rows.
    // A line's glyphs are in visual order, left to right.
    struct SetGlyph {
        std::size_t face = 0;
        std::uint32_t glyph = 0;
        std::int64_t x = 0;
        std::int32_t rise = 0;
        bool operator==(const SetGlyph&) const = default;
    };
    std::vector<SetGlyph> glyphsOf(const SetText& set, std::size_t line) const;
    // What the face of a SetGlyph is; nullptr for a face the font has not opened.
    const FontFaceChoice* faceChoice(std::size_t face) const;
    // A glyph of one of the font's faces as glyphBits renders it.
    std::optional<GlyphBits> glyphBitsOf(std::size_t face, std::uint32_t glyph) const;

    // A horizontal bar of the underline or strike-out, in rows relative to the baseline
    // (top > 0 is below it), spanning the text's advance from the pen's start.
    struct Bar {
        int top = 0;
        int height = 0;
    };
    std::optional<Bar> underlineBar() const;
    std::optional<Bar> strikeOutBar() const;

private:
    struct Impl;
    template <typename Sink>
    void paintGlyphs(Sink& sink, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y) const;
    explicit FreeTypeFont(std::unique_ptr<Impl> impl, const FontFaceChoice& choice, int emHeight);

    std::unique_ptr<Impl> m_impl;
    mutable std::shared_ptr<const SetText> m_lastSet;
    FontFaceChoice m_choice;
    int m_emHeight = 0;
    int m_ascent = 0;
    int m_descent = 0;
};

// Builds the font of a render from fontconfig + FreeType. fontStyle bits: 0x100 bold,
// 0x200 italic, 0x4 underline, 0x8 strike-out, 0x10 highest-quality hinting.
// An unknown family resolves to an installed sans of the weight its name asks for.
// Returns nullptr when no font can be made (the render then draws no text).
std::unique_ptr<SceneFont> buildSceneFont(const std::string& fontName, std::int32_t fontStyle, std::int64_t emHeight);

} // namespace lumivex
