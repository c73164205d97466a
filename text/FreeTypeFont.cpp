// The text rasteriser: glyphs through FreeType, from the face that fontconfig resolved.

#include "FreeTypeFont.h"
#include "TextRuns.h"
#include "core/Limits.h"
#include "core/Utf8.h"

#include "pixels/Layer.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>
#include <unordered_map>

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
struct HbFontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;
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

// ---------------------------------------------------------------- faces

namespace {

// What a font's faces keep of their glyphs together: the outline and coverage budgets
// are for the font, whatever face the glyphs come from.
struct GlyphBudget {
    std::size_t outlineBytes = 0; // points and contours ever kept
    std::size_t imageBytes = 0;   // coverage bytes cached
    GlyphImage scratch;           // the last glyph rendered past the coverage budget
};

// A rendered bitmap as rows of bits; false for an empty one.
bool packBits(const FT_Bitmap& src, int left, int top, FreeTypeFont::GlyphBits& out)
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

struct PaintedAt {
    std::uint32_t group = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// Characters below this are mapped through a table per face, filled on first use: the
// scripts of most texts cost one array access per character instead of a cmap search.
constexpr char32_t kCmapCacheEnd = 0x3000;
constexpr std::uint32_t kCmapUnknown = UINT32_MAX;

// One face of a font: the chosen one, or a fallback face opened when a character first
// needs it, at the same em height and hinting, with the bold and slant its own choice
// synthesises. Loading (open, glyphIndex, load), measuring (info; outlines kept within
// the font's outline budget), painting (image; coverage cached within the budget, past
// it one glyph at a time) and shaping (hb, HarfBuzz's font over the same FreeType face
// with this face's own pixel advances).
struct FaceSlot {
    bool open(FT_Library library, const FontFaceChoice& faceChoice, bool proof, int emHeight, GlyphBudget& glyphBudget);

    FT_UInt glyphIndex(char32_t cp) const;
    // Loads the glyph outline at the font's size, with synthesised bold and slant applied.
    bool load(FT_UInt index) const;
    const GlyphInfo& info(FT_UInt index);
    // Loads and renders the glyph to one bit per pixel; false for a blank glyph.
    bool renderBits(FT_UInt index, FreeTypeFont::GlyphBits& out) const;
    // Renders the outline kept from measuring, if there is one, else loads the glyph anew.
    bool renderKeptOutline(FT_UInt index, FreeTypeFont::GlyphBits& out);
    // The glyph's coverage, cached while the budget lasts; nullptr for a blank glyph.
    const GlyphImage* image(FT_UInt index);

    FontFaceChoice choice;
    GlyphBudget* budget = nullptr;
    // Destroyed in reverse order: HarfBuzz's fonts (which hold a reference to the face)
    // before the face.
    FtFacePtr face;
    HbFontPtr hb;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    bool symbolCharmap = false;
    FT_Pos emboldenStrength = 0; // 26.6, 0 when bold is not synthesised

    mutable std::vector<std::uint32_t> cmap;       // by character below kCmapCacheEnd
    std::vector<GlyphInfo> glyphs;                 // by glyph index
    // The hinted outline kept from measuring a glyph until its coverage is cached, so
    // that the glyph program runs once per glyph, not once to measure and once to paint.
    std::vector<FtGlyphPtr> outlines;                // by glyph index
    std::vector<std::unique_ptr<GlyphImage>> images; // by glyph index, rendered on first paint
    // Where each glyph was last painted on the current pen (group == the font's group).
    // Painting the same glyph at the same place again changes no pixel, so a run of
    // marks over one letter costs one bitmap per distinct mark, not one per character.
    std::vector<PaintedAt> paintedAt;
};

FT_UInt FaceSlot::glyphIndex(char32_t cp) const
{
    if (cp < kCmapCacheEnd && cmap[cp] != kCmapUnknown)
        return cmap[cp];
    FT_UInt index = FT_Get_Char_Index(face.get(), cp);
    if (index == 0 && symbolCharmap && cp < 0x100)
        index = FT_Get_Char_Index(face.get(), 0xF000 + cp);
    if (index >= glyphs.size())
        index = 0;
    if (cp < kCmapCacheEnd)
        cmap[cp] = index;
    return index;
}

bool FaceSlot::load(FT_UInt index) const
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

const GlyphInfo& FaceSlot::info(FT_UInt index)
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
        if (budget->outlineBytes + bytes <= kOutlineBudget && FT_Get_Glyph(slot, &outline) == 0) {
            outlines[index].reset(outline);
            budget->outlineBytes += bytes;
        }
    }
    return g;
}

bool FaceSlot::renderBits(FT_UInt index, FreeTypeFont::GlyphBits& out) const
{
    if (!load(index) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return false;
    return packBits(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, out);
}

bool FaceSlot::renderKeptOutline(FT_UInt index, FreeTypeFont::GlyphBits& out)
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

const GlyphImage* FaceSlot::image(FT_UInt index)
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
    if (budget->imageBytes + bytes > kBitmapCacheBudget) {
        out.bits = std::move(bits);
        budget->scratch = std::move(out);
        return &budget->scratch;
    }
    out.coverage.resize(bytes);
    for (int r = 0; r < out.rows; ++r) {
        expandBits(bits.bits.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(bits.pitch), out.width,
            out.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(out.width));
    }
    budget->imageBytes += bytes;
    outlines[index].reset();
    images[index] = std::make_unique<GlyphImage>(std::move(out));
    return images[index].get();
}

// ---------------------------------------------------------------- HarfBuzz's view of a face

// HarfBuzz shapes with the face's own character map (the symbol-charmap rule included)
// and its pixel advances, synthetic bold included: kerning and mark offsets come on top
// of the same whole-pixel advances the unshaped path uses. Everything else (glyph
// extents, contour points, variation selectors) is hb-ft's over the same FreeType face.
// HarfBuzz calls these from hb_shape on the thread that sets the text; nothing may throw
// through it.

const std::byte* advanceBytes(const void* p, unsigned stride) { return static_cast<const std::byte*>(p) + stride; }

hb_bool_t nominalGlyph(hb_font_t*, void* data, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*)
{
    *glyph = static_cast<const FaceSlot*>(data)->glyphIndex(unicode);
    return *glyph != 0;
}

unsigned nominalGlyphs(hb_font_t*, void* data, unsigned count, const hb_codepoint_t* unicode, unsigned unicodeStride,
    hb_codepoint_t* glyph, unsigned glyphStride, void*)
{
    const auto* slot = static_cast<const FaceSlot*>(data);
    for (unsigned i = 0; i < count; ++i) {
        *glyph = slot->glyphIndex(*unicode);
        if (*glyph == 0)
            return i;
        unicode = reinterpret_cast<const hb_codepoint_t*>(advanceBytes(unicode, unicodeStride));
        glyph = reinterpret_cast<hb_codepoint_t*>(const_cast<std::byte*>(advanceBytes(glyph, glyphStride)));
    }
    return count;
}

hb_position_t pixelAdvance(FaceSlot& slot, hb_codepoint_t glyph) noexcept
{
    if (glyph >= slot.glyphs.size())
        return 0;
    return static_cast<hb_position_t>(slot.info(glyph).advance * 64);
}

hb_position_t hAdvance(hb_font_t*, void* data, hb_codepoint_t glyph, void*)
{
    return pixelAdvance(*static_cast<FaceSlot*>(data), glyph);
}

void hAdvances(hb_font_t*, void* data, unsigned count, const hb_codepoint_t* glyph, unsigned glyphStride,
    hb_position_t* advance, unsigned advanceStride, void*)
{
    auto& slot = *static_cast<FaceSlot*>(data);
    for (unsigned i = 0; i < count; ++i) {
        *advance = pixelAdvance(slot, *glyph);
        glyph = reinterpret_cast<const hb_codepoint_t*>(advanceBytes(glyph, glyphStride));
        advance = reinterpret_cast<hb_position_t*>(const_cast<std::byte*>(advanceBytes(advance, advanceStride)));
    }
}

// Made once for the process and immutable: any thread may use it.
hb_font_funcs_t* shapingFuncs()
{
    static hb_font_funcs_t* const funcs = [] {
        hb_font_funcs_t* f = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(f, nominalGlyph, nullptr, nullptr);
        hb_font_funcs_set_nominal_glyphs_func(f, nominalGlyphs, nullptr, nullptr);
        hb_font_funcs_set_glyph_h_advance_func(f, hAdvance, nullptr, nullptr);
        hb_font_funcs_set_glyph_h_advances_func(f, hAdvances, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

// Opens the face at the em height with the hinting, slant and emboldening that the style
// and the face choice ask for. False when FreeType fails or the face is not scalable.
bool FaceSlot::open(FT_Library library, const FontFaceChoice& faceChoice, bool proof, int emHeight,
    GlyphBudget& glyphBudget)
{
    choice = faceChoice;
    budget = &glyphBudget;
    FT_Face newFace = nullptr;
    if (FT_New_Face(library, choice.file.c_str(), choice.faceIndex, &newFace) != 0 || !newFace)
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
    cmap.assign(kCmapCacheEnd, kCmapUnknown);

    HbFontPtr parent(hb_ft_font_create_referenced(newFace));
    if (!parent || hb_font_is_immutable(parent.get()))
        return false; // HarfBuzz's empty font: it could not get memory
    hb_ft_font_set_load_flags(parent.get(), loadFlags);
    hb.reset(hb_font_create_sub_font(parent.get()));
    if (!hb || hb_font_is_immutable(hb.get()))
        return false;
    hb_font_set_funcs(hb.get(), shapingFuncs(), this, nullptr);
    if (choice.oblique)
        hb_font_set_synthetic_slant(hb.get(), static_cast<float>(kObliqueShear) / 65536.0f);
    return true;
}

// ---------------------------------------------------------------- set text

// A glyph of a set line. Its pen stands at column pen + dx along the line; `pen` never
// decreases from one glyph to the next in visual order (where negative letter spacing
// moves a glyph back, dx says how far), so the glyphs that can reach a target are found
// by binary search.
struct PlacedGlyph {
    std::int64_t pen = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0; // rows up
    std::uint32_t index = 0;
    std::uint16_t face = 0; // 0 the chosen face, 1 + i fallback face i
};
static_assert(sizeof(PlacedGlyph) <= 24, "a glyph record per character of a long text");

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

// The faces a font has at most: glyph records keep a face in 16 bits.
constexpr std::size_t kMaxFaces = 0xFFFF;

// Windows-1252's characters: text made of them alone (and mapped by the chosen face) is
// set as it always was, a glyph per character from the character map.
bool isWindows1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    switch (c) {
    case 0x20AC: case 0x201A: case 0x0192: case 0x201E: case 0x2026: case 0x2020: case 0x2021: case 0x02C6:
    case 0x2030: case 0x0160: case 0x2039: case 0x0152: case 0x017D: case 0x2018: case 0x2019: case 0x201C:
    case 0x201D: case 0x2022: case 0x2013: case 0x2014: case 0x02DC: case 0x2122: case 0x0161: case 0x203A:
    case 0x0153: case 0x017E: case 0x0178:
        return true;
    default:
        return false;
    }
}

// Characters that a line at the default typography sets as Windows-1252's are set: a
// glyph per character from the character map, no feature of the font applied. Those of
// Windows-1252, and the letters, digits, punctuation, symbols and spaces of the Latin,
// Greek and Cyrillic scripts and of the characters common to all scripts: written left to
// right, they need no joining, reordering or mark placement, and kerning and ligatures are
// off. So a Polish or Russian line is set as a German one is, and a mebibyte of it costs
// no shaping. Marks, joiners and other invisible format characters, controls and
// unassigned code points go to the shaper.
bool setsPlainly(char32_t c)
{
    if (isWindows1252(c))
        return true;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    switch (hb_unicode_script(unicode, c)) {
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_COMMON:
        break;
    default:
        return false;
    }
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_CURRENCY_SYMBOL:
    case HB_UNICODE_GENERAL_CATEGORY_MATH_SYMBOL:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL:
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
        break;
    default:
        return false;
    }
    // Left to right only: the common characters in the blocks of the right-to-left scripts
    // (Arabic digits and separators among them) are left to the bidirectional algorithm.
    return !(c >= 0x0590 && c <= 0x08FF) && !(c >= 0xFB1D && c <= 0xFDFF) && !(c >= 0xFE70 && c <= 0xFEFF)
        && !(c >= 0x10800 && c <= 0x10FFF) && !(c >= 0x1E800 && c <= 0x1EFFF);
}

std::int64_t floorDiv64(std::int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
// 26.6 to whole pixels, halves up
std::int64_t roundPixels(std::int64_t v) { return floorDiv64(v + 32); }

std::int32_t clampToInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// ---------------------------------------------------------------- FreeTypeFont

// The faces of a font (the chosen one first, fallback faces opened as characters need
// them), what they keep of their glyphs, and the setting of lines.
struct FreeTypeFont::Impl {
    bool openChosen(const FontFaceChoice& choice, std::int32_t style, int em);
    CellMetrics measureFace(std::int32_t fontStyle, int emHeight);

    FaceSlot& chosen() { return *slots[0]; }
    FaceSlot& slot(std::size_t face) { return *slots[face]; }
    // The face a grapheme cluster takes: the chosen face where it maps every character,
    // else the first fallback face that does, else the chosen face (its missing glyph).
    std::uint16_t faceFor(std::u32string_view cluster);
    bool fallbackOpens(std::size_t face);

    // Appends the glyphs of one line to the set and returns its width.
    std::int64_t setLine(std::u32string_view line, const Typography& typography, FreeTypeSetText& set);
    bool setPlainLine(std::u32string_view line, FreeTypeSetText& set, std::int64_t& width);
    std::int64_t setShapedLine(std::u32string_view line, const Typography& typography, FreeTypeSetText& set);
    void place(FreeTypeSetText& set, std::uint16_t face, std::uint32_t index, std::int64_t pen, std::int64_t x,
        std::int64_t dy);

    void startGroup();

    // Destroyed in reverse order: the faces before their library.
    FtLibraryPtr library;
    std::vector<std::unique_ptr<FaceSlot>> slots; // [0] chosen, [1 + i] fallback face i once open
    std::vector<std::uint8_t> slotFailed;         // fallback faces that would not open
    GlyphBudget budget;

    std::string fontName; // for the fallback faces, asked for when a character first needs one
    std::int32_t fontStyle = 0;
    int emHeight = 0;
    int ascent = 0;
    int descent = 0;
    std::shared_ptr<const FallbackFaces> fallback;
    std::unordered_map<char32_t, std::uint16_t> fallbackOf; // faces of lone characters found before

    bool underline = false;
    bool strikeOut = false;
    int underlineTop = 0; // rows below the baseline (positive = below)
    int underlineHeight = 0;
    int strikeTop = 0; // rows below the baseline (negative = above)
    int strikeHeight = 0;

    HbBufferPtr buffer;
    std::vector<std::uint8_t> rowBuffer; // one expanded row of a glyph past the cache budget
    std::uint32_t group = 0;              // see FaceSlot::paintedAt
    // ink of the glyphs set so far, relative to the pen and the cell
    int inkAbove = 0;
    int inkBelow = 0;
};

void FreeTypeFont::Impl::startGroup()
{
    if (++group == 0) {
        for (const auto& s : slots) {
            if (s)
                std::fill(s->paintedAt.begin(), s->paintedAt.end(), PaintedAt {});
        }
        group = 1;
    }
}

bool FreeTypeFont::Impl::openChosen(const FontFaceChoice& choice, std::int32_t style, int em)
{
    FT_Library newLibrary = nullptr;
    if (FT_Init_FreeType(&newLibrary) != 0 || !newLibrary)
        return false;
    library.reset(newLibrary);
    fontStyle = style;
    emHeight = em;
    auto first = std::make_unique<FaceSlot>();
    if (!first->open(newLibrary, choice, (style & FontStyleHighQuality) != 0, em, budget))
        return false;
    slots.push_back(std::move(first));
    slotFailed.push_back(0);
    buffer.reset(hb_buffer_create());
    return hb_buffer_allocation_successful(buffer.get());
}

bool FreeTypeFont::Impl::fallbackOpens(std::size_t face)
{
    if (face >= slots.size()) {
        slots.resize(face + 1);
        slotFailed.resize(face + 1, 0);
    }
    if (slots[face])
        return true;
    if (slotFailed[face])
        return false;
    auto opened = std::make_unique<FaceSlot>();
    if (!opened->open(library.get(), fallback->face(face - 1), (fontStyle & FontStyleHighQuality) != 0, emHeight,
            budget)) {
        slotFailed[face] = 1;
        return false;
    }
    slots[face] = std::move(opened);
    return true;
}

std::uint16_t FreeTypeFont::Impl::faceFor(std::u32string_view cluster)
{
    const auto chosenHas = [this](char32_t c) { return chosen().glyphIndex(c) != 0 || isDefaultIgnorable(c); };
    if (std::all_of(cluster.begin(), cluster.end(), chosenHas))
        return 0;
    const bool lone = cluster.size() == 1;
    if (lone) {
        if (const auto found = fallbackOf.find(cluster[0]); found != fallbackOf.end())
            return found->second;
    }
    if (!fallback)
        fallback = fallbackFaces(fontName, fontStyle);
    std::uint16_t face = 0;
    const std::size_t count = std::min(fallback->size(), kMaxFaces - 1);
    for (std::size_t i = 0; i < count && face == 0; ++i) {
        const auto has = [&](char32_t c) { return isDefaultIgnorable(c) || fallback->hasChar(i, c); };
        // the chosen face itself comes first anyway
        if (fallback->face(i).file == chosen().choice.file && fallback->face(i).faceIndex == chosen().choice.faceIndex)
            continue;
        if (std::all_of(cluster.begin(), cluster.end(), has) && fallbackOpens(i + 1)) {
            FaceSlot& s = slot(i + 1);
            const auto mapped = [&s](char32_t c) { return isDefaultIgnorable(c) || s.glyphIndex(c) != 0; };
            if (std::all_of(cluster.begin(), cluster.end(), mapped))
                face = static_cast<std::uint16_t>(i + 1);
        }
    }
    if (lone)
        fallbackOf.emplace(cluster[0], face);
    return face;
}

void FreeTypeFont::Impl::place(FreeTypeSetText& set, std::uint16_t face, std::uint32_t index, std::int64_t pen,
    std::int64_t x, std::int64_t dy)
{
    FaceSlot& s = slot(face);
    if (index >= s.glyphs.size())
        index = 0;
    if (!set.glyphs.empty() && set.glyphs.size() > set.lineStarts.back())
        pen = std::max(pen, set.glyphs.back().pen);
    const std::int32_t dx = clampToInt32(x - pen);
    const std::int32_t up = clampToInt32(dy);
    const GlyphInfo& g = s.info(index);
    if (g.ink) {
        set.reachLeft = std::min<std::int64_t>(set.reachLeft, std::int64_t { g.boxLeft } + dx);
        set.reachRight = std::max<std::int64_t>(set.reachRight, std::int64_t { g.boxRight } + dx);
        inkAbove = static_cast<int>(std::clamp<std::int64_t>(std::int64_t { g.boxTop } + up - ascent, inkAbove, INT_MAX));
        inkBelow = static_cast<int>(
            std::clamp<std::int64_t>(-(std::int64_t { g.boxBottom } + up) - descent, inkBelow, INT_MAX));
    }
    set.glyphs.push_back({ pen, dx, up, index, face });
}

// Text of Windows-1252 characters that the chosen face maps, at the default typography:
// a glyph per character, each advancing the pen by its whole-pixel advance. False
// (nothing appended) for any other line.
bool FreeTypeFont::Impl::setPlainLine(std::u32string_view line, FreeTypeSetText& set, std::int64_t& width)
{
    FaceSlot& face = chosen();
    for (const char32_t c : line) {
        if (!setsPlainly(c) || face.glyphIndex(c) == 0)
            return false;
    }
    std::int64_t pen = 0;
    for (const char32_t c : line) {
        const FT_UInt index = face.glyphIndex(c);
        place(set, 0, index, pen, pen, 0);
        pen += face.info(index).advance;
    }
    width = pen;
    return true;
}

std::int64_t FreeTypeFont::Impl::setLine(std::u32string_view line, const Typography& typography, FreeTypeSetText& set)
{
    std::int64_t width = 0;
    if (typography == Typography {} && setPlainLine(line, set, width))
        return width;
    return setShapedLine(line, typography, set);
}

// Any other line: grapheme clusters find their faces, the bidirectional algorithm orders
// runs of one level, script and face, and HarfBuzz shapes each run in its direction.
// Pens advance by the glyphs' whole-pixel advances plus HarfBuzz's adjustments (kerning,
// mark offsets) in 26.6, rounded where a glyph is placed; letter spacing is whole pixels
// after every grapheme cluster but the line's last.
std::int64_t FreeTypeFont::Impl::setShapedLine(std::u32string_view line, const Typography& typography,
    FreeTypeSetText& set)
{
    const std::size_t n = line.size();
    if (n == 0)
        return 0;
    if (n > static_cast<std::size_t>(INT_MAX / 2))
        throw std::bad_alloc(); // beyond what HarfBuzz takes in one buffer

    const std::vector<std::uint8_t> starts = graphemeStarts(line);
    std::vector<std::uint16_t> faces(n, 0);
    std::int64_t clusters = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t end = i + 1;
        while (end < n && !starts[end])
            ++end;
        const std::u32string_view cluster = line.substr(i, end - i);
        std::uint16_t face = faceFor(cluster);
        // a cluster that shows nothing (a joiner at the line's start) keeps its neighbour's
        // face, so that it does not split the run it belongs to
        if (std::all_of(cluster.begin(), cluster.end(), isDefaultIgnorable) && i > 0)
            face = faces[i - 1];
        std::fill(faces.begin() + static_cast<std::ptrdiff_t>(i), faces.begin() + static_cast<std::ptrdiff_t>(end), face);
        ++clusters;
        i = end;
    }

    const std::vector<std::uint8_t> levels = bidiLevels(line);
    const std::vector<std::uint32_t> scripts = resolvedScripts(line);
    struct Run {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    std::vector<Run> runs;
    std::vector<std::uint8_t> runLevels;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || levels[i] != levels[i - 1] || scripts[i] != scripts[i - 1] || faces[i] != faces[i - 1]) {
            runs.push_back({ i, i });
            runLevels.push_back(levels[i]);
        }
        runs.back().end = i + 1;
    }

    // kerning and the standard ligatures only where asked for, and no ligatures where
    // letters are spaced; everything else (joining forms, reordering, marks, ccmp) stays
    std::vector<hb_feature_t> features;
    const auto turnOff = [&features](const char* tag) {
        features.push_back({ hb_tag_from_string(tag, -1), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END });
    };
    if (!typography.kerning)
        turnOff("kern");
    if (!typography.kerning || typography.letterSpacing != 0) {
        turnOff("liga");
        turnOff("clig");
    }
    const std::int64_t spacing
        = 64 * std::int64_t { roundScaled(std::clamp(typography.letterSpacing, kMinLetterSpacing, kMaxLetterSpacing),
                  emHeight, 1000) };

    hb_buffer_t* buf = buffer.get();
    std::int64_t pen = 0; // 26.6
    for (const std::size_t r : visualOrder(runLevels)) {
        const Run& run = runs[r];
        const std::uint16_t face = faces[run.start];
        const bool rightToLeft = runLevels[r] % 2 != 0;
        hb_buffer_clear_contents(buf);
        // the whole line goes in, the run is what is shaped: joining looks across runs
        hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(line.data()), static_cast<int>(n),
            static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
        hb_buffer_set_direction(buf, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, static_cast<hb_script_t>(scripts[run.start]));
        hb_buffer_set_language(buf, hb_language_get_default());
        hb_buffer_set_flags(buf,
            static_cast<hb_buffer_flags_t>((run.start == 0 ? HB_BUFFER_FLAG_BOT : 0)
                | (run.end == n ? HB_BUFFER_FLAG_EOT : 0)));
        hb_shape(slot(face).hb.get(), buf, features.data(), static_cast<unsigned>(features.size()));
        if (!hb_buffer_allocation_successful(buf))
            throw std::bad_alloc();
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned g = 0; g < count;) {
            const std::uint32_t cluster = infos[g].cluster;
            unsigned groupEnd = g;
            while (groupEnd < count && infos[groupEnd].cluster == cluster)
                ++groupEnd;
            for (unsigned k = g; k < groupEnd; ++k) {
                place(set, face, infos[k].codepoint, roundPixels(pen), roundPixels(pen + positions[k].x_offset),
                    roundPixels(positions[k].y_offset));
                pen += positions[k].x_advance;
            }
            // the characters a glyph cluster stands for reach up to the next cluster in
            // logical order: the one after it left to right, before it right to left
            std::size_t coveredEnd = run.end;
            if (!rightToLeft && groupEnd < count)
                coveredEnd = infos[groupEnd].cluster;
            else if (rightToLeft && g > 0)
                coveredEnd = infos[g - 1].cluster;
            coveredEnd = std::clamp<std::size_t>(coveredEnd, cluster, n);
            if (spacing != 0)
                pen += spacing * std::count(starts.begin() + cluster, starts.begin() + static_cast<std::ptrdiff_t>(coveredEnd), 1);
            g = groupEnd;
        }
    }
    return roundPixels(pen) - (clusters > 0 ? spacing / 64 : 0);
}

FreeTypeFont::FreeTypeFont(std::unique_ptr<Impl> impl, const FontFaceChoice& choice, int emHeight)
    : m_impl(std::move(impl))
    , m_choice(choice)
    , m_emHeight(emHeight)
{
}

FreeTypeFont::~FreeTypeFont() = default;

// The character cell of the open face at the em height, and the bars the style asks for.
// The cell is the Windows ascent and descent of the OS/2 table, else hhea's.
CellMetrics FreeTypeFont::Impl::measureFace(std::int32_t style, int em)
{
    const FT_Face f = chosen().face.get();
    const int upem = f->units_per_EM;
    CellMetrics cell;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent + os2->usWinDescent) > 0) {
        cell.ascent = roundScaled(os2->usWinAscent, em, upem);
        cell.descent = roundScaled(os2->usWinDescent, em, upem);
    } else {
        cell.ascent = roundScaled(f->ascender, em, upem);
        cell.descent = roundScaled(-f->descender, em, upem);
    }
    cell.ascent = std::max(cell.ascent, 0);
    cell.descent = std::max(cell.descent, 0);
    ascent = cell.ascent;
    descent = cell.descent;

    // Bars are at least one pixel thick. The underline position is the centre of the
    // stroke; the strike-out position is the top of the stroke.
    underline = (style & FontStyleUnderline) != 0;
    strikeOut = (style & FontStyleStrikeOut) != 0;
    const int thickness = std::max(1, roundScaled(f->underline_thickness, em, upem));
    underlineHeight = thickness;
    underlineTop = -roundScaled(f->underline_position, em, upem) - thickness / 2;
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        strikeHeight = std::max(1, roundScaled(os2->yStrikeoutSize, em, upem));
        strikeTop = -roundScaled(os2->yStrikeoutPosition, em, upem);
    } else {
        strikeHeight = thickness;
        strikeTop = -(cell.ascent * 3 / 10) - thickness / 2;
    }
    return cell;
}

std::unique_ptr<FreeTypeFont> FreeTypeFont::create(const FontFaceChoice& choice, std::int32_t fontStyle, int emHeight,
    const std::string& fontName)
{
    if (emHeight < 1 || emHeight > kMaxEmHeight || choice.file.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    if (!impl->openChosen(choice, fontStyle, emHeight))
        return nullptr;
    impl->fontName = fontName.empty() ? choice.family : fontName;
    const CellMetrics cell = impl->measureFace(fontStyle, emHeight);
    std::unique_ptr<FreeTypeFont> font(new FreeTypeFont(std::move(impl), choice, emHeight));
    font->m_ascent = cell.ascent;
    font->m_descent = cell.descent;
    return font;
}

int FreeTypeFont::advanceOf(char32_t codePoint) const
{
    FaceSlot& face = m_impl->chosen();
    return face.info(face.glyphIndex(codePoint)).advance;
}

std::optional<FreeTypeFont::GlyphBits> FreeTypeFont::glyphBits(char32_t codePoint) const
{
    return glyphBitsOf(0, m_impl->chosen().glyphIndex(codePoint));
}

std::optional<FreeTypeFont::GlyphBits> FreeTypeFont::glyphBitsOf(std::size_t face, std::uint32_t glyph) const
{
    if (face >= m_impl->slots.size() || !m_impl->slots[face] || glyph >= m_impl->slots[face]->glyphs.size())
        return std::nullopt;
    GlyphBits bits;
    if (!m_impl->slots[face]->renderBits(glyph, bits))
        return std::nullopt;
    return bits;
}

const FontFaceChoice* FreeTypeFont::faceChoice(std::size_t face) const
{
    if (face >= m_impl->slots.size() || !m_impl->slots[face])
        return nullptr;
    return &m_impl->slots[face]->choice;
}

std::vector<FreeTypeFont::SetGlyph> FreeTypeFont::glyphsOf(const SetText& setBase, std::size_t line) const
{
    const auto& set = static_cast<const FreeTypeSetText&>(setBase);
    std::vector<SetGlyph> out;
    if (line + 1 >= set.lineStarts.size())
        return out;
    for (std::size_t i = set.lineStarts[line]; i < set.lineStarts[line + 1]; ++i) {
        const PlacedGlyph& p = set.glyphs[i];
        out.push_back({ p.face, p.index, p.pen + p.dx, p.dy });
    }
    return out;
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

constexpr int kKeyFaceShift = 32;

// FreeType's outline walk into a GlyphPathSink: 26.6 pixels with y up become pixels with
// y down. Nothing may unwind through FreeType, so what the sink throws is kept and thrown
// again once the walk has returned.
struct OutlineWalk {
    GlyphPathSink& sink;
    bool open = false;
    std::exception_ptr thrown;

    static double px(FT_Pos v) { return static_cast<double>(v) / 64.0; }

    template <typename Step>
    static int guarded(void* user, Step step) noexcept
    {
        auto* walk = static_cast<OutlineWalk*>(user);
        try {
            step(*walk);
            return 0;
        } catch (...) {
            walk->thrown = std::current_exception();
            return 1;
        }
    }
    static int moveTo(const FT_Vector* to, void* user)
    {
        return guarded(user, [&](OutlineWalk& w) {
            if (w.open)
                w.sink.close();
            w.sink.moveTo(px(to->x), -px(to->y));
            w.open = true;
        });
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        return guarded(user, [&](OutlineWalk& w) { w.sink.lineTo(px(to->x), -px(to->y)); });
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        return guarded(user,
            [&](OutlineWalk& w) { w.sink.quadTo(px(control->x), -px(control->y), px(to->x), -px(to->y)); });
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        return guarded(user, [&](OutlineWalk& w) {
            w.sink.cubicTo(px(c1->x), -px(c1->y), px(c2->x), -px(c2->y), px(to->x), -px(to->y));
        });
    }
};

} // namespace

std::vector<LineGlyph> FreeTypeFont::lineGlyphs(const SetText& setBase, std::size_t line) const
{
    const auto& set = static_cast<const FreeTypeSetText&>(setBase);
    std::vector<LineGlyph> out;
    if (line + 1 >= set.lineStarts.size())
        return out;
    for (std::size_t i = set.lineStarts[line]; i < set.lineStarts[line + 1]; ++i) {
        const PlacedGlyph& p = set.glyphs[i];
        if (!m_impl->slot(p.face).info(p.index).ink)
            continue;
        const std::uint64_t key = (std::uint64_t { p.face } << kKeyFaceShift) | p.index;
        out.push_back({ key, p.pen + p.dx, p.dy });
    }
    return out;
}

bool FreeTypeFont::glyphPath(std::uint64_t key, GlyphPathSink& sink) const
{
    const std::size_t face = static_cast<std::size_t>(key >> kKeyFaceShift);
    const auto index = static_cast<FT_UInt>(key & 0xFFFFFFFFu);
    if (face >= m_impl->slots.size() || !m_impl->slots[face] || index >= m_impl->slots[face]->glyphs.size())
        return false;
    const FaceSlot& slot = *m_impl->slots[face];
    if (!slot.load(index))
        return false;
    FT_Outline_Funcs funcs {};
    funcs.move_to = &OutlineWalk::moveTo;
    funcs.line_to = &OutlineWalk::lineTo;
    funcs.conic_to = &OutlineWalk::conicTo;
    funcs.cubic_to = &OutlineWalk::cubicTo;
    OutlineWalk walk { sink, false, nullptr };
    const FT_Error error = FT_Outline_Decompose(&slot.face->glyph->outline, &funcs, &walk);
    if (walk.thrown)
        std::rethrow_exception(walk.thrown);
    if (error != 0)
        return false;
    if (walk.open)
        sink.close();
    return true;
}

std::vector<TextBar> FreeTypeFont::lineBars(const SetText& setBase, std::size_t line) const
{
    const auto& set = static_cast<const FreeTypeSetText&>(setBase);
    std::vector<TextBar> out;
    if (line + 1 >= set.lineStarts.size() || set.lineStarts[line] == set.lineStarts[line + 1])
        return out;
    const Impl& impl = *m_impl;
    const std::int64_t width = set.lineWidths[line];
    if (impl.underline)
        out.push_back({ 0, width, std::int64_t { m_ascent } + impl.underlineTop,
            std::int64_t { m_ascent } + impl.underlineTop + impl.underlineHeight });
    if (impl.strikeOut)
        out.push_back({ 0, width, std::int64_t { m_ascent } + impl.strikeTop,
            std::int64_t { m_ascent } + impl.strikeTop + impl.strikeHeight });
    return out;
}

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
    impl.inkAbove = 0;
    impl.inkBelow = 0;
    const std::u32string chars = decodeUtf8(text);
    const std::u32string_view all(chars);
    set->glyphs.reserve(chars.size());
    set->lineStarts.push_back(0);
    for (std::size_t begin = 0;;) {
        const std::size_t end = all.find(U'\n', begin);
        const std::u32string_view line = all.substr(begin, end == std::u32string_view::npos ? end : end - begin);
        set->lineWidths.push_back(std::clamp<std::int64_t>(impl.setLine(line, typography, *set), 0, INT_MAX));
        set->widest = std::max(set->widest, set->lineWidths.back());
        set->lineStarts.push_back(set->glyphs.size());
        if (end == std::u32string_view::npos)
            break;
        begin = end + 1;
    }
    // Line breaks take no glyph: the room kept for them is not worth a copy of the rest.
    if (set->glyphs.capacity() - set->glyphs.size() > set->glyphs.size() / 4)
        set->glyphs.shrink_to_fit();
    set->inkAbove = impl.inkAbove;
    set->inkBelow = impl.inkBelow;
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
        // glyphs on one pen (marks over their base) form a group: a glyph painted at the
        // same offset in the group already is not painted again
        std::int64_t groupPen = first != last ? first->pen : 0;
        impl.startGroup();
        for (const PlacedGlyph* p = first; p != last; ++p) {
            const std::int64_t pen = x + p->pen + p->dx;
            const std::int64_t glyphBaseline = baseline - p->dy;
            if (p->pen != groupPen) {
                groupPen = p->pen;
                impl.startGroup();
            }
            FaceSlot& face = impl.slot(p->face);
            const GlyphInfo& g = face.info(p->index);
            PaintedAt& painted = face.paintedAt[p->index];
            if (g.ink && !(painted.group == impl.group && painted.dx == p->dx && painted.dy == p->dy)
                && pen + g.boxRight > 0 && pen + g.boxLeft < width && glyphBaseline - g.boxBottom > 0
                && glyphBaseline - g.boxTop < height) {
                painted = { impl.group, p->dx, p->dy };
                if (const GlyphImage* image = face.image(p->index)) {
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
    return FreeTypeFont::create(*choice, fontStyle, em, fontName);
}

} // namespace lumivex
