#include "preview/RenderWorker.h"
#include "tests/preview/BitmapFile.h"

#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "tests/support/BoxFont.h"
#include "tests/support/FrameDiff.h"
#include "text/FreeTypeFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumivex {
namespace {

// A render that paints the whole frame in params.textColor, row by row, and can be held
// at its start until the test lets it go.
class GatedRenderer {
public:
    RenderWorker::Hooks hooks()
    {
        return { [this](Layer& frame, const SceneParams& params) { return render(frame, params); }, {} };
    }

    // Renders from now on wait at their start until open() (or one release()).
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void waitUntilEntered(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return static_cast<int>(m_seen.size()) >= count; });
    }
    std::vector<SceneParams> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    bool inside() const { return m_inside.load(); }
    // Renders that ran to their end.
    std::size_t ended() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

private:
    bool render(Layer& frame, const SceneParams& params)
    {
        m_inside = true;
        {
            std::unique_lock lock(m_mutex);
            m_seen.push_back(params);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_open; });
        }
        frame.createForOverwrite(2 * params.width, 2 * params.height);
        for (int y = 0; y < frame.height(); ++y)
            frame.paintRow(0, y, frame.width(), params.textColor);
        {
            std::lock_guard lock(m_mutex);
            ++m_ended;
        }
        m_inside = false;
        return true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    std::vector<SceneParams> m_seen;
    std::size_t m_ended = 0;
    std::atomic<bool> m_inside{ false };
};

SceneParams smallParams(PackedColor color, int width = 6, int height = 4)
{
    SceneParams p;
    p.width = width;
    p.height = height;
    p.textColor = color;
    return p;
}

// Counts the worker threads that have ended: the hooks' renderer arms a thread-local
// witness on the thread it runs on, whose destructor counts when that thread exits. A
// destructor that joined its thread has let the count grow before it returns; no waiting
// for something not to happen.
struct ThreadEndWitness {
    std::atomic<int>* ended = nullptr;
    ~ThreadEndWitness()
    {
        if (ended)
            ++*ended;
    }
};
thread_local ThreadEndWitness threadEndWitness;

// `hooks` whose renderer arms the witness; `ended` must outlive the worker.
RenderWorker::Hooks witnessed(RenderWorker::Hooks hooks, std::atomic<int>& ended)
{
    hooks.renderer = [inner = std::move(hooks.renderer), &ended](Layer& frame, const SceneParams& params) {
        threadEndWitness.ended = &ended;
        return inner(frame, params);
    };
    return hooks;
}

// Every pixel of the frame has `color`, and the frame has the size of `params`.
::testing::AssertionResult frameIsFilled(const FinishedFrame& finished, PackedColor color, const SceneParams& params)
{
    const Layer* frame = finished.frame.get();
    if (!frame)
        return ::testing::AssertionFailure() << "no frame";
    if (!(finished.params == params))
        return ::testing::AssertionFailure() << "frame from another record";
    if (frame->width() != 2 * params.width || frame->height() != 2 * params.height)
        return ::testing::AssertionFailure() << "frame is " << frame->width() << "x" << frame->height();
    for (PackedColor px : frame->pixels())
        if (px != color)
            return ::testing::AssertionFailure() << "pixel " << std::hex << px << " instead of " << color;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult frameIsFilled(const RenderWorker& worker, PackedColor color, const SceneParams& params)
{
    return frameIsFilled(worker.finishedFrame(), color, params);
}

class RenderWorkerTest : public ::testing::Test {
protected:
    GatedRenderer gate;
    std::atomic<int> finishedCalls{ 0 };
    std::unique_ptr<RenderWorker> worker = std::make_unique<RenderWorker>(
        96, RenderWorker::Callbacks{ {}, [this](std::uint64_t) { ++finishedCalls; } }, gate.hooks());
};

TEST_F(RenderWorkerTest, RequestWhileRunningRunsExactlyOneFollowUp)
{
    EXPECT_FALSE(worker->isRenderRunning());
    gate.close();
    worker->requestRender(smallParams(0x0000AA));
    EXPECT_TRUE(worker->isRenderRunning());
    gate.waitUntilEntered(1);

    const SceneParams second = smallParams(0x00BB00, 5, 3);
    worker->requestRender(second);
    EXPECT_TRUE(worker->isRenderRunning());
    EXPECT_EQ(worker->rendersStarted(), 1u);

    gate.open();
    worker->waitUntilIdle();
    EXPECT_FALSE(worker->isRenderRunning());
    EXPECT_EQ(worker->rendersStarted(), 2u);
    EXPECT_EQ(worker->finishedFrameCount(), 2u);
    ASSERT_EQ(gate.seen().size(), 2u);
    EXPECT_EQ(gate.seen()[1], second);
    EXPECT_TRUE(frameIsFilled(*worker, 0x00BB00, second));
}

TEST_F(RenderWorkerTest, BurstDuringOneRenderCoalescesIntoOneFollowUpWithTheLastRecord)
{
    gate.close();
    worker->requestRender(smallParams(1));
    gate.waitUntilEntered(1);
    SceneParams last;
    for (int k = 0; k < 1000; ++k) {
        last = smallParams(0x010000u + static_cast<PackedColor>(k), 3 + k % 5, 2 + k % 3);
        worker->requestRender(last);
    }
    gate.open();
    worker->waitUntilIdle();

    EXPECT_EQ(worker->rendersStarted(), 2u);
    const std::vector<SceneParams> seen = gate.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], last);
    EXPECT_TRUE(frameIsFilled(*worker, last.textColor, last));
}

TEST_F(RenderWorkerTest, RequestAfterIdleStartsANewRender)
{
    for (int k = 1; k <= 3; ++k) {
        const SceneParams p = smallParams(static_cast<PackedColor>(k));
        worker->requestRender(p);
        worker->waitUntilIdle();
        EXPECT_EQ(worker->rendersStarted(), static_cast<std::uint64_t>(k));
        EXPECT_TRUE(frameIsFilled(*worker, p.textColor, p));
    }
    worker.reset(); // joins, so every callback has been made
    EXPECT_EQ(finishedCalls.load(), 3);
}

TEST_F(RenderWorkerTest, NoFrameBeforeTheFirstRenderAndAfterAnEmptySize)
{
    EXPECT_EQ(worker->finishedFrame().frame, nullptr);
    EXPECT_EQ(worker->finishedFrame().sequence, 0u);

    worker->requestRender(smallParams(7));
    worker->waitUntilIdle();
    EXPECT_TRUE(frameIsFilled(*worker, 7, smallParams(7)));

    const struct { int width, height; } emptySizes[] = { { 0, 4 }, { 6, 0 }, { -3, 4 }, { 6, -1 }, { 9000, 4 } };
    for (const auto& size : emptySizes) {
        worker->requestRender(smallParams(7));
        worker->waitUntilIdle();
        worker->requestRender(smallParams(8, size.width, size.height));
        worker->waitUntilIdle();
        const FinishedFrame finished = worker->finishedFrame();
        EXPECT_EQ(finished.frame, nullptr) << size.width << "x" << size.height;
        EXPECT_EQ(finished.params.width, size.width);
        // No frame because of the size is no failure: the preview shows black.
        EXPECT_FALSE(finished.renderFailed);
        EXPECT_EQ(finished.sequence, worker->finishedFrameCount());
    }
    // The renderer is never asked to draw an empty or oversized frame.
    for (const SceneParams& p : gate.seen())
        EXPECT_EQ(p.textColor, 7u);
}

TEST_F(RenderWorkerTest, ReadersNeverSeeAFrameBeingBuilt)
{
    // The user-interface side keeps asking and reading while renders run: every frame it
    // sees is complete and belongs to the record it is reported with.
    for (int k = 0; k < 300; ++k) {
        const SceneParams p = smallParams(0x100 + static_cast<PackedColor>(k), 20 + k % 7, 10 + k % 5);
        worker->requestRender(p);
        const FinishedFrame finished = worker->finishedFrame();
        if (!finished.frame)
            continue;
        ASSERT_TRUE(frameIsFilled(finished, finished.params.textColor, finished.params));
    }
    worker->waitUntilIdle();
    const SceneParams last = smallParams(0x100 + 299, 20 + 299 % 7, 10 + 299 % 5);
    EXPECT_TRUE(frameIsFilled(*worker, last.textColor, last));
}

TEST_F(RenderWorkerTest, DestructorDuringARenderWaitsForItAndStopsCleanly)
{
    std::atomic<int> threadsEnded{ 0 };
    worker = std::make_unique<RenderWorker>(
        96, RenderWorker::Callbacks{ {}, [this](std::uint64_t) { ++finishedCalls; } }, witnessed(gate.hooks(), threadsEnded));
    gate.close();
    worker->requestRender(smallParams(1));
    gate.waitUntilEntered(1);
    worker->requestRender(smallParams(2)); // pending: dropped by the destructor

    // The gate opens a little later, most likely while the destructor waits; the checks
    // below hold whenever it opens.
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.open();
    });
    worker.reset();
    // The destructor returned only after the render ended and its thread was gone: nothing
    // runs any more, nor can it.
    EXPECT_FALSE(gate.inside());
    EXPECT_EQ(threadsEnded.load(), 1) << "the worker's thread was not joined";
    opener.join();
    const std::vector<SceneParams> seen = gate.seen();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].textColor, 1u);
    EXPECT_EQ(gate.ended(), seen.size()) << "a render was cut short";
    // A render that ends after the destructor has begun reports nothing, and the pending
    // request goes with it. Only if the first render ended (and reported) before the
    // destructor began may the pending one have run, reported or not.
    if (finishedCalls.load() == 0) {
        EXPECT_EQ(seen.size(), 1u) << "the pending request ran after the destructor had begun";
    } else {
        EXPECT_LE(seen.size(), 2u);
        EXPECT_LE(finishedCalls.load(), static_cast<int>(seen.size()));
    }
}

// Workers made and destroyed at once, idle or right after two requests (the sanitizers
// watch the threads): every render started ends before the destructor returns, with the
// record it was asked for, reports at most once, and the thread is gone.
TEST(RenderWorkerDestructor, WithoutAnyRequestOrRightAfterOne)
{
    std::atomic<int> threadsEnded{ 0 };
    {
        GatedRenderer gate;
        { RenderWorker idle(96, {}, witnessed(gate.hooks(), threadsEnded)); }
        EXPECT_TRUE(gate.seen().empty());
        EXPECT_EQ(threadsEnded.load(), 0) << "an idle worker rendered";
    }
    int rendered = 0;
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        GatedRenderer gate;
        std::atomic<int> reports{ 0 };
        {
            RenderWorker worker(96, RenderWorker::Callbacks{ {}, [&reports](std::uint64_t) { ++reports; } },
                witnessed(gate.hooks(), threadsEnded));
            worker.requestRender(smallParams(static_cast<PackedColor>(k)));
            worker.requestRender(smallParams(static_cast<PackedColor>(k + 1)));
        }
        const std::vector<SceneParams> seen = gate.seen();
        ASSERT_LE(seen.size(), 2u);
        // Requests in their order; the second replaces the first when it comes before the
        // worker took the first.
        const auto first = static_cast<PackedColor>(k);
        const auto second = static_cast<PackedColor>(k + 1);
        if (seen.size() == 2) {
            EXPECT_EQ(seen[0].textColor, first);
            EXPECT_EQ(seen[1].textColor, second);
        } else if (seen.size() == 1) {
            EXPECT_TRUE(seen[0].textColor == first || seen[0].textColor == second) << seen[0].textColor;
        }
        EXPECT_EQ(gate.ended(), seen.size()) << "a render was cut short";
        EXPECT_FALSE(gate.inside());
        EXPECT_LE(reports.load(), static_cast<int>(seen.size()));
        rendered += !seen.empty();
        EXPECT_EQ(threadsEnded.load(), rendered) << "a worker's thread outlived its destructor";
    }
}

TEST(RenderWorkerCallbacks, SwatchesAndFramesAreReportedForEveryRender)
{
    std::mutex mutex;
    std::vector<PackedColor> swatchColors;
    std::vector<std::uint64_t> sequences;
    GatedRenderer gate;
    {
        RenderWorker::Callbacks callbacks;
        callbacks.swatchesPainted = [&](const SwatchImages& images) {
            std::lock_guard lock(mutex);
            for (const Layer& image : images)
                swatchColors.push_back(image.pixel(kSwatchSize - 1, kSwatchSize - 1));
        };
        callbacks.frameFinished = [&](std::uint64_t sequence) {
            std::lock_guard lock(mutex);
            sequences.push_back(sequence);
        };
        RenderWorker worker(96, callbacks, gate.hooks());
        for (PackedColor text : { 0x000001u, 0x000002u }) {
            SceneParams p = smallParams(text);
            p.backgroundTop = 0xAB112233;
            p.backgroundBottom = 0x00445566;
            worker.requestRender(p);
            worker.waitUntilIdle();
        }
        // An empty size still paints the swatches and reports a (missing) frame.
        worker.requestRender(smallParams(3, 0, 0));
        worker.waitUntilIdle();
    }
    const std::vector<PackedColor> expectedSwatches = { 0x112233, 0x445566, 0x000001, 0x112233, 0x445566,
        0x000002, 0xF0F0F0, 0x707070, 0x000003 };
    EXPECT_EQ(swatchColors, expectedSwatches);
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{ 1, 2, 3 }));
}

TEST(RenderWorkerFailures, AFailingRenderOrReceiverCostsOnlyItsOwnPart)
{
    // The renderer runs out of memory for two records, once by saying so and once by
    // throwing; the swatch receiver always fails, the frame receiver on its first call.
    // The worker keeps serving requests; a failed render hands out no frame of its own
    // but says it failed, and the last good frame stays (unlike a render of an empty
    // size, which leaves no frame and is no failure); the next render is whole again.
    constexpr PackedColor kRefused = 0xBAD;
    constexpr PackedColor kThrown = 0xBAE;
    std::atomic<int> swatchCalls{ 0 };
    std::atomic<int> frameCalls{ 0 };
    RenderWorker::Callbacks callbacks;
    callbacks.swatchesPainted = [&](const SwatchImages&) {
        ++swatchCalls;
        throw std::runtime_error("receiver gone");
    };
    callbacks.frameFinished = [&](std::uint64_t) {
        if (++frameCalls == 1)
            throw std::runtime_error("receiver busy");
    };
    RenderWorker::Hooks hooks;
    hooks.renderer = [](Layer& frame, const SceneParams& params) {
        if (params.textColor == kThrown)
            throw std::bad_alloc();
        frame.create(2 * params.width, 2 * params.height);
        frame.fillRect(0, 0, 2 * params.width, 2 * params.height, params.textColor);
        if (params.textColor == kRefused) {
            frame.release();
            return false;
        }
        return true;
    };
    const struct {
        PackedColor colour;
        int width;
        bool failed;
        PackedColor shown; // 0: no frame
    } steps[] = {
        { 0x000011, 6, false, 0x000011 },
        { kRefused, 6, true, 0x000011 },
        { kThrown, 5, true, 0x000011 },
        { 0x000022, 6, false, 0x000022 },
        { 0x000033, 0, false, 0 },
        { kRefused, 6, true, 0 },
        { 0x000044, 6, false, 0x000044 },
    };
    {
        RenderWorker worker(96, callbacks, hooks);
        SceneParams lastGood;
        std::uint64_t lastGoodSequence = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.colour);
            const SceneParams p = smallParams(step.colour, step.width);
            worker.requestRender(p);
            worker.waitUntilIdle();
            EXPECT_FALSE(worker.isRenderRunning());
            const FinishedFrame finished = worker.finishedFrame();
            EXPECT_EQ(finished.renderFailed, step.failed);
            if (!step.failed) {
                lastGood = p;
                lastGoodSequence = worker.finishedFrameCount();
            }
            EXPECT_EQ(finished.sequence, lastGoodSequence);
            if (step.shown == 0) {
                EXPECT_EQ(finished.frame, nullptr);
                EXPECT_EQ(finished.params, lastGood);
            } else {
                EXPECT_TRUE(frameIsFilled(finished, step.shown, lastGood));
            }
        }
        EXPECT_EQ(worker.finishedFrameCount(), std::size(steps));
    }
    EXPECT_EQ(swatchCalls.load(), static_cast<int>(std::size(steps)));
    EXPECT_EQ(frameCalls.load(), static_cast<int>(std::size(steps)));
}

TEST(RenderWorkerFrames, AHeldFrameKeepsItsPixelsWhileRendersGoOn)
{
    // Readers keep frames as long as they like: renders that follow build elsewhere and
    // never write into a frame someone holds.
    GatedRenderer gate;
    RenderWorker worker(96, {}, gate.hooks());
    const SceneParams first = smallParams(0x0000A1, 8, 5);
    worker.requestRender(first);
    worker.waitUntilIdle();
    const FinishedFrame held = worker.finishedFrame();
    ASSERT_TRUE(frameIsFilled(held, 0x0000A1, first));
    const std::vector<PackedColor> pixels = held.frame->pixels();

    for (int k = 0; k < 50; ++k) {
        const SceneParams p = smallParams(0x010000u + static_cast<PackedColor>(k), 8 - k % 3, 5);
        worker.requestRender(p);
        if (k % 2 == 0)
            worker.waitUntilIdle(); // half of them one at a time, half coalescing
    }
    worker.waitUntilIdle();
    EXPECT_NE(worker.finishedFrame().frame, held.frame);
    EXPECT_EQ(comparePixels(pixels, held.frame->pixels(), held.frame->width(), "heldFrameKept"), "");
    EXPECT_EQ(held.frame->width(), 16);
    EXPECT_EQ(held.params, first);
}

TEST(RenderWorkerFrames, AFrameNobodyHoldsIsBuiltIntoAgain)
{
    // Storage comes back once no reader holds it: with the readers gone, the third frame
    // is built into the first one's layer, while a held first frame forces a new layer.
    for (const bool hold : { false, true }) {
        SCOPED_TRACE(hold ? "held" : "let go");
        GatedRenderer gate;
        RenderWorker worker(96, {}, gate.hooks());
        worker.requestRender(smallParams(1));
        worker.waitUntilIdle();
        FinishedFrame first = worker.finishedFrame();
        const Layer* firstLayer = first.frame.get();
        if (!hold)
            first = {};
        for (PackedColor colour : { 2u, 3u }) {
            worker.requestRender(smallParams(colour));
            worker.waitUntilIdle();
        }
        const FinishedFrame third = worker.finishedFrame();
        EXPECT_TRUE(frameIsFilled(third, 3, smallParams(3)));
        EXPECT_EQ(third.frame.get() == firstLayer, !hold);
        if (hold) {
            EXPECT_TRUE(frameIsFilled(first, 1, smallParams(1)));
        }
    }
}

TEST(RenderWorkerCallbacks, AReceiverMayAskTheWorkerFromTheCallback)
{
    // The receiver asks for the frame, whether a render runs, and for the next render,
    // all from inside frameFinished on the worker thread.
    RenderWorker* self = nullptr;
    std::promise<void> done;
    std::vector<std::uint64_t> seenSequences; // worker thread only until `done`
    std::vector<PackedColor> seenColours;
    RenderWorker::Callbacks callbacks;
    callbacks.frameFinished = [&](std::uint64_t sequence) {
        const FinishedFrame finished = self->finishedFrame();
        seenSequences.push_back(finished.sequence);
        seenColours.push_back(finished.frame ? finished.frame->pixel(0, 0) : 0);
        EXPECT_FALSE(self->isRenderRunning());
        if (sequence < 3) {
            self->requestRender(smallParams(static_cast<PackedColor>(sequence + 1)));
            EXPECT_TRUE(self->isRenderRunning());
        } else {
            done.set_value();
        }
    };
    GatedRenderer gate;
    RenderWorker worker(96, callbacks, gate.hooks());
    self = &worker;
    std::future<void> finished = done.get_future();
    worker.requestRender(smallParams(1));
    // A deadlock would leave the third callback unmade; ten seconds are far more than
    // three renders of a few pixels need.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    worker.waitUntilIdle();
    EXPECT_EQ(seenSequences, (std::vector<std::uint64_t>{ 1, 2, 3 }));
    EXPECT_EQ(seenColours, (std::vector<PackedColor>{ 1, 2, 3 }));
    EXPECT_EQ(worker.rendersStarted(), 3u);
}

TEST(RenderWorkerCallbacks, RequestsFromACallbackDuringTheDestructorAreDropped)
{
    // The destructor waits while the receiver keeps asking for renders; none starts.
    std::atomic<int> calls{ 0 };
    RenderWorker* self = nullptr;
    RenderWorker::Callbacks callbacks;
    std::promise<void> entered;
    std::promise<void> leave;
    std::shared_future<void> mayLeave = leave.get_future().share();
    callbacks.frameFinished = [&](std::uint64_t) {
        if (++calls == 1) {
            entered.set_value();
            mayLeave.wait();
            for (int k = 0; k < 5; ++k)
                self->requestRender(smallParams(9));
        }
    };
    GatedRenderer gate;
    auto worker = std::make_unique<RenderWorker>(96, callbacks, gate.hooks());
    self = worker.get();
    worker->requestRender(smallParams(1));
    entered.get_future().wait();
    // The receiver goes on once the destructor has begun: from then on a request is
    // dropped at once (before, it stays pending, as the worker thread is in the callback).
    // The worker cannot go away meanwhile, as its destructor waits for the callback.
    std::thread releaser([&] {
        for (;;) {
            self->requestRender(smallParams(8));
            if (!self->isRenderRunning())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        leave.set_value();
    });
    worker.reset();
    releaser.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(gate.seen().size(), 1u);
}

TEST(RefreshSwatches, PaintsTheThreeColoursExactlyWithoutTheTopByte)
{
    const struct { PackedColor top, bottom, text; } cases[] = {
        { 0xF0F0F0, 0x707070, 0x202090 },
        { 0x000000, 0xFFFFFF, 0x010203 },
        { 0xFF000001, 0x7F808080, 0xFFFFFFFF },
    };
    for (const auto& c : cases) {
        SceneParams p;
        p.backgroundTop = c.top;
        p.backgroundBottom = c.bottom;
        p.textColor = c.text;
        const SwatchImages images = refreshSwatches(p);
        const PackedColor expected[3] = { c.top & 0xFFFFFF, c.bottom & 0xFFFFFF, c.text & 0xFFFFFF };
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(images[k].width(), kSwatchSize);
            ASSERT_EQ(images[k].height(), kSwatchSize);
            for (PackedColor px : images[k].pixels())
                ASSERT_EQ(px, expected[k]) << "swatch " << k << " of case " << std::hex << c.top;
        }
    }
}

// Counts the fonts built and hands out box fonts, whose size follows the em height.
struct CountingFontBuilder {
    std::shared_ptr<std::atomic<int>> builds = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> lastEm = std::make_shared<std::atomic<std::int64_t>>(0);

    RenderWorker::FontBuilder builder() const
    {
        return [builds = builds, lastEm = lastEm](const std::string&, std::int32_t, std::int64_t em) {
            ++*builds;
            *lastEm = em;
            const int cell = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(em, 2), 64));
            return std::make_unique<BoxFont>(cell / 2 + 1, cell);
        };
    }
};

struct FontReuseCase {
    const char* name;
    int dpiY;
    void (*change)(SceneParams&);
    bool rebuilt;
};

class RenderWorkerFontReuse : public ::testing::TestWithParam<FontReuseCase> {};

TEST_P(RenderWorkerFontReuse, TheFontIsBuiltAgainOnlyWhenItsFieldsChange)
{
    const FontReuseCase& c = GetParam();
    CountingFontBuilder counter;
    RenderWorker::Hooks hooks;
    hooks.buildFont = counter.builder();
    RenderWorker worker(c.dpiY, {}, hooks);

    SceneParams p;
    p.width = 60;
    p.height = 20;
    p.fontSize = 6;
    worker.requestRender(p);
    worker.waitUntilIdle();
    ASSERT_EQ(counter.builds->load(), 1);
    EXPECT_EQ(counter.lastEm->load(), fontEmHeight(p.fontSize, c.dpiY));

    c.change(p);
    worker.requestRender(p);
    worker.waitUntilIdle();
    EXPECT_EQ(counter.builds->load(), c.rebuilt ? 2 : 1);
    EXPECT_EQ(counter.lastEm->load(), fontEmHeight(p.fontSize, c.dpiY));

    // The frame is drawn with the font the worker holds: as a render with a font built
    // from the same fields.
    const FinishedFrame finished = worker.finishedFrame();
    ASSERT_NE(finished.frame, nullptr);
    Layer expected;
    RenderScratch scratch;
    const auto font = counter.builder()(p.fontName, p.fontStyle, fontEmHeight(p.fontSize, c.dpiY));
    ASSERT_TRUE(renderFrame(expected, scratch, p, font.get()));
    EXPECT_EQ(compareFrames(expected, *finished.frame, "frameWithTheWorkersFont"), "");
}

INSTANTIATE_TEST_SUITE_P(Changes, RenderWorkerFontReuse,
    ::testing::Values(
        FontReuseCase { "SliderStep", 96, [](SceneParams& p) { p.brightnessUp = 0.3f; }, false },
        FontReuseCase { "Text", 96, [](SceneParams& p) { p.text = "Glas"; }, false },
        FontReuseCase { "Colours", 96, [](SceneParams& p) { p.textColor = 0x112233; }, false },
        FontReuseCase { "Size", 96, [](SceneParams& p) { p.width = 50; }, false },
        FontReuseCase { "FontName", 96, [](SceneParams& p) { p.fontName = "DejaVu Sans"; }, true },
        FontReuseCase { "FontStyle", 96, [](SceneParams& p) { p.fontStyle = FontStyleBold; }, true },
        FontReuseCase { "FontSize", 96, [](SceneParams& p) { p.fontSize = 7; }, true },
        // At 1 dot per inch 6 and 7 points both give an em height of 0 pixels.
        FontReuseCase { "FontSizeWithTheSameEmHeight", 1, [](SceneParams& p) { p.fontSize = 7; }, false }),
    [](const ::testing::TestParamInfo<FontReuseCase>& param) { return std::string(param.param.name); });

TEST(RenderWorkerFontFailure, AFontThatCannotBeMadeIsNotAskedForAgainUntilItsFieldsChange)
{
    std::atomic<int> builds{ 0 };
    RenderWorker::Hooks hooks;
    hooks.buildFont = [&](const std::string&, std::int32_t, std::int64_t) -> std::unique_ptr<SceneFont> {
        ++builds;
        return nullptr;
    };
    RenderWorker worker(96, {}, hooks);
    SceneParams p = smallParams(5, 30, 10);
    for (int k = 0; k < 3; ++k) {
        p.brightnessDown = 0.1f * static_cast<float>(k);
        worker.requestRender(p);
        worker.waitUntilIdle();
        ASSERT_NE(worker.finishedFrame().frame, nullptr); // the render goes on without text
    }
    EXPECT_EQ(builds.load(), 1);
    // An empty size builds no font; changed fields build one again.
    worker.requestRender(smallParams(5, 0, 10));
    worker.waitUntilIdle();
    EXPECT_EQ(builds.load(), 1);
    p.fontSize = 40;
    worker.requestRender(p);
    worker.waitUntilIdle();
    EXPECT_EQ(builds.load(), 2);
}

// The real path: font built from the record, the whole render pass. The worker's last
// frame equals a render of the last record made here directly.
TEST(RenderWorkerRealRender, LastFrameMatchesTheLastRecord)
{
    RenderWorker worker(96);
    SceneParams p;
    p.width = 120;
    p.height = 40;
    p.fontSize = 8;
    const char* texts[] = { "Ab", "Glas", "xyz", "Lumivex" };
    for (const char* text : texts) {
        p.text = text;
        p.brightnessUp += 0.05f;
        worker.requestRender(p);
    }
    worker.waitUntilIdle();

    Layer expected;
    RenderScratch scratch;
    const auto font = buildSceneFont(p.fontName, p.fontStyle, fontEmHeight(p.fontSize, 96));
    ASSERT_TRUE(renderFrame(expected, scratch, p, font.get()));
    const FinishedFrame finished = worker.finishedFrame();
    ASSERT_NE(finished.frame, nullptr);
    EXPECT_FALSE(finished.renderFailed);
    EXPECT_EQ(finished.params, p);
    EXPECT_EQ(finished.frame->width(), expected.width());
    EXPECT_EQ(finished.frame->height(), expected.height());
    EXPECT_EQ(compareFrames(expected, *finished.frame, "workerFrame"), "");
}

// This process's resident size in bytes, from /proc/self/statm; nothing without /proc.
std::optional<std::size_t> residentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return std::nullopt;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    if (read != 2)
        return std::nullopt;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIVEX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LUMIVEX_OWN_ALLOCATOR 1
#endif
#endif

// After a large preview and back, the process holds about what it held before: the
// frames, the masks and the row tables of the large render go back to the system, both
// when the worker lets go of them and when a reader that held the largest frame does.
TEST(RenderWorkerMemory, ALargeRenderIsGivenBackWhenTheFrameShrinks)
{
#ifdef LUMIVEX_OWN_ALLOCATOR
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in quarantine";
#endif
    constexpr std::size_t kMiB = std::size_t { 1 } << 20;
    // What may stay beyond the measurement before the large render: a few small frames,
    // the heap's own bookkeeping. The frames of the sizes below are far larger.
    constexpr std::size_t kMargin = 16 * kMiB;
    struct Size {
        int width;
        int height;
    };
    struct Case {
        const char* name;
        std::vector<Size> sizes; // each rendered twice, so both frame layers have it
    };
    // As the program's main sets it.
    keepLargeBlocksInOwnMappings();
    const Case cases[] = {
        { "8000 x 6000 frame, then a small one", { { 4000, 3000 }, { 200, 100 } } },
        // Middle-sized frames (12 MB) come from the heap once the large ones were unmapped.
        { "8000 x 6000, then 2000 x 1600, then small", { { 4000, 3000 }, { 1000, 800 }, { 200, 100 } } },
        { "2000 x 1600, then small", { { 1000, 800 }, { 200, 100 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderWorker worker(96);
        SceneParams p;
        p.fontSize = 30;
        p.width = 200;
        p.height = 100;
        // The font and the small frames exist before the first measurement.
        worker.requestRender(p);
        worker.waitUntilIdle();
        const std::optional<std::size_t> before = residentBytes();
        if (!before)
            GTEST_SKIP() << "no /proc/self/statm here";

        std::optional<FinishedFrame> held;
        std::size_t heldBytes = 0;
        for (const Size& size : c.sizes) {
            p.width = size.width;
            p.height = size.height;
            for (int k = 0; k < 2; ++k) {
                p.brightnessUp = 0.5f + 0.1f * static_cast<float>(k);
                worker.requestRender(p);
                worker.waitUntilIdle();
            }
            const FinishedFrame finished = worker.finishedFrame();
            ASSERT_NE(finished.frame, nullptr);
            ASSERT_EQ(finished.frame->width(), 2 * size.width);
            if (!held) {
                held = finished;
                heldBytes = held->frame->pixels().size() * sizeof(PackedColor);
                // The render really paged in its frames: what follows has something to give back.
                const std::size_t whileLarge = residentBytes().value_or(0);
                EXPECT_GT(whileLarge, *before + 2 * heldBytes)
                    << "before " << *before / kMiB << " MiB, large " << whileLarge / kMiB << " MiB";
            }
        }
        // The frame the reader still holds stays; everything else went back.
        const std::size_t whileHeld = residentBytes().value_or(0);
        EXPECT_LT(whileHeld, *before + heldBytes + kMargin)
            << "before " << *before / kMiB << " MiB, largest frame held " << whileHeld / kMiB << " MiB";
        EXPECT_EQ(held->frame->width(), 2 * c.sizes.front().width);

        held.reset();
        const std::size_t after = residentBytes().value_or(0);
        EXPECT_LT(after, *before + kMargin) << "before " << *before / kMiB << " MiB, after " << after / kMiB << " MiB";
    }
}

} // namespace
} // namespace lumivex

namespace lumivex {
namespace {

// A 24-bit BMP of one colour.
void writeSolidBmp(const std::string& file, int width, int height, PackedColor colour)
{
    test::writeBmp(file, width, height, [colour](int, int) { return colour; });
}

TEST(RenderWorkerPicture, RelativePictureFromThePictureFolderAndItsReason)
{
    char folderTemplate[] = "/tmp/lumivex-worker-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const PackedColor colour = packColor(30, 140, 220);
    writeSolidBmp(folder + "/grund.bmp", 17, 5, colour);

    RenderWorker worker(96, {}, { {}, [](const std::string&, std::int32_t, std::int64_t) {
                                     return std::unique_ptr<SceneFont>(std::make_unique<BoxFont>(10, 20));
                                 } });
    SceneParams params;
    params.width = 40;
    params.height = 12;
    params.text.clear();
    params.backgroundImagePath = "grund.bmp";

    // Relative to the working folder first: not there.
    worker.requestRender(params);
    worker.waitUntilIdle();
    FinishedFrame finished = worker.finishedFrame();
    ASSERT_TRUE(finished.frame);
    EXPECT_NE(finished.pictureReason.find("nicht gefunden"), std::string::npos) << finished.pictureReason;
    EXPECT_EQ(finished.frame->pixel(0, 0), params.backgroundTop); // the gradient instead

    // Against the settings file's folder: the picture, in every pixel.
    worker.setPictureFolder(folder);
    worker.requestRender(params);
    worker.waitUntilIdle();
    finished = worker.finishedFrame();
    ASSERT_TRUE(finished.frame);
    EXPECT_EQ(finished.pictureReason, "");
    for (int y = 0; y < finished.frame->height(); ++y)
        for (int x = 0; x < finished.frame->width(); ++x)
            ASSERT_EQ(finished.frame->pixel(x, y), colour) << x << "," << y;

    // A picture that changes on disk is read again at the next render.
    const PackedColor other = packColor(200, 10, 60);
    writeSolidBmp(folder + "/grund.bmp", 3, 3, other);
    worker.requestRender(params);
    worker.waitUntilIdle();
    EXPECT_EQ(worker.finishedFrame().frame->pixel(5, 5), other);

    // Cleared: no picture, no reason.
    params.backgroundImagePath.clear();
    worker.requestRender(params);
    worker.waitUntilIdle();
    finished = worker.finishedFrame();
    EXPECT_EQ(finished.pictureReason, "");
    EXPECT_EQ(finished.frame->pixel(0, 0), params.backgroundTop);

    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace lumivex
