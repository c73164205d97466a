#include "Dilate.h"

#include "effects/EffectBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lumivex {

namespace {

// Integer floor of sqrt(v) for v >= 0.
int floorSqrt(std::int64_t v)
{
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
    const auto cap = static_cast<std::uint16_t>(std::min(radius + 1, 65535));
    distances.resize(w * static_cast<std::size_t>(height));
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
    for (int y = height - 2; y >= 0; --y) {
        if (stopped(stop))
            return;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        const std::uint16_t* below = d + w;
        for (std::size_t x = 0; x < w; ++x)
            d[x] = std::min<std::uint16_t>(d[x], static_cast<std::uint16_t>(std::min<int>(below[x] + 1, cap)));
    }
    const std::int64_t limit = std::int64_t { radius } * radius;
    std::vector<int> sites(w);
    std::vector<double> bounds(w + 1);
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        const std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
        auto f = [&](int q) { return std::int64_t { d[q] } * d[q]; };
        int k = -1;
        for (int q = 0; q < width; ++q) {
            if (d[q] > radius)
                continue;
            double cross = 0.0;
            while (k >= 0) {
                const int p = sites[static_cast<std::size_t>(k)];
                cross = static_cast<double>((f(q) + std::int64_t { q } * q) - (f(p) + std::int64_t { p } * p))
                    / (2.0 * (q - p));
                if (cross > bounds[static_cast<std::size_t>(k)])
                    break;
                --k;
            }
            ++k;
            sites[static_cast<std::size_t>(k)] = q;
            bounds[static_cast<std::size_t>(k)] = k == 0 ? -std::numeric_limits<double>::infinity() : cross;
            bounds[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
        }
        if (k < 0) {
            std::memset(o, 0, w);
            continue;
        }
        int j = 0;
        for (int x = 0; x < width; ++x) {
            while (bounds[static_cast<std::size_t>(j) + 1] < x)
                ++j;
            const std::int64_t dx = x - sites[static_cast<std::size_t>(j)];
            o[x] = static_cast<std::uint8_t>(dx * dx + f(sites[static_cast<std::size_t>(j)]) <= limit);
        }
    }
}

} // namespace

void dilateDisc(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances, const std::atomic<bool>* stop)
{
    if (width < 1 || height < 1)
        return;
    const auto w = static_cast<std::size_t>(width);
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
    for (int dy = 0; dy <= radius; ++dy)
        halfWidth[static_cast<std::size_t>(dy)] = static_cast<std::uint16_t>(
            floorSqrt(std::int64_t { radius } * radius - std::int64_t { dy } * dy));
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
        std::memset(o, 0, w);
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

} // namespace lumivex
