#include "preview/RenderWorker.h"

#include "pictures/BackgroundPicture.h"
#include "core/LatestValue.h"
#include "core/Limits.h"
#include "render/Picture.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "text/FreeTypeFont.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <malloc.h>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace lumivex {

namespace {

// glibc serves blocks of at least this size from their own mappings, which go back to
// the system as soon as they are freed. Left to itself it raises that bound after every
// such free (up to 32 MiB), and the middle-sized frames and masks of a preview shrunk
// from a large size would then live in the heap of the worker's thread, whose free top
// stays with the process. Fixing the bound keeps large blocks in their own mappings.
constexpr int kOwnMappingBytes = 4 << 20;

} // namespace

void keepLargeBlocksInOwnMappings()
{
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
}

SwatchImages refreshSwatches(const SceneParams& params)
{
    const PackedColor colors[3] = { params.backgroundTop, params.backgroundBottom, params.textColor };
    SwatchImages images;
    for (std::size_t k = 0; k < images.size(); ++k) {
        images[k].create(kSwatchSize, kSwatchSize);
        images[k].fillRect(0, 0, kSwatchSize, kSwatchSize, colors[k] & kChannelMask);
    }
    return images;
}

namespace {


// Storage this much larger than a render needs is given back rather than kept for reuse.
bool muchLargerThan(std::size_t capacity, std::size_t need)
{
    return capacity / 2 > need;
}

// Frames that no reader holds any more come back here, so that the next render builds
// into storage that is already paged in. Shared by the worker and the deleters of the
// frames it handed out, which may run on any thread and after the worker is gone; the
// mutex orders a reader's last look at a frame before the worker's next write into it.
// A frame much larger than the latest render needs is freed instead, so that a preview
// shrunk from a large size gives the large frames' memory back.
class FrameRecycler {
public:
    // A layer to build the next frame of `pixelCount` pixels into: a returned one if
    // there is one and it is not much larger.
    std::unique_ptr<Layer> take(std::size_t pixelCount)
    {
        std::unique_ptr<Layer> layer;
        {
            std::lock_guard lock(m_mutex);
            m_need = pixelCount;
            layer = std::move(m_free);
        }
        if (layer && muchLargerThan(layer->pixels().capacity(), pixelCount))
            layer.reset();
        return layer ? std::move(layer) : std::make_unique<Layer>();
    }

    // One layer is kept; a further one, or one much larger than the latest need, is
    // freed, outside the lock.
    void give(std::unique_ptr<Layer> layer)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free && !muchLargerThan(layer->pixels().capacity(), m_need)) {
                m_free = std::move(layer);
                return;
            }
        }
        layer.reset();
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<Layer> m_free;
    std::size_t m_need = 0;
};

// The finished frame as readers see it: immutable, and back to the recycler once the
// last holder lets go.
std::shared_ptr<const Layer> share(std::unique_ptr<Layer> frame, const std::shared_ptr<FrameRecycler>& recycler)
{
    return std::shared_ptr<const Layer>(
        frame.release(), [recycler](Layer* layer) { recycler->give(std::unique_ptr<Layer>(layer)); });
}

bool drawableSize(const SceneParams& params)
{
    return params.width >= 1 && params.height >= 1 && params.width <= kMaxPreviewSide
        && params.height <= kMaxPreviewSide;
}

// The largest scale up to `wanted` whose frame fits a layer; 1 for any drawable size.
int fittingScale(const SceneParams& params, int wanted)
{
    int k = std::clamp(wanted, 1, kMaxPictureScale);
    while (k > 1 && (2 * k * params.width > kMaxLayerSide || 2 * k * params.height > kMaxLayerSide))
        --k;
    return k;
}

// The frame of a render at scale k: the preview's own at 1.
FrameLayout layoutAt(const SceneParams& params, int scale)
{
    return scale == 1 ? previewLayout(params) : scaledLayout(params, scale, 2, false);
}

// The em height of the font at scale k: the preview's at 1, k times it (rounded once)
// above.
std::int64_t emHeightAt(const SceneParams& params, int dpiY, int scale)
{
    if (scale == 1)
        return fontEmHeight(params.fontSize, dpiY);
    PictureOptions options;
    options.scale = scale;
    options.supersample = 2;
    return pictureEmHeight(params.fontSize, dpiY, options);
}

enum class Outcome { Frame, NoFrame, Failed };

} // namespace

// Everything the threads share is guarded by `mutex`, but for the pending request, which
// is set outside it and taken under it. Not shared: the constants set before the thread
// starts and what the worker keeps between renders (scratch, font).
struct RenderWorker::State {
    const int dpiY;
    const Callbacks callbacks;
    const Hooks hooks;
    const std::shared_ptr<FrameRecycler> recycler = std::make_shared<FrameRecycler>();

    mutable std::mutex mutex;
    std::condition_variable wake; // worker: a request or the stop flag arrived
    std::condition_variable idle; // waitUntilIdle: nothing runs and nothing is pending
    // The latest request not yet started; the worker takes it under `mutex`, so that a
    // reader under `mutex` sees it either pending or running.
    LatestValue<SceneParams> pending;
    std::string pictureFolder;
    int renderScale = 1;
    bool running = false;
    bool stopping = false;
    std::uint64_t started = 0;
    std::uint64_t finished = 0;
    FinishedFrame published;
    // Started by the first request, from whichever thread makes it; joined by the
    // destructor. Under the mutex, because a callback on the worker thread may request.
    std::thread thread;

    // Worker thread only.
    RenderScratch scratch;
    BackgroundCache pictures;
    std::unique_ptr<SceneFont> font;
    bool fontKnown = false; // font (nullptr included) was built for the fields below
    std::string fontName;
    std::int32_t fontStyle = 0;
    std::int64_t fontEm = 0;

    State(int dpi, Callbacks cb, Hooks h)
        : dpiY(dpi), callbacks(std::move(cb)), hooks(std::move(h)) {}

    void run();
    Outcome renderOne(const SceneParams& params, const std::string& folder, int scale, std::unique_ptr<Layer>& frame,
        std::string& pictureReason);
    const SceneFont* fontFor(const SceneParams& params, int scale);
    bool stopRequested()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

// The font of the last render when its fields are unchanged; otherwise a new one. Building
// one asks fontconfig (FcFontSort under its global lock), so a slider step must not.
const SceneFont* RenderWorker::State::fontFor(const SceneParams& params, int scale)
{
    const std::int64_t em = emHeightAt(params, dpiY, scale);
    if (fontKnown && params.fontName == fontName && params.fontStyle == fontStyle && em == fontEm)
        return font.get();
    // The old font is gone even if the new one cannot be made.
    font.reset();
    fontKnown = false;
    font = hooks.buildFont ? hooks.buildFont(params.fontName, params.fontStyle, em)
                           : buildSceneFont(params.fontName, params.fontStyle, em);
    fontName = params.fontName;
    fontStyle = params.fontStyle;
    fontEm = em;
    fontKnown = true; // a font that cannot be made is not asked for again with the same fields
    return font.get();
}

// Builds one frame at `scale` (one that fits) into `frame`, taken from the recycler.
Outcome RenderWorker::State::renderOne(const SceneParams& params, const std::string& folder, int scale,
    std::unique_ptr<Layer>& frame, std::string& pictureReason)
{
    const bool drawable = drawableSize(params);
    const SceneFont* sceneFont = nullptr;
    if (drawable && !hooks.renderer)
        sceneFont = fontFor(params, scale);

    if (callbacks.swatchesPainted) {
        SwatchImages swatches = refreshSwatches(params);
        if (!stopRequested()) {
            try {
                callbacks.swatchesPainted(swatches);
            } catch (...) {
                // The receiver's failure costs it the swatches, not the frame.
            }
        }
    }
    if (!drawable)
        return Outcome::NoFrame;

    const FrameLayout layout = layoutAt(params, scale);
    const std::size_t pixels = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
    frame = recycler->take(pixels);
    // The background picture at the reduced frame's size, k*w x k*h (each pixel covers
    // 2 x 2 frame pixels), decoded and scaled once for as long as its file and the size
    // stay the same.
    CoverPicture* background = nullptr;
    if (params.backgroundImagePath.empty())
        pictures.release();
    else if (!hooks.renderer)
        background = pictures.lookup(params.backgroundImagePath, folder, scale * params.width,
            scale * params.height, true, pictureReason);
    const bool complete = hooks.renderer ? hooks.renderer(*frame, params)
                                         : renderFrameOf(*frame, scratch, params, sceneFont, layout, background);
    if (complete && frame->width() == layout.width && frame->height() == layout.height)
        return Outcome::Frame;
    return Outcome::Failed;
}

void RenderWorker::State::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || pending.waiting(); });
        if (stopping)
            break;
        // The render reads only this copy; the user-interface thread may go on changing
        // its own record and asking again meanwhile. Only this thread takes.
        SceneParams params = std::move(*pending.take());
        const std::string folder = pictureFolder;
        // A stand-in renders the preview's own frame.
        const int scale = hooks.renderer ? 1 : fittingScale(params, renderScale);
        running = true;
        ++started;
        lock.unlock();

        Outcome outcome = Outcome::Failed;
        std::unique_ptr<Layer> built;
        std::shared_ptr<const Layer> shared;
        std::string pictureReason;
        try {
            outcome = renderOne(params, folder, scale, built, pictureReason);
            if (outcome == Outcome::Frame)
                shared = share(std::move(built), recycler);
        } catch (...) {
            // Out of memory for the layers, the font or the hand-over: no frame this time.
            outcome = Outcome::Failed;
        }
        if (built)
            recycler->give(std::move(built));

        // The frame this render replaces; its holders may keep it, the worker lets go of
        // it only after the lock is released.
        std::shared_ptr<const Layer> replaced;
        lock.lock();
        const std::uint64_t sequence = ++finished;
        if (outcome == Outcome::Failed) {
            published.renderFailed = true;
        } else {
            replaced = std::exchange(published.frame, std::move(shared));
            published.params = std::move(params);
            published.sequence = sequence;
            published.scale = scale;
            published.renderFailed = false;
            std::swap(published.pictureReason, pictureReason);
        }
        running = false;
        const bool notify = !stopping && callbacks.frameFinished;
        if (!pending.waiting())
            idle.notify_all();
        lock.unlock();

        replaced.reset();
        if (notify) {
            try {
                callbacks.frameFinished(sequence);
            } catch (...) {
                // A receiver's failure is its own; the worker goes on serving requests.
            }
        }
        lock.lock();
    }
    running = false;
    pending.clear();
    idle.notify_all();
}

RenderWorker::RenderWorker(int dpiY, Callbacks callbacks, Hooks hooks)
    : m_state(std::make_unique<State>(dpiY, std::move(callbacks), std::move(hooks)))
{
}

RenderWorker::~RenderWorker()
{
    std::thread thread;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->pending.clear();
        thread = std::move(m_state->thread);
    }
    m_state->wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void RenderWorker::setPictureFolder(const std::string& folder)
{
    std::string copy(folder);
    std::lock_guard lock(m_state->mutex);
    std::swap(m_state->pictureFolder, copy);
}

void RenderWorker::setRenderScale(int scale)
{
    std::lock_guard lock(m_state->mutex);
    m_state->renderScale = std::clamp(scale, 1, kMaxPictureScale);
}

void RenderWorker::requestRender(const SceneParams& params)
{
    State& s = *m_state;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping)
            return;
        if (!s.thread.joinable()) {
            // The thread is started with the first request; if it cannot be started the
            // request is dropped and the next one tries again.
            try {
                s.thread = std::thread([&s] { s.run(); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }
    // Copied, and the request it replaces freed, outside the worker's lock. One wake-up
    // for a burst: a request that replaces a waiting one finds the worker woken already.
    const bool wake = s.pending.set(params);
    {
        // The worker has either not looked at the request yet or waits for the wake-up.
        // A destructor that began since the check above has cleared what was pending
        // then: this request is dropped as well, so that nothing stays pending for a
        // worker that will not render again.
        std::lock_guard lock(s.mutex);
        if (s.stopping) {
            s.pending.clear();
            return;
        }
    }
    if (wake)
        s.wake.notify_one();
}

bool RenderWorker::isRenderRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running || m_state->pending.waiting();
}

void RenderWorker::waitUntilIdle()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return !m_state->running && !m_state->pending.waiting(); });
}

FinishedFrame RenderWorker::finishedFrame() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->published;
}

std::uint64_t RenderWorker::finishedFrameCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

std::uint64_t RenderWorker::rendersStarted() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->started;
}

} // namespace lumivex
