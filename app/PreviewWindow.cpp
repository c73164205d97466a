#include "PreviewWindow.h"

#include "WindowFlags.h"
#include "preview/Presentation.h"

#include <QCloseEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lumivex {

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, kProgramWindowFlags)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

PreviewWindow::~PreviewWindow()
{
    blockSignals(true);
}

void PreviewWindow::setSurface(const OutputSurface* surface)
{
    m_surface = surface;
    update();
}


void PreviewWindow::setSurfaceScale(int scale)
{
    scale = std::max(scale, 1);
    if (scale == m_surfaceScale)
        return;
    m_surfaceScale = scale;
    update();
}

int PreviewWindow::screenScale() const
{
    const double ratio = devicePixelRatioF();
    return std::max(1, static_cast<int>(std::ceil(ratio - 1e-6)));
}

bool PreviewWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // A changed ratio on the same screen.
    if (event->type() == QEvent::DevicePixelRatioChange)
        followScreen();
#endif
    // The native window exists once the window is shown (and may be made anew then).
    if (event->type() == QEvent::Show) {
        if (QWindow* window = windowHandle())
            connect(window, &QWindow::screenChanged, this, &PreviewWindow::followScreen, Qt::UniqueConnection);
        followScreen();
    }
    return handled;
}

void PreviewWindow::followScreen()
{
    const int scale = screenScale();
    if (scale == m_knownScreenScale)
        return;
    m_knownScreenScale = scale;
    emit screenScaleChanged();
}

void PreviewWindow::paintEvent(QPaintEvent* event)
{
    if (!m_surface || !m_surface->raster().valid())
        return;
    const Layer& raster = m_surface->raster();
    // PackedColor words lie in memory as the bytes red, green, blue, 0.
    QImage image(reinterpret_cast<const uchar*>(raster.row(0)), raster.width(), raster.height(),
        static_cast<qsizetype>(raster.pitchBytes()), QImage::Format_RGBX8888);
    if (m_surfaceScale == 1) {
        const QRect area = event->rect() & image.rect();
        if (area.isEmpty())
            return;
        QPainter painter(this);
        painter.drawImage(area.topLeft(), image, area);
        return;
    }
    // Device pixels: the image covers raster / scale logical pixels from the origin, and
    // the part to repaint is read at its device pixels.
    const int k = m_surfaceScale;
    image.setDevicePixelRatio(k);
    const QRect logical(0, 0, raster.width() / k, raster.height() / k);
    const QRect area = event->rect() & logical;
    if (area.isEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(area), image, QRectF(area.x() * k, area.y() * k, area.width() * k, area.height() * k));
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    // The window stays; the program decides (asking first about unsaved changes) and,
    // when it ends, takes both windows down.
    event->ignore();
    emit closeRequested();
}

} // namespace lumivex
