#pragma once
// The blurs of the effects, each costing the same for any radius (running sums). Planes
// are rows of floats; a function touches only the plane and scratch it is given, so any
// thread may call it on its own data.

#include <atomic>
#include <cstddef>
#include <vector>

namespace lumivex {

// The long loops look at `stop` (when given) once per row and leave their output
// unfinished as soon as it is set; the caller that set it throws that output away.

// Three box blurs approximating a Gaussian of the given standard deviation: the radius
// of each pass (0 = none).
struct BoxPasses {
    int radius[3] = { 0, 0, 0 };
    int reach() const { return radius[0] + radius[1] + radius[2]; }
};
BoxPasses boxPassesFor(double sigma);

// Blurs a plane of width x height values (rows `pitch` apart) across and down with the
// passes, values beyond the plane counting as 0. The total is kept (up to float
// rounding) as long as nothing is pushed beyond the plane: a plane with `reach()`
// empty pixels round its content keeps all of it. `line` is scratch: a row, and the
// largest radius + 1 rows.
void boxBlur(float* plane, std::size_t pitch, int width, int height, const BoxPasses& passes, std::vector<float>& line,
    const std::atomic<bool>* stop = nullptr);

// Blurs rows of premultiplied colours (four floats per pixel: r, g, b, alpha) twice with
// a box of a radius that grows from 0 on row 0 to `radius` on row rampRows - 1, across
// and down; row j's window across is j's own, down it reaches rows [j - R(j), j + R(j)]
// with R(j) = round(radius * j / (rampRows - 1)). Values beyond the plane (height rows)
// count as 0. `sums` is scratch.
void softenRows(float* plane, int width, int height, int radius, int rampRows, std::vector<double>& sums,
    const std::atomic<bool>* stop = nullptr);

// The same rows, bit for bit, in less memory: the down pass keeps two rows of sums and a
// ring of radius + 2 rows (`ring`) instead of the sums of every row, as long as the
// radius grows by at most one row a row (radius <= rampRows - 1; otherwise it takes
// softenRows' way). For planes too tall for the sums of every row.
void softenRowsInRing(float* plane, int width, int height, int radius, int rampRows, std::vector<double>& sums,
    std::vector<float>& ring, const std::atomic<bool>* stop = nullptr);

} // namespace lumivex
