#pragma once
// The outline's dilation. Touches only the rows and scratch it is given, so any thread
// may call it on its own data.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

// The long loops look at `stop` (when given) once per row and leave their output
// unfinished as soon as it is set; the caller that set it throws that output away.

// Disc dilation: out (width x height bytes) gets 1 where a marked byte of `mask` lies
// within the Euclidean distance `radius` (both in pixels), 0 elsewhere. `distances` is
// scratch. Costs (2 * radius + 1) passes over the rows, each vectorised.
void dilateDisc(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances,
    const std::atomic<bool>* stop = nullptr);

// One row of the same disc from the distance down (or up) each column to the nearest
// mark, capped anywhere past the radius: out (width bytes) gets 1 where a mark lies
// within `radius`. `sites` and `bounds` are scratch (no allocation once they hold width
// and width + 1 values).
void dilateRow(const std::uint16_t* columnDistances, int width, int radius, std::uint8_t* out, std::vector<int>& sites,
    std::vector<double>& bounds);

// A mask kept as the runs of marks down each of its columns: the distance down a column
// to the nearest mark then follows for any row without the mask's rows, so that a tall
// mask is dilated a band of rows at a time in memory of the band's size. Rows are added
// top-down once; after finish() any number of seek() and rows() calls read it. Belongs
// to one thread at a time.
class MaskColumns {
public:
    // Starts a mask `width` columns wide with no rows. False when memory ran out.
    bool start(int width);
    // Adds `count` rows below those added so far (`pitch` bytes apart; nullptr: rows
    // without a mark).
    void addRows(const std::uint8_t* rows, std::size_t pitch, int count);
    // Ends the mask; its rows below those added hold no mark. False when memory ran out.
    bool finish();
    void release();

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The next rows() call gives row y (any row, also beyond the mask).
    void seek(int y);
    // The row after the one given last (or the one seek() named): per column the
    // distance in rows to the nearest mark, capped at `cap`, and 1 where the row itself
    // is marked, 0 elsewhere.
    void row(std::uint16_t* distances, std::uint16_t cap, std::uint8_t* marks);

    std::size_t bytes() const;

private:
    struct Run {
        std::int32_t begin;
        std::int32_t end;
    };
    struct Found {
        std::int32_t column;
        Run run;
    };
    void close(int column);

    int m_width = 0;
    int m_height = 0;
    // While rows are added: where each column's open run began (-1: none), the last row.
    std::vector<std::int32_t> m_open;
    std::vector<std::uint8_t> m_last;
    bool m_lastEmpty = true;
    std::vector<Found> m_found;
    // After finish(): column x's runs are m_runs[m_first[x], m_first[x + 1]), top-down.
    std::vector<std::uint32_t> m_first;
    std::vector<Run> m_runs;
    // Per column the first run that ends below the row given next.
    std::vector<std::uint32_t> m_cursor;
    int m_row = 0;
};

} // namespace lumivex
