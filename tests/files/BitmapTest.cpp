/*
 * Tests the 24-bit BMP writer in its three forms: encodeBitmap into a string, exportBitmap to a
 * file, and BitmapEncoder streaming rows into a ByteSink. Bytes are checked against expectations
 * worked out here: header fields at fixed offsets, and rows stored bottom-up as blue, green, red
 * with zero padding to a multiple of four. Some tests compare against referenceBitmap, which
 * builds the file without the encoder. Failure cases check that nothing is written, the folder
 * gains no entry, an existing file keeps its bytes and an error text is set. Encoder tests hand
 * rows over in file order, bottom row first, exactly height times.
 */
#include "files/Bitmap.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::le32;
using test::TempFolder;

// Reads a little-endian 16-bit value at offset at, so bytes at and at + 1 must exist. Each char
// goes through unsigned char first so that bytes above 0x7F are not sign-extended.
std::uint32_t le16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// Every pixel different in every channel, so a swapped channel or row shows.
Layer patternLayer(int width, int height)
{
    // The masks keep each channel in 0..255; for example x = 1, y = 0 gives red 7, green 4, blue
    // 3.
    Layer layer(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            layer.row(y)[x] = packColor((x * 7 + y) & 0xFF, (x * 3 + y * 11 + 1) & 0xFF, (x + y * 5 + 2) & 0xFF);
    }
    return layer;
}

TEST(Bitmap, HeaderOfTheDefaultPreview)
{
    // The surface is larger than the 800 × 200 region, so only its top-left part is encoded.
    const Layer surface(1024, 768);
    std::string bytes;
    ASSERT_TRUE(encodeBitmap(surface, 800, 200, bytes));
    // 54 header bytes plus 200 rows of 800 * 3 = 2400 bytes, already a multiple of four: 54 +
    // 480000.
    ASSERT_EQ(bytes.size(), 480054u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    struct Field {
        const char* name;
        std::size_t offset;
        int size;
        std::uint32_t value;
    };
    // Offsets 0..53 span the 14-byte file header and the 40-byte info header; encodeBitmap leaves
    // both resolutions at zero.
    const Field fields[] = {
        {"file size", 2, 4, 480054}, {"reserved", 6, 2, 0}, {"reserved", 8, 2, 0},
        {"pixel offset", 10, 4, 54}, {"info header size", 14, 4, 40}, {"width", 18, 4, 800},
        {"height", 22, 4, 200}, {"planes", 26, 2, 1}, {"bits per pixel", 28, 2, 24},
        {"compression", 30, 4, 0}, {"image size", 34, 4, 0}, {"x resolution", 38, 4, 0},
        {"y resolution", 42, 4, 0}, {"colours used", 46, 4, 0}, {"important colours", 50, 4, 0},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.size == 4 ? le32(bytes, f.offset) : le16(bytes, f.offset), f.value) << f.name;

    TempFolder folder;
    std::string error;
    // The exported file must hold exactly the bytes encodeBitmap produced, and the folder must
    // contain nothing but that file afterwards.
    ASSERT_TRUE(exportBitmap(folder.path("Unbenennt.bmp"), 800, 200, surface, &error)) << error;
    EXPECT_EQ(test::readBytes(folder.path("Unbenennt.bmp")), bytes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Unbenennt.bmp"});
}

TEST(Bitmap, RowsArePaddedToFourBytes)
{
    struct Case {
        int width;
        std::size_t rowSize;
    };
    // Row size is 3 * width rounded up to a multiple of four: width 5 gives 15 → 16, width 801
    // gives 2403 → 2404, width 804 gives exactly 2412.
    const Case cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {801, 2404}, {802, 2408}, {803, 2412}, {804, 2412}};
    const int height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        // The surface is two columns wider and one row taller than the region, so any read past
        // the region shows as a wrong byte.
        const Layer surface = patternLayer(c.width + 2, height + 1);
        std::string bytes;
        ASSERT_TRUE(encodeBitmap(surface, c.width, height, bytes));
        ASSERT_EQ(bytes.size(), 54 + c.rowSize * height);
        EXPECT_EQ(le32(bytes, 2), bytes.size());
        EXPECT_EQ(le32(bytes, 18), static_cast<std::uint32_t>(c.width));
        // Each file row r holds image row height-1-r as blue, green, red, then zero padding.
        for (int r = 0; r < height; ++r) {
            const int y = height - 1 - r;
            const std::size_t rowStart = 54 + static_cast<std::size_t>(r) * c.rowSize;
            for (int x = 0; x < c.width; ++x) {
                const PackedColor p = surface.pixel(x, y);
                const std::size_t at = rowStart + 3 * static_cast<std::size_t>(x);
                ASSERT_EQ(static_cast<unsigned char>(bytes[at]), blueOf(p)) << "x " << x << " y " << y;
                ASSERT_EQ(static_cast<unsigned char>(bytes[at + 1]), greenOf(p)) << "x " << x << " y " << y;
                ASSERT_EQ(static_cast<unsigned char>(bytes[at + 2]), redOf(p)) << "x " << x << " y " << y;
            }
            for (std::size_t pad = rowStart + 3 * static_cast<std::size_t>(c.width); pad < rowStart + c.rowSize; ++pad)
                EXPECT_EQ(bytes[pad], '\0') << "padding at " << pad;
        }
    }
}

TEST(Bitmap, TopLeftPixelIsFirstOfTheLastRowAndRedIsStoredLast)
{
    Layer surface(10, 10);
    surface.row(0)[0] = packColor(255, 0, 0);   // top-left: pure red
    surface.row(4)[0] = packColor(0, 0, 255);   // bottom-left of a 6 x 5 region: pure blue
    surface.row(0)[5] = packColor(0, 255, 0);   // top-right of the region: pure green
    std::string bytes;
    ASSERT_TRUE(encodeBitmap(surface, 6, 5, bytes));
    const std::size_t rowSize = 20; // 18 + 2 padding
    // Image row 0 is the top and is stored last, as file row 4 of 5: 54 + 4 * 20 = 134.
    const std::size_t lastRow = 54 + 4 * rowSize;
    // Red, the top-left pixel, is stored as blue 0, green 0, red FF at the start of the last file
    // row.
    EXPECT_EQ(bytes.substr(lastRow, 3), std::string("\x00\x00\xFF", 3));
    // Offset 15 in the row is pixel x = 5, the green top-right pixel.
    EXPECT_EQ(bytes.substr(lastRow + 15, 3), std::string("\x00\xFF\x00", 3));
    // The first stored pixel is image row 4, column 0, the blue one, written as FF 00 00.
    EXPECT_EQ(bytes.substr(54, 3), std::string("\xFF\x00\x00", 3));
}

TEST(Bitmap, RegionOutsideTheSurfaceWritesNothing)
{
    const Layer surface = patternLayer(40, 30);
    const Layer empty;
    struct Case {
        int width;
        int height;
        const Layer* source;
    };
    // Zero and negative sizes, regions one past the surface in either direction, a
    // default-constructed empty layer, and int-maximum sizes far beyond the surface.
    const Case cases[] = {
        {0, 10, &surface}, {10, 0, &surface}, {-1, 10, &surface}, {10, -5, &surface},
        {41, 10, &surface}, {10, 31, &surface}, {41, 31, &surface}, {1, 1, &empty},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), &surface},
    };
    TempFolder folder;
    const std::string existing = folder.path("alt.bmp");
    test::writeBytes(existing, "altes Bild");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string bytes = "unchanged";
        EXPECT_FALSE(encodeBitmap(*c.source, c.width, c.height, bytes));
        std::string error;
        EXPECT_FALSE(exportBitmap(folder.path("neu.bmp"), c.width, c.height, *c.source, &error));
        EXPECT_FALSE(error.empty());
        // A bad region must fail before the existing file is touched: its content and the folder
        // listing stay as they were.
        EXPECT_FALSE(exportBitmap(existing, c.width, c.height, *c.source));
        EXPECT_EQ(test::readBytes(existing), "altes Bild");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"alt.bmp"});
    }
    // The whole surface is allowed.
    std::string bytes;
    EXPECT_TRUE(encodeBitmap(surface, 40, 30, bytes));
}

// The file as written out field by field, independently of the encoder: header, then
// the rows bottom-up, each blue, green, red and zero padding.
std::string referenceBitmap(const Layer& source, std::uint32_t pixelsPerMetre)
{
    const std::uint32_t width = static_cast<std::uint32_t>(source.width());
    const std::uint32_t height = static_cast<std::uint32_t>(source.height());
    // Rounds 3 * width up to a multiple of four, e.g. width 5: (15 + 3) / 4 * 4 = 16.
    const std::uint32_t rowSize = (3 * width + 3) / 4 * 4;
    std::string out;
    // Appends value little-endian, using the given number of bytes.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            out += static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    out += "BM";
    put(54 + rowSize * height, 4);
    // The two 16-bit reserved fields, written together as one zero 32-bit value.
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(width, 4);
    put(height, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(0, 4);
    // Horizontal and vertical resolution are the only header fields that depend on pixelsPerMetre.
    put(pixelsPerMetre, 4);
    put(pixelsPerMetre, 4);
    put(0, 4);
    put(0, 4);
    for (int y = source.height() - 1; y >= 0; --y) {
        for (int x = 0; x < source.width(); ++x) {
            const PackedColor p = source.pixel(x, y);
            out += static_cast<char>(blueOf(p));
            out += static_cast<char>(greenOf(p));
            out += static_cast<char>(redOf(p));
        }
        // Pads each row with zeros from 3 * width up to rowSize.
        out.append(rowSize - 3 * width, '\0');
    }
    return out;
}

// Takes `limit` writes, then refuses; counts every write it is asked for.
class RefusingSink : public ByteSink {
public:
    explicit RefusingSink(int limit) : m_limit(limit) { }
    // Writes 1 to m_limit are kept and later ones refused; with a limit of 0 even the first write
    // is refused.
    bool write(const void* data, std::size_t size) override
    {
        ++m_asked;
        if (m_asked > m_limit)
            return false;
        m_bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    int asked() const { return m_asked; }
    const std::string& bytes() const { return m_bytes; }

private:
    int m_limit;
    int m_asked = 0;
    std::string m_bytes;
};

TEST(Bitmap, EncoderThroughASinkWritesTheFileByteForByte)
{
    for (const int width : { 1, 2, 3, 4, 5, 801 }) {
        for (const std::uint32_t ppm : { 0u, 3780u, 377953u }) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(ppm) + " pixels per metre");
            const Layer surface = patternLayer(width, 3);
            StringSink sink;
            // Rows go in file order, bottom image row first; finished turns true only after the
            // third row.
            BitmapEncoder encoder(sink, width, 3, ppm);
            EXPECT_FALSE(encoder.finished());
            for (int y = 2; y >= 0; --y)
                ASSERT_TRUE(encoder.writeRow(surface.row(y)));
            EXPECT_TRUE(encoder.finished());
            EXPECT_TRUE(sink.bytes() == referenceBitmap(surface, ppm));
            // encodeBitmap writes zero resolution, so it is compared with the encoder output only
            // when ppm is 0.
            if (ppm == 0) {
                std::string whole;
                ASSERT_TRUE(encodeBitmap(surface, width, 3, whole));
                EXPECT_TRUE(whole == sink.bytes()) << "encodeBitmap is the encoder into memory";
            }
            // A row more than the picture has would damage the file: refused.
            EXPECT_FALSE(encoder.writeRow(surface.row(0)));
            // The refused extra row also leaves the encoder reporting not finished.
            EXPECT_FALSE(encoder.finished());
        }
    }
}

TEST(Bitmap, EncoderStopsAtTheFirstRefusedWrite)
{
    const Layer surface = patternLayer(5, 4);
    // Refused at the header (write 1) or at the second row (write 3).
    for (const int limit : { 0, 2 }) {
        SCOPED_TRACE("writes taken " + std::to_string(limit));
        RefusingSink sink(limit);
        BitmapEncoder encoder(sink, 5, 4, 0);
        int accepted = 0;
        for (int y = 3; y >= 0; --y)
            accepted += encoder.writeRow(surface.row(y)) ? 1 : 0;
        // With limit 2 the header and the bottom row get through and the next row is refused, so
        // one row counts; with limit 0 the header fails and no row counts.
        EXPECT_EQ(accepted, std::max(limit - 1, 0));
        EXPECT_TRUE(encoder.failed());
        EXPECT_FALSE(encoder.finished());
        // A sink refusal leaves error() empty, since the sink knows why it refused.
        EXPECT_EQ(encoder.error(), "") << "the sink has the reason";
        EXPECT_EQ(sink.asked(), limit + 1) << "nothing more is written after a refusal";
    }
    // A size no file can have is refused before any byte.
    for (const auto& size : { std::pair { 0, 3 }, std::pair { 3, -1 }, std::pair { 30000, 50000 } }) {
        RefusingSink sink(100);
        BitmapEncoder encoder(sink, size.first, size.second, 0);
        EXPECT_TRUE(encoder.failed());
        EXPECT_EQ(sink.asked(), 0);
        // The message names the width and height joined by a multiplication sign.
        EXPECT_EQ(encoder.error(), "Ein Bild von " + std::to_string(size.first) + " \u00D7 "
                + std::to_string(size.second) + " Pixeln kann nicht als BMP-Datei gespeichert werden.");
    }
}

TEST(Bitmap, RowSourceGivesTheSameFileAsTheLayer)
{
    for (const int width : { 1, 2, 3, 4, 5, 801 }) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 4;
        const Layer surface = patternLayer(width, height);
        std::string expected;
        ASSERT_TRUE(encodeBitmap(surface, width, height, expected));

        // Once filling the scratch row, once handing out rows of its own.
        for (const bool fills : { true, false }) {
            std::vector<int> asked;
            // The source gets the image row y and a scratch buffer that holds at least width
            // pixels, and returns the row's pixels, either in scratch or in storage of its own.
            const BitmapRowSource rows = [&](int y, PackedColor* scratch) -> const PackedColor* {
                asked.push_back(y);
                if (!fills)
                    return surface.row(y);
                std::copy_n(surface.row(y), width, scratch);
                return scratch;
            };
            std::string bytes;
            ASSERT_TRUE(encodeBitmap(width, height, rows, bytes));
            EXPECT_TRUE(bytes == expected) << (fills ? "filled rows" : "own rows");
            EXPECT_EQ(asked, (std::vector<int>{ 3, 2, 1, 0 })) << "each row once, the bottom row first";
        }
    }

    // Any call records a test failure, so a refused size is shown to be rejected before any row is
    // requested.
    const BitmapRowSource never = [](int, PackedColor*) -> const PackedColor* {
        ADD_FAILURE() << "no row is asked for a picture that cannot be written";
        return nullptr;
    };
    TempFolder folder;
    for (const auto& size : { std::pair { 0, 3 }, std::pair { 3, 0 }, std::pair { -2, 5 } }) {
        std::string bytes = "unchanged";
        EXPECT_FALSE(encodeBitmap(size.first, size.second, never, bytes));
        std::string error;
        EXPECT_FALSE(exportBitmap(folder.path("neu.bmp"), size.first, size.second, never, &error));
        EXPECT_FALSE(error.empty());
    }
    // None of the refused exports may leave a file behind.
    EXPECT_TRUE(folder.entries().empty());
}

TEST(Bitmap, TooLittleMemoryForTheFileIsAnError)
{
    if (test::kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits and AddressSanitizer do not mix";
    // A 8192 x 8192 picture needs 192 MiB for its bytes; the child may have far less.
    TempFolder folder;
    const std::string path = folder.path("gross.bmp");
    // The address-space limit is set in a forked child so that the test process itself keeps its
    // memory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 160 MiB is below the 8192 * 8192 * 3 = 192 MiB the pixel bytes alone need; each row of
        // 24576 bytes needs no padding.
        const rlimit small { 160ull << 20, 160ull << 20 };
        if (::setrlimit(RLIMIT_AS, &small) != 0)
            ::_exit(3);
        std::vector<PackedColor> row(8192, packColor(1, 2, 3));
        std::string error;
        // The source hands back the same small row for every y, so the export itself must run into
        // the limit and report the memory message.
        const bool written = exportBitmap(path, 8192, 8192, [&](int, PackedColor*) { return row.data(); }, &error);
        ::_exit(written ? 1 : error == "Nicht genügend Arbeitsspeicher." ? 0 : 2);
    }
    int status = 0;
    // Retries waitpid until it succeeds, for instance after being interrupted by a signal.
    while (::waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another reason, 3: no limit";
    // A failed export must not leave a partial file.
    EXPECT_TRUE(folder.entries().empty());
}

TEST(Bitmap, ExportReplacesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.path("bild.bmp");
    // The old file is far larger than the new one, so a byte-for-byte match shows it was replaced
    // with nothing of its tail left over.
    test::writeBytes(path, std::string(100000, 'q'));
    const Layer surface = patternLayer(7, 3);
    std::string error;
    ASSERT_TRUE(exportBitmap(path, 7, 3, surface, &error)) << error;
    std::string expected;
    ASSERT_TRUE(encodeBitmap(surface, 7, 3, expected));
    EXPECT_EQ(test::readBytes(path), expected);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"bild.bmp"});
}

TEST(Bitmap, ExportIntoAMissingFolderFails)
{
    TempFolder folder;
    std::string error;
    // Exporting into a missing subfolder fails without creating that folder or any file.
    EXPECT_FALSE(exportBitmap(folder.path("fehlt/bild.bmp"), 2, 2, patternLayer(2, 2), &error));
    EXPECT_EQ(error, "Der Ordner existiert nicht.");
    EXPECT_TRUE(folder.entries().empty());
}

} // namespace
} // namespace lumivex
