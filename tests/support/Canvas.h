#pragma once
// Canvas: the table of numbered layers the render pass draws into and joins.
//
// One layer at a time is open for painting (beginPaint .. endPaint); painting while
// none is open, or on a number that names no layer, does nothing. Keyed drawing goes
// onto the blit target, chosen apart from the open layer; with no target chosen it
// goes to the screen, which here is a no-op (the presentation reads FrameLayer itself).
// This is the canvas of the step-by-step reference pass in the tests; the program
// renders without it. A canvas belongs to one thread; nothing here locks.

#include "pixels/Layer.h"
#include "core/SceneFont.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace lumivex {

enum LayerNumber : int {
    FrameLayer = 0,
    GradientLayer = 1,
    StencilLayer = 2,
    GlassLayer = 3,
    ReflectionLayer = 4,
    MirrorLayer = 5,
    RimLayer = 6,
};

class Canvas {
public:
    static constexpr int kLayerCount = 7;
    static constexpr int kScreen = -1;

    void createLayer(int number, int width, int height);
    void beginPaint(int number);
    void endPaint();
    void setTextTransparent();
    void selectFont(const SceneFont* font);
    void fillRect(int x, int y, int w, int h, PackedColor c);
    void paintRow(int x, int y, int n, PackedColor c);
    void paintText(int x, int y, std::string_view text, PackedColor c);
    TextSize measureText(std::string_view text) const;
    void setKeyColor(int number, PackedColor c);
    void copyLayer(int source, int destination);
    void setBlitTarget(int number);
    void resetBlitTarget();
    void blitKeyed(int source, int x, int y);
    void flipVertical(int number);

    int openLayer() const { return m_open; }
    int blitTarget() const { return m_blitTarget; }

    // Direct access; an out-of-range number or a failed layer gives an empty layer.
    Layer& layer(int number);
    const Layer& layer(int number) const;

private:
    Layer* find(int number);
    const Layer* find(int number) const;

    std::array<Layer, kLayerCount> m_layers;
    Layer m_none;
    int m_open = -1;
    int m_blitTarget = kScreen;
    const SceneFont* m_font = nullptr;
    bool m_textTransparent = false;
};

} // namespace lumivex
