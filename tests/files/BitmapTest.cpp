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

std::uint32_t le16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// Every pixel different in every channel, so a swapped channel or row shows.
Layer patternLayer(int width, int height)
{
    Layer layer(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            layer.row(y)[x] = packColor((x * 7 + y) & 0xFF, (x * 3 + y * 11 + 1) & 0xFF, (x + y * 5 + 2) & 0xFF);
    }
    return layer;
}

TEST(Bitmap, HeaderOfTheDefaultPreview)
{
    const Layer surface(1024, 768);
    std::string bytes;
    ASSERT_TRUE(encodeBitmap(surface, 800, 200, bytes));
    ASSERT_EQ(bytes.size(), 480054u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    struct Field {
        const char* name;
        std::size_t offset;
        int size;
        std::uint32_t value;
    };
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
    const Case cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {801, 2404}, {802, 2408}, {803, 2412}, {804, 2412}};
    const int height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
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
    const std::size_t lastRow = 54 + 4 * rowSize;
    EXPECT_EQ(bytes.substr(lastRow, 3), std::string("\x00\x00\xFF", 3));
    EXPECT_EQ(bytes.substr(lastRow + 15, 3), std::string("\x00\xFF\x00", 3));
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
        EXPECT_FALSE(exportBitmap(existing, c.width, c.height, *c.source));
        EXPECT_EQ(test::readBytes(existing), "altes Bild");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"alt.bmp"});
    }
    // The whole surface is allowed.
    std::string bytes;
    EXPECT_TRUE(encodeBitmap(surface, 40, 30, bytes));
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
    EXPECT_TRUE(folder.entries().empty());
}

TEST(Bitmap, TooLittleMemoryForTheFileIsAnError)
{
    if (test::kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits and AddressSanitizer do not mix";
    // A 8192 x 8192 picture needs 192 MiB for its bytes; the child may have far less.
    TempFolder folder;
    const std::string path = folder.path("gross.bmp");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit small { 160ull << 20, 160ull << 20 };
        if (::setrlimit(RLIMIT_AS, &small) != 0)
            ::_exit(3);
        std::vector<PackedColor> row(8192, packColor(1, 2, 3));
        std::string error;
        const bool written = exportBitmap(path, 8192, 8192, [&](int, PackedColor*) { return row.data(); }, &error);
        ::_exit(written ? 1 : error == "Nicht genügend Arbeitsspeicher." ? 0 : 2);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another reason, 3: no limit";
    EXPECT_TRUE(folder.entries().empty());
}

TEST(Bitmap, ExportReplacesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.path("bild.bmp");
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
    EXPECT_FALSE(exportBitmap(folder.path("fehlt/bild.bmp"), 2, 2, patternLayer(2, 2), &error));
    EXPECT_EQ(error, "Der Ordner existiert nicht.");
    EXPECT_TRUE(folder.entries().empty());
}

} // namespace
} // namespace lumivex
