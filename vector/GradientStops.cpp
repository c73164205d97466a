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
        // The first run also takes the row its first frame row lies in, and the last run
        // the row of its last: beyond them no other run has rows.
        const int first = i == 0 ? blockOf(run.begin, s) : floorDiv(std::int64_t { run.begin } + half + s - 1, s);
        const int whole = i + 1 == runs.size() ? blockOf(std::int64_t { run.end } - 1, s) + 1
                                               : floorDiv(std::int64_t { run.end } + half, s);
        const int last = std::max(whole, first);
        if (i > 0) {
            // The edge between this run and the one before: on an output row's edge, or
            // inside one output row, which then has frame rows of both.
            const int row = floorDiv(std::int64_t { run.begin } + half, s);
            const bool onEdge = std::int64_t { row } * s == std::int64_t { run.begin } + half;
            if (onEdge)
                out.push_back({ row, row, 0 });
            else
                out.push_back({ row, row + 1, 0 });
        }
        out.push_back({ first, last, run.stops });
    }
    return out;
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

// Where a polyline through `samples` may be cut so that each straight piece stays within
// `tolerance` of every sample it passes: from each cut the piece runs to the furthest
// sample it can reach. The slopes that keep a piece within the tolerance of every sample
// passed so far form an interval per channel; a piece can reach a sample when the slope
// to it lies in all of them, so each sample is looked at once.
std::vector<std::size_t> greedyCuts(const std::vector<StopColour>& samples, double tolerance)
{
    std::vector<std::size_t> cuts;
    const std::size_t n = samples.size();
    std::size_t from = 0;
    while (from + 1 < n) {
        double low[4];
        double high[4];
        for (int c = 0; c < 4; ++c) {
            low[c] = -1e300;
            high[c] = 1e300;
        }
        std::size_t to = from + 1;
        while (to + 1 < n) {
            // Sample `to` is passed on the way to to + 1: it narrows the slopes.
            const double d = static_cast<double>(to - from);
            for (int c = 0; c < 4; ++c) {
                const double rise = level(samples[to], c) - level(samples[from], c);
                low[c] = std::max(low[c], (rise - tolerance) / d);
                high[c] = std::min(high[c], (rise + tolerance) / d);
            }
            const double next = static_cast<double>(to + 1 - from);
            bool reaches = true;
            for (int c = 0; c < 4 && reaches; ++c) {
                const double slope = (level(samples[to + 1], c) - level(samples[from], c)) / next;
                reaches = slope >= low[c] - 1e-12 && slope <= high[c] + 1e-12;
            }
            if (!reaches)
                break;
            ++to;
        }
        if (to + 1 < n)
            cuts.push_back(to);
        from = to;
    }
    return cuts;
}

// How far the polyline through the ends and `cuts` (ascending) misses row i, the largest
// of the channels.
double missAt(const std::vector<StopColour>& rows, const std::vector<std::size_t>& cuts, std::size_t i)
{
    std::size_t a = 0;
    std::size_t b = rows.size() - 1;
    for (const std::size_t c : cuts) {
        if (c <= i)
            a = c;
        if (c >= i) {
            b = c;
            break;
        }
    }
    if (a == b)
        return 0.0;
    const double t = static_cast<double>(i - a) / static_cast<double>(b - a);
    double most = 0.0;
    for (int c = 0; c < 4; ++c) {
        const double p = level(rows[a], c);
        const double q = level(rows[b], c);
        most = std::max(most, std::fabs(p + (q - p) * t - level(rows[i], c)));
    }
    return most;
}

} // namespace

std::vector<std::size_t> closestRows(const std::vector<StopColour>& rows, std::size_t count)
{
    std::vector<std::size_t> picked;
    if (count == 0)
        return picked;
    const std::size_t n = rows.size();
    if (n < count + 2) {
        // Every row between the ends, then the last of them (or the first row) again.
        for (std::size_t i = 1; i + 1 < n; ++i)
            picked.push_back(i);
        while (picked.size() < count)
            picked.push_back(picked.empty() ? 0 : picked.back());
        return picked;
    }
    // The smallest tolerance the greedy cut meets with `count` cuts, to a hundredth of a level.
    double low = 0.0;
    double high = 1024.0;
    while (high - low > 0.01) {
        const double middle = (low + high) / 2.0;
        if (greedyCuts(rows, middle).size() <= count)
            high = middle;
        else
            low = middle;
    }
    picked = greedyCuts(rows, high);
    // Cuts to spare go where the polyline misses most.
    while (picked.size() < count) {
        std::size_t worst = 0;
        double most = -1.0;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (std::binary_search(picked.begin(), picked.end(), i))
                continue;
            const double miss = missAt(rows, picked, i);
            if (miss > most) {
                most = miss;
                worst = i;
            }
        }
        picked.insert(std::upper_bound(picked.begin(), picked.end(), worst), worst);
    }
    return picked;
}

std::vector<GradientStop> runStops(const std::vector<StopColour>& rows, int firstRow,
    const std::vector<OutputRun>& runs)
{
    std::vector<GradientStop> stops;
    if (rows.empty())
        return stops;
    const int lastRow = firstRow + static_cast<int>(rows.size()) - 1;
    const auto rowAt = [&](int j) { return rows[static_cast<std::size_t>(std::clamp(j, firstRow, lastRow) - firstRow)]; };
    const auto stop = [&](double position, int row) {
        // Rounding may put a run's first row above the edge the run before ended on.
        const double at = stops.empty() ? position : std::max(position, stops.back().position);
        stops.push_back({ at, rowAt(row) });
    };
    for (const OutputRun& run : runs) {
        if (run.first >= run.last) {
            stop(run.first, run.first - 1);
            stop(run.first, run.first - 1);
            for (std::size_t i = 0; i < run.stops; ++i)
                stop(run.first, run.first);
            stop(run.first, run.first);
            stop(run.first, run.first);
            continue;
        }
        // The first and last row's colour from the run's edge to the row's centre: at every
        // centre the gradient is the row itself, and the runs meet in a hard step.
        stop(run.first, run.first);
        stop(run.first + 0.5, run.first);
        if (run.stops > 0) {
            std::vector<StopColour> own;
            for (int j = run.first; j < run.last; ++j)
                own.push_back(rowAt(j));
            for (const std::size_t i : closestRows(own, run.stops))
                stop(run.first + static_cast<double>(i) + 0.5, run.first + static_cast<int>(i));
        }
        stop(run.last - 0.5, run.last - 1);
        stop(run.last, run.last - 1);
    }
    return stops;
}

std::vector<double> simplifiedFractions(const std::vector<StopColour>& samples, double tolerance)
{
    std::vector<double> fractions;
    if (samples.size() < 3)
        return fractions;
    const double last = static_cast<double>(samples.size() - 1);
    for (const std::size_t cut : greedyCuts(samples, tolerance))
        fractions.push_back(static_cast<double>(cut) / last);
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
