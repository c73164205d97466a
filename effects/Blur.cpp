#include "Blur.h"

#include "effects/EffectBlocks.h"

#include <algorithm>
#include <cmath>

namespace lumivex {

BoxPasses boxPassesFor(double sigma)
{
    BoxPasses passes;
    if (!(sigma > 0.0))
        return passes;
    // Three boxes of widths wl or wl + 2 (odd) whose variances add up to sigma^2.
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < n; ++i)
        passes.radius[i] = ((i < m ? lower : lower + 2) - 1) / 2;
    // Below about 0.8 every box would be one pixel wide: the narrowest blur there is.
    if (passes.reach() == 0)
        passes.radius[0] = 1;
    return passes;
}

void boxBlur(float* plane, std::size_t pitch, int width, int height, const BoxPasses& passes, std::vector<float>& line,
    const std::atomic<bool>* stop)
{
    if (width < 1 || height < 1)
        return;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Across: a running sum over the row, zeros beyond it.
    for (int r : passes.radius) {
        if (r <= 0)
            continue;
        const auto ru = static_cast<std::size_t>(r);
        const float scale = 1.0f / static_cast<float>(2 * r + 1);
        line.assign(w + 2 * ru + 1, 0.0f);
        for (std::size_t y = 0; y < h; ++y) {
            if (stopped(stop))
                return;
            float* row = plane + y * pitch;
            std::copy(row, row + w, line.begin() + static_cast<std::ptrdiff_t>(ru));
            // line[x + ru] is row[x]; the window of x is line[x, x + 2r].
            double sum = 0.0;
            for (std::size_t i = 0; i < 2 * ru; ++i)
                sum += line[i];
            for (std::size_t x = 0; x < w; ++x) {
                sum += line[x + 2 * ru];
                row[x] = static_cast<float>(sum) * scale;
                sum -= line[x];
            }
        }
    }
    // Down: the sum of the window's rows, kept for all columns at once.
    for (int r : passes.radius) {
        if (r <= 0)
            continue;
        const float scale = 1.0f / static_cast<float>(2 * r + 1);
        // Rows enter the window before they are written; the r + 1 rows that still have to
        // leave it after they were written are kept in a ring.
        const std::size_t kept = static_cast<std::size_t>(r) + 1;
        line.resize(kept * w);
        auto source = [&](std::size_t y) { return line.data() + (y % kept) * w; };
        std::vector<float> window(w, 0.0f);
        for (std::size_t y = 0; y < std::min(h, static_cast<std::size_t>(r)); ++y)
            for (std::size_t x = 0; x < w; ++x)
                window[x] += plane[y * pitch + x];
        for (std::size_t y = 0; y < h; ++y) {
            if (stopped(stop))
                return;
            const std::size_t enter = y + static_cast<std::size_t>(r);
            if (enter < h)
                for (std::size_t x = 0; x < w; ++x)
                    window[x] += plane[enter * pitch + x];
            float* row = plane + y * pitch;
            std::copy(row, row + w, source(y));
            for (std::size_t x = 0; x < w; ++x)
                row[x] = window[x] * scale;
            if (y >= static_cast<std::size_t>(r)) {
                const float* leave = source(y - static_cast<std::size_t>(r));
                for (std::size_t x = 0; x < w; ++x)
                    window[x] -= leave[x];
            }
        }
    }
}

namespace {

// Row j's radius of the softening: 0 on row 0, `radius` on row rampRows - 1.
std::vector<std::size_t> softRadii(std::size_t h, int radius, int rampRows)
{
    std::vector<std::size_t> radii(h);
    for (std::size_t j = 0; j < h; ++j)
        radii[j] = static_cast<std::size_t>(std::lround(
            static_cast<double>(radius) * static_cast<double>(j) / static_cast<double>(rampRows - 1)));
    return radii;
}

// Across: prefix sums of the row, each pixel the mean of its window; twice.
void softenAcross(float* plane, std::size_t w, std::size_t h, const std::vector<std::size_t>& radii,
    std::vector<double>& sums, const std::atomic<bool>* stop)
{
    const std::size_t stride = 4 * w;
    for (int pass = 0; pass < 2; ++pass) {
        sums.assign(stride + 4, 0.0);
        double* prefix = sums.data();
        for (std::size_t j = 1; j < h; ++j) {
            if (stopped(stop))
                return;
            const std::size_t r = radii[j];
            if (r == 0)
                continue;
            float* row = plane + j * stride;
            prefix[0] = prefix[1] = prefix[2] = prefix[3] = 0.0;
            for (std::size_t i = 0; i < stride; ++i)
                prefix[i + 4] = prefix[i] + row[i];
            const double scale = 1.0 / static_cast<double>(2 * r + 1);
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t lo = x >= r ? x - r : 0;
                const std::size_t hi = std::min(w, x + r + 1);
                for (std::size_t c = 0; c < 4; ++c)
                    row[4 * x + c] = static_cast<float>((prefix[4 * hi + c] - prefix[4 * lo + c]) * scale);
            }
        }
    }
}

// Down: row j is the mean of rows [lo, hi) of the pass's input, the difference of the
// prefix sums of every column at hi and at lo.
void softenDown(float* plane, std::size_t w, std::size_t h, const std::vector<std::size_t>& radii,
    std::vector<double>& sums, const std::atomic<bool>* stop)
{
    const std::size_t stride = 4 * w;
    for (int pass = 0; pass < 2; ++pass) {
        sums.assign(stride * (h + 1), 0.0);
        const double* prefix = sums.data();
        for (std::size_t j = 0; j < h; ++j) {
            if (stopped(stop))
                return;
            const double* above = sums.data() + j * stride;
            double* here = sums.data() + (j + 1) * stride;
            const float* row = plane + j * stride;
            for (std::size_t i = 0; i < stride; ++i)
                here[i] = above[i] + row[i];
        }
        for (std::size_t j = 1; j < h; ++j) {
            if (stopped(stop))
                return;
            const std::size_t r = radii[j];
            if (r == 0)
                continue;
            const std::size_t lo = j >= r ? j - r : 0;
            const std::size_t hi = std::min(h, j + r + 1);
            const double scale = 1.0 / static_cast<double>(2 * r + 1);
            const double* a = prefix + lo * stride;
            const double* b = prefix + hi * stride;
            float* row = plane + j * stride;
            for (std::size_t i = 0; i < stride; ++i)
                row[i] = static_cast<float>((b[i] - a[i]) * scale);
        }
    }
}

// The same down pass with two running prefix sums instead of all of them, for windows
// whose ends only move down (lo and hi never decrease): the sum at hi adds the input
// rows as the window reaches them, the sum at lo the same rows in the same order as it
// leaves them, so both are the very doubles the prefix sums hold. The rows still to
// leave the window after they were written wait in a ring of `kept` rows.
void softenDownRunning(float* plane, std::size_t w, std::size_t h, const std::vector<std::size_t>& radii,
    std::size_t kept, std::vector<double>& sums, std::vector<float>& ring, const std::atomic<bool>* stop)
{
    const std::size_t stride = 4 * w;
    for (int pass = 0; pass < 2; ++pass) {
        sums.assign(2 * stride, 0.0);
        double* high = sums.data();
        double* low = high + stride;
        ring.resize(kept * stride);
        std::size_t highAt = 0;
        std::size_t lowAt = 0;
        for (std::size_t j = 0; j < h; ++j) {
            if (stopped(stop))
                return;
            const std::size_t r = radii[j];
            for (const std::size_t lo = j >= r ? j - r : 0; lowAt < lo; ++lowAt) {
                const float* row = ring.data() + (lowAt % kept) * stride;
                for (std::size_t i = 0; i < stride; ++i)
                    low[i] += row[i];
            }
            float* row = plane + j * stride;
            std::copy(row, row + stride, ring.data() + (j % kept) * stride);
            if (r == 0 || j == 0)
                continue;
            for (const std::size_t hi = std::min(h, j + r + 1); highAt < hi; ++highAt) {
                // Rows from j on are not written yet (row j is in the ring already).
                const float* entering = highAt == j ? ring.data() + (j % kept) * stride : plane + highAt * stride;
                for (std::size_t i = 0; i < stride; ++i)
                    high[i] += entering[i];
            }
            const double scale = 1.0 / static_cast<double>(2 * r + 1);
            for (std::size_t i = 0; i < stride; ++i)
                row[i] = static_cast<float>((high[i] - low[i]) * scale);
        }
    }
}

} // namespace

void softenRows(float* plane, int width, int height, int radius, int rampRows, std::vector<double>& sums,
    const std::atomic<bool>* stop)
{
    if (width < 1 || height < 2 || radius <= 0 || rampRows < 2)
        return;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::vector<std::size_t> radii = softRadii(h, radius, rampRows);
    softenAcross(plane, w, h, radii, sums, stop);
    softenDown(plane, w, h, radii, sums, stop);
}

void softenRowsInRing(float* plane, int width, int height, int radius, int rampRows, std::vector<double>& sums,
    std::vector<float>& ring, const std::atomic<bool>* stop)
{
    if (width < 1 || height < 2 || radius <= 0 || rampRows < 2)
        return;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::vector<std::size_t> radii = softRadii(h, radius, rampRows);
    softenAcross(plane, w, h, radii, sums, stop);
    // The window's ends move down only while the radius grows by at most a row a row.
    bool downwards = true;
    for (std::size_t j = 1; j < h && downwards; ++j)
        downwards = radii[j] <= radii[j - 1] + 1;
    if (!downwards) {
        softenDown(plane, w, h, radii, sums, stop);
        return;
    }
    softenDownRunning(plane, w, h, radii, radii.back() + 2, sums, ring, stop);
}

} // namespace lumivex
