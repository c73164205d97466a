// The text rasteriser: glyphs through FreeType, from the face that fontconfig resolved.

#include "FreeTypeFont.h"
#include "core/Utf8.h"

#include "pixels/Layer.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace lumivex {

namespace {

// ---------------------------------------------------------------- RAII handles

struct FtLibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct FtGlyphDeleter {
    void operator()(FT_Glyph glyph) const { FT_Done_Glyph(glyph); }
};
using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;
using FtGlyphPtr = std::unique_ptr<std::remove_pointer_t<FT_Glyph>, FtGlyphDeleter>;
// ---------------------------------------------------------------- glyph cache

// The character cell of a face in whole pixels: rows above and below the baseline.
struct CellMetrics {
    int ascent = 0;
    int descent = 0;
};

// Metrics of one glyph in whole pixels, relative to the pen on the baseline (y up).
// The box is conservative: the rendered bitmap always lies inside it, so glyphs whose
// box misses the layer are skipped without rendering.
struct GlyphInfo {
    bool loaded = false;
    bool ink = false;
    int advance = 0;
    int boxLeft = 0;
    int boxRight = 0;  // exclusive
    int boxTop = 0;    // rows above the baseline
    int boxBottom = 0; // (negative) rows below the baseline, exclusive
};

// One byte of a one-bit row (most significant bit leftmost) as eight coverage bytes.
constexpr auto kBitsToBytes = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table {};
    for (std::size_t b = 0; b < 256; ++b) {
        for (std::size_t i = 0; i < 8; ++i)
            table[b][i] = static_cast<std::uint8_t>((b >> (7 - i)) & 1u);
    }
    return table;
}();

// Expands the first `width` bits of a row into `width` coverage bytes of 0 or 1.
void expandBits(const unsigned char* bits, int width, std::uint8_t* out)
{
    const int whole = width / 8;
    for (int i = 0; i < whole; ++i)
        std::memcpy(out + 8 * i, kBitsToBytes[bits[i]].data(), 8);
    if (const int rest = width % 8)
        std::memcpy(out + 8 * whole, kBitsToBytes[bits[whole]].data(), static_cast<std::size_t>(rest));
}

// A rendered glyph, rows top-down. A cached glyph holds one coverage byte per pixel
// (width bytes a row); the glyph rendered past the cache budget keeps FreeType's bits and
// is expanded a row at a time, so a huge glyph costs an eighth of the memory.
struct GlyphImage {
    int left = 0; // pixels right of the pen
    int top = 0;  // pixels above the baseline
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage; // width * rows bytes, or empty
    FreeTypeFont::GlyphBits bits;       // used while coverage is empty

    const std::uint8_t* coverageRow(int r, std::vector<std::uint8_t>& buffer) const
    {
        if (!coverage.empty())
            return coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        buffer.resize(static_cast<std::size_t>(width));
        expandBits(bits.bits.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(bits.pitch), width,
            buffer.data());
        return buffer.data();
    }
};

// Coverage bytes kept per font; beyond this, glyphs are rendered on demand (only huge
// em heights get there, where a single glyph is megabytes).
constexpr std::size_t kBitmapCacheBudget = 64u << 20;

// Outline points and contours kept from measuring per font (a text of every glyph of a
// large font measures them all); past this, glyphs are loaded again to be painted.
constexpr std::size_t kOutlineBudget = 16u << 20;

// FreeType's own oblique shear: tan(12 degrees) in 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;

long floorPixels(FT_Pos v) { return static_cast<long>(v >= 0 ? v / 64 : -((-v + 63) / 64)); }
long ceilPixels(FT_Pos v) { return -floorPixels(-v); }

int roundScaled(long fontUnits, int em, int unitsPerEm)
{
    // fontUnits * em / unitsPerEm, halves away from zero, in 64 bits
    const std::int64_t num = static_cast<std::int64_t>(fontUnits) * em;
    const std::int64_t den = unitsPerEm;
    const std::int64_t q = (2 * (num < 0 ? -num : num) + den) / (2 * den);
    return static_cast<int>(num < 0 ? -q : q);
}

} // namespace

// ---------------------------------------------------------------- FreeTypeFont

// The open face and what a font keeps of its glyphs: loading (openFace, glyphIndex,
// load), measuring (measureFace, info; outlines kept within kOutlineBudget) and
// painting (image; coverage cached within kBitmapCacheBudget, past it one glyph at a
// time). The members are defined below, each on its own.
struct FreeTypeFont::Impl {
    bool openFace(const FontFaceChoice& choice, std::int32_t fontStyle, int emHeight);
    CellMetrics measureFace(std::int32_t fontStyle, int emHeight);

    // Destroyed in reverse order: the face before its library.
    FtLibraryPtr library;
    FtFacePtr face;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    bool symbolCharmap = false;
    FT_Pos emboldenStrength = 0; // 26.6, 0 when bold is not synthesised
    bool underline = false;
    bool strikeOut = false;
    int underlineTop = 0; // rows below the baseline (positive = below)
    int underlineHeight = 0;
    int strikeTop = 0; // rows below the baseline (negative = above)
    int strikeHeight = 0;

    std::vector<GlyphInfo> glyphs;                 // by glyph index
    // The hinted outline kept from measuring a glyph until its coverage is cached, so
    // that the glyph program runs once per glyph, not once to measure and once to paint.
    std::vector<FtGlyphPtr> outlines;              // by glyph index
    std::size_t outlineBytes = 0;                  // points and contours ever kept
    std::vector<std::unique_ptr<GlyphImage>> images; // by glyph index, rendered on first paint
    std::size_t imageBytes = 0;
    GlyphImage scratch;                  // the last glyph rendered past the cache budget
    std::vector<std::uint8_t> rowBuffer; // one expanded row of the scratch glyph

    // Glyphs already painted at the current pen position (paintedAt[index] == group).
    // Painting the same glyph at the same place again changes no pixel, so a run of
    // zero-advance marks costs one bitmap per distinct mark, not one per character.
    std::vector<std::uint32_t> paintedAt;
    std::uint32_t group = 0;

    void startGroup();

    FT_UInt glyphIndex(char32_t cp) const;

    // Loads the glyph outline at the font's size, with synthesised bold and slant applied.
    bool load(FT_UInt index) const;

    const GlyphInfo& info(FT_UInt index);

    // Loads and renders the glyph to one bit per pixel; false for a blank glyph.
    bool renderBits(FT_UInt index, FreeTypeFont::GlyphBits& out) const;

    // Renders the outline kept from measuring, if there is one, else loads the glyph anew.
    bool renderKeptOutline(FT_UInt index, FreeTypeFont::GlyphBits& out);

    // A rendered bitmap as rows of bits; false for an empty one.
    static bool packBits(const FT_Bitmap& src, int left, int top, FreeTypeFont::GlyphBits& out);

    // The glyph's coverage, cached while the budget lasts; nullptr for a blank glyph.
    const GlyphImage* image(FT_UInt index);
};

void FreeTypeFont::Impl::startGroup()
{
    if (++group == 0) {
        std::fill(paintedAt.begin(), paintedAt.end(), 0u);
        group = 1;
    }
}

FT_UInt FreeTypeFont::Impl::glyphIndex(char32_t cp) const
{
    FT_UInt index = FT_Get_Char_Index(face.get(), cp);
    if (index == 0 && symbolCharmap && cp < 0x100)
        index = FT_Get_Char_Index(face.get(), 0xF000 + cp);
    return index < glyphs.size() ? index : 0;
}

bool FreeTypeFont::Impl::load(FT_UInt index) const
{
    FT_Face f = face.get();
    if (FT_Load_Glyph(f, index, loadFlags) != 0)
        return false;
    FT_GlyphSlot slot = f->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    if (emboldenStrength > 0) {
        if (FT_Outline_EmboldenXY(&slot->outline, emboldenStrength, emboldenStrength) != 0)
            return false;
        slot->advance.x += emboldenStrength;
    }
    return true;
}

const GlyphInfo& FreeTypeFont::Impl::info(FT_UInt index)
{
    GlyphInfo& g = glyphs[index];
    if (g.loaded)
        return g;
    g.loaded = true;
    if (!load(index))
        return g; // a glyph that fails to load is blank and advances nothing
    const FT_GlyphSlot slot = face->glyph;
    g.advance = static_cast<int>(std::clamp<FT_Pos>((slot->advance.x + 32) >> 6, 0, 1 << 20));
    if (slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        g.ink = true;
        g.boxLeft = static_cast<int>(floorPixels(box.xMin) - 1);
        g.boxRight = static_cast<int>(ceilPixels(box.xMax) + 1);
        g.boxTop = static_cast<int>(ceilPixels(box.yMax) + 1);
        g.boxBottom = static_cast<int>(floorPixels(box.yMin) - 1);
        const std::size_t bytes = static_cast<std::size_t>(slot->outline.n_points) * (sizeof(FT_Vector) + 1)
            + static_cast<std::size_t>(slot->outline.n_contours) * sizeof(short);
        FT_Glyph outline = nullptr;
        if (outlineBytes + bytes <= kOutlineBudget && FT_Get_Glyph(slot, &outline) == 0) {
            outlines[index].reset(outline);
            outlineBytes += bytes;
        }
    }
    return g;
}

bool FreeTypeFont::Impl::renderBits(FT_UInt index, FreeTypeFont::GlyphBits& out) const
{
    if (!load(index) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return false;
    return packBits(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, out);
}

bool FreeTypeFont::Impl::renderKeptOutline(FT_UInt index, FreeTypeFont::GlyphBits& out)
{
    if (!outlines[index])
        return renderBits(index, out);
    FT_Glyph copy = nullptr;
    if (FT_Glyph_Copy(outlines[index].get(), &copy) != 0)
        return false;
    FtGlyphPtr rendered(copy);
    if (FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_MONO, nullptr, 1) != 0)
        return false;
    rendered.release(); // FT_Glyph_To_Bitmap replaced (and freed) the copy
    rendered.reset(copy);
    const auto* bitmap = reinterpret_cast<const FT_BitmapGlyphRec*>(copy);
    return packBits(bitmap->bitmap, bitmap->left, bitmap->top, out);
}

bool FreeTypeFont::Impl::packBits(const FT_Bitmap& src, int left, int top, FreeTypeFont::GlyphBits& out)
{
    if (src.width == 0 || src.rows == 0 || !src.buffer)
        return false;
    if (src.pixel_mode != FT_PIXEL_MODE_MONO && src.pixel_mode != FT_PIXEL_MODE_GRAY)
        return false;
    out.left = left;
    out.top = top;
    out.width = static_cast<int>(src.width);
    out.rows = static_cast<int>(src.rows);
    out.pitch = (out.width + 7) / 8;
    out.bits.assign(static_cast<std::size_t>(out.pitch) * static_cast<std::size_t>(out.rows), 0);
    const std::size_t stride = static_cast<std::size_t>(src.pitch < 0 ? -src.pitch : src.pitch);
    for (int r = 0; r < out.rows; ++r) {
        // a negative pitch means the rows are stored bottom-up
        const std::size_t srcRow = src.pitch >= 0 ? static_cast<std::size_t>(r)
                                                  : static_cast<std::size_t>(out.rows - 1 - r);
        const unsigned char* sp = src.buffer + srcRow * stride;
        unsigned char* d = out.bits.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(out.pitch);
        if (src.pixel_mode == FT_PIXEL_MODE_MONO) {
            std::memcpy(d, sp, static_cast<std::size_t>(out.pitch));
        } else {
            for (int c = 0; c < out.width; ++c) {
                if (sp[c] >= 128)
                    d[c >> 3] = static_cast<unsigned char>(d[c >> 3] | (0x80u >> (c & 7)));
            }
        }
    }
    return true;
}

const GlyphImage* FreeTypeFont::Impl::image(FT_UInt index)
{
    if (images[index])
        return images[index].get();
    FreeTypeFont::GlyphBits bits;
    if (!renderKeptOutline(index, bits))
        return nullptr;
    GlyphImage out;
    out.left = bits.left;
    out.top = bits.top;
    out.width = bits.width;
    out.rows = bits.rows;
    const std::size_t bytes = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.rows);
    if (imageBytes + bytes > kBitmapCacheBudget) {
        out.bits = std::move(bits);
        scratch = std::move(out);
        return &scratch;
    }
    out.coverage.resize(bytes);
    for (int r = 0; r < out.rows; ++r) {
        expandBits(bits.bits.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(bits.pitch), out.width,
            out.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(out.width));
    }
    imageBytes += bytes;
    outlines[index].reset();
    images[index] = std::make_unique<GlyphImage>(std::move(out));
    return images[index].get();
}

FreeTypeFont::FreeTypeFont(std::unique_ptr<Impl> impl, const FontFaceChoice& choice, int emHeight)
    : m_impl(std::move(impl))
    , m_choice(choice)
    , m_emHeight(emHeight)
{
}

FreeTypeFont::~FreeTypeFont() = default;

// Opens the face at the em height with the hinting, slant and emboldening that the style
// and the face choice ask for. False when FreeType fails or the face is not scalable.
bool FreeTypeFont::Impl::openFace(const FontFaceChoice& choice, std::int32_t fontStyle, int emHeight)
{
    FT_Library newLibrary = nullptr;
    if (FT_Init_FreeType(&newLibrary) != 0 || !newLibrary)
        return false;
    library.reset(newLibrary);
    FT_Face newFace = nullptr;
    if (FT_New_Face(newLibrary, choice.file.c_str(), choice.faceIndex, &newFace) != 0 || !newFace)
        return false;
    face.reset(newFace);
    if (!FT_IS_SCALABLE(newFace) || newFace->units_per_EM == 0 || newFace->num_glyphs <= 0)
        return false;
    if (!newFace->charmap) {
        // No Unicode map: symbol fonts put their glyphs at U+F000 + byte; any other map
        // is taken as it is.
        if (FT_Select_Charmap(newFace, FT_ENCODING_MS_SYMBOL) == 0)
            symbolCharmap = true;
        else if (newFace->num_charmaps < 1 || FT_Set_Charmap(newFace, newFace->charmaps[0]) != 0)
            return false;
    }
    if (FT_Set_Pixel_Sizes(newFace, 0, static_cast<FT_UInt>(emHeight)) != 0)
        return false;

    // Proof quality: the font's own hinting for a one-bit target. Default quality: the
    // normal hinting. Both are rendered to one bit per pixel.
    const bool proof = (fontStyle & FontStyleHighQuality) != 0;
    loadFlags = FT_LOAD_NO_BITMAP | (proof ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (choice.oblique) {
        FT_Matrix shear { 0x10000, kObliqueShear, 0, 0x10000 };
        FT_Set_Transform(newFace, &shear, nullptr);
    }
    if (choice.embolden) // FreeType's own synthetic-bold strength, em / 24
        emboldenStrength = std::max<FT_Pos>(64, static_cast<FT_Pos>(emHeight) * 64 / 24);

    const auto glyphCount = static_cast<std::size_t>(newFace->num_glyphs);
    glyphs.resize(glyphCount);
    outlines.resize(glyphCount);
    images.resize(glyphCount);
    paintedAt.resize(glyphCount);
    return true;
}

// The character cell of the open face at the em height, and the bars the style asks for.
// The cell is the Windows ascent and descent of the OS/2 table, else hhea's.
CellMetrics FreeTypeFont::Impl::measureFace(std::int32_t fontStyle, int emHeight)
{
    const FT_Face f = face.get();
    const int upem = f->units_per_EM;
    CellMetrics cell;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent + os2->usWinDescent) > 0) {
        cell.ascent = roundScaled(os2->usWinAscent, emHeight, upem);
        cell.descent = roundScaled(os2->usWinDescent, emHeight, upem);
    } else {
        cell.ascent = roundScaled(f->ascender, emHeight, upem);
        cell.descent = roundScaled(-f->descender, emHeight, upem);
    }
    cell.ascent = std::max(cell.ascent, 0);
    cell.descent = std::max(cell.descent, 0);

    // Bars are at least one pixel thick. The underline position is the centre of the
    // stroke; the strike-out position is the top of the stroke.
    underline = (fontStyle & FontStyleUnderline) != 0;
    strikeOut = (fontStyle & FontStyleStrikeOut) != 0;
    const int thickness = std::max(1, roundScaled(f->underline_thickness, emHeight, upem));
    underlineHeight = thickness;
    underlineTop = -roundScaled(f->underline_position, emHeight, upem) - thickness / 2;
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        strikeHeight = std::max(1, roundScaled(os2->yStrikeoutSize, emHeight, upem));
        strikeTop = -roundScaled(os2->yStrikeoutPosition, emHeight, upem);
    } else {
        strikeHeight = thickness;
        strikeTop = -(cell.ascent * 3 / 10) - thickness / 2;
    }
    return cell;
}

std::unique_ptr<FreeTypeFont> FreeTypeFont::create(const FontFaceChoice& choice, std::int32_t fontStyle, int emHeight)
{
    if (emHeight < 1 || emHeight > kMaxEmHeight || choice.file.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    if (!impl->openFace(choice, fontStyle, emHeight))
        return nullptr;
    const CellMetrics cell = impl->measureFace(fontStyle, emHeight);
    std::unique_ptr<FreeTypeFont> font(new FreeTypeFont(std::move(impl), choice, emHeight));
    font->m_ascent = cell.ascent;
    font->m_descent = cell.descent;
    return font;
}

int FreeTypeFont::advanceOf(char32_t codePoint) const
{
    return m_impl->info(m_impl->glyphIndex(codePoint)).advance;
}

std::optional<FreeTypeFont::GlyphBits> FreeTypeFont::glyphBits(char32_t codePoint) const
{
    GlyphBits bits;
    if (!m_impl->renderBits(m_impl->glyphIndex(codePoint), bits))
        return std::nullopt;
    return bits;
}

std::optional<FreeTypeFont::Bar> FreeTypeFont::underlineBar() const
{
    if (!m_impl->underline)
        return std::nullopt;
    return Bar { m_impl->underlineTop, m_impl->underlineHeight };
}

std::optional<FreeTypeFont::Bar> FreeTypeFont::strikeOutBar() const
{
    if (!m_impl->strikeOut)
        return std::nullopt;
    return Bar { m_impl->strikeTop, m_impl->strikeHeight };
}

namespace {

// A glyph of a set line: the pen's column along the line (never decreasing from one
// glyph to the next) and the glyph's offset from it.
struct PlacedGlyph {
    std::int64_t pen = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0; // rows up
    std::uint32_t index = 0;
};

class FreeTypeSetText final : public SetText {
public:
    std::string text;
    Typography typography;
    std::vector<PlacedGlyph> glyphs;
    std::vector<std::size_t> lineStarts; // glyphs of line i: [lineStarts[i], lineStarts[i + 1])
    // Every glyph's ink lies within columns [pen + reachLeft, pen + reachRight).
    std::int64_t reachLeft = 0;
    std::int64_t reachRight = 0;
};

} // namespace

std::shared_ptr<const SetText> FreeTypeFont::setText(std::string_view text, const Typography& typography) const
{
    if (m_lastSet) {
        const auto& last = static_cast<const FreeTypeSetText&>(*m_lastSet);
        if (last.typography == typography && last.text == text)
            return m_lastSet;
    }
    auto set = std::make_shared<FreeTypeSetText>();
    set->text = std::string(text);
    set->typography = typography;
    Impl& impl = *m_impl;
    std::int64_t pen = 0;
    int above = 0;
    int below = 0;
    set->lineStarts.push_back(0);
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = nextCodePoint(text, pos);
        if (cp == U'\n') {
            set->lineWidths.push_back(pen);
            set->lineStarts.push_back(set->glyphs.size());
            pen = 0;
            continue;
        }
        const FT_UInt index = impl.glyphIndex(cp);
        const GlyphInfo& g = impl.info(index);
        if (g.ink) {
            set->reachLeft = std::min<std::int64_t>(set->reachLeft, g.boxLeft);
            set->reachRight = std::max<std::int64_t>(set->reachRight, g.boxRight);
            above = std::max(above, g.boxTop - m_ascent);
            below = std::max(below, -g.boxBottom - m_descent);
        }
        set->glyphs.push_back({ pen, 0, 0, index });
        pen += g.advance;
    }
    set->lineWidths.push_back(std::min<std::int64_t>(pen, INT_MAX));
    set->lineStarts.push_back(set->glyphs.size());
    set->inkAbove = above;
    set->inkBelow = below;
    m_lastSet = std::move(set);
    return m_lastSet;
}

namespace {

// Sets the pixels of the rows [y0, y1) and columns [x0, x1), clipped to the layer.
void fillClipped(Layer& layer, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, PackedColor color)
{
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, layer.width());
    y1 = std::min<std::int64_t>(y1, layer.height());
    if (x0 >= x1)
        return;
    for (std::int64_t y = y0; y < y1; ++y)
        std::fill_n(layer.row(static_cast<int>(y)) + x0, x1 - x0, color);
}

// The glyph pixels of one row: out[i] becomes the colour where coverage[i] is set. A
// select rather than a branch, so the compiler vectorises it.
void selectRow(PackedColor* out, const std::uint8_t* coverage, std::int64_t n, PackedColor color)
{
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = coverage[i] ? color : out[i];
}

// Where painted glyphs go: a layer, in one colour.
struct LayerSink {
    Layer& layer;
    PackedColor color;
    std::vector<std::uint8_t>& rowBuffer;
    std::int64_t width() const { return layer.width(); }
    std::int64_t height() const { return layer.height(); }
    void glyph(const GlyphImage& g, std::int64_t left, std::int64_t top)
    {
        const std::int64_t r0 = std::max<std::int64_t>(0, -top);
        const std::int64_t r1 = std::min<std::int64_t>(g.rows, layer.height() - top);
        const std::int64_t c0 = std::max<std::int64_t>(0, -left);
        const std::int64_t c1 = std::min<std::int64_t>(g.width, layer.width() - left);
        if (c0 >= c1)
            return;
        for (std::int64_t r = r0; r < r1; ++r) {
            const std::uint8_t* coverage = g.coverageRow(static_cast<int>(r), rowBuffer);
            selectRow(layer.row(static_cast<int>(top + r)) + left + c0, coverage + c0, c1 - c0, color);
        }
    }
    void box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
    {
        fillClipped(layer, x0, y0, x1, y1, color);
    }
};

// Where marked glyphs go: a text mask, one markCoverage call per glyph row.
struct MaskSink {
    TextMask& mask;
    std::vector<std::uint8_t>& rowBuffer;
    std::int64_t width() const { return mask.width(); }
    std::int64_t height() const { return mask.height(); }
    void glyph(const GlyphImage& g, std::int64_t left, std::int64_t top)
    {
        const std::int64_t r0 = std::max<std::int64_t>(0, -top);
        const std::int64_t r1 = std::min<std::int64_t>(g.rows, mask.height() - top);
        for (std::int64_t r = r0; r < r1; ++r)
            mask.markCoverage(static_cast<int>(top + r), left, g.coverageRow(static_cast<int>(r), rowBuffer), g.width);
    }
    void box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
    {
        y0 = std::max<std::int64_t>(y0, 0);
        y1 = std::min<std::int64_t>(y1, mask.height());
        for (std::int64_t y = y0; y < y1; ++y)
            mask.markRun(static_cast<int>(y), x0, x1 - x0);
    }
};

} // namespace

template <typename Sink>
void FreeTypeFont::paintGlyphs(Sink& sink, const SetText& setBase, std::size_t line, std::int64_t x, std::int64_t y) const
{
    const auto& set = static_cast<const FreeTypeSetText&>(setBase);
    if (line + 1 >= set.lineStarts.size())
        return;
    Impl& impl = *m_impl;
    const std::int64_t width = sink.width();
    const std::int64_t height = sink.height();
    const std::int64_t baseline = y + m_ascent;
    const std::int64_t lineEnd = x + set.lineWidths[line];
    const auto* first = set.glyphs.data() + set.lineStarts[line];
    const auto* last = set.glyphs.data() + set.lineStarts[line + 1];
    const bool rowsReached = baseline + m_descent + set.inkBelow > 0 && y - set.inkAbove < height;
    if (rowsReached) {
        // Pens never decrease along a line: the glyphs that can reach the target begin
        // where the pen has passed its left side and end where it passes its right.
        first = std::partition_point(first, last, [&](const PlacedGlyph& p) { return x + p.pen + set.reachRight <= 0; });
        last = std::partition_point(first, last, [&](const PlacedGlyph& p) { return x + p.pen + set.reachLeft < width; });
        std::int64_t groupPen = first != last ? x + first->pen : 0;
        impl.startGroup();
        for (const PlacedGlyph* p = first; p != last; ++p) {
            const std::int64_t pen = x + p->pen + p->dx;
            const std::int64_t glyphBaseline = baseline - p->dy;
            if (pen != groupPen) {
                groupPen = pen;
                impl.startGroup();
            }
            const GlyphInfo& g = impl.info(p->index);
            if (g.ink && impl.paintedAt[p->index] != impl.group && pen + g.boxRight > 0 && pen + g.boxLeft < width
                && glyphBaseline - g.boxBottom > 0 && glyphBaseline - g.boxTop < height) {
                impl.paintedAt[p->index] = impl.group;
                if (const GlyphImage* image = impl.image(p->index)) {
                    assert(image->left >= g.boxLeft && image->left + image->width <= g.boxRight
                        && image->top <= g.boxTop && image->top - image->rows >= g.boxBottom
                        && "the glyph box must hold the rendered bitmap");
                    sink.glyph(*image, pen + image->left, glyphBaseline - image->top);
                }
            }
        }
    }
    if (set.lineStarts[line] == set.lineStarts[line + 1])
        return;
    if (impl.underline)
        sink.box(x, baseline + impl.underlineTop, lineEnd, baseline + impl.underlineTop + impl.underlineHeight);
    if (impl.strikeOut)
        sink.box(x, baseline + impl.strikeTop, lineEnd, baseline + impl.strikeTop + impl.strikeHeight);
}

void FreeTypeFont::paintLine(Layer& layer, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y,
    PackedColor color) const
{
    if (!layer.valid())
        return;
    LayerSink sink { layer, color & kChannelMask, m_impl->rowBuffer };
    paintGlyphs(sink, set, line, x, y);
}

void FreeTypeFont::paintLine(TextMask& mask, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y) const
{
    if (!mask.valid())
        return;
    MaskSink sink { mask, m_impl->rowBuffer };
    paintGlyphs(sink, set, line, x, y);
}

std::unique_ptr<SceneFont> buildSceneFont(const std::string& fontName, std::int32_t fontStyle, std::int64_t emHeight)
{
    // An em height of 0 or below makes no font (the render then draws no text with it);
    // above kMaxEmHeight the font is made at kMaxEmHeight, so a size from a settings file
    // can never ask for gigabyte glyphs.
    if (emHeight < 1)
        return nullptr;
    const int em = static_cast<int>(std::min(emHeight, kMaxEmHeight));
    const std::optional<FontFaceChoice> choice = resolveFontFace(fontName, fontStyle);
    if (!choice)
        return nullptr;
    return FreeTypeFont::create(*choice, fontStyle, em);
}

} // namespace lumivex
