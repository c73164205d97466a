#pragma once
// PreviewWindow, the program's preview window: shows the OutputSurface 1:1 with its
// pixel (0, 0) on the top-left pixel of the client area. Whatever of the client area the surface does not
// reach shows the window's background. Sizable; every size change is reported.
// On a screen with a device pixel ratio above 1 the surface is in device pixels: its
// scale says how many of them make one logical pixel, and it is shown 1:1 on the
// screen's pixels (a fractional ratio scales it down once).

#include <QWidget>

namespace lumivex {

class OutputSurface;

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The surface to show; it must outlive the window or be reset to nullptr first.
    void setSurface(const OutputSurface* surface);
    // Device pixels of the surface per logical pixel (the scale of the frame presented
    // into it); 1 shows it pixel for pixel as before.
    void setSurfaceScale(int scale);
    int surfaceScale() const { return m_surfaceScale; }
    // The render scale for this window's screen: its device pixel ratio rounded up.
    int screenScale() const;

signals:
    void resized();
    void closeRequested();
    // The window moved to a screen of another device pixel ratio (QWindow::screenChanged),
    // or, from Qt 6.6 on, the ratio of its screen changed.
    void screenScaleChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Tells screenScaleChanged when the screen's scale is another than the one known.
    void followScreen();

    const OutputSurface* m_surface = nullptr;
    int m_surfaceScale = 1;
    int m_knownScreenScale = 0;
};

} // namespace lumivex
