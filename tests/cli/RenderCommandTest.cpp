// Runs the built lumivex-render and checks its exit codes, messages and pictures.

#include "tests/support/FrameDiff.h"
#include "files/Png.h"
#include "core/Limits.h"
#include "files/SettingsFile.h"

#include "../files/PngReader.h"
#include "../files/TempFolder.h"
#include "RenderRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using test::le32;

// Adds nothing of its own to the shared fixture. Each test below runs the program through the
// fixture's run or start helpers and works inside the fixture's folder through path and dir. The
// folder's contents are checked through files(), so a test that expects an empty or exact list
// depends on nothing else being written there.
class RenderCommandTest : public test::RenderCommandFixture { };

using test::readFile;
using test::RunResult;
using test::Limits;

// A 24-bit BMP as the renderer writes it, read back into top-down rows of PackedColor.
struct Picture {
    // Width and height are taken straight from the BMP header. The header is only checked through
    // the size formula below, so a negative height is never treated as a top-down file.
    int width = 0;
    int height = 0;
    // Row-major and top row first. Each entry holds red in bits 0–7, green in 8–15 and blue in
    // 16–23, with the top byte 0. This matches the test colour 0xFF2050C0, read as red 0xC0, green
    // 0x50 and blue 0x20.
    std::vector<PackedColor> pixels;
    // Index is y * width + x with no bounds check, so callers keep 0 <= x < width and 0 <= y <
    // height.
    PackedColor at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

::testing::AssertionResult readPicture(const std::string& file, Picture& picture)
{
    // The whole file is read as bytes. A missing file gives whatever readFile returns, which then
    // fails the size check below.
    const std::string b = readFile(file);
    // 54 bytes is the fixed header this reader expects: the file header and the info header, with
    // no palette. Anything shorter, or without the two magic bytes, is rejected before any offset
    // is read.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return ::testing::AssertionFailure() << file << " is no BMP (" << b.size() << " bytes)";
    // Width at offset 18 and height at offset 22, both little-endian 32-bit.
    picture.width = static_cast<int>(le32(b, 18));
    picture.height = static_cast<int>(le32(b, 22));
    // Each row is 3 bytes per pixel, rounded up to a multiple of 4. For width 37: 3 * 37 = 111,
    // (111 + 3) / 4 * 4 = 112, which is one byte of padding per row. The empty-text test relies on
    // exactly this case.
    const std::size_t rowSize = (3 * static_cast<std::size_t>(picture.width) + 3) / 4 * 4;
    // Three checks. The pixel data must start right after the 54-byte header. The file must be
    // exactly header plus rows. The size field at offset 2 must match the real length. A
    // compressed, paletted or truncated BMP fails here rather than giving garbage pixels.
    if (le32(b, 10) != 54 || b.size() != 54 + rowSize * picture.height || le32(b, 2) != b.size())
        return ::testing::AssertionFailure() << file << " has a wrong size or offset";
    // Sized and zeroed before filling, so a reused Picture keeps nothing from an earlier read.
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
    for (int y = 0; y < picture.height; ++y) {
        // BMP rows run bottom to top, so row y of the picture is file row height - 1 - y. For
        // height 23, picture row 0 is the last row in the file.
        const std::size_t row = 54 + rowSize * static_cast<std::size_t>(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            // Goes through unsigned char so bytes of 0x80 and above do not sign-extend into the
            // upper bits.
            const auto byte = [&](int k) { return static_cast<PackedColor>(static_cast<unsigned char>(b[row + 3 * x + k])); };
            // The file holds blue, green, red per pixel. Byte 2 (red) goes to the low byte and
            // byte 0 (blue) to bits 16–23, matching the PackedColor layout used throughout.
            picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = byte(2) | byte(1) << 8 | byte(0) << 16;
        }
    }
    // Success only after every row was read. Failures return early with the file name so the
    // calling ASSERT shows which file was bad.
    return ::testing::AssertionSuccess();
}

// The background gradient's frame row r for a client height h, computed on its own:
// t = r / 2h and u = 1 - t as floats, each channel mixed and rounded half to even.
PackedColor gradientRow(PackedColor top, PackedColor bottom, int r, int h)
{
    // The division is done in double, then narrowed to float, to follow the renderer's float
    // steps. The frame is 2h rows tall, so t runs from 0 up to just under 1. Example: h = 23, r =
    // 23 gives t = 0.5.
    const float t = static_cast<float>(r / (h * 2.0));
    // u is also formed in double from the float t and narrowed again, so u + t may differ from 1
    // in the last float bit, as the renderer's would.
    const float u = static_cast<float>(1.0 - t);
    PackedColor result = 0;
    // Shifts 0, 8 and 16 select red, green and blue. The top byte of the result stays 0.
    for (int shift : { 0, 8, 16 }) {
        // The float weights are widened to double before mixing, so the sum is rounded only once,
        // by nearbyint.
        const double mixed = u * static_cast<double>((top >> shift) & 0xFF) + t * static_cast<double>((bottom >> shift) & 0xFF);
        // Under the default rounding mode nearbyint sends exact halves to the even neighbour:
        // 126.5 becomes 126 and 127.5 becomes 128. Plain rounding would differ from the renderer
        // on such rows.
        result |= static_cast<PackedColor>(std::nearbyint(mixed)) << shift; // ties to even
    }
    // Packed in the same layout readPicture produces, so the two compare directly.
    return result;
}

// Preview row j of a gradient frame: rows 2j - 1 (0 for j = 0) and 2j, each pixel twice.
PackedColor reducedGradientRow(PackedColor top, PackedColor bottom, int j, int h)
{
    // Row 2j - 1 does not exist for j = 0, so frame row 0 stands in for it. For j = 3 the two rows
    // are 5 and 6.
    const PackedColor a = gradientRow(top, bottom, j == 0 ? 0 : 2 * j - 1, h);
    // Second source row of the pair. Together with the first it yields one preview row.
    const PackedColor b = gradientRow(top, bottom, 2 * j, h);
    PackedColor result = 0;
    for (int shift : { 0, 8, 16 }) {
        // Channels are taken one at a time so that carries cannot spill from one channel into the
        // next.
        const PackedColor ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // Each source pixel counts twice (two equal pixels side by side), so the sum of four is 2a
        // + 2b. Adding 2 before dividing by 4 rounds halves up. Example: a = 10, b = 11 gives 44 /
        // 4 = 11; a = b = 10 gives 42 / 4 = 10.
        result |= ((2 * ca + 2 * cb + 2) / 4) << shift;
    }
    // Same layout as gradientRow and readPicture.
    return result;
}

::testing::AssertionResult isReducedGradient(const Picture& picture, PackedColor top, PackedColor bottom)
{
    // The picture's own height is passed as h, so the comparison assumes a frame twice as tall,
    // reduced by two in each direction.
    for (int y = 0; y < picture.height; ++y) {
        const PackedColor expected = reducedGradientRow(top, bottom, y, picture.height);
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y) != expected)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                     << picture.at(x, y) << ", the gradient " << expected;
    }
    // Reached only when every pixel of every row matched.
    return ::testing::AssertionSuccess();
}

// Each case lists the arguments and a fragment that must appear on standard error. Every case must
// exit with 2 and leave the folder empty.
TEST_F(RenderCommandTest, BadArgumentsExitWith2AndSayWhy)
{
    // Only used as a valid target. No case may create it.
    const std::string out = path("x.bmp");
    // The --size cases bound each side to 1..8192 and reject signs, missing parts and overflowing
    // digits. The scaled-size cases show the limit after --scale: 8192 * 5 = 40960 is over 32768,
    // and 100x2049 at scale 16 is 1600x32784, which the message names. Only the last extension
    // counts, so x.png.tmp is refused. --transparent is refused for a BMP in any letter case.
    const struct { std::vector<std::string> args; const char* says; } cases[] = {
        { {}, "--output" },
        { { "--text", "A" }, "--output" },
        { { "--output" }, "--output" },
        { { "--output", out, "--bogus" }, "--bogus" },
        { { "--output", out, "stray" }, "stray" },
        { { "--output", out, "--size", "0x10" }, "--size" },
        { { "--output", out, "--size", "10x0" }, "--size" },
        { { "--output", out, "--size", "8193x10" }, "--size" },
        { { "--output", out, "--size", "10x8193" }, "--size" },
        { { "--output", out, "--size", "-5x10" }, "--size" },
        { { "--output", out, "--size", "10" }, "--size" },
        { { "--output", out, "--size", "10x" }, "--size" },
        { { "--output", out, "--size", "ax10" }, "--size" },
        { { "--output", out, "--size", "10x10x10" }, "--size" },
        { { "--output", out, "--size", "99999999999x10" }, "--size" },
        { { "--output", out, "--dpi", "0" }, "--dpi" },
        { { "--output", out, "--dpi", "96.5" }, "--dpi" },
        { { "--output", out, "--dpi", "x" }, "--dpi" },
        { { "--output", out, "--text" }, "--text" },
        { { "--output", out, "--output", out }, "--output" },
        { { "--output", out, "--scale", "0" }, "--scale" },
        { { "--output", out, "--scale", "17" }, "--scale" },
        { { "--output", out, "--scale", "1.5" }, "--scale" },
        { { "--output", out, "--scale", "-2" }, "--scale" },
        { { "--output", out, "--scale" }, "--scale" },
        { { "--output", out, "--scale", "2", "--scale", "2" }, "--scale" },
        { { "--output", out, "--supersample", "3" }, "--supersample" },
        { { "--output", out, "--supersample", "0" }, "--supersample" },
        { { "--output", out, "--supersample", "16" }, "--supersample" },
        { { "--output", out, "--supersample", "zwei" }, "--supersample" },
        { { "--output", out, "--transparent" }, "--transparent" },
        { { "--output", path("x.BMP"), "--transparent" }, "--transparent" },
        { { "--output", path("x.png"), "--transparent", "--transparent" }, "--transparent" },
        { { "--output", path("x.gif") }, "x.gif" },
        { { "--output", path("x.gif") }, "nicht auf .png, .bmp, .svg oder .pdf" },
        { { "--output", path("bild") }, "nicht auf .png, .bmp, .svg oder .pdf" },
        { { "--output", path("x.png.tmp") }, "nicht auf .png, .bmp, .svg oder .pdf" },
        { { "--output", path("x.png"), "--size", "8192x100", "--scale", "5" }, "32768" },
        { { "--output", path("x.png"), "--size", "100x2049", "--scale", "16" }, "1600x32784" },
        { { "--output", out, "--text", "a\xFF" }, "--text" },
        { { "--output", out, "--text", "A", "--text-file", path("t.txt") }, "--text-file" },
        { { "--output", out, "--text-file" }, "--text-file" },
        { { "--output", out, "--align" }, "--align" },
        { { "--output", out, "--line-spacing" }, "--line-spacing" },
        { { "--output", out, "--letter-spacing" }, "--letter-spacing" },
    };
    // Each case runs the program once from the same empty folder.
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        // The arguments joined into one string, so a failing expectation shows which case it was.
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        // Exit code 2 marks a bad argument, unlike 1 for a failure to read or write.
        EXPECT_EQ(r.exitCode, 2) << joined;
        // Only a fragment is checked, such as the option's name or the refused value, so the
        // wording around it may change.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << joined << "\nstderr: " << r.err;
        // Even an argument error must not have created the output or a temporary file.
        EXPECT_TRUE(files().empty()) << joined;
    }
}

// The size limit after scaling also applies when the size comes from a settings file rather than
// from --size.
TEST_F(RenderCommandTest, OutputSideFromTheSettingsFileMeetsTheScaleToo)
{
    SceneParams stored;
    // 4000 is within the per-side limit, so only the scaled size can fail.
    stored.width = 4000;
    stored.height = 10;
    ASSERT_TRUE(saveSettings(path("s.lvx"), stored));
    // Scale 9 gives 4000 * 9 = 36000 by 10 * 9 = 90.
    const RunResult r = run({ "--settings", path("s.lvx"), "--scale", "9", "--output", path("x.png") });
    EXPECT_EQ(r.exitCode, 2);
    // The message names the scaled size it refused.
    EXPECT_NE(r.err.find("36000x90"), std::string::npos) << r.err;
    // The message also names the limit.
    EXPECT_NE(r.err.find("32768"), std::string::npos) << r.err;
    // Only the settings file written above remains; no picture was started.
    EXPECT_EQ(files(), std::vector<std::string> { "s.lvx" });
}

// The pixels of a PNG the renderer wrote, as the BMP reader gives them (opaque), and its
// colour type and resolution.
::testing::AssertionResult readPng(const std::string& file, Picture& picture, test::DecodedPng& png)
{
    // A file that cannot be decoded fails here before any field of picture is touched.
    if (!test::decodePng(readFile(file), png))
        return ::testing::AssertionFailure() << file << " is no PNG libpng reads";
    // Taken from the decoded PNG, not from the file name or the request.
    picture.width = png.width;
    picture.height = png.height;
    // Cleared first, since the loop below appends.
    picture.pixels.clear();
    // Masking with 0xFFFFFF drops the alpha byte, so an opaque PNG compares equal to the BMP of
    // the same picture.
    for (const std::uint32_t p : png.pixels)
        picture.pixels.push_back(p & 0xFFFFFFu);
    return ::testing::AssertionSuccess();
}

// A PNG of one colour (straight RGBA, alpha in the top byte), written with the program's
// own encoder.
void writeSolidPng(const std::string& file, int width, int height, std::uint32_t rgba)
{
    // Collects the encoded bytes in memory. They are written to disk only after finish succeeds.
    StringSink sink;
    // A fully opaque colour (alpha byte 0xFF) is written as RGB, anything else as RGBA. 3780
    // pixels per metre is 96 dpi, since 96 / 0.0254 ≈ 3780.
    PngEncoder encoder(sink, width, height, (rgba >> 24) == 0xFF ? PngColor::Rgb : PngColor::Rgba, 3780);
    // One row of the single colour, reused for every row of the picture.
    const std::vector<RgbaPixel> row(static_cast<std::size_t>(width), rgba);
    // One row per call. ASSERT in this void helper only leaves the helper, so a failure here
    // leaves the test to go on with no file.
    for (int y = 0; y < height; ++y)
        ASSERT_TRUE(encoder.writeRows(row.data(), 1));
    // finish must succeed before the bytes count as a whole PNG.
    ASSERT_TRUE(encoder.finish());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any run reads it.
    std::ofstream(file, std::ios::binary) << sink.bytes();
}

// SVG and PDF by the output's extension in any case; smoothing does not apply to them, so
// --supersample is taken and changes nothing; they may be transparent, a BMP still not.
TEST_F(RenderCommandTest, VectorFilesByTheirExtension)
{
    // Each name is paired with the bytes its file must begin with. Mixed letter case in the names
    // checks that the extension is matched in any case.
    const struct {
        const char* name;
        const char* magic;
    } files[] = { { "a.svg", "<?xml" }, { "b.SVG", "<?xml" }, { "c.Pdf", "%PDF-" }, { "d.pdf", "%PDF-" } };
    // Every file must render with exit code 0.
    for (const auto& f : files) {
        const RunResult r = run({ "--text", "Vektor", "--output", path(f.name) });
        ASSERT_EQ(r.exitCode, 0) << f.name << ": " << r.err;
        EXPECT_TRUE(readFile(path(f.name)).starts_with(f.magic)) << f.name;
    }
    // Two PDFs made at different moments from the same arguments must be equal byte for byte,
    // which rules out any time stamp in the file.
    EXPECT_EQ(readFile(path("c.Pdf")), readFile(path("d.pdf"))) << "a PDF holds no time of its making";
    // Every allowed smoothing value must give the SVG made without --supersample, byte for byte.
    for (const char* smoothing : { "1", "4", "8" }) {
        ASSERT_EQ(run({ "--text", "Vektor", "--supersample", smoothing, "--output", path("s.svg") }).exitCode, 0);
        EXPECT_EQ(readFile(path("s.svg")), readFile(path("a.svg"))) << smoothing;
    }
    // Vector outputs accept --transparent.
    EXPECT_EQ(run({ "--text", "Klar", "--transparent", "--output", path("t.pdf") }).exitCode, 0);
    EXPECT_EQ(run({ "--text", "Klar", "--transparent", "--output", path("t.svg") }).exitCode, 0);
    // A BMP still refuses it, as a bad argument.
    EXPECT_EQ(run({ "--text", "Klar", "--transparent", "--output", path("t.bmp") }).exitCode, 2);
    // An extension that only starts with svg is not accepted.
    EXPECT_EQ(run({ "--text", "Klar", "--output", path("t.svgz") }).exitCode, 2);
}

// The settings file names its picture by a relative path. The output is written outside that
// folder, so the path has to be resolved against the settings file's folder. An unresolved picture
// would end the run with exit code 1, as a later test shows.
TEST_F(RenderCommandTest, BackgroundPictureBesideTheSettingsFile)
{
    // A folder with the settings file and its picture, named relative to it, rendered
    // from elsewhere: every pixel without text is the picture's colour, at any scale; a
    // transparent picture leaves it out.
    fs::create_directories(dir / "mappe");
    // Opaque, so writeSolidPng writes it as RGB.
    const std::uint32_t colour = 0xFF2050C0u; // red 0xC0, green 0x50, blue 0x20
    // 37 by 91 differs from the 48 by 16 frame. Because every pixel has one colour, the check
    // below holds however the picture is fitted.
    writeSolidPng(path("mappe/grund.png"), 37, 91, colour);
    SceneParams stored;
    stored.width = 48;
    stored.height = 16;
    // No text, so every pixel of the frame is background.
    stored.text.clear();
    // Relative to the settings file.
    stored.backgroundImagePath = "grund.png";
    ASSERT_TRUE(saveSettings(path("mappe/s.lvx"), stored));

    // Run from elsewhere: the output goes to the fixture's folder, not into mappe.
    RunResult r = run({ "--settings", path("mappe/s.lvx"), "--output", path("bild.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture picture;
    ASSERT_TRUE(readPicture(path("bild.bmp"), picture));
    // kChannelMask drops the alpha byte, which the BMP reader never fills.
    for (const PackedColor p : picture.pixels)
        ASSERT_EQ(p, colour & kChannelMask);

    // Scale 3 and supersample 4 together, so the picture's colour must survive both steps
    // unchanged.
    r = run({ "--settings", path("mappe/s.lvx"), "--scale", "3", "--supersample", "4", "--output", path("bild.png") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::DecodedPng png;
    ASSERT_TRUE(test::decodePng(readFile(path("bild.png")), png));
    // 48 * 3 = 144.
    ASSERT_EQ(png.width, 144);
    // Decoded PNG pixels carry alpha in the top byte, so the full opaque colour, alpha included,
    // is expected here.
    for (const std::uint32_t p : png.pixels)
        ASSERT_EQ(p, colour);

    // Transparent: the picture is part of the background and stays out, unread.
    fs::remove(path("mappe/grund.png"));
    // Same settings file, now transparent, to a PNG.
    r = run({ "--settings", path("mappe/s.lvx"), "--transparent", "--output", path("klar.png") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(test::decodePng(readFile(path("klar.png")), png));
    // Every pixel is fully transparent: no text and no background.
    for (const std::uint32_t p : png.pixels)
        ASSERT_EQ(p, 0u);
}

// The effects come only from the settings file; no command-line option sets them.
TEST_F(RenderCommandTest, EffectsComeFromTheSettingsFile)
{
    // An outline and a shadow beside the text, each in a colour nothing else has: the
    // picture shows both exactly where their layer is whole; a transparent picture keeps
    // the shadow as half alpha; the same file without effects shows neither.
    SceneParams stored;
    stored.width = 240;
    stored.height = 70;
    stored.text = "Glas";
    stored.outlineWidth = 3;
    // A colour that neither the default text nor the default background has, so an exact match can
    // only be outline.
    stored.outlineColor = 0x00FF00;
    // Full opacity, no blur and a 30-pixel offset give a sharp copy of the text beside it. Whole
    // pixels of the exact shadow colour are then expected.
    stored.shadowOpacity = 100;
    stored.shadowBlur = 0;
    stored.shadowOffsetX = 30;
    stored.shadowOffsetY = 0;
    stored.shadowColor = 0x0000FF;
    // Left on in the first two runs and turned off with the others below.
    stored.reflectionSoftening = 6;
    ASSERT_TRUE(saveSettings(path("effekte.lvx"), stored));
    // Counts exact matches only. Blended edges of a layer do not count.
    auto count = [](const Picture& picture, PackedColor colour) {
        return std::count(picture.pixels.begin(), picture.pixels.end(), colour);
    };

    RunResult r = run({ "--settings", path("effekte.lvx"), "--output", path("effekte.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture picture;
    ASSERT_TRUE(readPicture(path("effekte.bmp"), picture));
    // More than 50 whole pixels of the outline.
    EXPECT_GT(count(picture, 0x00FF00), 50);
    // More than 50 whole pixels of the shadow.
    EXPECT_GT(count(picture, 0x0000FF), 50);

    // Half opacity, written to a second file so the first stays as it was.
    stored.shadowOpacity = 50;
    ASSERT_TRUE(saveSettings(path("halb.lvx"), stored));
    r = run({ "--settings", path("halb.lvx"), "--transparent", "--output", path("halb.png") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::DecodedPng png;
    ASSERT_TRUE(test::decodePng(readFile(path("halb.png")), png));
    // Alpha 0x80 over the shadow colour in the low bytes: half of 0xFF is 127.5, and the expected
    // value is 0x80. The colour stays straight, not multiplied by alpha.
    EXPECT_GT(std::count(png.pixels.begin(), png.pixels.end(), 0x800000FFu), 50);
    // Many fully clear pixels show that the background is left out of the transparent picture.
    EXPECT_GT(std::count(png.pixels.begin(), png.pixels.end(), 0u), 1000);

    // All three effects off; the text and its colour stay the same.
    stored.outlineWidth = 0;
    stored.shadowOpacity = 0;
    stored.reflectionSoftening = 0;
    ASSERT_TRUE(saveSettings(path("ohne.lvx"), stored));
    r = run({ "--settings", path("ohne.lvx"), "--output", path("ohne.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(readPicture(path("ohne.bmp"), picture));
    // Not a single pixel of either colour, not even from blending.
    EXPECT_EQ(count(picture, 0x00FF00), 0);
    EXPECT_EQ(count(picture, 0x0000FF), 0);
}

// Each bad picture must give exit code 1, a message naming the background picture with its reason,
// and no output of any kind.
TEST_F(RenderCommandTest, UnusableBackgroundPictureExitsWith1AndWritesNothing)
{
    // A folder whose name ends in .png.
    fs::create_directories(dir / "ordner.png");
    {
        // The eight-byte PNG signature followed by filler, so the file starts like a PNG but
        // cannot be decoded.
        std::ofstream(path("kaputt.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(20, 'x');
    }
    struct Case {
        std::string picture;
        // For the broken file the reason is empty. find("") is always 0, so only the word for
        // background picture is checked there.
        std::string reason; // a word of the German reason
    };
    const Case cases[] = {
        { path("fehlt.png"), "nicht gefunden" },
        { path("ordner.png"), "keine gew\u00F6hnliche Datei" },
        { path("kaputt.png"), "" },
    };
    for (const Case& c : cases) {
        SceneParams stored;
        stored.width = 40;
        stored.height = 10;
        // An absolute path, so no resolution against the settings folder is involved.
        stored.backgroundImagePath = c.picture;
        ASSERT_TRUE(saveSettings(path("s.lvx"), stored));
        // Both raster writers must stop before writing.
        for (const char* output : { "aus.bmp", "aus.png" }) {
            const RunResult r
                = run({ "--settings", path("s.lvx"), "--write-settings", path("neu.lvx"), "--output", path(output) });
            // Exit code 1, a failure of the run, not a bad argument.
            EXPECT_EQ(r.exitCode, 1) << c.picture;
            EXPECT_NE(r.err.find("Hintergrundbild"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path(output))) << output;
            // The settings file is not written, although it does not depend on the picture.
            EXPECT_FALSE(fs::exists(path("neu.lvx")));
        }
    }
}

// Each case is compared with a BMP preview rendered at 96 or 300 dpi.
TEST_F(RenderCommandTest, FormatFollowsTheExtension)
{
    // The same picture each time; a BMP at the preview's own options is the preview's
    // file (no resolution recorded), a PNG records --dpi.
    struct Case {
        std::string name;
        std::vector<std::string> options;
        bool png;
        // 0 for a BMP, which records no resolution.
        std::uint32_t pixelsPerMetre;
    };
    // 3780 and 11811 pixels per metre are 96 and 300 dpi: 300 / 0.0254 ≈ 11811. Case f shows a BMP
    // records none even with --dpi.
    const Case cases[] = {
        { "a.png", {}, true, 3780 },
        { "b.PNG", { "--scale", "1" }, true, 3780 },
        { "c.Png", { "--supersample", "2", "--dpi", "300" }, true, 11811 },
        { "d.bmp", { "--scale", "1", "--supersample", "2" }, false, 0 },
        { "e.BMP", {}, false, 0 },
        { "f.bmp", { "--dpi", "300" }, false, 0 },
    };
    // Renders at the given dpi with no --scale or --supersample. That makes the reference file for
    // each resolution.
    const auto renderAt = [&](const std::string& dpi) {
        const std::string file = path("vorschau" + dpi + ".bmp");
        EXPECT_EQ(run({ "--text", "Hg", "--size", "61x30", "--dpi", dpi, "--output", file }).exitCode, 0);
        Picture picture;
        EXPECT_TRUE(readPicture(file, picture));
        return picture;
    };
    const Picture at96 = renderAt("96");
    const Picture at300 = renderAt("300");
    // Different resolutions must give different pixels, or the dpi comparison below would prove
    // nothing.
    EXPECT_NE(at96.pixels, at300.pixels) << "the resolution sets the text's size";
    // Each case renders the same text at the same size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = { "--text", "Hg", "--size", "61x30", "--output", path(c.name) };
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // True when "300" appears among the options. Here that only happens as the value of --dpi.
        const bool at300dpi = std::find(c.options.begin(), c.options.end(), "300") != c.options.end();
        Picture picture;
        if (c.png) {
            test::DecodedPng png;
            ASSERT_TRUE(readPng(path(c.name), picture, png));
            // The renderer's picture is opaque, so it is written as RGB with no alpha channel.
            EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
            // The pHYs resolution, the same in both directions.
            EXPECT_EQ(png.physX, c.pixelsPerMetre);
            EXPECT_EQ(png.physY, c.pixelsPerMetre);
        } else {
            ASSERT_TRUE(readPicture(path(c.name), picture));
            const std::string bytes = readFile(path(c.name));
            // Offsets 38 and 42 of the BMP info header hold the horizontal and vertical
            // resolution. Here both are 0.
            EXPECT_EQ(le32(bytes, 38), c.pixelsPerMetre);
            EXPECT_EQ(le32(bytes, 42), c.pixelsPerMetre);
            // Byte for byte, so even header fields must match the preview's file.
            EXPECT_TRUE(bytes == readFile(path(at300dpi ? "vorschau300.bmp" : "vorschau96.bmp")))
                << "byte for byte the preview's file";
        }
        // Neither --scale 1 nor --supersample changes the size.
        EXPECT_EQ(picture.width, 61);
        EXPECT_EQ(picture.height, 30);
        // comparePixels returns an empty string when no pixel differs.
        EXPECT_EQ(comparePixels((at300dpi ? at300 : at96).pixels, picture.pixels, picture.width, "dpi-" + c.name), "")
            << "the same picture";
    }
}

// Both spellings must exit with 0 and print to standard output.
TEST_F(RenderCommandTest, HelpExitsWith0)
{
    // Each listed fragment must appear in the help text, including value ranges and the 32768
    // limit.
    for (const char* option : { "--help", "-h" }) {
        const RunResult r = run({ option });
        EXPECT_EQ(r.exitCode, 0);
        for (const char* mentioned : { "--settings", "--text", "--size", "--dpi", "--write-settings", "--output",
                 "--scale", "--supersample", "--transparent", ".png", ".bmp", "32768", "--text-file", "--align",
                 "left|center|right", "--line-spacing", "0.5 bis 3.0", "--letter-spacing", "-100 bis 500", "--kerning",
                 "3 MiB", "--set NAME=WERT", "--list-fields", "--batch", "-j N", "--progress", "--check", "JSON Lines",
                 "CSV", "--set textColor=", "130" })
            EXPECT_NE(r.out.find(mentioned), std::string::npos) << mentioned;
    }
}

// Each case must exit with 1, name the file or folder that failed, and leave no picture behind.
TEST_F(RenderCommandTest, UnreadableOrUnwritableFilesExitWith1)
{
    // The folder "missing" does not exist, so both a picture and a settings file there cannot be
    // written.
    const std::string missingDir = path("missing/x");
    // A folder with a settings file's name, so opening it as a file fails.
    fs::create_directories(dir / "folder.lvx");
    const struct { std::vector<std::string> args; const char* names; } cases[] = {
        { { "--settings", path("none.lvx"), "--output", path("a.bmp") }, "none.lvx" },
        { { "--settings", path("folder.lvx"), "--output", path("a.bmp") }, "folder.lvx" },
        { { "--size", "8x4", "--output", missingDir + ".bmp" }, "missing" },
        { { "--size", "8x4", "--write-settings", missingDir + ".lvx", "--output", path("a.bmp") }, "missing" },
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.names;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        // a.bmp is checked after every case, including those whose output goes elsewhere.
        EXPECT_FALSE(fs::exists(path("a.bmp")));
    }
}

// An empty --text leaves only the background, which must match the gradient computed on its own
// above.
TEST_F(RenderCommandTest, EmptyTextGivesTheReducedGradient)
{
    // 37 wide: rows carry one byte of padding.
    const RunResult r = run({ "--text", "", "--size", "37x23", "--output", path("g.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture picture;
    ASSERT_TRUE(readPicture(path("g.bmp"), picture));
    EXPECT_EQ(picture.width, 37);
    EXPECT_EQ(picture.height, 23);
    // The default colours of a fresh SceneParams.
    EXPECT_TRUE(isReducedGradient(picture, SceneParams{}.backgroundTop, SceneParams{}.backgroundBottom));
}

// The settings file supplies size and colours; --size and --text given on the command line replace
// the file's values.
TEST_F(RenderCommandTest, SettingsFileGivesColoursAndSizeAndTheArgumentsWin)
{
    SceneParams stored;
    stored.width = 21;
    stored.height = 13;
    // Colours with unequal channels, so a swap of red and blue would be caught.
    stored.backgroundTop = 0x00FF10;
    stored.backgroundBottom = 0xE00001;
    stored.text = "";
    ASSERT_TRUE(saveSettings(path("s.lvx"), stored));

    // No size option: the file's 21 by 13 applies.
    RunResult r = run({ "--settings", path("s.lvx"), "--output", path("a.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture picture;
    ASSERT_TRUE(readPicture(path("a.bmp"), picture));
    EXPECT_EQ(picture.width, 21);
    EXPECT_EQ(picture.height, 13);
    EXPECT_TRUE(isReducedGradient(picture, stored.backgroundTop, stored.backgroundBottom));

    // --size wins, while the file's colours stay.
    r = run({ "--settings", path("s.lvx"), "--size", "10x30", "--output", path("b.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(readPicture(path("b.bmp"), picture));
    EXPECT_EQ(picture.width, 10);
    EXPECT_EQ(picture.height, 30);
    EXPECT_TRUE(isReducedGradient(picture, stored.backgroundTop, stored.backgroundBottom));

    // With a text the picture is no longer the bare gradient.
    r = run({ "--settings", path("s.lvx"), "--text", "HI", "--size", "60x30", "--output", path("c.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(readPicture(path("c.bmp"), picture));
    // The text covers some pixels, so the match must fail somewhere.
    EXPECT_FALSE(isReducedGradient(picture, stored.backgroundTop, stored.backgroundBottom));
}

// The same letter at 24 and 48 dpi in a frame large enough to hold it whole at both.
TEST_F(RenderCommandTest, DpiSetsTheTextSize)
{
    // The em height grows with the resolution: a letter covers about four times the
    // pixels at 48 dpi that it covers at 24 (both fit the frame whole).
    const auto nonGradientPixels = [&](const std::string& dpi) {
        // One file per resolution.
        const std::string file = path("dpi" + dpi + ".bmp");
        const RunResult r = run({ "--text", "I", "--size", "200x100", "--dpi", dpi, "--output", file });
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Picture picture;
        EXPECT_TRUE(readPicture(file, picture));
        int count = 0;
        // A pixel counts when it differs from its row's colour in the gradient of these two
        // colours.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                count += picture.at(x, y) != reducedGradientRow(0xF0F0F0, 0x707070, y, picture.height);
        return count;
    };
    const int at24 = nonGradientPixels("24");
    const int at48 = nonGradientPixels("48");
    // The letter is visible at all.
    EXPECT_GT(at24, 0);
    // Doubling the resolution doubles the em height, so the letter covers about four times the
    // area. Asking only for more than twice leaves room for differences in the edges.
    EXPECT_GT(at48, at24 * 2);
}

// The settings written beside the picture are the file's record with the command line applied.
TEST_F(RenderCommandTest, WriteSettingsSavesTheEffectiveRecord)
{
    SceneParams stored;
    stored.width = 30;
    stored.height = 10;
    stored.textColor = 0x102030;
    // The file's own font size must be kept, since no option changes it.
    stored.fontSize = 9;
    // Effects, so that both files are of version 0.3 and carry them through.
    stored.outlineWidth = 2;
    stored.outlineColor = 0x00FFFF;
    stored.shadowOffsetX = -3;
    stored.shadowBlur = 4;
    stored.shadowOpacity = 60;
    stored.reflectionSoftening = 5;
    ASSERT_TRUE(saveSettings(path("in.lvx"), stored));

    const RunResult r = run({ "--settings", path("in.lvx"), "--text", "Straße", "--size", "40x12",
        "--write-settings", path("out.lvx"), "--output", path("o.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SceneParams written;
    ASSERT_TRUE(loadSettings(path("out.lvx"), written));
    // Only the text and size differ from the file read in.
    SceneParams expected = stored;
    expected.text = "Straße";
    expected.width = 40;
    expected.height = 12;
    // Every field compares equal, effects included.
    EXPECT_EQ(written, expected);
    // rfind with position 0 is a starts-with test on the identification line, which here names
    // version 0.3.
    EXPECT_EQ(readFile(path("out.lvx")).rfind("Bilddaten f\xFCr Lumivex, Version 0.3\r\n", 0), 0u);
    EXPECT_TRUE(fs::exists(path("o.bmp")));

    // Without a settings file the defaults are saved, at 800 x 200, without effects as 0.2.
    ASSERT_EQ(run({ "--write-settings", path("d.lvx"), "--output", path("d.bmp") }).exitCode, 0);
    // With no settings file, the defaults are written.
    ASSERT_TRUE(loadSettings(path("d.lvx"), written));
    // Equal to a fresh SceneParams, so the defaults are 800 by 200.
    EXPECT_EQ(written, SceneParams{});
    // No effects and nothing else new, so the file is version 0.2.
    EXPECT_EQ(readFile(path("d.lvx")).rfind("Bilddaten f\xFCr Lumivex, Version 0.2\r\n", 0), 0u);
    Picture picture;
    ASSERT_TRUE(readPicture(path("d.bmp"), picture));
    // The picture uses the same default size.
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 200);
}

TEST_F(RenderCommandTest, MalformedSettingsFilesStillRender)
{
    // Whatever follows the identification line is read without complaint.
    const std::string idLine = "Bilddaten f\xFCr Lumivex, Version 0.2\r\n";
    // A fixed seed, so the random cases are the same on every run.
    std::mt19937 rng(5);
    // The identification line alone, followed by short text, by 0xFF bytes, or by NULs. The last
    // entry is the first words of the line without its version or line end.
    std::vector<std::string> contents = { idLine, idLine + "LVX\r\n", idLine + std::string(3000, '\xFF'),
        idLine + std::string(40, '\0'), "Bilddaten f\xFCr Lumivex" };
    // Four random tails of 20 to 419 bytes.
    for (int k = 0; k < 4; ++k) {
        std::string bytes(static_cast<std::size_t>(20 + rng() % 400), '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng() % 256);
        contents.push_back(idLine + bytes);
    }
    // A valid file cut short in the middle of its numbers.
    SceneParams p;
    p.width = 40;
    p.height = 20;
    ASSERT_TRUE(saveSettings(path("whole.lvx"), p));
    const std::string whole = readFile(path("whole.lvx"));
    // The last six bytes are cut, as in the next test.
    contents.push_back(whole.substr(0, whole.size() - 6));

    for (std::size_t k = 0; k < contents.size(); ++k) {
        {
            std::ofstream f(path("bad.lvx"), std::ios::binary);
            f << contents[k];
        }
        // Removed before each case, so the checks below see only this case's picture.
        std::remove(path("bad.bmp").c_str());
        const RunResult r = run({ "--settings", path("bad.lvx"), "--size", "48x16", "--output", path("bad.bmp") });
        // Garbage that names a background picture names one that is not there: that
        // ends the run with the picture's reason and writes nothing.
        SceneParams read;
        // The test reads the same file itself to see which outcome applies. Loading must succeed
        // for every case.
        ASSERT_TRUE(loadSettings(path("bad.lvx"), read)) << "case " << k;
        // Random bytes can decode to a non-empty picture path. That picture does not exist, so the
        // run must fail like any missing background picture.
        if (!read.backgroundImagePath.empty()) {
            EXPECT_EQ(r.exitCode, 1) << "case " << k;
            EXPECT_NE(r.err.find("Hintergrundbild"), std::string::npos) << "case " << k << ": " << r.err;
            EXPECT_FALSE(std::filesystem::exists(path("bad.bmp"))) << "case " << k;
            continue;
        }
        // Every other case renders.
        EXPECT_EQ(r.exitCode, 0) << "case " << k << ": " << r.err;
        Picture picture;
        EXPECT_TRUE(readPicture(path("bad.bmp"), picture)) << "case " << k;
        // --size applies whatever the file held.
        EXPECT_EQ(picture.width, 48);
    }
}

// A file cut short still renders. Standard error names the file and the fields that were missing,
// which are taken as 0.
TEST_F(RenderCommandTest, ASettingsFileCutShortRendersAndNamesWhatItLacked)
{
    SceneParams p;
    p.width = 40;
    p.height = 20;
    ASSERT_TRUE(saveSettings(path("whole.lvx"), p));
    const std::string whole = readFile(path("whole.lvx"));
    {
        std::ofstream f(path("cut.lvx"), std::ios::binary);
        f << whole.substr(0, whole.size() - 6); // inside brightnessUp, without brightnessDown
    }
    const struct {
        const char* language;
        const char* warning;
    } cases[] = {
        { "de", "endet zu fr\u00FCh. Es fehlten brightnessUp und brightnessDown; sie sind 0." },
        { "en", "ends too early. brightnessUp and brightnessDown were missing; they are 0." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // LANGUAGE selects the messages' language. The whole environment is replaced by this one
        // entry.
        environment = { { "LANGUAGE", c.language } };
        RunResult r = run({ "--settings", path("cut.lvx"), "--output", path("cut.bmp") });
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("cut.lvx"), std::string::npos) << r.err;
        // The same file as the base of a batch warns once, before the jobs.
        setInput("{\"output\": \"" + path("job.bmp") + "\"}\n");
        // Batch jobs come from standard input, "-". The one job only names its output.
        r = run({ "--settings", path("cut.lvx"), "--batch", "-", "--progress", "never" });
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The batch run must show the same warning.
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        // A whole file says nothing.
        r = run({ "--settings", path("whole.lvx"), "--output", path("whole.bmp") });
        EXPECT_EQ(r.exitCode, 0);
        // A whole file leaves standard error empty.
        EXPECT_EQ(r.err, "");
    }
}

// A file that is not a settings file ends the run with exit code 1. It stays unchanged, and
// nothing else is written.
TEST_F(RenderCommandTest, FilesOfAnotherKindExitWith1AndWriteNothing)
{
    // A fixed seed, so the noise is the same on every run.
    std::mt19937 rng(9);
    std::string noise(300, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng() % 256);
    // Eight bytes that follow each lookalike identification line.
    const std::string body("\x20\x03\x00\x00\xC8\x00\x00\x00", 8);
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        { "passwd", "root:x:0:0:root:/root:/bin/bash\nbin:x:2:2:bin:/bin:/usr/sbin/nologin\n",
            "Die Datei enth\u00E4lt keine Lumivex-Bilddaten." },
        { "empty", "", "Die Datei ist leer und enth\u00E4lt keine Lumivex-Bilddaten." },
        { "ASCII u", "Bilddaten fur Lumivex, Version 0.2\r\n" + body, "Die Datei enth\u00E4lt keine Lumivex-Bilddaten." },
        { "UTF-8 umlaut", "Bilddaten f\xC3\xBCr Lumivex, Version 0.2\r\n" + body, "Die Datei enth\u00E4lt keine Lumivex-Bilddaten." },
        { "noise", noise, "Die Datei enth\u00E4lt keine Lumivex-Bilddaten." },
    };
    // The same arguments for every case, with a settings output that must not appear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(path("fremd.lvx"), std::ios::binary);
            f << c.bytes;
        }
        // Same name each time; only the content changes.
        const RunResult r = run({ "--settings", path("fremd.lvx"), "--size", "48x16", "--write-settings",
            path("out.lvx"), "--output", path("a.bmp") });
        EXPECT_EQ(r.exitCode, 1);
        // The message names the file by the path as given.
        EXPECT_NE(r.err.find(path("fremd.lvx")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(path("a.bmp")));
        EXPECT_FALSE(fs::exists(path("out.lvx")));
        // The input is only read; its bytes are left as they were.
        EXPECT_EQ(readFile(path("fremd.lvx")), c.bytes);
    }
}

// A stored size the program cannot use is replaced by 800 by 200 with a warning, not refused.
TEST_F(RenderCommandTest, UnusableSizeInASettingsFileFallsBackTo800x200)
{
    SceneParams stored;
    stored.text = "";
    // A zero width, a negative height and a width far over the per-side limit.
    for (auto size : { std::pair{ 0, 10 }, std::pair{ 10, -4 }, std::pair{ 100000, 10 } }) {
        stored.width = size.first;
        stored.height = size.second;
        ASSERT_TRUE(saveSettings(path("s.lvx"), stored));
        const RunResult r = run({ "--settings", path("s.lvx"), "--output", path("a.bmp") });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Any text on standard error counts as the warning.
        EXPECT_FALSE(r.err.empty()) << "the fallback is announced";
        Picture picture;
        ASSERT_TRUE(readPicture(path("a.bmp"), picture));
        EXPECT_EQ(picture.width, 800);
        EXPECT_EQ(picture.height, 200);
    }
}

// Each kind of failure a run can meet, the exit code it gives and its one wording (the
// command's sentence and its reason on one line). Memory has its own test below.
TEST_F(RenderCommandTest, EachFailureGivesItsExitCodeAndMessage)
{
    // Text without the identification line.
    test::writeBytes(path("fremd.lvx"), "Das ist keine Szene.\r\n");
    SceneParams withPicture;
    // Relative and missing, so the run fails on the picture with exit code 1.
    withPicture.backgroundImagePath = "fehlt.png";
    ASSERT_TRUE(saveSettings(path("bild.lvx"), withPicture));
    // A settings file within the size a load takes whose record is larger to write again:
    // a font name of 5 MiB, and 2.5 MiB of bytes that are no UTF-8 in the text's UTF-8
    // field, which read as 3 MiB of U+FFFD (the most a text holds) and a line of 1 MiB.
    {
        // A record whose encoded form is too large to write back as a settings file.
        SceneParams large;
        // 5 << 20 = 5 MiB of font name.
        large.fontName = std::string(5 << 20, 'x');
        large.kerning = 1;
        large.text = "x";
        std::string bytes;
        ASSERT_TRUE(encodeSettings(large, bytes));
        // The five bytes removed, together with the length and bytes appended below, form the text
        // field.
        bytes.resize(bytes.size() - 5);
        // 5u << 19 = 2.5 MiB.
        const std::uint32_t length = 5u << 19;
        // The length in little-endian byte order, lowest byte first.
        bytes += std::string { static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24) };
        // 0xFF never occurs in UTF-8. Each byte reads as U+FFFD, three bytes in UTF-8, so the text
        // would reach 7.5 MiB and stops at the 3 MiB a text may hold.
        bytes += std::string(length, '\xFF');
        // The file must stay within what a load accepts, so only the write can fail. 5 MiB of font
        // name plus 3 MiB of text is over the 8 MiB the message names.
        ASSERT_LE(bytes.size(), kMaxSettingsFileSize);
        test::writeBytes(path("gross.lvx"), bytes);
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Each case gives the whole first line of standard error after the program's name.
    const Case cases[] = {
        { "missing settings file", { "--settings", path("fehlt.lvx"), "--output", path("a.bmp") }, 1,
            "Die Datei \u201E" + path("fehlt.lvx") + "\u201C konnte nicht geladen werden. Die Datei existiert nicht." },
        { "no settings file", { "--settings", path("fremd.lvx"), "--output", path("a.bmp") }, 1,
            "Die Datei \u201E" + path("fremd.lvx")
                + "\u201C konnte nicht geladen werden. Die Datei enth\u00E4lt keine Lumivex-Bilddaten." },
        { "unusable background picture", { "--settings", path("bild.lvx"), "--output", path("a.png") }, 1,
            "Hintergrundbild \u201Efehlt.png\u201C: Die Bilddatei wurde nicht gefunden." },
        { "no folder for the picture", { "--output", path("fehlt/a.png") }, 1,
            "Das Bild konnte nicht in der Datei \u201E" + path("fehlt/a.png")
                + "\u201C gespeichert werden. Der Ordner existiert nicht." },
        { "a record no settings file can hold",
            { "--settings", path("gross.lvx"), "--write-settings", path("s.lvx"), "--output", path("a.bmp") }, 1,
            "Die Datei \u201E" + path("s.lvx")
                + "\u201C konnte nicht gespeichert werden. Die Bilddaten w\u00E4ren gr\u00F6\u00DFer als 8 MiB und "
                  "k\u00F6nnten nicht wieder geladen werden." },
        { "a text file that cannot be read", { "--text-file", path("fehlt.txt"), "--output", path("a.bmp") }, 1,
            "Die Textdatei \u201E" + path("fehlt.txt") + "\u201C konnte nicht gelesen werden. Die Datei existiert nicht." },
        { "bad argument", { "--supersample", "3", "--output", path("a.bmp") }, 2,
            "--supersample erwartet 1, 2, 4 oder 8, nicht \"3\"." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Only the first line is compared. Later lines, such as the pointer to --help, are not.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "lumivex-render: " + c.message);
        // After any failure no picture and no settings file may exist.
        EXPECT_FALSE(fs::exists(path("a.bmp")) || fs::exists(path("a.png")) || fs::exists(path("s.lvx")))
            << "a failed run writes nothing";
    }
}

// Memory limits too small for the frame must end in exit code 1 with a message, not a picture of
// zeros.
TEST_F(RenderCommandTest, OutOfMemoryIsAnErrorNotABlackPicture)
{
    // Address-space limits and AddressSanitizer do not mix.
    if (test::kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits and AddressSanitizer do not mix";
    struct Case {
        const char* size;
        rlim_t limit;
    };
    // Limits below what the frame alone needs (1 GiB and 256 MiB): the render cannot
    // succeed, whatever else it saves.
    const Case cases[] = {
        { "8192x8192", 1000000ull * 1024 },
        { "4096x4096", 250000ull * 1024 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The limit is passed to run in the first of the two fields; the second stays 0.
        const RunResult r = run({ "--size", c.size, "--output", path("gross.bmp") }, { c.limit, 0 });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Das Bild von " + std::string(c.size) + " Pixeln konnte nicht berechnet werden. "
                      "Nicht gen\u00FCgend Arbeitsspeicher."),
            std::string::npos)
            << r.err;
        // Not even a temporary file may remain.
        EXPECT_TRUE(files().empty()) << "neither the picture nor a temporary file";
    }
    // With room enough the same size renders whole: the gradient's first row on top.
    const RunResult r = run({ "--size", "4096x4096", "--output", path("gross.bmp") }, { 800000ull * 1024, 0 });
    // 800000 KiB, about 781 MiB, is more than the 256 MiB the frame needs.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = readFile(path("gross.bmp"));
    // 54 header bytes plus 4096 * 4096 * 3, with no row padding since 4096 * 3 is a multiple of 4.
    ASSERT_EQ(bytes.size(), 54 + 4096ull * 4096 * 3);
    // Rows are stored bottom to top, so the picture's top row is the file's last: 4095 rows of
    // 12288 bytes after the header.
    const std::size_t topRow = 54 + 4095ull * 4096 * 3;
    // The first pixel of the top row must be the gradient's start, not zeros from a failed
    // allocation.
    EXPECT_EQ(bytes.substr(topRow, 3), "\xF0\xF0\xF0");
}

TEST_F(RenderCommandTest, FileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile)
{
    // The default picture is 480054 bytes, more than the limit allows.
    const std::string old(1000, 'a');
    {
        // An old file that must survive a failed write.
        std::ofstream f(path("bild.bmp"), std::ios::binary);
        f << old;
    }
    // First a new name, then the name of the existing file.
    for (const std::string& name : { std::string("neu.bmp"), std::string("bild.bmp") }) {
        SCOPED_TRACE(name);
        // The second field limits the file size to 100 KiB. The default picture needs 54 + 800 *
        // 200 * 3 = 480054 bytes.
        const RunResult r = run({ "--output", path(name) }, { 0, 100 * 1024 });
        // SIGXFSZ is the signal a process gets when it writes past the limit.
        EXPECT_EQ(r.exitCode, 1) << "ends with an error, not killed by SIGXFSZ";
        // The message reports that the file is too large.
        EXPECT_NE(r.err.find("zu groß"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        // Only the old file remains: no new file and no temporary one.
        EXPECT_EQ(files(), std::vector<std::string> { "bild.bmp" });
        // The old file keeps its bytes, since the failed write never replaced it.
        EXPECT_EQ(readFile(path("bild.bmp")), old);
    }
}

TEST_F(RenderCommandTest, SignalsDuringALargeWriteLeaveOnlyTheOldFile)
{
    // The export's PNG for every signal, the preview's BMP for two; each through the same
    // writer. KILL cannot be caught: only a temporary file without a name leaves nothing.
    const struct {
        // A signal name used only to label the case.
        const char* name;
        int signalNumber;
        const char* output;
    } cases[] = {
        { "INT", SIGINT, "gross.png" }, { "TERM", SIGTERM, "gross.png" }, { "HUP", SIGHUP, "gross.png" },
        { "QUIT", SIGQUIT, "gross.png" }, { "USR1", SIGUSR1, "gross.png" }, { "ALRM", SIGALRM, "gross.png" },
        { "KILL", SIGKILL, "gross.png" }, { "TERM", SIGTERM, "gross.bmp" }, { "KILL", SIGKILL, "gross.bmp" },
    };
    // The content that every case must find again afterwards.
    const std::string old = "altes Bild";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SIG") + c.name + " " + c.output);
        // The old file is written before each case.
        std::ofstream(path(c.output), std::ios::binary) << old;
        // The signal has to arrive while the file is being written; a run that ends
        // first is tried again.
        bool interrupted = false;
        // Up to three tries to catch the run while it writes.
        for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
            // 8192 by 4096 makes the write long enough to be caught.
            const pid_t pid = start({ "--size", "8192x4096", "--output", path(c.output) });
            ASSERT_GT(pid, 0);
            bool sent = false;
            // Waits at most two minutes for the writing to begin.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!sent && std::chrono::steady_clock::now() < deadline) {
                // The signal is sent only once the run is seen writing into the folder.
                if (writesIntoFolder(pid)) {
                    ::kill(pid, c.signalNumber);
                    sent = true;
                    break;
                }
                int status = 0;
                // WNOHANG polls without blocking. A run that ended before it was seen writing is a
                // failure of this attempt.
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    ADD_FAILURE() << "ended before it was seen writing";
                    break;
                }
                // Polls every 200 microseconds.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!sent)
                ::kill(pid, SIGKILL);
            const int code = wait(pid);
            // The fixture's wait reports a death by signal as 128 plus its number. SIGTERM, 15,
            // gives 143.
            interrupted = code == 128 + c.signalNumber;
            if (!interrupted) {
                EXPECT_EQ(code, 0) << "a run the signal missed completes";
                // A run the signal missed has replaced the old file, so the old content is written
                // back for the next try.
                std::ofstream(path(c.output), std::ios::binary) << old;
            }
            // Exactly one file, which rules out a leftover temporary file.
            EXPECT_EQ(files(), std::vector<std::string> { c.output }) << "no other file, hidden or not";
            // Whatever happened, the file still holds the old content.
            EXPECT_EQ(readFile(path(c.output)), old);
        }
        // At least one of the three tries must have been interrupted while writing.
        EXPECT_TRUE(interrupted) << "the signal never arrived during the write";
        // Removed so the next case starts from the folder without it.
        fs::remove(path(c.output));
    }
}

TEST_F(RenderCommandTest, ALinkPlantedInASharedFolderIsNotWrittenThrough)
{
    // Only root can give a link another owner.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the link another owner here";
    // A folder like /tmp, and in it a link owned by another user (nobody) to a file that
    // is not theirs.
    fs::create_directories(dir / "geteilt");
    // Everyone may write, and the sticky bit is set, as on /tmp.
    fs::permissions(dir / "geteilt", fs::perms::all | fs::perms::sticky_bit);
    const std::string victim = path("passwd");
    std::ofstream(victim, std::ios::binary) << "root:x:0:0";
    const std::string link = path("geteilt/bild.png");
    // The link points at a file the link's owner does not own.
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    // Owner and group of the link itself, not of its target.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    // The link is given once as the picture and once as the settings output.
    for (const std::vector<std::string>& args : { std::vector<std::string> { "--size", "8x4", "--output", link },
             std::vector<std::string> { "--size", "8x4", "--write-settings", path("geteilt/bild.png"), "--output",
                 path("ok.bmp") } }) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        // The message calls it a symbolic link of another user.
        EXPECT_NE(r.err.find("symbolische Verkn\u00FCpfung eines anderen Benutzers"), std::string::npos) << r.err;
        // The target keeps its content.
        EXPECT_EQ(readFile(victim), "root:x:0:0");
        // The link is neither replaced nor removed.
        EXPECT_TRUE(fs::is_symlink(link));
        // The picture is not written either when the settings target is refused.
        EXPECT_FALSE(fs::exists(path("ok.bmp")));
    }
}

TEST_F(RenderCommandTest, ControlCharactersInMessagesAreShownEscaped)
{
    // A settings file naming a picture whose name would set the terminal's title and
    // ring its bell, a settings path and an output name with a colour sequence.
    SceneParams stored;
    // A small frame, so the failure is reached quickly.
    stored.width = 40;
    stored.height = 10;
    // The ESC and BEL bytes are kept in the stored path as they are.
    stored.backgroundImagePath = "\x1b]0;gekapert\x07grund.png";
    ASSERT_TRUE(saveSettings(path("s.lvx"), stored));
    const struct {
        std::vector<std::string> args;
        const char* shown;
        // One line per message, two when the message is for a bad argument.
        long lines; // a bad argument's message is followed by the line that points to --help
    } cases[] = {
        { { "--settings", path("s.lvx"), "--output", path("a.bmp") }, "\\x1b]0;gekapert\\x07grund.png", 1 },
        { { "--settings", path("\x1b[31mfehlt.lvx"), "--output", path("a.bmp") }, "\\x1b[31mfehlt.lvx", 1 },
        { { "--output", path("\x1b[31mbild.gif") }, "\\x1b[31mbild.gif", 2 },
        { { "--size", "8x4", "--output", path("fehlt\x07/bild.bmp") }, "fehlt\\x07/bild.bmp", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const RunResult r = run(c.args);
        EXPECT_NE(r.exitCode, 0);
        // Control bytes are shown as \x followed by two hex digits; printable characters stay as
        // they are.
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        // Neither ESC nor BEL appears anywhere on standard error.
        EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << "no control character reaches the terminal";
        // The line count shows the escaping added no line breaks and removed none.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    }
}

TEST_F(RenderCommandTest, AFailedPictureLeavesNoSettingsFileEither)
{
    // The settings file fits under the file size limit, the picture (480054 bytes) does
    // not: neither is written.
    const RunResult r = run({ "--write-settings", path("s.lvx"), "--output", path("bild.bmp") }, { 0, 1024 });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("zu groß"), std::string::npos) << r.err;
    // The settings file is not left behind either.
    EXPECT_TRUE(files().empty()) << "no settings file beside a picture that failed";
}

TEST_F(RenderCommandTest, UnwritableTargetsAreFoundBeforeTheRender)
{
    // Skipped under AddressSanitizer, as in the memory test.
    if (test::kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits and AddressSanitizer do not mix";
    // Too little memory for the render: the folder error can only come first if it is
    // checked before rendering.
    const Limits tooSmall { 300000ull * 1024, 0 };
    // A folder with the output's name.
    fs::create_directories(dir / "ordner.bmp");
    const struct {
        std::vector<std::string> args;
        const char* names;
        const char* reason;
    } cases[] = {
        { { "--size", "8192x8192", "--output", path("fehlt/x.bmp") }, "fehlt/x.bmp", "Der Ordner existiert nicht." },
        { { "--size", "8192x8192", "--output", path("ordner.bmp") }, "ordner.bmp", "Das ist ein Ordner, keine Datei." },
        { { "--size", "8192x8192", "--write-settings", path("fehlt/s.lvx"), "--output", path("x.bmp") }, "fehlt/s.lvx",
            "Der Ordner existiert nicht." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        const RunResult r = run(c.args, tooSmall);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // No message about memory, which shows rendering never began.
        EXPECT_EQ(r.err.find("Arbeitsspeicher"), std::string::npos) << r.err;
        // Only the folder created above.
        EXPECT_EQ(files(), std::vector<std::string> { "ordner.bmp" });
    }
}

TEST_F(RenderCommandTest, PathsAreUsedExactlyAsGiven)
{
    // Unlike the menu's commands, no extension is appended (nor made lower-case).
    const RunResult r = run({ "--size", "8x4", "--write-settings", path("szene.einst"), "--output", path("bild.BMP") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both names are kept exactly as given. No .lvx is added, and .BMP keeps its capitals.
    EXPECT_EQ(files(), (std::vector<std::string> { "bild.BMP", "szene.einst" }));
    SceneParams written;
    // Loading depends on content, not on the extension.
    ASSERT_TRUE(loadSettings(path("szene.einst"), written));
    EXPECT_EQ(written.width, 8);
    // Written as a BMP, since the extension is matched in any case.
    EXPECT_EQ(readFile(path("bild.BMP")).substr(0, 2), "BM");
}

// The typography's options: each good value reaches the record (the settings file written
// beside the picture holds it), each bad one is a bad argument whose message names the
// option and what it takes.
TEST_F(RenderCommandTest, TypographyOptionsGoodAndBadValues)
{
    struct Good {
        std::vector<std::string> args;
        std::int32_t alignment;
        float lineSpacing;
        std::int32_t letterSpacing;
        std::int32_t kerning;
    };
    // Each row also fixes the fields it leaves alone, at their defaults: centre (1), spacing 1.0,
    // letter spacing 0, kerning off.
    const Good good[] = {
        { { "--align", "left" }, 0, 1.0f, 0, 0 },
        { { "--align", "center" }, 1, 1.0f, 0, 0 },
        { { "--align", "right" }, 2, 1.0f, 0, 0 },
        { { "--line-spacing", "0.5" }, 1, 0.5f, 0, 0 },
        { { "--line-spacing", "3.0" }, 1, 3.0f, 0, 0 },
        { { "--line-spacing", "3" }, 1, 3.0f, 0, 0 },
        { { "--line-spacing", "1.25" }, 1, 1.25f, 0, 0 },
        { { "--line-spacing", ".75" }, 1, 0.75f, 0, 0 },
        { { "--letter-spacing", "-100" }, 1, 1.0f, -100, 0 },
        { { "--letter-spacing", "500" }, 1, 1.0f, 500, 0 },
        { { "--letter-spacing", "0" }, 1, 1.0f, 0, 0 },
        { { "--kerning" }, 1, 1.0f, 0, 1 },
        { { "--align", "right", "--line-spacing", "2.5", "--letter-spacing", "40", "--kerning" }, 2, 2.5f, 40, 1 },
    };
    for (const Good& c : good) {
        std::vector<std::string> args = c.args;
        // The same text, size and outputs are added to every case.
        args.insert(args.end(), { "--text", "Ab", "--size", "40x12", "--write-settings", path("s.lvx"), "--output", path("o.bmp") });
        const RunResult r = run(args);
        SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        SceneParams written;
        ASSERT_TRUE(loadSettings(path("s.lvx"), written));
        EXPECT_EQ(written.textAlignment, c.alignment);
        // Exact float equality. 0.5, 0.75, 1.25, 2.5 and 3.0 all have exact binary forms.
        EXPECT_EQ(written.lineSpacing, c.lineSpacing);
        EXPECT_EQ(written.letterSpacing, c.letterSpacing);
        EXPECT_EQ(written.kerning, c.kerning);
        // Only what differs from the defaults makes the file one of version 0.4.
        const bool defaults = c.alignment == 1 && c.lineSpacing == 1.0f && c.letterSpacing == 0 && c.kerning == 0;
        EXPECT_EQ(readFile(path("s.lvx")).rfind(defaults ? "Bilddaten f\xFCr Lumivex, Version 0.2\r\n"
                                                         : "Bilddaten f\xFCr Lumivex, Version 0.4\r\n", 0), 0u);
        // Both files are removed so the next case starts clean.
        fs::remove(path("s.lvx"));
        fs::remove(path("o.bmp"));
    }

    struct Bad {
        std::vector<std::string> args;
        std::string message;
    };
    // The prefixes of the three messages; each message ends with the refused value in quotes.
    const std::string align = "--align erwartet left, center oder right, nicht ";
    const std::string line = "--line-spacing erwartet eine Zahl von 0.5 bis 3.0 mit Dezimalpunkt, nicht ";
    const std::string letter = "--letter-spacing erwartet eine ganze Zahl von -100 bis 500, nicht ";
    // Line spacing takes only digits with at most one decimal point: no sign, exponent, comma,
    // space, nan or inf, within 0.5 to 3.0. Letter spacing takes an optional minus and digits
    // within -100 to 500; 99999999999 is refused like any other out-of-range value.
    const Bad bad[] = {
        { { "--align", "middle" }, align + "\"middle\"." },
        { { "--align", "LEFT" }, align + "\"LEFT\"." },
        { { "--align", "links" }, align + "\"links\"." },
        { { "--align", "" }, align + "\"\"." },
        { { "--align", "left", "--align", "right" }, "--align ist mehrfach angegeben." },
        { { "--line-spacing", "0.49" }, line + "\"0.49\"." },
        { { "--line-spacing", "3.01" }, line + "\"3.01\"." },
        { { "--line-spacing", "1,5" }, line + "\"1,5\"." },
        { { "--line-spacing", "-1" }, line + "\"-1\"." },
        { { "--line-spacing", "+1" }, line + "\"+1\"." },
        { { "--line-spacing", "1e0" }, line + "\"1e0\"." },
        { { "--line-spacing", "nan" }, line + "\"nan\"." },
        { { "--line-spacing", "inf" }, line + "\"inf\"." },
        { { "--line-spacing", "." }, line + "\".\"." },
        { { "--line-spacing", "1.2.3" }, line + "\"1.2.3\"." },
        { { "--line-spacing", " 1" }, line + "\" 1\"." },
        { { "--line-spacing", "" }, line + "\"\"." },
        { { "--letter-spacing", "-101" }, letter + "\"-101\"." },
        { { "--letter-spacing", "501" }, letter + "\"501\"." },
        { { "--letter-spacing", "1.5" }, letter + "\"1.5\"." },
        { { "--letter-spacing", "+5" }, letter + "\"+5\"." },
        { { "--letter-spacing", "-" }, letter + "\"-\"." },
        { { "--letter-spacing", "--5" }, letter + "\"--5\"." },
        { { "--letter-spacing", "99999999999" }, letter + "\"99999999999\"." },
        { { "--kerning", "--kerning" }, "--kerning ist mehrfach angegeben." },
    };
    for (const Bad& c : bad) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), { "--size", "40x12", "--output", path("o.bmp") });
        const RunResult r = run(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitCode, 2);
        // The whole of standard error: the message and then the line pointing to --help.
        EXPECT_EQ(r.err, "lumivex-render: " + c.message + "\nHilfe: lumivex-render --help\n");
        // A bad argument writes nothing.
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(RenderCommandTest, TextAndTypographyApplyAfterTheSettingsFile)
{
    SceneParams stored;
    stored.width = 40;
    stored.height = 16;
    stored.text = "Eins\nZwei";
    // Every typography field differs from its default, so each option below visibly replaces one.
    stored.textAlignment = 2;
    stored.lineSpacing = 2.0f;
    stored.letterSpacing = 50;
    stored.kerning = 1;
    ASSERT_TRUE(saveSettings(path("in.lvx"), stored));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Captureless lambdas convert to this function pointer. Each applies the one change its
        // option should make.
        void (*change)(SceneParams&);
    };
    const Case cases[] = {
        { "nothing given: the file's", {}, [](SceneParams&) { } },
        { "the alignment alone", { "--align", "left" }, [](SceneParams& p) { p.textAlignment = 0; } },
        { "the line spacing alone", { "--line-spacing", "0.5" }, [](SceneParams& p) { p.lineSpacing = 0.5f; } },
        { "the letter spacing alone", { "--letter-spacing", "-20" }, [](SceneParams& p) { p.letterSpacing = -20; } },
        { "the text alone", { "--text", "Drei" }, [](SceneParams& p) { p.text = "Drei"; } },
        // --kerning only turns it on; the file's kerning stays on without it.
        { "kerning already on", { "--kerning" }, [](SceneParams&) { } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = { "--settings", path("in.lvx") };
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), { "--write-settings", path("out.lvx"), "--output", path("o.bmp") });
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        SceneParams expected = stored;
        // The stored record with only this case's change.
        c.change(expected);
        SceneParams written;
        ASSERT_TRUE(loadSettings(path("out.lvx"), written));
        // All other fields, text included, come from the file.
        EXPECT_EQ(written, expected);
    }
}

// The text of --text-file as the settings file beside the picture holds it, from a file
// and from standard input alike.
TEST_F(RenderCommandTest, TextFileFromAFileAndFromStandardInput)
{
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    };
    // Exactly one trailing line end is dropped. CR LF and a lone CR both become LF. Leading empty
    // lines stay. Control characters other than the line end, here tab and ESC, are removed.
    const Case cases[] = {
        { "one line and its line end", "Hallo\n", "Hallo" },
        { "a Windows line end", "Hallo\r\n", "Hallo" },
        { "no line end", "Hallo", "Hallo" },
        { "only one line end is dropped", "Hallo\n\n", "Hallo\n" },
        { "two lines", "SUMMER\nSALE\n", "SUMMER\nSALE" },
        { "Windows lines and any character", "\u0141\u00F3d\u017A\r\n\u65E5\u672C \U0001F600\r\n", "\u0141\u00F3d\u017A\n\u65E5\u672C \U0001F600" },
        { "an old Mac line end", "a\rb", "a\nb" },
        { "leading empty lines stay", "\n\nunten", "\n\nunten" },
        { "control characters are left out", "a\tb\x1b[1m\n", "ab[1m" },
        { "an empty file", "", "" },
        { "a line end alone", "\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(path("text.txt"), c.content);
        // The same content is offered on standard input for the "-" source.
        setInput(c.content);
        // A file path and "-" must give the same text.
        for (const std::string& source : { path("text.txt"), std::string("-") }) {
            SCOPED_TRACE(source);
            const RunResult r = run({ "--text-file", source, "--size", "40x16", "--write-settings", path("s.lvx"),
                "--output", path("o.bmp") });
            ASSERT_EQ(r.exitCode, 0) << r.err;
            SceneParams written;
            ASSERT_TRUE(loadSettings(path("s.lvx"), written));
            EXPECT_EQ(written.text, c.text);
        }
    }
}

TEST_F(RenderCommandTest, TextThatIsNoUtf8OrTooLongIsABadArgument)
{
    // Three bytes over the limit.
    const std::string tooLong(kMaxTextBytes + 3, 'x');
    test::writeBytes(path("lang.txt"), tooLong);
    // Latin-1 bytes, not UTF-8.
    test::writeBytes(path("latin1.txt"), "Gr\xFC\xDF" "e\n");
    // A sequence cut off in the middle of a character.
    test::writeBytes(path("cut.txt"), "\xE2\x82");
    // The limit in text plus a CR LF and an LF. Once CR LF is read as one line end and the last
    // line end is dropped, one newline remains, so the text is one byte over the limit.
    test::writeBytes(path("limit.txt"), std::string(kMaxTextBytes, 'x') + "\r\n\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input; // standard input
        std::string message;
    };
    // Each message is compared whole, with the file named in German quotation marks.
    const Case cases[] = {
        { "--text in Latin-1", { "--text", "Gr\xFC\xDF" "e" }, "",
            "--text erwartet Text in UTF-8; der Text enth\u00E4lt Bytes, die kein UTF-8 sind." },
        { "--text with an overlong form", { "--text", "\xC0\xAF" }, "",
            "--text erwartet Text in UTF-8; der Text enth\u00E4lt Bytes, die kein UTF-8 sind." },
        { "a text file in Latin-1", { "--text-file", path("latin1.txt") }, "",
            "--text-file erwartet Text in UTF-8; die Datei \u201E" + path("latin1.txt")
                + "\u201C enth\u00E4lt Bytes, die kein UTF-8 sind." },
        { "a text file cut in a character", { "--text-file", path("cut.txt") }, "",
            "--text-file erwartet Text in UTF-8; die Datei \u201E" + path("cut.txt")
                + "\u201C enth\u00E4lt Bytes, die kein UTF-8 sind." },
        { "standard input in Latin-1", { "--text-file", "-" }, "Gr\xFC\xDF" "e",
            "--text-file erwartet Text in UTF-8; die Standardeingabe enth\u00E4lt Bytes, die kein UTF-8 sind." },
        { "a text file too long", { "--text-file", path("lang.txt") }, "",
            "--text-file erwartet h\u00F6chstens 3 MiB Text; die Datei \u201E" + path("lang.txt") + "\u201C ist l\u00E4nger." },
        { "a text file at the limit but for two line ends", { "--text-file", path("limit.txt") }, "",
            "--text-file erwartet h\u00F6chstens 3 MiB Text; die Datei \u201E" + path("limit.txt") + "\u201C ist l\u00E4nger." },
        { "standard input too long", { "--text-file", "-" }, tooLong,
            "--text-file erwartet h\u00F6chstens 3 MiB Text; die Standardeingabe ist l\u00E4nger." },
        { "both", { "--text", "a", "--text-file", "-" }, "b", "--text und --text-file schlie\u00DFen einander aus." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty input for cases that do not read it.
        setInput(c.input);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), { "--write-settings", path("s.lvx"), "--output", path("o.bmp") });
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "lumivex-render: " + c.message + "\nHilfe: lumivex-render --help\n");
        // Neither the picture nor the settings file is written.
        EXPECT_FALSE(fs::exists(path("o.bmp")) || fs::exists(path("s.lvx")));
    }
}

TEST_F(RenderCommandTest, SeveralLinesAndAnyCharacterWriteAVersion04SettingsFile)
{
    // Several lines, CJK characters, right-to-left script and a character outside the Basic
    // Multilingual Plane.
    const char* texts[] = { "SUMMER\nSALE", "\u65E5\u672C\u8A9E", "\u0141\u00F3d\u017A\n\n\u05E9\u05DC\u05D5\u05DD \U0001F600\n" };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const RunResult r = run({ "--text", text, "--size", "40x16", "--write-settings", path("s.lvx"), "--output", path("o.bmp") });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Any text with more than one line or beyond the older character set makes the file
        // version 0.4.
        EXPECT_EQ(readFile(path("s.lvx")).rfind("Bilddaten f\xFCr Lumivex, Version 0.4\r\n", 0), 0u);
        SceneParams written;
        ASSERT_TRUE(loadSettings(path("s.lvx"), written));
        SceneParams expected;
        expected.width = 40;
        expected.height = 16;
        expected.text = text;
        // Everything else keeps its default.
        EXPECT_EQ(written, expected);
    }
}

} // namespace
} // namespace lumivex
