#include "vector/SvgWriter.h"

#include "vector/EmbeddedImage.h"
#include "vector/XmlWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace lumivex {

namespace {

// Decimals of each kind of number.
constexpr int kPlaceDecimals = 4;  // the drawing's coordinates (frame pixels / k)
constexpr int kGlyphDecimals = 2;  // glyph outlines (thousandths of the cell)
constexpr int kOffsetDecimals = 6; // gradient stop offsets
constexpr int kAlphaDecimals = 4;  // opacities

std::string hexColour(double red, double green, double blue)
{
    const auto channel = [](double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(red), channel(green), channel(blue));
    return text;
}

// The id of glyph i's path, and a reference to it.
std::string glyphId(std::size_t i)
{
    std::string id(1, 'g');
    id += std::to_string(i);
    return id;
}

std::string glyphReference(std::size_t i)
{
    std::string reference(1, '#');
    reference += glyphId(i);
    return reference;
}

std::string hexColour(PackedColor c)
{
    return hexColour(redOf(c), greenOf(c), blueOf(c));
}

class SvgScene {
public:
    SvgScene(const VectorScene& scene, ByteSink& sink)
        : m_s(scene)
        , m_xml(sink)
        , m_k(std::max(scene.factor, 1))
        , m_glyphUnit(scene.cellHeight > 0 ? scene.cellHeight / 1000.0 : 1.0)
    {
    }

    WriteOutcome write(const std::function<bool()>& continuing);

private:
    // A frame coordinate or length in the drawing's units.
    std::string at(double frame) const { return fixed(frame / m_k, kPlaceDecimals); }
    // A frame length in glyph units.
    std::string glyph(double frame) const { return fixed(frame / m_glyphUnit, kGlyphDecimals); }
    // An output coordinate as a frame coordinate.
    static double frameOf(double output) { return 2.0 * output - 1.0; }

    void attr(const char* name, const std::string& value) { m_xml.attribute(name, value); }
    void rect(const Box& frame)
    {
        attr("x", at(frame.left));
        attr("y", at(frame.top));
        attr("width", at(frame.right - frame.left));
        attr("height", at(frame.bottom - frame.top));
    }
    // A rectangle far larger than the picture: [-w, 2w] across, from -h down to `bottom`.
    Box everywhereAbove(double bottom) const
    {
        return { -static_cast<double>(m_s.frameWidth), -static_cast<double>(m_s.frameHeight),
            2.0 * m_s.frameWidth, bottom };
    }
    void maskRegion(const Box& frame) { rect(frame); }

    void glyphPaths();
    void textGroup();
    void textClip();
    void gradient(const char* id, const std::vector<GradientStop>& stops, bool mirrored, bool white);
    void definitions();
    void shadowFilter();
    void image(const SceneImage& image, const char* clip);
    void textUse(const char* fill, bool stroked);
    void background();
    void shadow();
    void reflection();
    void aboveFloor();

    const VectorScene& m_s;
    XmlWriter m_xml;
    const int m_k;
    const double m_glyphUnit;
};

void SvgScene::glyphPaths()
{
    std::string d;
    for (std::size_t i = 0; i < m_s.glyphs.size(); ++i) {
        d.clear();
        for (const PathSegment& seg : m_s.glyphs[i].segments) {
            const auto points = [&](char verb, int n) {
                d += verb;
                for (int p = 0; p < n; ++p) {
                    if (p > 0)
                        d += ' ';
                    d += glyph(seg.x[p]);
                }
            };
            switch (seg.verb) {
            case PathSegment::Verb::Move:
                points('M', 2);
                break;
            case PathSegment::Verb::Line:
                points('L', 2);
                break;
            case PathSegment::Verb::Quad:
                points('Q', 4);
                break;
            case PathSegment::Verb::Cubic:
                points('C', 6);
                break;
            case PathSegment::Verb::Close:
                d += 'Z';
                break;
            }
        }
        m_xml.open("path");
        attr("id", glyphId(i));
        attr("d", d);
        m_xml.close();
    }
}

// Every glyph and bar in glyph units, placed; the whole group scaled to the drawing.
void SvgScene::textGroup()
{
    m_xml.open("g");
    attr("id", "text");
    attr("transform", "scale(" + fixed(m_glyphUnit / m_k, 7) + ")");
    for (const GlyphPlacement& p : m_s.placements) {
        m_xml.open("use");
        attr("xlink:href", glyphReference(p.glyph));
        attr("x", glyph(p.x));
        attr("y", glyph(p.y));
        m_xml.close();
    }
    for (const Box& bar : m_s.bars) {
        m_xml.open("rect");
        attr("x", glyph(bar.left));
        attr("y", glyph(bar.top));
        attr("width", glyph(bar.right - bar.left));
        attr("height", glyph(bar.bottom - bar.top));
        m_xml.close();
    }
    m_xml.close();
}

// The same glyphs as a clip path: SVG 1.1 lets a clip path hold shapes and uses of
// shapes, not a use of the group, so each glyph is placed here on its own.
void SvgScene::textClip()
{
    m_xml.open("clipPath");
    attr("id", "textClip");
    const std::string scale = "scale(" + fixed(m_glyphUnit / m_k, 7) + ")";
    for (const GlyphPlacement& p : m_s.placements) {
        m_xml.open("use");
        attr("xlink:href", glyphReference(p.glyph));
        attr("transform", scale);
        attr("x", glyph(p.x));
        attr("y", glyph(p.y));
        m_xml.close();
    }
    for (const Box& bar : m_s.bars) {
        m_xml.open("rect");
        rect(bar);
        m_xml.close();
    }
    m_xml.close();
}

// A vertical gradient in the drawing's units from stops in output coordinates; mirrored:
// in the reflection's mirrored space (frame y becomes 2 * floor - y). White: the stops'
// opacities on white, for a mask.
void SvgScene::gradient(const char* id, const std::vector<GradientStop>& stops, bool mirrored, bool white)
{
    if (stops.empty())
        return;
    std::vector<GradientStop> placed = stops;
    for (GradientStop& s : placed) {
        s.position = frameOf(s.position);
        if (mirrored)
            s.position = 2.0 * m_s.floorRow - s.position;
    }
    if (mirrored)
        std::reverse(placed.begin(), placed.end());
    const double y1 = placed.front().position;
    const double y2 = std::max(placed.back().position, y1 + 1.0);
    const bool opaque = !white
        && std::all_of(placed.begin(), placed.end(), [](const GradientStop& s) { return s.colour.alpha >= 1.0; });
    m_xml.open("linearGradient");
    attr("id", id);
    attr("gradientUnits", "userSpaceOnUse");
    attr("x1", "0");
    attr("y1", at(y1));
    attr("x2", "0");
    attr("y2", at(y2));
    for (const GradientStop& s : placed) {
        m_xml.open("stop");
        attr("offset", fixed((s.position - y1) / (y2 - y1), kOffsetDecimals));
        attr("stop-color", white ? std::string("#ffffff") : hexColour(s.colour.red, s.colour.green, s.colour.blue));
        if (!opaque)
            attr("stop-opacity", fixed(std::clamp(s.colour.alpha, 0.0, 1.0), kAlphaDecimals));
        m_xml.close();
    }
    m_xml.close();
}

void SvgScene::shadowFilter()
{
    const Box& r = m_s.shadowRegion;
    m_xml.open("filter");
    attr("id", "shadow");
    attr("filterUnits", "userSpaceOnUse");
    attr("primitiveUnits", "userSpaceOnUse");
    rect(r);
    // The raster shades in the stored (sRGB) values; so must the filter.
    attr("color-interpolation-filters", "sRGB");
    m_xml.open("feGaussianBlur");
    attr("in", "SourceAlpha");
    attr("stdDeviation", at(m_s.shadowSigma));
    m_xml.close();
    m_xml.open("feOffset");
    attr("dx", at(m_s.shadowDx));
    attr("dy", at(m_s.shadowDy));
    attr("result", "moved");
    m_xml.close();
    m_xml.open("feFlood");
    attr("flood-color", hexColour(m_s.shadowColour));
    attr("flood-opacity", fixed(m_s.shadowOpacity, kAlphaDecimals));
    m_xml.close();
    m_xml.open("feComposite");
    attr("in2", "moved");
    attr("operator", "in");
    m_xml.close();
    m_xml.close();
}

void SvgScene::definitions()
{
    m_xml.open("defs");
    glyphPaths();
    if (m_s.hasText()) {
        textGroup();
        textClip();
    }
    if (!m_s.transparent) {
        m_xml.open("linearGradient");
        attr("id", "background");
        attr("gradientUnits", "userSpaceOnUse");
        attr("x1", "0");
        attr("y1", at(0.5));
        attr("x2", "0");
        attr("y2", at(m_s.frameHeight + 0.5));
        m_xml.open("stop");
        attr("offset", "0");
        attr("stop-color", hexColour(m_s.backgroundTop));
        m_xml.close();
        m_xml.open("stop");
        attr("offset", "1");
        attr("stop-color", hexColour(m_s.backgroundBottom));
        m_xml.close();
        m_xml.close();
    }
    if (m_s.picture.width > 0) {
        m_xml.open("clipPath");
        attr("id", "pictureClip");
        m_xml.open("rect");
        const Box& c = m_s.picture.clip;
        rect({ frameOf(c.left), frameOf(c.top), frameOf(c.right), frameOf(c.bottom) });
        m_xml.close();
        m_xml.close();
    }
    if (m_s.hasText()) {
        gradient("glass", m_s.glass, false, false);
        // Everything above the floor, as one mask: the glass and the reflection meet
        // inside the floor's output row, and two clips along one edge would let the
        // background through there.
        m_xml.open("mask");
        attr("id", "above");
        attr("maskUnits", "userSpaceOnUse");
        maskRegion(everywhereAbove(3.0 * m_s.frameHeight));
        m_xml.open("rect");
        rect(everywhereAbove(m_s.floorRow));
        attr("fill", "#ffffff");
        m_xml.close();
        m_xml.close();
    }
    if (m_s.reflection == ReflectionKind::Sharp) {
        gradient("reflection", m_s.reflectionStops, true, false);
        if (m_s.outlineRadius > 0.0 && !m_s.outlineFade.empty()) {
            gradient("outlineFade", m_s.outlineFade, true, true);
            // In the mirrored space: the fade, without the mirrored text where that has
            // opacities of its own (the raster blends the outline only beside the text).
            m_xml.open("mask");
            attr("id", "outlineMask");
            attr("maskUnits", "userSpaceOnUse");
            maskRegion(everywhereAbove(3.0 * m_s.frameHeight));
            m_xml.open("rect");
            rect(everywhereAbove(3.0 * m_s.frameHeight));
            attr("fill", "url(#outlineFade)");
            m_xml.close();
            if (!m_s.reflectionOpaque) {
                m_xml.open("use");
                attr("xlink:href", "#text");
                attr("fill", "#000000");
                m_xml.close();
            }
            m_xml.close();
            // Mirrored, the floor's output row's upper edge.
            m_xml.open("clipPath");
            attr("id", "mirrorClip");
            m_xml.open("rect");
            rect(everywhereAbove(2.0 * m_s.floorRow - m_s.floorEdge()));
            m_xml.close();
            m_xml.close();
        }
    }
    if (m_s.shadowShown && !m_s.shadowRegion.empty())
        shadowFilter();
    m_xml.close();
}

void SvgScene::image(const SceneImage& picture, const char* clip)
{
    const std::string png = pngOf(picture);
    if (png.empty())
        throw std::bad_alloc();
    m_xml.open("image");
    const Box& p = picture.place;
    rect({ frameOf(p.left), frameOf(p.top), frameOf(p.right), frameOf(p.bottom) });
    attr("preserveAspectRatio", "none");
    if (clip)
        attr("clip-path", clip);
    attr("xlink:href", "data:image/png;base64," + base64(png));
    m_xml.close();
}

// The text group, filled (and stroked round its outline) in one colour.
void SvgScene::textUse(const char* fill, bool stroked)
{
    m_xml.open("use");
    attr("xlink:href", "#text");
    attr("fill", fill);
    if (stroked) {
        attr("stroke", fill);
        attr("stroke-width", glyph(2.0 * m_s.outlineRadius));
        attr("stroke-linejoin", "round");
    }
    m_xml.close();
}

void SvgScene::background()
{
    if (m_s.transparent)
        return;
    m_xml.open("rect");
    rect({ -2.0, -2.0, m_s.frameWidth + 2.0, m_s.frameHeight + 2.0 });
    attr("fill", "url(#background)");
    m_xml.close();
    if (m_s.picture.width > 0)
        image(m_s.picture, "url(#pictureClip)");
}

void SvgScene::shadow()
{
    if (!m_s.shadowShown || m_s.shadowRegion.empty())
        return;
    m_xml.open("g");
    attr("filter", "url(#shadow)");
    // The floor cuts the silhouette before the blur: the mask inside the filtered group.
    m_xml.open("g");
    attr("mask", "url(#above)");
    textUse("#000000", m_s.outlineRadius > 0.0);
    m_xml.close();
    m_xml.close();
}

void SvgScene::reflection()
{
    if (m_s.reflection == ReflectionKind::Softened) {
        if (m_s.softened.width > 0)
            image(m_s.softened, nullptr);
        return;
    }
    if (m_s.reflection != ReflectionKind::Sharp || m_s.reflectionStops.empty())
        return;
    // Mirrored at the floor; drawn up to the upper edge of the floor's output row, so that
    // the layers above the floor, drawn over it and cut there, leave no seam.
    m_xml.open("g");
    attr("transform", "matrix(1 0 0 -1 0 " + at(2.0 * m_s.floorRow) + ")");
    const double top = 2.0 * m_s.floorRow - m_s.floorEdge();
    if (m_s.outlineRadius > 0.0 && !m_s.outlineFade.empty()) {
        m_xml.open("g");
        attr("clip-path", "url(#mirrorClip)");
        m_xml.open("g");
        attr("mask", "url(#outlineMask)");
        const std::string colour = hexColour(m_s.outlineColour);
        textUse(colour.c_str(), true);
        m_xml.close();
        m_xml.close();
    }
    m_xml.open("rect");
    rect({ m_s.ink.left - 4.0, m_s.ink.top - 4.0, m_s.ink.right + 4.0, top });
    attr("fill", "url(#reflection)");
    attr("clip-path", "url(#textClip)");
    m_xml.close();
    m_xml.close();
}

void SvgScene::aboveFloor()
{
    m_xml.open("g");
    attr("mask", "url(#above)");
    if (m_s.rimShown) {
        m_xml.open("use");
        attr("xlink:href", "#text");
        attr("transform", "translate(" + at(m_s.rimDx) + " " + at(m_s.rimDy) + ")");
        attr("fill", hexColour(m_s.rimColour));
        m_xml.close();
    }
    if (m_s.outlineRadius > 0.0) {
        const std::string colour = hexColour(m_s.outlineColour);
        textUse(colour.c_str(), true);
    }
    if (!m_s.glass.empty()) {
        m_xml.open("rect");
        rect({ m_s.ink.left - 4.0, m_s.ink.top - 4.0, m_s.ink.right + 4.0, m_s.floorRow + 4.0 });
        attr("fill", "url(#glass)");
        attr("clip-path", "url(#textClip)");
        m_xml.close();
    }
    m_xml.close();
}

WriteOutcome SvgScene::write(const std::function<bool()>& continuing)
{
    m_xml.declaration();
    m_xml.open("svg");
    attr("xmlns", "http://www.w3.org/2000/svg");
    attr("xmlns:xlink", "http://www.w3.org/1999/xlink");
    attr("version", "1.1");
    attr("width", std::to_string(m_s.width));
    attr("height", std::to_string(m_s.height));
    attr("viewBox", "0 0 " + fixed(static_cast<double>(m_s.width) / m_k, kPlaceDecimals) + " "
            + fixed(static_cast<double>(m_s.height) / m_k, kPlaceDecimals));
    m_xml.open("title");
    m_xml.text(m_s.title);
    m_xml.close();
    definitions();
    if (!continuing())
        return WriteOutcome::Cancelled;
    // Frame coordinates / k into the view box: a frame point X lies at output X / 2 + 1/2.
    m_xml.open("g");
    attr("transform", "matrix(0.5 0 0 0.5 " + fixed(0.5 / m_k, 6) + " " + fixed(0.5 / m_k, 6) + ")");
    background();
    shadow();
    if (m_s.hasText()) {
        reflection();
        if (!continuing())
            return WriteOutcome::Cancelled;
        aboveFloor();
    }
    m_xml.finish();
    return m_xml.ok() ? WriteOutcome::Done : WriteOutcome::Refused;
}

} // namespace

WriteOutcome writeSvg(const VectorScene& scene, ByteSink& sink, const std::function<bool()>& continuing)
{
    SvgScene svg(scene, sink);
    return svg.write(continuing);
}

} // namespace lumivex
