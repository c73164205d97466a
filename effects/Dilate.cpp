/*
 * Grows a byte mask by a disc: an output pixel is 1 when a marked pixel lies within the Euclidean
 * radius. dilateDisc copies the mask for a radius of 0 or less. Up to radius 24 it ORs per-row
 * distance tests over 2r + 1 rows; beyond that it runs an exact squared distance transform, whose
 * row pass is dilateRow. MaskColumns stores a mask fed in bands of rows as runs of marked rows per
 * column. After finish() it replays the mask row by row as each column's capped vertical distance
 * to the nearest mark. Its calls go start, addRows any number of times, finish, then seek if
 * needed and row once per row.
 */
#include "Dilate.h"

#include "effects/EffectBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace lumivex {

namespace {

// Integer floor of sqrt(v) for v >= 0.
int floorSqrt(std::int64_t v)
{
    // The double root can be one off for large v, and the two loops correct it to the exact floor;
    // e.g. v = 24 starts at 4 and stays there, since 16 <= 24 < 25.
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
    while (root * root > v)
        --root;
    while ((root + 1) * (root + 1) <= v)
        ++root;
    return static_cast<int>(root);
}

// Up to this radius the disc is put together from 2r + 1 rows (each pass one vectorised
// compare); beyond it the squared distance to the nearest mark is worked out exactly in
// two passes whatever the radius.
constexpr int kDiscRowsUpTo = 24;

// The same disc by the squared Euclidean distance transform: down every column the
// distance to the nearest mark (capped past the radius), then along every row the lower
// envelope of the parabolas (x - q)^2 + g(q)^2, which gives each pixel its squared
// distance to the nearest mark.
void dilateByDistance(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances, const std::atomic<bool>* stop)
{
    const auto w = static_cast<std::size_t>(width);
    // Distances stop at radius + 1, since anything farther cannot reach the disc; the cap also
    // keeps values within 16 bits.
    const auto cap = static_cast<std::uint16_t>(std::min(radius + 1, 65535));
    distances.resize(w * static_cast<std::size_t>(height));
    // Down pass: each column's distance to the nearest mark at or above; the top row starts from
    // cap. Each pass checks stop once per row and returns with out partly written.
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        const std::uint8_t* m = mask + static_cast<std::size_t>(y) * maskPitch;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        const std::uint16_t* above = y > 0 ? d - w : nullptr;
        for (std::size_t x = 0; x < w; ++x)
            d[x] = m[x] ? std::uint16_t { 0 }
                        : static_cast<std::uint16_t>(std::min<int>(above ? above[x] + 1 : cap, cap));
    }
    // Up pass: the nearest mark below is kept where it is nearer, so each entry ends as the capped
    // vertical distance to the nearest mark in its column.
    for (int y = height - 2; y >= 0; --y) {
        if (stopped(stop))
            return;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        const std::uint16_t* below = d + w;
        for (std::size_t x = 0; x < w; ++x)
            d[x] = std::min<std::uint16_t>(d[x], static_cast<std::uint16_t>(std::min<int>(below[x] + 1, cap)));
    }
    std::vector<int> sites;
    std::vector<double> bounds;
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        dilateRow(distances.data() + static_cast<std::size_t>(y) * w, width, radius,
            out + static_cast<std::size_t>(y) * outPitch, sites, bounds);
    }
}

} // namespace

// d holds each column's vertical distance g. sites[0..k] keeps the lower envelope of the parabolas
// (x - q)^2 + g(q)^2, with bounds[k] the x from which site k is lowest. Sites are added in
// increasing q, as the loop gives them.
void dilateRow(const std::uint16_t* d, int width, int radius, std::uint8_t* o, std::vector<int>& sites,
    std::vector<double>& bounds)
{
    const auto w = static_cast<std::size_t>(width);
    sites.resize(w);
    bounds.resize(w + 1);
    const std::int64_t limit = std::int64_t { radius } * radius;
    auto f = [&](int q) { return std::int64_t { d[q] } * d[q]; };
    int k = -1;
    for (int q = 0; q < width; ++q) {
        // A column farther than radius cannot bring any pixel within the disc, so it stays out of
        // the envelope.
        if (d[q] > radius)
            continue;
        double cross = 0.0;
        while (k >= 0) {
            const int p = sites[static_cast<std::size_t>(k)];
            // cross is where q's parabola meets p's. E.g. p = 2 with g 0 and q = 6 with g 2 give
            // ((4 + 36) - (0 + 4)) / 8 = 4.5, so x up to 4 stays with p and x = 5 takes q. If
            // cross lies at or before p's own start, p is never lowest and is dropped.
            cross = static_cast<double>((f(q) + std::int64_t { q } * q) - (f(p) + std::int64_t { p } * p))
                / (2.0 * (q - p));
            if (cross > bounds[static_cast<std::size_t>(k)])
                break;
            --k;
        }
        ++k;
        sites[static_cast<std::size_t>(k)] = q;
        bounds[static_cast<std::size_t>(k)] = k == 0 ? -std::numeric_limits<double>::infinity() : cross;
        // The infinite bound after the last site stops the scan below.
        bounds[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
    }
    // With no column within radius, the whole row stays unmarked.
    if (k < 0) {
        std::memset(o, 0, w);
        return;
    }
    int j = 0;
    for (int x = 0; x < width; ++x) {
        // x only grows, so j only moves forward and the row costs time linear in its width.
        while (bounds[static_cast<std::size_t>(j) + 1] < x)
            ++j;
        const std::int64_t dx = x - sites[static_cast<std::size_t>(j)];
        // 1 where the squared distance to the nearest site is at most radius squared.
        o[x] = static_cast<std::uint8_t>(dx * dx + f(sites[static_cast<std::size_t>(j)]) <= limit);
    }
}

void dilateDisc(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances, const std::atomic<bool>* stop)
{
    if (width < 1 || height < 1)
        return;
    const auto w = static_cast<std::size_t>(width);
    // Radius 0 or less marks only the marks themselves, written as 0 or 1.
    if (radius <= 0) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* m = mask + static_cast<std::size_t>(y) * maskPitch;
            std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
            for (std::size_t x = 0; x < w; ++x)
                o[x] = m[x] != 0;
        }
        return;
    }
    if (radius > kDiscRowsUpTo) {
        dilateByDistance(mask, maskPitch, width, height, radius, out, outPitch, distances, stop);
        return;
    }
    // Per row the distance to the nearest mark in that row, capped just past the radius;
    // a row without marks is skipped altogether.
    const std::uint16_t cap = static_cast<std::uint16_t>(std::min(radius + 1, 65535));
    distances.resize(w * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        const std::uint8_t* m = mask + static_cast<std::size_t>(y) * maskPitch;
        if (std::find_if(m, m + w, [](std::uint8_t b) { return b != 0; }) == m + w)
            continue;
        marked[static_cast<std::size_t>(y)] = 1;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        // A left-to-right sweep, then a right-to-left one, give each pixel its capped distance to
        // the nearest mark in the row.
        std::uint16_t run = cap;
        for (std::size_t x = 0; x < w; ++x) {
            run = m[x] ? std::uint16_t { 0 } : static_cast<std::uint16_t>(std::min<int>(run + 1, cap));
            d[x] = run;
        }
        run = cap;
        for (std::size_t x = w; x-- > 0;) {
            run = m[x] ? std::uint16_t { 0 } : static_cast<std::uint16_t>(std::min<int>(run + 1, cap));
            d[x] = std::min(d[x], run);
        }
    }
    // Row dy away, a mark within sqrt(r^2 - dy^2) columns is within the disc.
    std::vector<std::uint16_t> halfWidth(static_cast<std::size_t>(radius) + 1);
    // E.g. radius 5 at dy 3 gives floor(sqrt(25 - 9)) = 4 columns.
    for (int dy = 0; dy <= radius; ++dy)
        halfWidth[static_cast<std::size_t>(dy)] = static_cast<std::uint16_t>(
            floorSqrt(std::int64_t { radius } * radius - std::int64_t { dy } * dy));
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
        std::memset(o, 0, w);
        // Only rows within radius above or below can hold marks inside the disc, and rows without
        // marks are skipped.
        const int from = std::max(0, y - radius);
        const int to = std::min(height - 1, y + radius);
        for (int ys = from; ys <= to; ++ys) {
            if (!marked[static_cast<std::size_t>(ys)])
                continue;
            const std::uint16_t reach = halfWidth[static_cast<std::size_t>(std::abs(ys - y))];
            const std::uint16_t* d = distances.data() + static_cast<std::size_t>(ys) * w;
            for (std::size_t x = 0; x < w; ++x)
                o[x] |= static_cast<std::uint8_t>(d[x] <= reach);
        }
    }
}

// Drops anything held and opens every column with no run (-1). On failed allocation it returns
// false, holding nothing.
bool MaskColumns::start(int width)
{
    release();
    try {
        m_open.assign(static_cast<std::size_t>(width), -1);
        m_last.assign(static_cast<std::size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    m_width = width;
    return true;
}

// Records the column's open run as [begin, m_height), so it ends before the current row.
void MaskColumns::close(int column)
{
    std::int32_t& open = m_open[static_cast<std::size_t>(column)];
    m_found.push_back({ column, { open, m_height } });
    open = -1;
}

void MaskColumns::addRows(const std::uint8_t* rows, std::size_t pitch, int count)
{
    const auto w = static_cast<std::size_t>(m_width);
    if (count < 1)
        return;
    // A null band counts as count rows with no marks; runs are closed once for consecutive null
    // bands, which m_lastEmpty tracks.
    if (!rows) {
        // Rows without marks end every open run.
        if (!m_lastEmpty) {
            for (int x = 0; x < m_width; ++x)
                if (m_open[static_cast<std::size_t>(x)] >= 0)
                    close(x);
            std::fill(m_last.begin(), m_last.end(), std::uint8_t { 0 });
            m_lastEmpty = true;
        }
        m_height += count;
        return;
    }
    // Inside the loop, m_height is the index of the row being read.
    for (int r = 0; r < count; ++r, ++m_height) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(r) * pitch;
        // Only the columns where this row differs from the one above begin or end a run;
        // glyph rows mostly repeat the row above, so equal words are skipped whole.
        std::size_t x = 0;
        while (x < w) {
            // Equal 8-byte words from this row and m_last mean no column there changes state.
            if (x + 8 <= w) {
                std::uint64_t a = 0;
                std::uint64_t b = 0;
                std::memcpy(&a, row + x, 8);
                std::memcpy(&b, m_last.data() + x, 8);
                if (a == b) {
                    x += 8;
                    continue;
                }
            }
            const std::size_t end = std::min(x + 8, w);
            for (; x < end; ++x) {
                const bool marked = row[x] != 0;
                // Only a change between marked and unmarked matters. m_last is written just then,
                // so it may keep a different nonzero byte while the column stays marked.
                if (marked == (m_last[x] != 0))
                    continue;
                if (marked)
                    m_open[x] = m_height;
                else
                    close(static_cast<int>(x));
                m_last[x] = row[x];
            }
        }
        m_lastEmpty = false;
    }
}

bool MaskColumns::finish()
{
    try {
        // Runs still open at the end close at the total height.
        for (int x = 0; x < m_width; ++x)
            if (m_open[static_cast<std::size_t>(x)] >= 0)
                close(x);
        // The runs by column (found in the order they ended, so each column's top-down).
        m_first.assign(static_cast<std::size_t>(m_width) + 1, 0);
        for (const Found& f : m_found)
            ++m_first[static_cast<std::size_t>(f.column) + 1];
        for (std::size_t x = 0; x < static_cast<std::size_t>(m_width); ++x)
            m_first[x + 1] += m_first[x];
        m_runs.resize(m_found.size());
        // next walks each column's slots in order, so each column's runs keep the order in which
        // they were found.
        std::vector<std::uint32_t> next(m_first.begin(), m_first.end() - 1);
        for (const Found& f : m_found)
            m_runs[next[static_cast<std::size_t>(f.column)]++] = f.run;
        m_cursor.assign(static_cast<std::size_t>(m_width), 0);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    // The build buffers are freed; only the sorted runs and cursors remain.
    std::vector<std::int32_t>().swap(m_open);
    std::vector<std::uint8_t>().swap(m_last);
    std::vector<Found>().swap(m_found);
    // row() starts at row 0 unless seek() moves it.
    m_row = 0;
    return true;
}

void MaskColumns::release()
{
    m_width = m_height = 0;
    m_lastEmpty = true;
    std::vector<std::int32_t>().swap(m_open);
    std::vector<std::uint8_t>().swap(m_last);
    std::vector<Found>().swap(m_found);
    std::vector<std::uint32_t>().swap(m_first);
    std::vector<Run>().swap(m_runs);
    std::vector<std::uint32_t>().swap(m_cursor);
}

// Puts each column's cursor on the first run that ends after y, found by binary search on the
// column's sorted runs; row() then continues from y.
void MaskColumns::seek(int y)
{
    for (std::size_t x = 0; x < static_cast<std::size_t>(m_width); ++x) {
        const Run* first = m_runs.data() + m_first[x];
        const Run* last = m_runs.data() + m_first[x + 1];
        const Run* at = std::partition_point(first, last, [y](const Run& run) { return run.end <= y; });
        m_cursor[x] = static_cast<std::uint32_t>(at - m_runs.data());
    }
    m_row = y;
}

void MaskColumns::row(std::uint16_t* distances, std::uint16_t cap, std::uint8_t* marks)
{
    // Each call serves the next row. The cursors only move forward, so going back needs seek().
    const int y = m_row++;
    const std::int64_t most = cap;
    for (std::size_t x = 0; x < static_cast<std::size_t>(m_width); ++x) {
        const std::uint32_t first = m_first[x];
        const std::uint32_t last = m_first[x + 1];
        std::uint32_t c = m_cursor[x];
        while (c < last && m_runs[c].end <= y)
            ++c;
        m_cursor[x] = c;
        std::int64_t d = most;
        // Inside the cursor's run the distance is 0; above it, the distance is the rows down to
        // its start.
        if (c < last) {
            if (m_runs[c].begin <= y)
                d = 0;
            else
                d = std::min<std::int64_t>(d, m_runs[c].begin - y);
        }
        // The run before the cursor last covers row end - 1. Example: runs [3,5) and [9,12) at y =
        // 7 give min(cap, 9 - 7, 7 - 4) = 2.
        if (c > first)
            d = std::min<std::int64_t>(d, y - (m_runs[c - 1].end - 1));
        distances[x] = static_cast<std::uint16_t>(d);
        marks[x] = static_cast<std::uint8_t>(d == 0);
    }
}

std::size_t MaskColumns::bytes() const
{
    // Counts capacity rather than size, so the figure is the memory the vectors hold.
    return m_open.capacity() * sizeof(std::int32_t) + m_last.capacity() + m_found.capacity() * sizeof(Found)
        + (m_first.capacity() + m_cursor.capacity()) * sizeof(std::uint32_t) + m_runs.capacity() * sizeof(Run);
}

} // namespace lumivex
