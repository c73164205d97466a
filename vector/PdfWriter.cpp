/*
 * Draws a VectorScene onto Cairo's PDF surface, whose bytes stream into a ByteSink, and reports
 * whether the file was done, refused by the sink or cancelled. writePdf first scales the context
 * from output pixels to points. PdfScene then paints the layers in order on that one context:
 * background and picture, shadow, and, when there is text, the mirrored reflection and the parts
 * above the floor. Each layer resets the matrix itself, either to output space or to frame space,
 * whose units are half an output pixel. A shared Stream carries refusal and cancellation to the
 * write callback, and failures other than a refused write are thrown as std::bad_alloc.
 */
#include "vector/PdfWriter.h"

#include "vector/CairoImage.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <new>

namespace lumivex {

namespace {

// Every file gets this creation date: Cairo would write the time of the run.
constexpr const char* kCreationDate = "2000-01-01T00:00:00Z";

// Where Cairo's bytes go. Once the sink refused bytes, or the caller cancelled, nothing
// more reaches the sink (Cairo still writes the rest of the file when it is destroyed).
struct Stream {
    ByteSink& sink;
    // Set by writeBytes on the sink's first refusal; failed() then reports Refused.
    bool refused = false;
    // Set by cancel() or by the Abandon guard, so that bytes Cairo writes while tearing down are
    // dropped.
    bool cancelled = false;
};

cairo_status_t writeBytes(void* closure, const unsigned char* data, unsigned int length) noexcept
{
    auto* stream = static_cast<Stream*>(closure);
    if (stream->refused || stream->cancelled)
        return CAIRO_STATUS_WRITE_ERROR;
    // Zero-length writes never reach the sink. Returning a write error puts the surface into an
    // error state, which failed() later reads.
    if (length > 0 && !stream->sink.write(data, length)) {
        stream->refused = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void setColour(cairo_t* cr, PackedColor c)
{
    cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
}

class PdfScene {
public:
    PdfScene(const VectorScene& scene, cairo_t* cr)
        : m_s(scene)
        , m_cr(cr)
    {
        // The matrix held at construction is the points scale that writePdf sets first. It is the
        // base that frameSpace and outputSpace return to, so they drop any transform added since.
        cairo_get_matrix(cr, &m_output);
    }

    void background();
    void shadow();
    void reflection();
    void aboveFloor();

private:
    // Frame coordinates: a frame point X lies at output X / 2 + 1/2.
    void frameSpace()
    {
        // This starts from the base matrix, not the current one, so transforms never stack: frame
        // 0 lands at output 0.5 and frame 4 at 2.5.
        cairo_set_matrix(m_cr, &m_output);
        cairo_translate(m_cr, 0.5, 0.5);
        cairo_scale(m_cr, 0.5, 0.5);
    }
    void outputSpace() { cairo_set_matrix(m_cr, &m_output); }
    void appendBox(const Box& b) { cairo_rectangle(m_cr, b.left, b.top, b.right - b.left, b.bottom - b.top); }
    void appendGlyph(const GlyphPlacement& p);
    void appendText();
    void fillText(PackedColor colour, bool stroked);
    // A rectangle far larger than the picture, from -h down to `bottom` (frame coordinates).
    Box everywhereAbove(double bottom) const
    {
        return { -static_cast<double>(m_s.frameWidth), -static_cast<double>(m_s.frameHeight),
            2.0 * m_s.frameWidth, bottom };
    }
    CairoPattern gradient(const std::vector<GradientStop>& stops, bool mirrored) const;
    void image(const SceneImage& image);

    const VectorScene& m_s;
    cairo_t* m_cr;
    cairo_matrix_t m_output;
};

void PdfScene::appendGlyph(const GlyphPlacement& p)
{
    const GlyphOutline& g = m_s.glyphs[p.glyph];
    double cx = 0.0;
    // The current point, kept in glyph coordinates without the placement offset, is where the next
    // quadratic starts.
    double cy = 0.0;
    for (const PathSegment& seg : g.segments) {
        const double* v = seg.x;
        switch (seg.verb) {
        case PathSegment::Verb::Move:
            cairo_move_to(m_cr, p.x + v[0], p.y + v[1]);
            cx = v[0];
            cy = v[1];
            break;
        case PathSegment::Verb::Line:
            cairo_line_to(m_cr, p.x + v[0], p.y + v[1]);
            cx = v[0];
            cy = v[1];
            break;
        case PathSegment::Verb::Quad: {
            // A quadratic segment as the cubic that is the same curve.
            const double c1x = cx + 2.0 / 3.0 * (v[0] - cx);
            // Each cubic control point lies two thirds of the way from an end toward the
            // quadratic's control point: for a start at 0, control at 3 and end at 6, the controls
            // are 2 and 4.
            const double c1y = cy + 2.0 / 3.0 * (v[1] - cy);
            const double c2x = v[2] + 2.0 / 3.0 * (v[0] - v[2]);
            const double c2y = v[3] + 2.0 / 3.0 * (v[1] - v[3]);
            cairo_curve_to(m_cr, p.x + c1x, p.y + c1y, p.x + c2x, p.y + c2y, p.x + v[2], p.y + v[3]);
            cx = v[2];
            cy = v[3];
            break;
        }
        case PathSegment::Verb::Cubic:
            cairo_curve_to(m_cr, p.x + v[0], p.y + v[1], p.x + v[2], p.y + v[3], p.x + v[4], p.y + v[5]);
            cx = v[4];
            cy = v[5];
            break;
        case PathSegment::Verb::Close:
            cairo_close_path(m_cr);
            break;
        }
    }
}

void PdfScene::appendText()
{
    // Glyphs and bars build one path, so a single fill or clip covers all of the text.
    for (const GlyphPlacement& p : m_s.placements)
        appendGlyph(p);
    for (const Box& bar : m_s.bars)
        appendBox(bar);
}

void PdfScene::fillText(PackedColor colour, bool stroked)
{
    appendText();
    setColour(m_cr, colour);
    if (!stroked) {
        cairo_fill(m_cr);
        return;
    }
    // The fill keeps its path for the stroke. A stroke of width 2r reaches r beyond each edge, and
    // round joins hold that distance at corners.
    cairo_fill_preserve(m_cr);
    cairo_set_line_width(m_cr, 2.0 * m_s.outlineRadius);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(m_cr);
}

// A vertical gradient in frame coordinates from stops in output coordinates; mirrored: in
// the mirrored space of the reflection.
CairoPattern PdfScene::gradient(const std::vector<GradientStop>& stops, bool mirrored) const
{
    // Output positions become frame positions by 2y - 1, the inverse of frameSpace (output 3
    // becomes 5). Mirrored positions are then reflected about floorRow.
    std::vector<GradientStop> placed = stops;
    for (GradientStop& s : placed) {
        s.position = 2.0 * s.position - 1.0;
        if (mirrored)
            s.position = 2.0 * m_s.floorRow - s.position;
    }
    // The reflection turns the positions into descending order; reversing makes them ascending
    // again, so two stops at one position still form their step in the right order.
    if (mirrored)
        std::reverse(placed.begin(), placed.end());
    const double y1 = placed.front().position;
    // Needs at least one stop, and every caller checks that first. The span is at least one unit,
    // so stops that all share one position do not divide by zero.
    const double y2 = std::max(placed.back().position, y1 + 1.0);
    CairoPattern pattern(cairo_pattern_create_linear(0.0, y1, 0.0, y2));
    for (const GradientStop& s : placed)
        cairo_pattern_add_color_stop_rgba(pattern.get(), (s.position - y1) / (y2 - y1), s.colour.red / 255.0,
            s.colour.green / 255.0, s.colour.blue / 255.0, std::clamp(s.colour.alpha, 0.0, 1.0));
    return pattern;
}

// An image on its place (output coordinates), smoothly scaled, clipped to its clip.
void PdfScene::image(const SceneImage& picture)
{
    CairoSurface surface = cairoSurfaceOf(picture);
    // A zero-sized image also fails here; the callers skip those before calling.
    if (!surface)
        throw std::bad_alloc();
    // The save and restore keep the clip and the image scale out of later layers.
    cairo_save(m_cr);
    outputSpace();
    if (!picture.clip.empty()) {
        appendBox(picture.clip);
        cairo_clip(m_cr);
    }
    const Box& p = picture.place;
    cairo_translate(m_cr, p.left, p.top);
    // Maps image pixels onto the place box: a 200-pixel-wide image placed 100 units wide is scaled
    // by 0.5.
    cairo_scale(m_cr, (p.right - p.left) / picture.width, (p.bottom - p.top) / picture.height);
    cairo_set_source_surface(m_cr, surface.get(), 0.0, 0.0);
    // Smooth sampling: the file asks viewers to interpolate.
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(m_cr, 0.0, 0.0, picture.width, picture.height);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void PdfScene::background()
{
    // A transparent scene gets neither the gradient nor the picture.
    if (m_s.transparent)
        return;
    frameSpace();
    CairoPattern pattern(cairo_pattern_create_linear(0.0, 0.5, 0.0, m_s.frameHeight + 0.5));
    const auto stop = [&](double offset, PackedColor c) {
        cairo_pattern_add_color_stop_rgb(pattern.get(), offset, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
    };
    stop(0.0, m_s.backgroundTop);
    stop(1.0, m_s.backgroundBottom);
    appendBox({ -2.0, -2.0, m_s.frameWidth + 2.0, m_s.frameHeight + 2.0 });
    cairo_set_source(m_cr, pattern.get());
    cairo_fill(m_cr);
    if (m_s.picture.width > 0)
        image(m_s.picture);
}

void PdfScene::shadow()
{
    const CoverageImage& c = m_s.shadowCoverage;
    // Nothing is drawn when the shadow is hidden or its coverage is empty.
    if (!m_s.shadowShown || c.width < 1)
        return;
    CairoSurface surface = cairoSurfaceOf(c);
    if (!surface)
        throw std::bad_alloc();
    outputSpace();
    setColour(m_cr, m_s.shadowColour);
    // The shadow colour is painted through the coverage's alpha, at the coverage's offset in
    // output pixels.
    cairo_mask_surface(m_cr, surface.get(), c.x, c.y);
}

void PdfScene::reflection()
{
    if (m_s.reflection == ReflectionKind::Softened) {
        if (m_s.softened.width > 0)
            image(m_s.softened);
        return;
    }
    if (m_s.reflection != ReflectionKind::Sharp || m_s.reflectionStops.empty())
        return;
    cairo_save(m_cr);
    frameSpace();
    cairo_matrix_t mirror;
    // Maps y to 2 * floorRow - y: with floorRow 100, frame row 90 is drawn at 110.
    cairo_matrix_init(&mirror, 1.0, 0.0, 0.0, -1.0, 0.0, 2.0 * m_s.floorRow);
    cairo_transform(m_cr, &mirror);
    // Up to the upper edge of the floor's output row (mirrored), under the layers above.
    const double top = 2.0 * m_s.floorRow - m_s.floorEdge();
    // In mirrored space the clip keeps what lies above `top`, which the mirror places at
    // floorEdge() and below.
    appendBox(everywhereAbove(top));
    cairo_clip(m_cr);
    if (m_s.outlineRadius > 0.0 && !m_s.outlineFade.empty()) {
        cairo_save(m_cr);
        if (!m_s.reflectionOpaque) {
            // Beside the mirrored text only: the picture less each glyph, one even-odd clip
            // per glyph (Cairo's PDF has no luminance mask to cut with).
            cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
            // Each clip is a huge box with one glyph cut out by even-odd, and clips intersect.
            // After both loops only the space outside every glyph and bar is left.
            for (const GlyphPlacement& p : m_s.placements) {
                appendBox(everywhereAbove(3.0 * m_s.frameHeight));
                appendGlyph(p);
                cairo_clip(m_cr);
            }
            for (const Box& bar : m_s.bars) {
                appendBox(everywhereAbove(3.0 * m_s.frameHeight));
                appendBox(bar);
                cairo_clip(m_cr);
            }
            // Back to winding before fillText, which uses the current rule: under even-odd, places
            // where glyph contours overlap would be left as holes.
            cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        }
        // The outline is drawn into a group and shown through the mirrored fade gradient, so its
        // opacity follows outlineFade.
        cairo_push_group(m_cr);
        fillText(m_s.outlineColour, true);
        cairo_pop_group_to_source(m_cr);
        CairoPattern fade = gradient(m_s.outlineFade, true);
        cairo_mask(m_cr, fade.get());
        cairo_restore(m_cr);
    }
    // The reflection's body is the text clip intersected with the floor clip. It is filled with
    // the mirrored reflection gradient over the ink box, widened by 4.
    appendText();
    cairo_clip(m_cr);
    CairoPattern pattern = gradient(m_s.reflectionStops, true);
    cairo_set_source(m_cr, pattern.get());
    appendBox({ m_s.ink.left - 4.0, m_s.ink.top - 4.0, m_s.ink.right + 4.0, top });
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void PdfScene::aboveFloor()
{
    frameSpace();
    // Rim, outline and glass as one group, masked once at the floor: the glass and the
    // reflection meet inside the floor's output row, and clipping each would let the
    // background through there.
    cairo_push_group(m_cr);
    if (m_s.rimShown) {
        cairo_save(m_cr);
        // The rim is the unstroked text shifted by rimDx and rimDy, and the save keeps that shift
        // out of the outline and the glass.
        cairo_translate(m_cr, m_s.rimDx, m_s.rimDy);
        fillText(m_s.rimColour, false);
        cairo_restore(m_cr);
    }
    if (m_s.outlineRadius > 0.0)
        fillText(m_s.outlineColour, true);
    if (!m_s.glass.empty()) {
        cairo_save(m_cr);
        appendText();
        cairo_clip(m_cr);
        CairoPattern pattern = gradient(m_s.glass, false);
        cairo_set_source(m_cr, pattern.get());
        // The glass reaches 4 units past floorRow; the mask below cuts it off at the floor.
        appendBox({ m_s.ink.left - 4.0, m_s.ink.top - 4.0, m_s.ink.right + 4.0, m_s.floorRow + 4.0 });
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }
    cairo_pop_group_to_source(m_cr);
    // push_group saves the current source and pop_group restores it. So cairo_mask paints the
    // first group through an opaque mask that ends at floorRow.
    cairo_push_group(m_cr);
    appendBox(everywhereAbove(m_s.floorRow));
    cairo_set_source_rgb(m_cr, 1.0, 1.0, 1.0);
    cairo_fill(m_cr);
    CairoPattern above(cairo_pop_group(m_cr));
    cairo_mask(m_cr, above.get());
}

} // namespace

WriteOutcome writePdf(const VectorScene& scene, int dpiY, ByteSink& sink, const std::function<bool()>& continuing)
{
    Stream stream { sink, false, false };
    // Points per output pixel, with a dpiY below 1 counted as 1. At 300 dpi this is 0.24, so 1500
    // pixels become 360 points.
    const double points = 72.0 / std::max(dpiY, 1);
    CairoSurface surface(
        cairo_pdf_surface_create_for_stream(writeBytes, &stream, scene.width * points, scene.height * points));
    // Gives Refused for a refused or failed write and Done on success; any other status is thrown
    // as a memory failure.
    const auto failed = [&]() {
        const cairo_status_t status = cairo_surface_status(surface.get());
        if (stream.refused || status == CAIRO_STATUS_WRITE_ERROR)
            return WriteOutcome::Refused;
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::bad_alloc(); // Cairo's other failures here are all for want of memory
        return WriteOutcome::Done;
    };
    // Only Refused can be returned here, since every other failure throws.
    if (failed() != WriteOutcome::Done)
        return WriteOutcome::Refused;
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, kCreationDate);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Lumivex");
    if (!scene.title.empty())
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, scene.title.c_str());

    // Marking the stream cancelled drops the bytes Cairo writes when the surface is destroyed on
    // return.
    const auto cancel = [&]() {
        stream.cancelled = true;
        return WriteOutcome::Cancelled;
    };
    // Whatever ends the drawing early, the file it began never reaches the sink's end.
    struct Abandon {
        Stream& stream;
        bool done = false;
        // Declared after the surface, so it is destroyed first. The flag is therefore set before
        // the surface's destructor writes its remainder, whether the exit is an early return or an
        // exception.
        ~Abandon()
        {
            if (!done)
                stream.cancelled = true;
        }
    } abandon { stream, false };
    {
        // The context lives only in this block, so it is released before cairo_surface_finish.
        CairoContext context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        // The points scale must come before PdfScene, whose constructor records it as the base
        // matrix.
        cairo_scale(cr, points, points);
        PdfScene pdf(scene, cr);
        pdf.background();
        pdf.shadow();
        // Cancellation is checked only between layers; a layer in progress runs to its end.
        if (!continuing())
            return cancel();
        if (scene.hasText()) {
            pdf.reflection();
            if (!continuing())
                return cancel();
            pdf.aboveFloor();
        }
        // Of the context's errors, only running out of memory is raised here.
        if (cairo_status(cr) == CAIRO_STATUS_NO_MEMORY)
            throw std::bad_alloc();
    }
    if (!continuing())
        return cancel();
    abandon.done = true;
    // Finishing writes the rest of the file through writeBytes, and failed() then reports whether
    // the sink took it.
    cairo_surface_finish(surface.get());
    return failed();
}

} // namespace lumivex
