#include "PreviewPresenter.h"

#include "PreviewWindow.h"

#include "preview/PreviewPicture.h"
#include "core/Failure.h"
#include "core/Limits.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace lumivex {

ScreenMeasure measureScreens()
{
    ScreenMeasure measure;
    // The primary screen, measured once.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        measure.size = screen->size();
        measure.dpiY = qRound(screen->logicalDotsPerInchY());
    }
    if (measure.dpiY <= 0)
        measure.dpiY = 96;
    // The render scale for the screen with the largest device pixel ratio: the ratio
    // rounded up, within what a picture may be scaled by.
    double ratio = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    measure.largestScale = std::clamp(static_cast<int>(std::ceil(ratio - 1e-6)), 1, kMaxPictureScale);
    return measure;
}

std::unique_ptr<OutputSurface> makePreviewSurface(QSize screen, int scale)
{
    const int width = std::max(0, screen.width());
    const int height = std::max(0, screen.height());
    const std::int64_t wholeWidth = std::int64_t { width } * scale;
    const std::int64_t wholeHeight = std::int64_t { height } * scale;
    if (wholeWidth <= kMaxLayerSide && wholeHeight <= kMaxLayerSide) {
        auto whole = std::make_unique<OutputSurface>(static_cast<int>(wholeWidth), static_cast<int>(wholeHeight));
        if (whole->raster().valid() || wholeWidth == 0 || wholeHeight == 0)
            return whole;
    }
    // A frame of any scale has sides up to kMaxLayerSide, so what is presented of it
    // never reaches beyond kMaxPreviewSide device pixels.
    return std::make_unique<OutputSurface>(static_cast<int>(std::min<std::int64_t>(wholeWidth, kMaxPreviewSide)),
        static_cast<int>(std::min<std::int64_t>(wholeHeight, kMaxPreviewSide)));
}

PreviewPresenter::PreviewPresenter(PreviewWindow& window, QSize screen, int surfaceScale, FrameSource source)
    : m_window(window)
    , m_screen(screen)
    , m_surfaceScale(surfaceScale)
    , m_source(std::move(source))
    , m_surface(makePreviewSurface(screen, surfaceScale))
{
    m_window.setSurface(m_surface.get());
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PreviewPresenter::schedule);
}

PreviewPresenter::~PreviewPresenter()
{
    m_timer.stop();
    m_window.setSurface(nullptr);
}

void PreviewPresenter::schedule()
{
    if (m_pacer.tryAcquire()) {
        presentNow();
        return;
    }
    // Presented as soon as the pacing allows, not a whole interval after the refusal.
    if (!m_timer.isActive()) {
        const std::int64_t waitMs = (m_pacer.waitNs() + 999'999) / 1'000'000;
        m_timer.start(static_cast<int>(std::clamp<std::int64_t>(waitMs, 1, 17)));
    }
}

void PreviewPresenter::presentNow()
{
    // A copy of the worker's hand-over: presenting holds no lock of the worker.
    const FinishedFrame finished = m_source();
    if (!finished.renderFailed) {
        m_renderFailureTold = false;
    } else if (!m_renderFailureTold) {
        // Once, not at every slider step that fails again.
        m_renderFailureTold = true;
        emit renderFailed();
    }
    emit pictureReason(QString::fromStdString(finished.pictureReason));
    // A failed render leaves the last good frame, which is on show already.
    if (finished.sequence == m_presentedSequence)
        return;
    // Only a finished frame is ever handed out, at the size and scale it was rendered
    // at: its reduction is scale * width x scale * height device pixels.
    const int scale = finished.scale;
    presentPreview(*m_surface, finished.frame.get(), scale * finished.params.width, scale * finished.params.height);
    m_presentedSequence = finished.sequence;
    m_presentedParams = finished.params;
    m_presentedScale = scale;
    ++m_presentedFrames;
    m_window.setSurfaceScale(scale);
    m_window.update();
}

FileCommandResult PreviewPresenter::saveShownImage(const std::string& path, int width, int height, int dpiY,
    const std::string& pictureFolder) const
{
    // What the preview presented last, at the record's size.
    if (m_presentedScale == 1)
        return saveImageCommand(path, m_surface->raster(), width, height);
    // The surface holds device pixels: the picture is made again at scale 1, exactly as a
    // surface of ratio 1 would hold it.
    const std::unique_ptr<OutputSurface> shown = makePreviewSurface(m_screen, 1);
    if (!presentAtScaleOne(*shown, m_presentedParams, dpiY, pictureFolder))
        return { false, path, tr("Das Bild konnte nicht berechnet werden.").toStdString() + "\n" + kOutOfMemoryReason };
    return saveImageCommand(path, shown->raster(), width, height);
}

} // namespace lumivex
