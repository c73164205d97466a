#pragma once
// The preview's presentation: the OutputSurface the preview window shows, and the
// worker's finished frames presented into it. A finished frame is presented at once, at
// most 61 times a second, and only ever a finished one, taken from the worker as a shared
// value. A render that ran out of memory leaves the last good frame on show and is told
// (renderFailed) once, until a render succeeds again. Why the latest render could not
// show the background picture is told at every finished render (pictureReason).
//
// Device pixels: the surface is the screen's size times the largest device pixel ratio
// of any screen (rounded up), so that moving the window to another screen never needs a
// new one, and a frame of scale k is presented as k*width x k*height device pixels. A
// surface that large cannot always be made (a side beyond kMaxLayerSide on a very large
// or very dense screen, or no memory for it); then it is made as large as any
// presentation can cover: a frame has sides up to kMaxLayerSide, so its half-size
// reduction has sides up to kMaxPreviewSide. The preview shows every frame either way.
//
// Everything here runs on the user-interface thread.

#include "files/FileCommands.h"
#include "preview/Presentation.h"
#include "preview/RenderWorker.h"
#include "core/SceneParams.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumivex {

class PreviewWindow;

// What the program knows of the screens: the primary screen's size (logical pixels; both
// sides 0 without a screen), its vertical dots per inch, and the largest device pixel
// ratio of any screen, rounded up, within what a picture may be scaled by.
struct ScreenMeasure {
    QSize size;
    int dpiY = 96;
    int largestScale = 1;
};
ScreenMeasure measureScreens();

// The surface for a screen of `screen`'s size at `scale` device pixels per logical pixel:
// that large when it can be made, else as large as any presentation covers (see above).
std::unique_ptr<OutputSurface> makePreviewSurface(QSize screen, int scale);

class PreviewPresenter final : public QObject {
    Q_OBJECT
public:
    using FrameSource = std::function<FinishedFrame()>;

    // Shows the new surface in `window`, which must outlive this object; `source` hands
    // out the worker's latest finished frame.
    PreviewPresenter(PreviewWindow& window, QSize screen, int surfaceScale, FrameSource source);
    ~PreviewPresenter() override;
    PreviewPresenter(const PreviewPresenter&) = delete;
    PreviewPresenter& operator=(const PreviewPresenter&) = delete;

    // The worker finished a frame: presented now, or as soon as the pacing allows.
    void schedule();

    const OutputSurface& surface() const { return *m_surface; }
    // Device pixels per logical pixel the surface was made for.
    int surfaceScale() const { return m_surfaceScale; }
    std::uint64_t presentedFrameCount() const { return m_presentedFrames; }
    // Whether a presentation waits for the pacing to allow it.
    bool presentationWaiting() const { return m_timer.isActive(); }
    // Device pixels per logical pixel of what the surface holds (the presented frame's
    // render scale).
    int presentedScale() const { return m_presentedScale; }
    // The record of the frame the surface shows.
    const SceneParams& presentedParams() const { return m_presentedParams; }

    // "Bild speichern": the presented picture, the top-left width x height of it, always
    // at scale 1 (made again at scale 1 when the surface holds device pixels).
    FileCommandResult saveShownImage(const std::string& path, int width, int height, int dpiY,
        const std::string& pictureFolder) const;

signals:
    // A render ran out of memory, the first time since the last one that succeeded.
    void renderFailed();
    // Why the latest render could not show the background picture; empty when it could.
    void pictureReason(const QString& reason);

private:
    void presentNow();

    PreviewWindow& m_window;
    QSize m_screen;
    int m_surfaceScale;
    FrameSource m_source;
    std::unique_ptr<OutputSurface> m_surface;
    PresentPacer m_pacer;
    QTimer m_timer;
    std::uint64_t m_presentedFrames = 0;
    std::uint64_t m_presentedSequence = 0; // of the frame on the surface; 0: none yet
    SceneParams m_presentedParams;         // the record of the frame on the surface
    int m_presentedScale = 1;              // and its render scale
    bool m_renderFailureTold = false;      // since the last render that succeeded
};

} // namespace lumivex
