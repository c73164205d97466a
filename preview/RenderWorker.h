#pragma once
// RenderWorker: renders frames off the user-interface thread, one at a time.
//
// requestRender hands over a copy of the record (with width and height set to the
// preview's client size). If no render runs, one starts with that copy. If one runs, the
// copy is kept as the one pending request (a newer request replaces it); when the render
// ends, exactly one more render starts with the latest pending copy. So bursts coalesce
// and the last request always reaches a finished frame.
//
// Finished frames are handed out as values: finishedFrame() returns a shared pointer to
// an immutable frame together with the record it was rendered from. A reader may keep it
// as long as it likes; the worker builds the next frame elsewhere and reuses a frame's
// storage only once no reader holds it any more. Nothing but this hand-over runs under
// the worker's lock.
//
// The worker keeps between renders what a render may reuse: its RenderScratch and the
// SceneFont, which it builds again only when fontName, fontStyle or the em height
// (fontEmHeight(fontSize, dpiY)) changed.
//
// Memory: storage is reused for a render of the same or a similar size, but a frame or
// scratch more than twice as large as a render needs is freed, so a preview shrunk from a large size gives the large size's memory back to the system
// (a frame a reader still holds goes when the reader lets go). That takes glibc's bound
// for blocks in their own mappings fixed at 4 MiB for the whole process, so that freed
// frames do not stay in the heap: a program that shows a preview calls
// keepLargeBlocksInOwnMappings in its main.
//
// Render scale: on a screen with a device pixel ratio above 1 the preview is rendered at
// an integer scale k (setRenderScale): the frame is scaledLayout(params, k, 2, false),
// 2k*width x 2k*height with every length k times the preview's and the font at
// pictureEmHeight, so that its half-size reduction is k*width x k*height device pixels.
// width and height stay the preview's logical size. k = 1 is the preview's own frame,
// byte for byte. A k whose frame would have a side above kMaxLayerSide falls back to the
// largest k that fits (1 always fits a drawable size); the frame records the k it has.
//
// Outcomes of a render:
// - a frame: it becomes the finished frame;
// - no frame, because width or height is below 1 or above kMaxPreviewSide (a minimised
//   preview): the finished frame becomes nullptr and the preview shows black;
// - failed, because memory ran out: nothing changes but the renderFailed flag, so the
//   last finished frame stays on show. The next complete render clears the flag.
//
// Threads: the constructor and the destructor run on the owner's (user-interface)
// thread. requestRender, isRenderRunning, waitUntilIdle, finishedFrame and the counters
// may be called from any thread, the callbacks included; waitUntilIdle must not be called
// from a callback (a request pending then waits for the callback's own thread).
// The callbacks run on the worker thread, outside the lock; they carry values, never
// references into the worker. The receiver hands them over to its own thread and must
// not wait for that thread, which may be joining the worker in the destructor.
// The destructor lets a running render finish, drops any pending request and joins. A
// render that ends after the destructor has begun reports nothing, but a callback the
// worker was already about to make may still run while the destructor waits (requests it
// makes then are dropped); none runs once it has returned. Frames handed out stay valid
// after the worker is gone.

#include "pixels/Layer.h"
#include "core/SceneParams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumivex {

class SceneFont;

// For the main of a program that shows a preview, before any thread starts: blocks of
// 4 MiB and more get mappings of their own, which go back to the system when freed,
// whatever sizes were freed before (glibc would otherwise raise that bound after each
// such free). An allocator setting is the whole process's, so the program makes it,
// not the worker.
void keepLargeBlocksInOwnMappings();

// The three swatches: 26 x 26 rasters in backgroundTop, backgroundBottom and
// textColor, painted anew by every render.
constexpr int kSwatchSize = 26;
using SwatchImages = std::array<Layer, 3>;
SwatchImages refreshSwatches(const SceneParams& params);

// What a reader gets of the last render: the frame to present and the record it came
// from. frame is nullptr before the first render and after a render without a frame
// (a side below 1 or too large); it is never written again once handed out.
struct FinishedFrame {
    std::shared_ptr<const Layer> frame;
    SceneParams params;
    // Number of renders ended when this frame was finished; 0 before the first.
    std::uint64_t sequence = 0;
    // The latest render ran out of memory: frame and params are still the earlier ones.
    bool renderFailed = false;
    // Why the latest render could not use params.backgroundImagePath (German, one
    // sentence; the gradient was drawn instead). Empty when it used the picture or the
    // path is empty.
    std::string pictureReason;
    // The render scale the frame was rendered at: it is 2 * scale * params.width x
    // 2 * scale * params.height.
    int scale = 1;
};

class RenderWorker {
public:
    struct Callbacks {
        // After the swatches of a render were painted.
        std::function<void(const SwatchImages&)> swatchesPainted;
        // After every render, whatever its outcome; `sequence` counts ended renders.
        std::function<void(std::uint64_t sequence)> frameFinished;
    };

    // Renders params (both sides between 1 and kMaxPreviewSide) into `frame`; true when
    // the frame is complete at 2 * width x 2 * height, false when memory ran out. A
    // stand-in renders the preview's own frame: with it every render is at scale 1.
    using FrameRenderer = std::function<bool(Layer& frame, const SceneParams& params)>;
    // Builds the font of a render; nullptr when none can be made.
    using FontBuilder = std::function<std::unique_ptr<SceneFont>(
        const std::string& fontName, std::int32_t fontStyle, std::int64_t emHeight)>;

    // Stand-ins for tests and benchmarks. renderer replaces the whole default render
    // (font and renderFrame); buildFont replaces buildSceneFont in the default render.
    struct Hooks {
        FrameRenderer renderer;
        FontBuilder buildFont;
    };

    explicit RenderWorker(int dpiY = 96, Callbacks callbacks = {}, Hooks hooks = {});
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    void requestRender(const SceneParams& params);
    // The folder a relative backgroundImagePath is resolved against (the open settings
    // file's); empty: the working folder. Used from the next render on.
    void setPictureFolder(const std::string& folder);
    // The scale the preview is rendered at (the screen's device pixel ratio rounded up),
    // clamped to 1..kMaxPictureScale. Used from the next render on.
    void setRenderScale(int scale);
    // True while a render runs or one is pending.
    bool isRenderRunning() const;
    // Blocks until no render runs or is pending (for the command-line renderer and tests).
    void waitUntilIdle();

    // The last finished frame, shared; a copy the caller owns.
    FinishedFrame finishedFrame() const;
    // Number of renders ended so far, failed ones and those without a frame included.
    std::uint64_t finishedFrameCount() const;
    // Number of renders started so far (for tests of coalescing).
    std::uint64_t rendersStarted() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace lumivex
