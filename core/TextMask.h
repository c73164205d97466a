#pragma once
// TextMask: where the text's glyphs are, one byte per pixel (1 = glyph pixel, 0 = not).
//
// Row 0 at the top, x growing to the right, rows contiguous with a pitch of width()
// bytes. A font marks into it exactly the pixels its paintText would set on a layer of
// the same size at the same position; parts outside the mask are clipped.
//
// Writers go through markRun and markCoverage, which keep paintedRows(): the rows that
// may hold a mark since create(). Every other row is all zero, so the render pass looks
// only at these. A mask belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class TextMask {
public:
    // All pixels 0, no painted rows. Storage of an earlier mask up to twice as large is
    // reused; larger storage is freed and the mask allocated anew. A side
    // below 1 or above kMaxTextMaskSide leaves the mask empty and returns false; so does
    // a failed allocation (no exception).
    bool create(int width, int height);
    void release();

    bool valid() const { return m_width > 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    const std::uint8_t* row(int y) const;

    // Marks pixels [x, x + n) of row y, clipped to the mask (any ints, no overflow).
    void markRun(int y, std::int64_t x, std::int64_t n);
    // Marks every pixel x + i of row y whose coverage[i] is not 0, for i in [0, n),
    // clipped to the mask.
    void markCoverage(int y, std::int64_t x, const std::uint8_t* coverage, std::int64_t n);

    // Rows [begin, end) that may hold marks; begin >= end when none do.
    struct RowSpan {
        int begin = 0;
        int end = 0;
        bool empty() const { return begin >= end; }
        bool contains(int y) const { return y >= begin && y < end; }
    };
    RowSpan paintedRows() const { return m_painted; }

private:
    struct Run {
        std::int64_t first;
        std::int64_t last;
    };
    Run clip(int y, std::int64_t x, std::int64_t n) const;
    std::uint8_t* writableRow(int y);
    void widenPainted(int y);

    std::vector<std::uint8_t> m_bytes;
    int m_width = 0;
    int m_height = 0;
    RowSpan m_painted;
};

} // namespace lumivex
