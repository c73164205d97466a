#include "preview/Presentation.h"

#include "pixels/RowKernels.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumivex {

OutputSurface::OutputSurface(int width, int height)
    : m_raster(width, height)
{
}

namespace {

void reduceRow(PackedColor* out, const PackedColor* upper, const PackedColor* lower, int count)
{
    if (count > 0)
        rowKernels().halve(out, upper, lower, static_cast<std::size_t>(count));
}

void clearRows(Layer& raster, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    for (int row = y; row < y + h; ++row)
        std::fill_n(raster.row(row) + x, w, PackedColor{0});
}

} // namespace

void reduceFrameRow(const Layer& frame, int j, PackedColor* out, int count)
{
    reduceRow(out, frame.row(j == 0 ? 0 : 2 * j - 1), frame.row(2 * j), count);
}

// The frame is shown at half its own size with its top-left corner on the surface's and
// cut to width x height: a frame older than the latest resize shows black to its right
// and below when the client area grew, and only its top-left part when it shrank.
void presentPreview(OutputSurface& surface, const Layer* frame, int width, int height)
{
    Layer& raster = surface.raster();
    if (!raster.valid())
        return;
    width = std::clamp(width, 0, surface.width());
    height = std::clamp(height, 0, surface.height());

    int drawnWidth = 0;
    int drawnHeight = 0;
    if (frame && frame->valid()) {
        // Preview column i reads frame columns up to 2i; the last frame column and row
        // (and a last odd one) never reach the preview.
        drawnWidth = std::min(width, frame->width() / 2);
        drawnHeight = std::min(height, frame->height() / 2);
        if (drawnWidth < 1 || drawnHeight < 1)
            drawnWidth = drawnHeight = 0;
    }

    for (int j = 0; j < drawnHeight; ++j) {
        const PackedColor* upper = frame->row(j == 0 ? 0 : 2 * j - 1);
        const PackedColor* lower = frame->row(2 * j);
        reduceRow(raster.row(j), upper, lower, drawnWidth);
    }

    // Clear only what the last presentation covered and this one does not.
    const int oldWidth = surface.coveredWidth();
    const int oldHeight = surface.coveredHeight();
    clearRows(raster, drawnWidth, 0, oldWidth - drawnWidth, std::min(oldHeight, drawnHeight));
    clearRows(raster, 0, drawnHeight, oldWidth, oldHeight - drawnHeight);
    surface.setCovered(drawnWidth, drawnHeight);
}



namespace {
constexpr std::int64_t kPresentIntervalNs = 1'000'000'000 / 61;

std::int64_t steadyNowNs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}
} // namespace

bool PresentPacer::tryAcquireAt(std::int64_t nowNs)
{
    if (waitNsAt(nowNs) > 0)
        return false;
    m_any = true;
    m_lastNs = nowNs;
    return true;
}

bool PresentPacer::tryAcquire() { return tryAcquireAt(steadyNowNs()); }

std::int64_t PresentPacer::waitNs() const { return waitNsAt(steadyNowNs()); }

std::int64_t PresentPacer::waitNsAt(std::int64_t nowNs) const
{
    if (!m_any || nowNs - m_lastNs > kPresentIntervalNs)
        return 0;
    return kPresentIntervalNs + 1 - (nowNs - m_lastNs);
}

} // namespace lumivex
