#pragma once
// SceneFont: the text rasteriser the render pass measures and paints with.
//
// Text is UTF-8. measureText gives the advance width (sum of the glyph advances, no
// kerning) and the character cell height (ascent + descent); both are 0 for empty text.
// paintText puts the top-left corner of the character cell at (x, y) and sets every
// glyph pixel to exactly the given colour (monochrome glyphs, nothing blended); parts
// outside the layer are clipped. paintMask marks the same pixels in a TextMask: exactly
// those paintText would set on a layer of the mask's size. A font is used by one thread
// at a time.

#include "Color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumivex {

class Layer;
class TextMask;

struct TextSize {
    int width = 0;
    int height = 0;
    bool operator==(const TextSize&) const = default;
};

class SceneFont {
public:
    SceneFont();
    virtual ~SceneFont() = default;
    // Unique to this font for the whole run: what was made from a font recognises it by
    // this, never by its address, which a later font may reuse.
    std::uint64_t serial() const { return m_serial; }
    virtual TextSize measureText(std::string_view text) const = 0;
    virtual void paintText(Layer& layer, int x, int y, std::string_view text, PackedColor color) const = 0;
    virtual void paintMask(TextMask& mask, int x, int y, std::string_view text) const = 0;

private:
    std::uint64_t m_serial;
};

// Em height in pixels for a size in points: fontSize * 4 * dpiY / 72, halves away from
// zero, with the product formed in 64 bits.
std::int64_t fontEmHeight(std::int32_t fontSize, int dpiY);

} // namespace lumivex
