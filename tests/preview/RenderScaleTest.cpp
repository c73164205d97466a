#include "preview/PreviewPicture.h"
#include "preview/Presentation.h"
#include "preview/RenderWorker.h"
#include "tests/preview/BitmapFile.h"

#include "pictures/BackgroundPicture.h"
#include "core/Limits.h"
#include "render/Picture.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "tests/support/BoxFont.h"
#include "tests/support/FrameDiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace lumivex {
namespace {

using test::writeBmp;

// Box fonts whose cell follows the em height exactly, so that a font built for the wrong
// scale shows in the frame.
std::unique_ptr<SceneFont> emBoxFont(const std::string&, std::int32_t, std::int64_t em)
{
    const int cell = static_cast<int>(std::max<std::int64_t>(em, 2));
    return std::make_unique<BoxFont>(cell / 2 + 1, cell, cell / 5, cell - cell / 4);
}

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/lumivex-scale-XXXXXX";
        if (::mkdtemp(name))
            m_path = name;
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

SceneParams scaleScene(int width, int height)
{
    SceneParams p;
    p.width = width;
    p.height = height;
    p.fontSize = 5;
    p.text = "Glas";
    return p;
}

struct ScaleCase {
    const char* name;
    int width;
    int height;
    int requested; // setRenderScale
    int expected;  // the scale the frame has
    bool picture;  // a background picture of two colours
};

class RenderWorkerScale : public ::testing::TestWithParam<ScaleCase> {};

// The worker's frame at a scale equals the scaled frame rendered directly, with the font
// made at that scale's em height and the picture scaled to the reduced frame's size; at
// scale 1 it is the preview's own frame.
TEST_P(RenderWorkerScale, TheFrameIsTheScaledLayoutsFrame)
{
    const ScaleCase& c = GetParam();
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    SceneParams p = scaleScene(c.width, c.height);
    if (c.picture) {
        writeBmp(folder.path() + "/grund.bmp", 7, 5,
            [](int x, int y) { return (x + y) % 2 ? packColor(200, 30, 90) : packColor(20, 180, 250); });
        p.backgroundImagePath = "grund.bmp";
    }

    RenderWorker worker(96, {}, { {}, emBoxFont });
    worker.setPictureFolder(folder.path());
    worker.setRenderScale(c.requested);
    worker.requestRender(p);
    worker.waitUntilIdle();
    const FinishedFrame finished = worker.finishedFrame();
    ASSERT_NE(finished.frame, nullptr);
    EXPECT_EQ(finished.pictureReason, "");
    EXPECT_EQ(finished.scale, c.expected);
    EXPECT_EQ(finished.params, p); // width and height stay the logical size
    ASSERT_EQ(finished.frame->width(), 2 * c.expected * c.width);
    ASSERT_EQ(finished.frame->height(), 2 * c.expected * c.height);

    const int k = c.expected;
    const FrameLayout layout = k == 1 ? previewLayout(p) : scaledLayout(p, k, 2, false);
    PictureOptions options;
    options.scale = k;
    const auto font = emBoxFont({}, 0, pictureEmHeight(p.fontSize, 96, options));
    std::unique_ptr<CoverPicture> cover;
    if (c.picture) {
        const PictureLoad load = readPictureFile(folder.path() + "/grund.bmp");
        ASSERT_TRUE(load.picture);
        cover = std::make_unique<CoverPicture>(load.picture, k * c.width, k * c.height);
    }
    Layer expected;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrameOf(expected, scratch, p, font.get(), layout, cover.get()));
    EXPECT_EQ(compareFrames(expected, *finished.frame, std::string("scaledFrame-") + c.name), "");

    if (k == 1) {
        // Byte for byte the preview's frame.
        Layer preview;
        RenderScratch again;
        const auto previewFont = emBoxFont({}, 0, fontEmHeight(p.fontSize, 96));
        std::unique_ptr<CoverPicture> previewCover;
        if (c.picture)
            previewCover = std::make_unique<CoverPicture>(readPictureFile(folder.path() + "/grund.bmp").picture,
                c.width, c.height);
        ASSERT_TRUE(renderFrame(preview, again, p, previewFont.get(), previewCover.get()));
        EXPECT_EQ(compareFrames(preview, *finished.frame, std::string("previewFrame-") + c.name), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, RenderWorkerScale,
    ::testing::Values(ScaleCase { "one", 60, 20, 1, 1, false }, ScaleCase { "two", 60, 20, 2, 2, false },
        ScaleCase { "three", 50, 16, 3, 3, false }, ScaleCase { "twoWithPicture", 40, 14, 2, 2, true },
        ScaleCase { "oneWithPicture", 40, 14, 1, 1, true },
        // Below 1 is 1; above the largest picture scale is the largest.
        ScaleCase { "zero", 30, 10, 0, 1, false }, ScaleCase { "huge", 20, 6, 100, kMaxPictureScale, false },
        // A frame side above kMaxLayerSide falls back to the largest scale that fits.
        ScaleCase { "wideFallsBackToTwo", 3000, 4, 3, 2, false },
        ScaleCase { "widestFallsBackToOne", kMaxPreviewSide, 3, 2, 1, false },
        ScaleCase { "tallFallsBackToOne", 4, kMaxPreviewSide / 2 + 1, 2, 1, false }),
    [](const ::testing::TestParamInfo<ScaleCase>& row) { return std::string(row.param.name); });

// A new scale takes effect with the next render, and going back to 1 gives the frame of
// scale 1 again; a stand-in renderer always renders at scale 1.
TEST(RenderWorkerScaleChange, TheScaleFollowsFromTheNextRenderOn)
{
    RenderWorker worker(96, {}, { {}, emBoxFont });
    const SceneParams p = scaleScene(30, 12);
    worker.requestRender(p);
    worker.waitUntilIdle();
    const FinishedFrame first = worker.finishedFrame();
    ASSERT_NE(first.frame, nullptr);
    EXPECT_EQ(first.scale, 1);

    worker.setRenderScale(2);
    EXPECT_EQ(worker.finishedFrame().scale, 1); // nothing rendered yet
    worker.requestRender(p);
    worker.waitUntilIdle();
    EXPECT_EQ(worker.finishedFrame().scale, 2);
    EXPECT_EQ(worker.finishedFrame().frame->width(), 120);

    worker.setRenderScale(1);
    worker.requestRender(p);
    worker.waitUntilIdle();
    const FinishedFrame back = worker.finishedFrame();
    EXPECT_EQ(back.scale, 1);
    EXPECT_EQ(compareFrames(*first.frame, *back.frame, "backToScaleOne"), "");

    RenderWorker standIn(96, {}, { [](Layer& frame, const SceneParams& params) {
                                      return frame.create(2 * params.width, 2 * params.height);
                                  },
                                  {} });
    standIn.setRenderScale(3);
    standIn.requestRender(p);
    standIn.waitUntilIdle();
    ASSERT_NE(standIn.finishedFrame().frame, nullptr);
    EXPECT_EQ(standIn.finishedFrame().scale, 1);
}

// The picture of scale 1 made without the worker is what a surface of ratio 1 shows after
// presenting the worker's frame of scale 1: with the real font and a picture from the
// folder, and black for a size without a frame.
TEST(PresentAtScaleOne, EqualsTheSurfaceOfTheFrameOfScaleOne)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    writeBmp(folder.path() + "/grund.bmp", 9, 4, [](int x, int y) { return packColor(25 * x, 60 * y, 100); });

    struct Case {
        int width;
        int height;
        const char* picture;
    };
    const Case cases[] = { { 120, 40, "" }, { 90, 30, "grund.bmp" }, { 0, 30, "" } };
    for (const Case& c : cases) {
        SceneParams p;
        p.width = c.width;
        p.height = c.height;
        p.fontSize = 8;
        p.text = "Lumivex";
        p.backgroundImagePath = c.picture;

        RenderWorker worker(96);
        worker.setPictureFolder(folder.path());
        worker.requestRender(p);
        worker.waitUntilIdle();
        const FinishedFrame finished = worker.finishedFrame();
        ASSERT_EQ(finished.scale, 1);
        OutputSurface shown(160, 50);
        presentPreview(shown, finished.frame.get(), p.width, p.height);

        OutputSurface made(160, 50);
        // Something from before must not survive.
        made.raster().fillRect(0, 0, 160, 50, packColor(1, 2, 3));
        made.setCovered(160, 50);
        ASSERT_TRUE(presentAtScaleOne(made, p, 96, folder.path()));
        EXPECT_EQ(compareFrames(shown.raster(), made.raster(),
                      "presentedAtScaleOne-" + std::to_string(c.width) + "x" + std::to_string(c.height)),
            "");
        if (c.width > 0) {
            EXPECT_NE(made.raster().pixel(c.width / 2, c.height / 4), 0u); // not all black
        }
    }
}

} // namespace
} // namespace lumivex
