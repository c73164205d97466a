#include "vector/GradientStops.h"

#include "effects/EffectBlocks.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lumivex {

std::vector<StopColour> reducedRows(int first, int last, int supersample,
    const std::function<FrameRowColour(int frameRow)>& rowColour)
{
    const int s = std::max(supersample, 1);
    std::vector<StopColour> rows;
    std::vector<bool> counted;
    rows.reserve(static_cast<std::size_t>(std::max(last - first, 0)));
    for (int j = first; j < last; ++j) {
        double sum[3] = { 0.0, 0.0, 0.0 };
        double alpha = 0.0;
        int n = 0;
        StopColour any;
        for (int t = 0; t < s; ++t) {
            const FrameRowColour c = rowColour(std::max(s * j - s / 2 + t, 0));
            if (!c.counts)
                continue;
            ++n;
            any = c.colour;
            sum[0] += c.colour.red * c.colour.alpha;
            sum[1] += c.colour.green * c.colour.alpha;
            sum[2] += c.colour.blue * c.colour.alpha;
            alpha += c.colour.alpha;
        }
        StopColour out;
        if (n > 0) {
            if (alpha > 0.0)
                out = { sum[0] / alpha, sum[1] / alpha, sum[2] / alpha, alpha / n };
            else
                out = { any.red, any.green, any.blue, 0.0 };
        }
        rows.push_back(out);
        counted.push_back(n > 0);
    }
    // Rows no frame row counts in: their nearest counted neighbour's colour, unseen.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (counted[i])
            continue;
        std::size_t nearest = rows.size();
        for (std::size_t d = 1; d < rows.size() && nearest == rows.size(); ++d) {
            if (i >= d && counted[i - d])
                nearest = i - d;
            else if (i + d < rows.size() && counted[i + d])
                nearest = i + d;
        }
        if (nearest < rows.size())
            rows[i] = { rows[nearest].red, rows[nearest].green, rows[nearest].blue, 0.0 };
    }
    return rows;
}

std::vector<OutputRun> outputRunsOf(const std::vector<FrameRun>& runs, int supersample)
{
    const int s = std::max(supersample, 1);
    const int half = s / 2;
    std::vector<OutputRun> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const FrameRun& run = runs[i];
        // Output rows wholly inside [begin, end): s*j - half >= begin, s*j - half + s <= end.
        const int first = floorDiv(std::int64_t { run.begin } + half + s - 1, s);
        const int last = std::max(floorDiv(std::int64_t { run.end } + half, s), first);
        if (i > 0) {
            // The edge between this run and the one before: on an output row's edge, or
            // inside one output row, which then has frame rows of both.
            const int row = floorDiv(std::int64_t { run.begin } + half, s);
            const bool onEdge = std::int64_t { row } * s == std::int64_t { run.begin } + half;
            if (onEdge)
                out.push_back({ row, row, nullptr });
            else
                out.push_back({ row, row + 1, nullptr });
        }
        out.push_back({ first, last, run.fractions });
    }
    return out;
}

std::vector<GradientStop> runStops(const std::vector<StopColour>& rows, int firstRow,
    const std::vector<OutputRun>& runs)
{
    std::vector<GradientStop> stops;
    if (rows.empty())
        return stops;
    const int lastRow = firstRow + static_cast<int>(rows.size()) - 1;
    const auto rowAt = [&](int j) { return rows[static_cast<std::size_t>(std::clamp(j, firstRow, lastRow) - firstRow)]; };
    for (const OutputRun& run : runs) {
        const auto stop = [&](double position, int row) {
            // Rounding may put a run's first row above the edge the run before ended on.
            const double at = stops.empty() ? position : std::max(position, stops.back().position);
            stops.push_back({ at, rowAt(row) });
        };
        if (run.first >= run.last) {
            stop(run.first, run.first - 1);
            if (run.fractions)
                for (std::size_t f = 0; f < run.fractions->size(); ++f)
                    stop(run.first, run.first);
            stop(run.first, run.first);
            continue;
        }
        stop(run.first, run.first);
        if (run.fractions) {
            const int span = run.last - 1 - run.first;
            for (const double f : *run.fractions) {
                const int row = run.first + static_cast<int>(std::lround(f * span));
                stop(row + 0.5, row);
            }
        }
        stop(run.last, run.last - 1);
    }
    return stops;
}

namespace {

double level(const StopColour& c, int channel)
{
    switch (channel) {
    case 0:
        return c.red;
    case 1:
        return c.green;
    case 2:
        return c.blue;
    default:
        return 255.0 * c.alpha;
    }
}

// Whether the straight line from samples[from] to samples[to] passes within `tolerance`
// of every sample between them.
bool lineHolds(const std::vector<StopColour>& samples, std::size_t from, std::size_t to, double tolerance)
{
    for (std::size_t m = from + 1; m < to; ++m) {
        const double t = static_cast<double>(m - from) / static_cast<double>(to - from);
        for (int c = 0; c < 4; ++c) {
            const double a = level(samples[from], c);
            const double b = level(samples[to], c);
            if (std::fabs(a + (b - a) * t - level(samples[m], c)) > tolerance)
                return false;
        }
    }
    return true;
}

} // namespace

std::vector<double> simplifiedFractions(const std::vector<StopColour>& samples, double tolerance)
{
    std::vector<double> fractions;
    if (samples.size() < 3)
        return fractions;
    const double last = static_cast<double>(samples.size() - 1);
    std::size_t from = 0;
    while (from + 1 < samples.size()) {
        std::size_t to = from + 1;
        while (to + 1 < samples.size() && lineHolds(samples, from, to + 1, tolerance))
            ++to;
        if (to + 1 < samples.size())
            fractions.push_back(static_cast<double>(to) / last);
        from = to;
    }
    return fractions;
}

StopColour colourAt(const std::vector<GradientStop>& stops, double y)
{
    if (stops.empty())
        return {};
    if (y < stops.front().position)
        return stops.front().colour;
    // The last stop at or above y, and the one after it.
    const auto after = std::upper_bound(stops.begin(), stops.end(), y,
        [](double v, const GradientStop& s) { return v < s.position; });
    if (after == stops.end())
        return stops.back().colour;
    const GradientStop& a = *(after - 1);
    const GradientStop& b = *after;
    if (b.position <= a.position)
        return a.colour;
    const double t = (y - a.position) / (b.position - a.position);
    const auto mix = [t](double p, double q) { return p + (q - p) * t; };
    return { mix(a.colour.red, b.colour.red), mix(a.colour.green, b.colour.green), mix(a.colour.blue, b.colour.blue),
        mix(a.colour.alpha, b.colour.alpha) };
}

} // namespace lumivex
