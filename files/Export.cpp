/*
 * Exports a scene as a PNG, BMP, SVG or PDF file through one AtomicFileWriter. exportPicture
 * checks the options, loads the background picture and opens the temporary file before any
 * drawing. It then either hands the scene to writeVectorPicture or renders it strip by strip with
 * PictureRenderer, passing each strip to a PNG or BMP encoder that writes into the same file
 * writer. The file is committed only when every step succeeded, and each outcome becomes a
 * FileCommandResult with a Failure code and, except on cancel, a user message.
 */
#include "files/Export.h"

#include "files/AtomicFile.h"
#include "files/Bitmap.h"
#include "files/PathRules.h"
#include "files/Png.h"
#include "pictures/BackgroundPicture.h"
#include "core/SceneFont.h"
#include "effects/Effects.h"
#include "text/FreeTypeFont.h"
#include "vector/VectorPicture.h"
#include "texts/UserText.h"

#include <algorithm>
#include <new>
#include <vector>

namespace lumivex {

const char* imageExtension(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Bmp:
        return "bmp";
    case ImageFormat::Svg:
        return "svg";
    case ImageFormat::Pdf:
        return "pdf";
    }
    // Reached only for a value outside the four named formats.
    return "png";
}

std::optional<ImageFormat> imageFormatOf(const std::string& path)
{
    // Matches the extension in any letter case and takes the first format that matches. A path
    // with none of the four gives nullopt.
    for (const ImageFormat format : { ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Svg, ImageFormat::Pdf })
        if (hasExtension(path, imageExtension(format), LetterCase::Any))
            return format;
    return std::nullopt;
}

bool isVectorFormat(ImageFormat format)
{
    return format == ImageFormat::Svg || format == ImageFormat::Pdf;
}

PictureOptions drawnPictureOptions(ImageFormat format, PictureOptions picture)
{
    // Only SVG and PDF get supersample forced to 2. This copy feeds the font size and the vector
    // scale below, while the raster renderer gets options.picture unchanged.
    if (isVectorFormat(format))
        picture.supersample = 2;
    return picture;
}

int exportStripRows(int width)
{
    // Rows per strip, so that a strip holds about kExportStripPixels pixels but never fewer than 1
    // row however wide the picture is, and never more than kMaxExportStripRows. A width of 0 or
    // below counts as 1.
    return std::clamp(kExportStripPixels / std::max(width, 1), 1, kMaxExportStripRows);
}

namespace {

enum class RowOrder { TopDown, BottomUp };

enum class StripsOutcome { Done, Cancelled, OutOfMemory, Refused };

// Renders the picture strip by strip in `order` and hands each strip's rows (top row
// first within the strip) to `take`; progress after each strip. One strip's pixels are
// all the export holds of the picture.
bool cancelled(const ExportOptions& options)
{
    // A null cancel pointer means the export cannot be cancelled.
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

template <typename Take>
StripsOutcome renderStrips(PictureRenderer& renderer, RowOrder order, const ExportOptions& options,
    const ExportProgress& progress, Take take)
{
    const int width = renderer.width();
    const int height = renderer.height();
    const int stripRows = std::min(exportStripRows(width), height);
    std::vector<RgbaPixel> strip(static_cast<std::size_t>(width) * static_cast<std::size_t>(stripRows));
    int done = 0;
    while (done < height) {
        const int count = std::min(stripRows, height - done);
        // With height 10 and 4-row strips, top-down firsts are 0, 4, 8 (last count 2), and
        // bottom-up firsts are 6, 2, 0, so the bottom strip comes first.
        const int first = order == RowOrder::TopDown ? done : height - done - count;
        // A false from renderRows counts as a cancel when the flag is set and as running out of
        // memory otherwise.
        if (!renderer.renderRows(first, count, strip.data()))
            return cancelled(options) ? StripsOutcome::Cancelled : StripsOutcome::OutOfMemory;
        if (!take(first, count, strip.data()))
            return StripsOutcome::Refused;
        done += count;
        // A progress callback that returns false cancels just as the flag does. Both are checked
        // only after a whole strip, so a cancel waits for the current strip.
        if ((progress && !progress(static_cast<double>(done) / height)) || cancelled(options))
            return StripsOutcome::Cancelled;
    }
    return StripsOutcome::Done;
}

// A picture whose shadow or softened reflection would need more than their limit.
std::string effectsTooLarge()
{
    return userText("Schatten und weiche Spiegelung eines Bildes dieser Gr\u00F6\u00DFe sind nicht m\u00F6glich (h\u00F6chstens "
                    "%1 GiB f\u00FCr ihre Ebenen); bitte eine kleinere Skalierung oder Gl\u00E4ttung w\u00E4hlen.",
        { std::to_string(kMaxEffectBytes >> 30) });
}

struct Written {
    StripsOutcome outcome = StripsOutcome::Done;
    std::string reason; // for Refused
    Failure failure = Failure::File;
};

Written writePng(PictureRenderer& renderer, AtomicFileWriter& file, const ExportOptions& options,
    const ExportProgress& progress)
{
    PngEncoder encoder(file, renderer.width(), renderer.height(),
        options.picture.transparent ? PngColor::Rgba : PngColor::Rgb, pixelsPerMetre(options.dpiY));
    Written w;
    w.outcome = renderStrips(renderer, RowOrder::TopDown, options, progress,
        [&](int, int count, const RgbaPixel* rows) { return encoder.writeRows(rows, count); });
    // finish runs only after every strip went in, and a refusal from it is reported like a refused
    // strip.
    if (w.outcome == StripsOutcome::Done && !encoder.finish())
        w.outcome = StripsOutcome::Refused;
    if (w.outcome == StripsOutcome::Refused) {
        // The encoder's own reason wins. An empty one means the file writer refused the bytes, so
        // the writer's error is used instead.
        w.reason = encoder.error().empty() ? file.error() : encoder.error();
        w.failure = encoder.failure();
    }
    return w;
}

// Rows bottom-up, as the file keeps them: the strips are asked for from the bottom and
// each is written from its last row to its first.
Written writeBmp(PictureRenderer& renderer, AtomicFileWriter& file, const ExportOptions& options,
    const ExportProgress& progress)
{
    const int width = renderer.width();
    Written w;
    BitmapEncoder encoder(file, width, renderer.height(), pixelsPerMetre(options.dpiY));
    if (encoder.failed()) {
        w.outcome = StripsOutcome::Refused;
        w.reason = encoder.error().empty() ? file.error() : encoder.error();
        // An encoder reason means a size BMP cannot hold. No reason means the file refused the
        // header write itself.
        w.failure = encoder.error().empty() ? Failure::File : Failure::PictureTooLarge;
        return w;
    }
    w.outcome = renderStrips(renderer, RowOrder::BottomUp, options, progress, [&](int, int count, const RgbaPixel* rows) {
        // Strips arrive top row first, but BMP wants the bottom row first, so k counts down: a
        // 4-row strip covering rows 6 to 9 writes 9, 8, 7, 6.
        for (int k = count - 1; k >= 0; --k)
            if (!encoder.writeRow(rows + static_cast<std::size_t>(k) * width))
                return false;
        return true;
    });
    if (w.outcome == StripsOutcome::Refused)
        w.reason = file.error();
    return w;
}

} // namespace

FileCommandResult exportPicture(const std::string& path, const SceneParams& params, const ExportOptions& options,
    const ExportProgress& progress, FileSystem& fs)
{
    FileCommandResult result;
    result.path = path;
    // Every failure message is the general save failure for the path, a line break, then the
    // specific reason. The cancel paths below set ok and failure directly and leave the message
    // empty.
    const auto fail = [&](Failure failure, const std::string& reason) {
        result.ok = false;
        result.failure = failure;
        result.message = saveImageFailure(path) + "\n" + reason;
        return result;
    };
    if (options.format == ImageFormat::Bmp && options.picture.transparent)
        return fail(Failure::PictureTooLarge, userText("Eine BMP-Datei kann keine Transparenz speichern; bitte PNG w\u00E4hlen."));
    if (!pictureOptionsValid(options.picture, params.width, params.height))
        return fail(Failure::PictureTooLarge, userText("Ein Bild dieser Gr\u00F6\u00DFe ist nicht m\u00F6glich (h\u00F6chstens %1 Pixel je Seite).",
            { std::to_string(kMaxPictureSide) }));

    try {
        // The background picture before anything is written: a picture that cannot be
        // used fails the export with its reason and leaves no file. A transparent picture
        // leaves the background out, so its picture is not even read.
        std::shared_ptr<const DecodedPicture> background = options.background;
        if (!background && !params.backgroundImagePath.empty() && !options.picture.transparent) {
            const PictureLoad load = readPictureFile(resolvePicturePath(params.backgroundImagePath, options.pictureFolder));
            if (!load.picture)
                return fail(load.failure, userText("Hintergrundbild: %1", { load.reason }));
            background = load.picture;
        }

        // The file's place first: a path that cannot take a file costs no render.
        AtomicFileWriter file(fs);
        std::string reason;
        if (!file.open(path, &reason))
            return fail(Failure::File, reason);

        const PictureOptions drawn = drawnPictureOptions(options.format, options.picture);
        std::unique_ptr<SceneFont> ownFont;
        // Without a font from the caller, one is built for this export and held in ownFont until
        // the function returns. font points at whichever one is used.
        if (!options.font)
            ownFont = buildSceneFont(params.fontName, params.fontStyle, pictureEmHeight(params.fontSize, options.dpiY, drawn));
        const SceneFont* font = options.font ? options.font : ownFont.get();
        if (isVectorFormat(options.format)) {
            VectorOptions vector;
            vector.factor = drawn.scale;
            vector.transparent = drawn.transparent;
            vector.dpiY = options.dpiY;
            if (!drawn.transparent)
                vector.background = std::move(background);
            vector.cancel = options.cancel;
            vector.progress = progress;
            const VectorResult written = writeVectorPicture(
                options.format == ImageFormat::Svg ? VectorFormat::Svg : VectorFormat::Pdf, params, *font, vector, file);
            if (written.failure == Failure::Cancelled) {
                result.ok = false;
                result.failure = Failure::Cancelled;
                return result; // the writer removes its temporary file
            }
            if (!written.ok) {
                // A sink that refused bytes knows why better than the writer does.
                if (written.failure == Failure::File && !file.error().empty())
                    return fail(Failure::File, file.error());
                return fail(written.failure, written.reason);
            }
            // Committing is the only step that replaces the target. Every return before it leaves
            // the temporary file for the writer's destructor to remove.
            if (!file.commit(&reason))
                return fail(Failure::File, reason);
            return result;
        }
        PictureRenderer renderer(params, font, options.picture);
        renderer.setStopFlag(options.cancel);
        if (renderer.width() < 1)
            return fail(Failure::PictureTooLarge, userText("Ein Bild dieser Gr\u00F6\u00DFe ist nicht m\u00F6glich."));
        if (!options.picture.transparent)
            renderer.setBackground(std::move(background));

        const Written w = options.format == ImageFormat::Png ? writePng(renderer, file, options, progress)
                                                             : writeBmp(renderer, file, options, progress);
        switch (w.outcome) {
        case StripsOutcome::Done:
            break;
        case StripsOutcome::Cancelled:
            result.ok = false;
            result.failure = Failure::Cancelled;
            return result; // the writer removes its temporary file
        case StripsOutcome::OutOfMemory:
            // Running out of memory is blamed on the shadow and reflection layers when the
            // renderer reports they passed their limit, and is then reported as a size the user
            // can change.
            if (renderer.effectsOverLimit())
                return fail(Failure::PictureTooLarge, effectsTooLarge());
            return fail(Failure::OutOfMemory, userText(kOutOfMemoryReason));
        case StripsOutcome::Refused:
            return fail(w.failure, w.reason);
        }
        if (!file.commit(&reason))
            return fail(Failure::File, reason);
    } catch (const std::bad_alloc&) {
        return fail(Failure::OutOfMemory, userText(kOutOfMemoryReason));
    }
    return result;
}

} // namespace lumivex
