#include "jobs/PictureJob.h"

#include "core/SceneFont.h"
#include "files/FileCommands.h"
#include "pictures/BackgroundPicture.h"
#include "preview/Presentation.h"
#include "render/RenderFrame.h"
#include "text/FreeTypeFont.h"
#include "texts/UserText.h"

#include <new>

namespace lumivex {

std::string oneLine(std::string message)
{
    if (const std::size_t reason = message.rfind('\n'); reason != std::string::npos)
        message[reason] = ' ';
    return message;
}

std::string outOfMemoryMessage(std::int64_t width, std::int64_t height)
{
    return userText("Das Bild von %1x%2 Pixeln konnte nicht berechnet werden. %3",
        { std::to_string(width), std::to_string(height), userText(kOutOfMemoryReason) });
}

namespace {

JobOutcome failedWith(const FileCommandResult& result)
{
    return { result.failure == Failure::None ? Failure::File : result.failure, oneLine(result.message) };
}

JobOutcome outOfMemory(std::int64_t width, std::int64_t height)
{
    return { Failure::OutOfMemory, outOfMemoryMessage(width, height) };
}

} // namespace

JobWorkshop::JobWorkshop(AllocationFailureCount failures) : m_failures(failures) { }

JobWorkshop::~JobWorkshop() = default;

std::uint64_t JobWorkshop::failuresNow() const
{
    return m_failures ? m_failures() : 0;
}

bool JobWorkshop::allocationFailedSince(std::uint64_t before) const
{
    return failuresNow() != before;
}

const SceneFont* JobWorkshop::fontFor(const SceneParams& params, std::int64_t emHeight)
{
    if (m_emHeight != emHeight || m_fontStyle != params.fontStyle || m_fontName != params.fontName || !m_font) {
        // The old font goes first: two large faces are never held at once.
        m_font.reset();
        m_emHeight = -1;
        m_font = buildSceneFont(params.fontName, params.fontStyle, emHeight);
        m_fontName = params.fontName;
        m_fontStyle = params.fontStyle;
        m_emHeight = emHeight;
    }
    return m_font.get();
}

JobOutcome JobWorkshop::write(const PictureJob& job, std::shared_ptr<const DecodedPicture> background,
    const std::atomic<bool>* cancel)
{
    try {
        if (job.isPreviewBitmap())
            return writePreviewBitmap(job, std::move(background));
        return exportPicture(job, std::move(background), cancel);
    } catch (const std::bad_alloc&) {
        // A font that failed half made is not kept.
        m_font.reset();
        m_emHeight = -1;
        const std::int64_t scale = job.isPreviewBitmap() ? 1 : job.picture.scale;
        return outOfMemory(job.params.width * scale, job.params.height * scale);
    }
}

// The export's picture, strip by strip. A failed allocation anywhere cancels it before
// the file is in place: no picture is written that was made with less than it needed.
JobOutcome JobWorkshop::exportPicture(const PictureJob& job, std::shared_ptr<const DecodedPicture> background,
    const std::atomic<bool>* cancel)
{
    const std::uint64_t before = failuresNow();
    ExportOptions options;
    options.background = std::move(background);
    options.picture = job.picture;
    options.format = job.format;
    options.dpiY = job.dpi;
    options.cancel = cancel;
    options.font = fontFor(job.params, pictureEmHeight(job.params.fontSize, job.dpi, drawnPictureOptions(job.format, job.picture)));
    if (!options.font)
        m_emHeight = -1; // try again for the next picture
    const FileCommandResult written = lumivex::exportPicture(job.output, job.params, options,
        [&](double) { return !allocationFailedSince(before); });
    const std::int64_t scale = job.picture.scale;
    if (!written.ok && (allocationFailedSince(before) || written.failure == Failure::OutOfMemory))
        return outOfMemory(job.params.width * scale, job.params.height * scale);
    if (!written.ok)
        return written.failure == Failure::Cancelled ? JobOutcome { Failure::Cancelled, {} } : failedWith(written);
    return {};
}

JobOutcome JobWorkshop::writePreviewBitmap(const PictureJob& job, std::shared_ptr<const DecodedPicture> background)
{
    const SceneParams& params = job.params;
    const std::uint64_t before = failuresNow();
    Layer frame;
    {
        const SceneFont* font = fontFor(params, fontEmHeight(params.fontSize, job.dpi));
        if (!font)
            m_emHeight = -1;
        RenderScratch scratch;
        std::unique_ptr<CoverPicture> cover;
        if (background)
            cover = std::make_unique<CoverPicture>(std::move(background), params.width, params.height);
        // The size is in range, so a frame that cannot be made means memory ran out;
        // so does any allocation that failed on the way, even one the render survived.
        if (!renderFrame(frame, scratch, params, font, cover.get()) || allocationFailedSince(before))
            return outOfMemory(params.width, params.height);
    } // the scratch layers and the picture go before the file is encoded

    const int width = params.width;
    const FileCommandResult written = saveImageCommand(job.output, params.width, params.height,
        [&](int y, PackedColor* row) {
            reduceFrameRow(frame, y, row, width);
            return static_cast<const PackedColor*>(row);
        },
        ExtensionRule::AsGiven);
    if (!written.ok && (allocationFailedSince(before) || written.failure == Failure::OutOfMemory))
        return outOfMemory(params.width, params.height);
    if (!written.ok)
        return failedWith(written);
    return {};
}

} // namespace lumivex
