#pragma once
// Gradient stops that give a picture's row colours back: the glass bands, the reflection
// and the reflected outline's fade are one colour per frame row, and a vertical gradient
// sampled at each output pixel's centre shows exactly the reduced colour of its row when
// a stop sits there.
//
// Rows and stops are in output rows of a frame reduced s x s (output row j is the block of
// frame rows [s*j - s/2, s*j - s/2 + s)); a stop's position is an output coordinate, row j
// spanning [j, j + 1). Colours are straight channels 0..255 with an opacity 0..1.
//
// The stops are laid per run of rows: a run is a stretch of frame rows that one formula
// paints (a band profile, or black), split off at the rows where the formula changes. Each
// run gets a stop at both its ends and a fixed number of stops inside, at the rows that
// keep the gradient closest to all of its rows; so the number of stops follows the runs,
// never the factor k: a file at factor 16 holds as many stops as at factor 1. Where two
// runs meet the stops are doubled (a hard step); where the meeting falls inside an output
// row, that row becomes a run of its own, flat.
//
// Pure functions: the place for the table tests.

#include <cstddef>
#include <functional>
#include <vector>

namespace lumivex {

struct StopColour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
    bool operator==(const StopColour&) const = default;
};

struct GradientStop {
    double position = 0.0; // output coordinate
    StopColour colour;
    bool operator==(const GradientStop&) const = default;
};

// What a frame row holds of an element: nothing (the row is not the element's, it does not
// count in its output row's mean), or a colour with an opacity (0 where the element lets
// what is under it show: a key colour).
struct FrameRowColour {
    bool counts = false;
    StopColour colour;
};

// The element's colour on output rows [first, last): the mean of the counting frame rows of
// each block, premultiplied by their opacity (colour sum(c * a) / sum(a), opacity the mean
// of a). Frame rows above the frame (negative) read row 0, as the reduction does. A row
// without a counting frame row takes the nearest one's colour with opacity 0.
std::vector<StopColour> reducedRows(int first, int last, int supersample,
    const std::function<FrameRowColour(int frameRow)>& rowColour);

// A stretch of frame rows [begin, end) and how many stops it gets besides its ends.
struct FrameRun {
    int begin = 0;
    int end = 0;
    std::size_t stops = 0;
};

// The same runs in output rows: each frame run's output rows that lie wholly inside it
// (and the rows the first run begins in and the last run ends in), and between two runs
// either nothing (they meet on an output row's edge: an empty run there keeps the number
// of stops) or the one output row they share (a run of one row, no stops inside).
struct OutputRun {
    int first = 0;
    int last = 0; // exclusive; first == last: an empty run at that edge
    std::size_t stops = 0;
};
std::vector<OutputRun> outputRunsOf(const std::vector<FrameRun>& runs, int supersample);

// The stops of output runs over `rows` (row j at rows[j - firstRow]): per run, its first
// row's colour at its top edge and at that row's centre, `stops` at the centres of the
// rows closestRows picks, its last row's colour at that row's centre and at its bottom
// edge. An empty run gives as many stops at its edge, the colours of the rows above and
// below it. Positions never decrease.
std::vector<GradientStop> runStops(const std::vector<StopColour>& rows, int firstRow,
    const std::vector<OutputRun>& runs);

// `count` rows strictly between rows[0] and rows.back() (indices, ascending, repeated
// when there are fewer rows) such that the polyline through both ends and them stays as
// close to every row as `count` rows allow with a greedy cut: the smallest tolerance for
// which cutting at the furthest row the line still holds needs at most `count`, the rest
// given to the worst rows then.
std::vector<std::size_t> closestRows(const std::vector<StopColour>& rows, std::size_t count);

// The fractions (excluding both ends) of a finely sampled profile where a polyline through
// the samples stays within `tolerance` levels of every sample, each channel and 255 times
// the opacity: samples i of n at i / (n - 1). Greedy from the first sample, so a smooth
// profile keeps few.
std::vector<double> simplifiedFractions(const std::vector<StopColour>& samples, double tolerance);

// The gradient at output coordinate y: linear between the stops around it, the first and
// last stop's colour beyond them, the later of two stops at one position below it.
StopColour colourAt(const std::vector<GradientStop>& stops, double y);

} // namespace lumivex
