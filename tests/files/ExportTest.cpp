/*
 * Checks exportPicture against the preview and against its failure rules. A raster export at the
 * preview size must match, byte for byte, the BMP that the preview's save command writes from a
 * presented surface, apart from the recorded resolution, and its PNG must carry the same pixels.
 * Further tests cover progress reports per strip, cancels and faults injected through
 * FaultyFileSystem, vector formats, lookup by extension, refused options and an address-space
 * limit in a forked child. Each failure case must leave no new file, no temporary file and any old
 * target unchanged; each case gets its own TempFolder, so folder.entries() can prove it.
 */
#include "files/Export.h"

#include "FaultyFileSystem.h"
#include "PngReader.h"
#include "TempFolder.h"

#include "files/FileCommands.h"
#include "files/Png.h"
#include "preview/Presentation.h"
#include "pictures/BackgroundPicture.h"
#include "frame/Profiles.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "text/FreeTypeFont.h"
#include "tests/support/FrameDiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::FaultyFileSystem;
using test::le32;
using test::TempFolder;

// The pixels of a 24-bit BMP, top row first, opaque.
std::vector<std::uint32_t> bitmapPixels(const std::string& b, int width, int height)
{
    // BMP rows are padded to a multiple of 4 bytes: a 37-pixel row holds 111 bytes and (111 + 3) /
    // 4 * 4 = 112, one byte of padding; 800 pixels give 2400 bytes with none.
    const std::size_t rowSize = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        // Pixel data starts after the 54-byte file and info headers and is stored bottom row
        // first, so picture row y sits in stored row height - 1 - y.
        const std::size_t row = 54 + rowSize * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const auto byte = [&](int k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[row + 3 * x + k])); };
            // Stored bytes are blue, green, red; red goes to the low byte and blue to bits 16 to
            // 23, with alpha forced to 0xFF, which is the layout png.pixels is compared in.
            pixels.push_back(byte(2) | byte(1) << 8 | byte(0) << 16 | 0xFF000000u);
        }
    }
    return pixels;
}

// Every other setting stays at SceneParams' default, so the preview and the export of one case
// render the same scene.
SceneParams scene(int width, int height, const std::string& text)
{
    SceneParams params;
    params.width = width;
    params.height = height;
    params.text = text;
    return params;
}

// What "Bild speichern" writes after the preview presented this scene: the frame
// rendered, presented into a surface larger than the picture, the surface saved.
std::string savedPreview(const TempFolder& folder, const SceneParams& params, int dpi)
{
    // The font's em height depends on the dpi, so the preview is rendered at the same dpi the
    // export is later given as dpiY.
    const auto font = buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, dpi));
    Layer frame;
    RenderScratch scratch;
    EXPECT_TRUE(renderFrame(frame, scratch, params, font.get()));
    // The surface is 3 pixels wider and 2 taller than the picture, so the save has to take the
    // picture's width x height out of a larger raster rather than saving the whole surface.
    OutputSurface surface(params.width + 3, params.height + 2);
    presentPreview(surface, &frame, params.width, params.height);
    const FileCommandResult saved
        = saveImageCommand(folder.path("vorschau.bmp"), surface.raster(), params.width, params.height);
    EXPECT_TRUE(saved.ok) << saved.message;
    return test::readBytes(saved.path);
}

TEST(Export, PreviewSizeGivesThePreviewPictureInBothFormats)
{
    struct Case {
        int width;
        int height;
        const char* text;
        int dpi;
        // Expected resolution field is dpi / 0.0254 rounded: 96 dpi gives 3779.5, recorded as
        // 3780; 72 gives 2835 and 300 gives 11811.
        std::uint32_t pixelsPerMetre;
    };
    // 800 x 200 comes in four strips, the last one short; 37 wide rows carry padding.
    const Case cases[] = {
        { 800, 200, "Glas", 96, 3780 },
        { 37, 23, "Ag", 72, 2835 },
        { 150, 130, "Wq", 300, 11811 },
        { 1, 1, "", 96, 3780 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.dpi) + " dpi");
        TempFolder folder;
        const SceneParams params = scene(c.width, c.height, c.text);
        const std::string preview = savedPreview(folder, params, c.dpi);
        // The preview file must be exactly the headers plus the padded rows, e.g. 37 x 23 gives 54
        // + 112 * 23 = 2630 bytes, before its bytes serve as the reference.
        ASSERT_EQ(preview.size(), 54 + (3 * static_cast<std::size_t>(c.width) + 3) / 4 * 4 * c.height);

        ExportOptions options;
        // The preview font was built at c.dpi, and the pixel rows below must equal the preview's,
        // so the export gets the same value as dpiY.
        options.dpiY = c.dpi;
        options.format = ImageFormat::Bmp;
        FileCommandResult r = exportPicture(folder.path("bild.bmp"), params, options);
        ASSERT_TRUE(r.ok) << r.message;
        const std::string bmp = test::readBytes(folder.path("bild.bmp"));
        // Byte for byte the menu's file, but for the resolution it records.
        ASSERT_EQ(bmp.size(), preview.size());
        // Offsets 38 and 42 are the horizontal and vertical pixels-per-metre fields of the BMP
        // info header; the export fills them, the preview save leaves them 0.
        EXPECT_EQ(le32(bmp, 38), c.pixelsPerMetre);
        EXPECT_EQ(le32(bmp, 42), c.pixelsPerMetre);
        EXPECT_EQ(le32(preview, 38), 0u);
        EXPECT_EQ(le32(preview, 42), 0u);
        // Only bytes 38 to 45, the two resolution fields, may differ; the header before them and
        // all pixel rows after them must be equal.
        EXPECT_TRUE(bmp.substr(0, 38) == preview.substr(0, 38));
        EXPECT_TRUE(bmp.substr(46) == preview.substr(46)) << "the pixel rows differ";

        options.format = ImageFormat::Png;
        r = exportPicture(folder.path("bild.png"), params, options);
        ASSERT_TRUE(r.ok) << r.message;
        test::DecodedPng png;
        ASSERT_TRUE(test::decodePng(test::readBytes(folder.path("bild.png")), png));
        // The PNG is RGB without alpha, and its pHYs chunk records the same pixels per metre, in
        // the metre unit, as the BMP.
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_TRUE(png.hasPhys);
        EXPECT_EQ(png.physX, c.pixelsPerMetre);
        EXPECT_EQ(png.physY, c.pixelsPerMetre);
        EXPECT_EQ(png.physUnit, PNG_RESOLUTION_METER);
        // The reference pixels come from the preview BMP, so the PNG is checked against the
        // preview itself, not against a second render.
        const std::vector<std::uint32_t> expected = bitmapPixels(preview, c.width, c.height);
        // comparePixels returns an empty string when every pixel matches; the name labels the
        // comparison for this size.
        ASSERT_EQ(comparePixels(expected, png.pixels, c.width,
                      "exportedPng-" + std::to_string(c.width) + "x" + std::to_string(c.height)),
            "");
        // Exactly these three files exist afterwards, so neither export left a temporary file
        // behind.
        EXPECT_EQ(folder.entries(), (std::vector<std::string> { "bild.bmp", "bild.png", "vorschau.bmp" }));
    }
}

// A PNG of changing colours and alpha, so that every pixel of a picture shows where it
// came from.
void writePatternPng(const std::string& file, int width, int height)
{
    StringSink sink;
    // Rows are encoded one at a time into memory; the bytes reach the file only if every row and
    // finish succeed, since a failed ASSERT returns from this function first.
    PngEncoder encoder(sink, width, height, PngColor::Rgba, 3780);
    std::vector<RgbaPixel> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Red is x * 7, green y * 13 and blue x * y, each kept to 8 bits, and every fifth column
        // has alpha 0x40 instead of 0xFF, so both scaling and alpha blending show in the result.
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<RgbaPixel>((x * 7) & 0xFF) | ((y * 13) & 0xFF) << 8
                | ((x * y) & 0xFF) << 16 | (x % 5 == 0 ? 0x40u : 0xFFu) << 24;
        ASSERT_TRUE(encoder.writeRows(row.data(), 1));
    }
    ASSERT_TRUE(encoder.finish());
    std::ofstream(file, std::ios::binary) << sink.bytes();
}

TEST(Export, BackgroundPictureAtThePreviewSizeGivesThePreviewPicture)
{
    // The preview over a picture (the worker scales it to the client size) and the export
    // at 1x with 2x smoothing, which reads it relative to the settings file's folder.
    TempFolder folder;
    // 61 x 45 differs in size and aspect from the 150 x 70 scene, so the picture has to be scaled
    // to the scene, as CoverPicture does for the preview.
    writePatternPng(folder.path("muster.png"), 61, 45);
    SceneParams params = scene(150, 70, "Hg");
    // A relative name: the preview below loads the picture by its full path, while the export must
    // resolve the name against options.pictureFolder.
    params.backgroundImagePath = "muster.png";

    const auto font = buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, 96));
    const PictureLoad load = readPictureFile(folder.path("muster.png"));
    ASSERT_TRUE(load.picture) << load.reason;
    CoverPicture cover(load.picture, params.width, params.height);
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, params, font.get(), &cover));
    OutputSurface surface(params.width, params.height);
    presentPreview(surface, &frame, params.width, params.height);

    ExportOptions options;
    options.format = ImageFormat::Png;
    // folder.path("") is the temp folder itself, the base for the relative picture name.
    options.pictureFolder = folder.path("");
    const FileCommandResult r = exportPicture(folder.path("bild.png"), params, options);
    ASSERT_TRUE(r.ok) << r.message;
    test::DecodedPng png;
    ASSERT_TRUE(test::decodePng(test::readBytes(folder.path("bild.png")), png));
    ASSERT_EQ(png.width, params.width);
    int pictureShows = 0;
    for (int y = 0; y < params.height; ++y)
        for (int x = 0; x < params.width; ++x) {
            // Only the colour channels of the presented pixel count; the PNG pixel must equal them
            // with alpha forced opaque.
            const PackedColor shown = surface.raster().pixel(x, y) & kChannelMask;
            ASSERT_EQ(png.at(x, y), shown | 0xFF000000u) << x << ", " << y;
            // Counts the pixels that differ from the gradient value gradientColor gives for row 2
            // * y with the scene's background colours.
            pictureShows += shown != gradientColor(2 * y, params.height, params.backgroundTop, params.backgroundBottom);
        }
    // More than 150 * 70 / 2 = 5250 of the 10500 pixels must differ, so the equality above cannot
    // come from both the preview and the export lacking the picture.
    EXPECT_GT(pictureShows, params.width * params.height / 2);
}

TEST(Export, UnusableBackgroundPictureFailsBeforeAnyFile)
{
    TempFolder folder;
    SceneParams params = scene(40, 20, "A");
    params.backgroundImagePath = "fehlt.png";
    ExportOptions options;
    options.pictureFolder = folder.path("");
    const FileCommandResult r = exportPicture(folder.path("bild.png"), params, options);
    EXPECT_FALSE(r.ok);
    // The message names the background picture and why it failed, and the folder stays empty, so
    // the picture is loaded before any target file is made.
    EXPECT_NE(r.message.find("Hintergrundbild: Die Bilddatei wurde nicht gefunden"), std::string::npos) << r.message;
    EXPECT_TRUE(folder.entries().empty());
    // A transparent export leaves the picture out and does not miss it.
    options.picture.transparent = true;
    EXPECT_TRUE(exportPicture(folder.path("klar.png"), params, options).ok);
}

TEST(Export, ProgressComesAfterEveryStripAndEndsAtOne)
{
    struct Case {
        int width;
        int height;
        int strips;
    };
    // The expected counts match strips of 64 rows, whatever the width: 200 rows give 4, 23 give 1,
    // 130 give 3 and 700 give 11.
    const Case cases[] = { { 800, 200, 4 }, { 37, 23, 1 }, { 5, 130, 3 }, { 3000, 700, 11 } };
    for (const ImageFormat format : { ImageFormat::Png, ImageFormat::Bmp }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
            TempFolder folder;
            ExportOptions options;
            options.format = format;
            std::vector<double> reported;
            // The path has no extension; the format comes from options.format alone.
            const FileCommandResult r = exportPicture(folder.path("bild"), scene(c.width, c.height, "Glas"), options,
                [&](double done) {
                    reported.push_back(done);
                    return true;
                });
            ASSERT_TRUE(r.ok) << r.message;
            ASSERT_EQ(static_cast<int>(reported.size()), c.strips);
            // Fractions never decrease, the first is already above 0 after one strip, and the last
            // is exactly 1.0, compared without tolerance.
            EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
            EXPECT_GT(reported.front(), 0.0);
            EXPECT_EQ(reported.back(), 1.0);
        }
    }
}

// How an export is made to fail.
enum class Fault { MissingFolder, OpenRefused, DiskFullAtOnce, DiskFullLater, RenameRefused, CancelFirst, CancelLast };

TEST(Export, FailedOrCancelledExportLeavesNoFileAndTheOldOneUntouched)
{
    using Call = FaultyFileSystem::Call;
    struct Case {
        const char* name;
        Fault fault;
        const char* reason; // nullptr: cancelled, no message
    };
    const Case cases[] = {
        { "missing folder", Fault::MissingFolder, "Der Ordner existiert nicht." },
        { "no permission", Fault::OpenRefused, "Keine Berechtigung." },
        { "disk full at once", Fault::DiskFullAtOnce, "Der Datenträger ist voll." },
        { "disk full later", Fault::DiskFullLater, "Der Datenträger ist voll." },
        { "rename refused", Fault::RenameRefused, "Keine Berechtigung." },
        { "cancelled at the first strip", Fault::CancelFirst, nullptr },
        { "cancelled at the last strip", Fault::CancelLast, nullptr },
    };
    // 1200 x 900: a 3.2 MB BMP, a PNG of several writes of the writer's buffer
    // (pieces of 4 KiB here), in 15 strips.
    const SceneParams params = scene(1200, 900, "Glas");
    for (const ImageFormat format : { ImageFormat::Png, ImageFormat::Bmp }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format == ImageFormat::Png ? ", PNG" : ", BMP"));
            TempFolder folder;
            const std::string old = folder.path("alt.png");
            test::writeBytes(old, "altes Bild");
            // Every fault but the missing folder targets the existing file, so the test can show
            // that this file survives.
            const std::string target = c.fault == Fault::MissingFolder ? folder.path("fehlt/bild.png") : old;
            FaultyFileSystem fs;
            // With 4096-byte writes the output takes many write calls, so failingWrite = 3 fails
            // only after earlier writes succeeded.
            fs.chunk = 4096;
            // ENOSPC is the default error, the one used by both write faults; the open and rename
            // faults switch to EACCES.
            fs.errorNumber = ENOSPC;
            switch (c.fault) {
            case Fault::OpenRefused:
                fs.failing = Call::Open;
                fs.errorNumber = EACCES;
                break;
            case Fault::DiskFullAtOnce:
                fs.failing = Call::Write;
                break;
            case Fault::DiskFullLater:
                fs.failing = Call::Write;
                fs.failingWrite = 3;
                break;
            case Fault::RenameRefused:
                fs.failing = Call::Rename;
                fs.errorNumber = EACCES;
                break;
            default:
                break;
            }
            int calls = 0;
            const ExportProgress progress = [&](double done) {
                ++calls;
                // Returns false, which cancels, at the first report for CancelFirst and at the
                // report of 1.0 for CancelLast; every other fault lets the export go on.
                return !(c.fault == Fault::CancelFirst || (c.fault == Fault::CancelLast && done == 1.0));
            };
            ExportOptions options;
            options.format = format;
            const FileCommandResult r = exportPicture(target, params, options, progress, fs);
            EXPECT_FALSE(r.ok);
            if (c.reason) {
                // A file fault gives one sentence naming the target in German quote marks, then
                // the reason on its own line.
                EXPECT_EQ(r.message, "Das Bild konnte nicht in der Datei \u201E" + target
                        + "\u201C gespeichert werden.\n" + c.reason);
            } else {
                EXPECT_EQ(r.message, "");
                // A cancel at the last report comes after all 15 strips of 900 rows (900 / 64
                // rounded up); a cancel at the first must stop any further report.
                EXPECT_EQ(calls, c.fault == Fault::CancelFirst ? 1 : 15) << "no strip after the cancel";
            }
            if (c.fault == Fault::MissingFolder || c.fault == Fault::OpenRefused) {
                // Folder and permission faults appear when the file is opened, before any strip is
                // rendered or reported.
                EXPECT_EQ(calls, 0) << "a file that cannot be made costs no render";
            }
            // Whatever failed, including a rename refused after the whole file was written, the
            // old contents stay, the folder holds only that file, and no temporary file is still
            // counted.
            EXPECT_EQ(test::readBytes(old), "altes Bild");
            EXPECT_EQ(folder.entries(), std::vector<std::string> { "alt.png" });
            EXPECT_EQ(temporaryFilesInProgress(), 0);
        }
    }
}

// SVG and PDF go through the same atomic file: a failure or a cancel leaves no file, no
// temporary file and an old file untouched, with the same messages as the raster formats.
TEST(Export, FailedOrCancelledVectorFileLeavesNoFile)
{
    using Call = FaultyFileSystem::Call;
    struct Case {
        const char* name;
        Call failing;
        int errorNumber;
        bool cancel;
        const char* reason; // nullptr: cancelled, no message
    };
    const Case cases[] = {
        { "no permission", Call::Open, EACCES, false, "Keine Berechtigung." },
        { "disk full", Call::Write, ENOSPC, false, "Der Datentr\u00E4ger ist voll." },
        { "rename refused", Call::Rename, EACCES, false, "Keine Berechtigung." },
        { "cancelled", Call::None, 0, true, nullptr },
    };
    // Every effect, so that the PDF holds an embedded image too.
    SceneParams params = scene(400, 120, "Glas");
    params.outlineWidth = 2;
    params.shadowOpacity = 60;
    params.shadowBlur = 4;
    for (const ImageFormat format : { ImageFormat::Svg, ImageFormat::Pdf }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + imageExtension(format));
            TempFolder folder;
            const std::string old = folder.path(std::string("alt.") + imageExtension(format));
            test::writeBytes(old, "alte Grafik");
            FaultyFileSystem fs;
            // 512-byte writes split even small SVG and PDF output into several write calls.
            fs.chunk = 512;
            fs.failing = c.failing;
            fs.errorNumber = c.errorNumber;
            // Vector exports are cancelled through this flag, not through the progress callback,
            // which is passed empty here.
            const std::atomic<bool> cancelled { c.cancel };
            ExportOptions options;
            options.format = format;
            options.cancel = &cancelled;
            const FileCommandResult r = exportPicture(old, params, options, {}, fs);
            EXPECT_FALSE(r.ok);
            if (c.reason) {
                // failure tells a file error apart from a cancel, and a cancel carries no message.
                EXPECT_EQ(r.failure, Failure::File);
                EXPECT_EQ(r.message, "Das Bild konnte nicht in der Datei \u201E" + old
                        + "\u201C gespeichert werden.\n" + c.reason);
            } else {
                EXPECT_EQ(r.failure, Failure::Cancelled);
                EXPECT_EQ(r.message, "");
            }
            EXPECT_EQ(test::readBytes(old), "alte Grafik");
            // Only the old file remains in the folder.
            EXPECT_EQ(folder.entries().size(), 1u);
            EXPECT_EQ(temporaryFilesInProgress(), 0);
        }
    }
}

// A vector file has one geometry whatever smoothing is asked (the font's em is that of
// smoothing 2), holds no trace of when it was made, and a font the caller brings for it
// gives the file the export would make with its own.
TEST(Export, VectorFilesIgnoreSmoothingAndAreTheSameEachTime)
{
    SceneParams params = scene(300, 100, "Vektor");
    params.fontSize = 30;
    for (const ImageFormat format : { ImageFormat::Svg, ImageFormat::Pdf }) {
        SCOPED_TRACE(imageExtension(format));
        TempFolder folder;
        // Writes one export under its own name and returns its bytes, so runs can be compared byte
        // for byte; equal bytes across runs also mean nothing time-dependent is written.
        const auto exported = [&](const std::string& name, int scale, int smoothing, const SceneFont* font) {
            ExportOptions options;
            options.format = format;
            options.picture = { scale, smoothing, false };
            options.font = font;
            const FileCommandResult r = exportPicture(folder.path(name), params, options);
            EXPECT_TRUE(r.ok) << r.message;
            return test::readBytes(folder.path(name));
        };
        const std::string plain = exported("a", 2, 2, nullptr);
        ASSERT_FALSE(plain.empty());
        // An SVG starts with an XML declaration and a PDF with its %PDF- header.
        EXPECT_TRUE(plain.starts_with(format == ImageFormat::Svg ? "<?xml" : "%PDF-")) << plain.substr(0, 16);
        EXPECT_EQ(exported("b", 2, 8, nullptr), plain);
        EXPECT_EQ(exported("c", 2, 1, nullptr), plain);
        // For vector formats drawnPictureOptions sets the smoothing to 2 whatever was asked, here
        // 8.
        const PictureOptions drawn = drawnPictureOptions(format, { 2, 8, false });
        EXPECT_EQ(drawn.supersample, 2);
        const auto font = buildSceneFont(params.fontName, params.fontStyle, pictureEmHeight(params.fontSize, 96, drawn));
        // A font the caller builds with the em height for those drawn options gives the same bytes
        // as the export's own font.
        EXPECT_EQ(exported("d", 2, 8, font.get()), plain);
        // Scale 3 instead of 2 changes the file, so the equalities above do not come from the
        // export ignoring its options altogether.
        EXPECT_NE(exported("e", 3, 2, nullptr), plain) << "the factor sets the size";
    }
    // Raster formats keep the smoothing asked for, 8 and 4, whether or not the export is
    // transparent.
    EXPECT_EQ(drawnPictureOptions(ImageFormat::Png, { 3, 8, true }).supersample, 8);
    EXPECT_EQ(drawnPictureOptions(ImageFormat::Bmp, { 3, 4, false }).supersample, 4);
}

TEST(Export, FormatsByExtension)
{
    const struct {
        const char* path;
        std::optional<ImageFormat> format;
    } cases[] = {
        { "a.png", ImageFormat::Png }, { "a.BMP", ImageFormat::Bmp }, { "a.svg", ImageFormat::Svg },
        { "a.Svg", ImageFormat::Svg }, { "a.PDF", ImageFormat::Pdf }, { "x/a.pdf", ImageFormat::Pdf },
        { "a.svgz", std::nullopt }, { "a.pdf.tmp", std::nullopt }, { "pdf", std::nullopt }, { "a.eps", std::nullopt },
    };
    // Only the last suffix counts, in any letter case and after a folder; svgz, eps, a trailing
    // .tmp and a bare name without a dot give no format.
    for (const auto& c : cases)
        EXPECT_EQ(imageFormatOf(c.path), c.format) << c.path;
    // Each format's own extension maps back to that format.
    for (const ImageFormat format : { ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Svg, ImageFormat::Pdf })
        EXPECT_EQ(imageFormatOf(std::string("bild.") + imageExtension(format)), format);
    EXPECT_FALSE(isVectorFormat(ImageFormat::Png));
    EXPECT_FALSE(isVectorFormat(ImageFormat::Bmp));
    EXPECT_TRUE(isVectorFormat(ImageFormat::Svg));
    EXPECT_TRUE(isVectorFormat(ImageFormat::Pdf));
}

TEST(Export, PicturesThatCannotBeWrittenAreRefusedBeforeAnyFile)
{
    struct Case {
        const char* name;
        PictureOptions picture;
        ImageFormat format;
        int width;
        const char* says;
    };
    // Scale 16 on a 2049-wide scene gives a side of 32784, above the 32768 limit the message
    // names; scale 0, scale 17 and smoothing 3 are refused as impossible, and a BMP cannot be
    // transparent.
    const Case cases[] = {
        { "transparent BMP", { 1, 2, true }, ImageFormat::Bmp, 80, "Transparenz" },
        { "scale 0", { 0, 2, false }, ImageFormat::Png, 80, "nicht möglich" },
        { "scale 17", { 17, 2, false }, ImageFormat::Png, 80, "nicht möglich" },
        { "supersample 3", { 1, 3, false }, ImageFormat::Png, 80, "nicht möglich" },
        { "side above 32768", { 16, 2, false }, ImageFormat::Png, 2049, "32768" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ExportOptions options;
        options.picture = c.picture;
        options.format = c.format;
        bool progressed = false;
        const FileCommandResult r = exportPicture(folder.path("bild"), scene(c.width, 20, "A"), options, [&](double) {
            progressed = true;
            return true;
        });
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        // A refusal comes before any render, so no progress is reported and no file appears.
        EXPECT_FALSE(progressed);
        EXPECT_TRUE(folder.entries().empty());
    }
}

TEST(Export, OutOfMemoryLeavesNoFile)
{
    if (test::kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits and AddressSanitizer do not mix";
    for (const ImageFormat format : { ImageFormat::Png, ImageFormat::Bmp }) {
        TempFolder folder;
        const std::string path = folder.path("gross.png");
        test::writeBytes(path, "altes Bild");
        // The limit is set in a forked child, so this test process keeps its own address space;
        // the child reports its result only through its exit status.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // What the process maps already, and 1 MiB more: less than one strip of the
            // 8000 x 8000 picture's output rows (64 rows, 2 MB), whatever the renderer
            // needs besides. The heap first gives back what earlier tests freed, which
            // would otherwise count as mapped and serve the strip.
            ::malloc_trim(0);
            std::ifstream status("/proc/self/status");
            std::string line;
            rlim_t mapped = 0;
            while (std::getline(status, line))
                if (line.rfind("VmSize:", 0) == 0)
                    mapped = std::stoull(line.substr(7)) * 1024;
            const rlimit small { mapped + (1ull << 20), mapped + (1ull << 20) };
            // Exit code 3 when no limit could be set, so the parent reports that case instead of
            // passing.
            if (mapped == 0 || ::setrlimit(RLIMIT_AS, &small) != 0)
                ::_exit(3);
            ExportOptions options;
            options.format = format;
            // _exit ends the child without running the exit handlers it inherited; status 0 means
            // the export failed with the out-of-memory reason.
            const FileCommandResult r = exportPicture(path, scene(8000, 8000, "Glas"), options);
            ::_exit(r.ok ? 1 : r.message.ends_with("\nNicht genügend Arbeitsspeicher.") ? 0 : 2);
        }
        int status = 0;
        // waitpid is retried until it succeeds, e.g. after a signal interrupts it.
        while (::waitpid(child, &status, 0) < 0) {
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another reason, 3: no limit";
        // The old file must still be intact after the child ran out of memory partway through.
        EXPECT_EQ(test::readBytes(path), "altes Bild");
        EXPECT_EQ(folder.entries(), std::vector<std::string> { "gross.png" });
    }
}

} // namespace
} // namespace lumivex
