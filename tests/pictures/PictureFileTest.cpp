// Picture files: every kind of PNG, JPEG and BMP a background may come as decodes to
// the exact straight RGBA words; damaged, cut, oversized and hostile files and every
// kind of file-system trouble are refused with their own reason.
//
// The fixtures are written here with libpng and libjpeg (BMP byte by byte), so each case
// states the samples it stores and the words it expects.

#include "pictures/PictureFile.h"
#include "tests/files/TempFolder.h"
#include "tests/support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <cstdio> // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a decode may take at most, whatever the file's bytes.
constexpr rlim_t kPromisedBytes = rlim_t { 300 } << 20;

// The reasons as the user reads them.
const std::string kMissing = "Die Bilddatei wurde nicht gefunden.";
const std::string kNotRegular = "Die Bilddatei ist keine gew\u00F6hnliche Datei.";
const std::string kUnreadable = "Die Bilddatei kann nicht gelesen werden.";
const std::string kEmpty = "Die Bilddatei ist leer.";
const std::string kNotAPicture = "Die Datei ist kein PNG-, JPEG- oder BMP-Bild.";
const std::string kDamaged = "Das Bild ist besch\u00E4digt oder unvollst\u00E4ndig.";
const std::string kUnsupportedJpeg = "Diese Art von JPEG-Bild wird nicht unterst\u00FCtzt.";
const std::string kProgressiveTooLarge = "Ein progressives JPEG-Bild dieser Gr\u00F6\u00DFe wird nicht unterst\u00FCtzt.";
const std::string kUnsupportedBmp = "Diese Art von BMP-Bild wird nicht unterst\u00FCtzt.";
const std::string kTooLarge = "Das Bild ist zu gro\u00DF (h\u00F6chstens 16384 Pixel je Seite und 256 MiB).";
const std::string kOutOfMemory = "Nicht gen\u00FCgend Arbeitsspeicher.";

std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    return r | g << 8 | b << 16 | a << 24;
}

// ---- PNG fixtures ----------------------------------------------------------------

struct PngFixture {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha; // tRNS of a palette picture
    std::optional<png_color_16> keyColour; // tRNS of a grey or RGB picture
    // Samples row by row, channel by channel, as the colour type has them.
    std::vector<unsigned> samples;
};

int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

struct PngSink {
    Bytes bytes;
};

void pngWriteBytes(png_structp png, png_bytep data, std::size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void pngFlush(png_structp)
{
}

// Packs one row's samples as the file stores them: below 8 bits several to a byte,
// the first in the high bits; 16 bits big-endian.
Bytes packRow(const unsigned* samples, std::size_t count, int depth)
{
    Bytes row;
    if (depth == 16) {
        for (std::size_t i = 0; i < count; ++i) {
            row.push_back(static_cast<std::uint8_t>(samples[i] >> 8));
            row.push_back(static_cast<std::uint8_t>(samples[i] & 0xFF));
        }
    } else if (depth == 8) {
        for (std::size_t i = 0; i < count; ++i)
            row.push_back(static_cast<std::uint8_t>(samples[i]));
    } else {
        const int perByte = 8 / depth;
        for (std::size_t i = 0; i < count; i += perByte) {
            unsigned byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const unsigned s = i + k < count ? samples[i + k] : 0;
                byte |= s << (8 - depth * (k + 1));
            }
            row.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return row;
}

bool writePngInto(const PngFixture& fixture, PngSink& sink, std::vector<Bytes>& rows, std::vector<png_bytep>& pointers)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, pngWriteBytes, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fixture.width), static_cast<png_uint_32>(fixture.height), fixture.depth,
        fixture.colorType, fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.paletteAlpha.empty())
        png_set_tRNS(png, info, fixture.paletteAlpha.data(), static_cast<int>(fixture.paletteAlpha.size()), nullptr);
    if (fixture.keyColour)
        png_set_tRNS(png, info, nullptr, 0, &*fixture.keyColour);
    png_write_info(png, info);
    const std::size_t perRow = static_cast<std::size_t>(fixture.width) * channelsOf(fixture.colorType);
    for (int y = 0; y < fixture.height; ++y)
        rows.push_back(packRow(fixture.samples.data() + y * perRow, perRow, fixture.depth));
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

Bytes writePng(const PngFixture& fixture)
{
    PngSink sink;
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    EXPECT_TRUE(writePngInto(fixture, sink, rows, pointers)) << "libpng refused to write the fixture";
    return sink.bytes;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putPngChunk(Bytes& b, const char* type, const Bytes& data)
{
    putBigEndian32(b, static_cast<std::uint32_t>(data.size()));
    const std::size_t chunk = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    putBigEndian32(b, crc32(b.data() + chunk, b.size() - chunk));
}

// A signature and a header chunk with a correct checksum, and nothing more: what a
// hostile file needs to announce a size.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height, bool interlaced = false)
{
    Bytes b { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    Bytes header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header.insert(header.end(), { 8, PNG_COLOR_TYPE_RGB, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0) });
    putPngChunk(b, "IHDR", header);
    return b;
}

// Filtered rows as a zlib stream of stored blocks, unfinished: the rows a file cut
// short after them holds.
Bytes zlibStoredRows(const Bytes& raw)
{
    Bytes z { 0x78, 0x01 };
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(0); // not the last block
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return z;
}

// An RGB PNG of this size whose pixel data holds `rows` rows (of the first pass, when
// interlaced) and then ends, before the end chunk.
Bytes pngClaimingWithRows(std::uint32_t width, std::uint32_t height, bool interlaced, std::size_t rows)
{
    Bytes b = pngHeaderOnly(width, height, interlaced);
    const std::size_t rowBytes = 1 + 3 * std::size_t { interlaced ? (width + 7) / 8 : width };
    putPngChunk(b, "IDAT", zlibStoredRows(Bytes(rows * rowBytes, 0)));
    putPngChunk(b, "IEND", {});
    return b;
}

// ---- JPEG fixtures ---------------------------------------------------------------

struct JpegFixture {
    int width = 8;
    int height = 8;
    J_COLOR_SPACE input = JCS_RGB;
    int components = 3;
    std::optional<J_COLOR_SPACE> stored {}; // the file's colour space when not the default
    bool progressive = false;
    std::vector<unsigned> colour {}; // one solid value per component
    // A grey progressive picture in this many scans (at least 64): the DC scan and one
    // scan per AC coefficient, then AC refinement scans, one per coefficient.
    int greyScans = 0;
    bool arithmetic = false;
    bool fullChroma = false; // no chroma subsampling
    // A progressive picture whose AC coefficients arrive bit by bit, in this many
    // scans per component, from the highest bit down.
    int acBitScans = 0;
};

// The scan script for JpegFixture::acBitScans: all DC first, then per component the AC
// coefficients' top bits and one refinement scan per lower bit.
std::vector<jpeg_scan_info> acBitScript(int components, int scans)
{
    std::vector<jpeg_scan_info> script;
    jpeg_scan_info dc { components, {}, 0, 0, 0, 0 };
    for (int c = 0; c < components; ++c)
        dc.component_index[c] = c;
    script.push_back(dc);
    for (int c = 0; c < components; ++c) {
        script.push_back({ 1, { c }, 1, 63, 0, scans - 1 });
        for (int bit = scans - 1; bit > 0; --bit)
            script.push_back({ 1, { c }, 1, 63, bit, bit - 1 });
    }
    return script;
}

// The scan script for JpegFixture::greyScans.
std::vector<jpeg_scan_info> greyScanScript(int scans)
{
    const bool refine = scans > 64;
    std::vector<jpeg_scan_info> script;
    script.push_back({ 1, { 0 }, 0, 0, 0, 0 });
    for (int k = 1; k <= 63; ++k)
        script.push_back({ 1, { 0 }, k, k, 0, refine ? 1 : 0 });
    for (int k = 1; k <= 63 && static_cast<int>(script.size()) < scans; ++k)
        script.push_back({ 1, { 0 }, k, k, 1, 0 });
    return script;
}

struct JpegSink {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool writeJpegInto(const JpegFixture& fixture, jpeg_compress_struct& c, jpeg_error_mgr& errors, std::jmp_buf& jump,
    JpegSink& sink, Bytes& row, const std::vector<jpeg_scan_info>& script)
{
    c.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr cinfo) { std::longjmp(*static_cast<std::jmp_buf*>(cinfo->client_data), 1); };
    c.client_data = &jump;
    if (setjmp(jump))
        return false;
    jpeg_create_compress(&c);
    c.client_data = &jump;
    jpeg_mem_dest(&c, &sink.buffer, &sink.size);
    c.image_width = static_cast<JDIMENSION>(fixture.width);
    c.image_height = static_cast<JDIMENSION>(fixture.height);
    c.input_components = fixture.components;
    c.in_color_space = fixture.input;
    jpeg_set_defaults(&c);
    if (fixture.stored)
        jpeg_set_colorspace(&c, *fixture.stored);
    jpeg_set_quality(&c, 100, TRUE);
    c.arith_code = fixture.arithmetic ? TRUE : FALSE;
    if (fixture.fullChroma)
        for (int k = 0; k < c.num_components; ++k)
            c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    if (fixture.progressive)
        jpeg_simple_progression(&c);
    if (!script.empty()) {
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&c, TRUE);
    for (int x = 0; x < fixture.width; ++x)
        for (int k = 0; k < fixture.components; ++k)
            row[static_cast<std::size_t>(x * fixture.components + k)] = static_cast<std::uint8_t>(fixture.colour[k]);
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

Bytes writeJpeg(const JpegFixture& fixture)
{
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    std::jmp_buf jump {};
    JpegSink sink;
    Bytes row(static_cast<std::size_t>(fixture.width * fixture.components));
    const std::vector<jpeg_scan_info> script = fixture.greyScans > 0 ? greyScanScript(fixture.greyScans)
        : fixture.acBitScans > 0                                  ? acBitScript(fixture.components, fixture.acBitScans)
                                                                  : std::vector<jpeg_scan_info> {};
    const bool ok = writeJpegInto(fixture, c, errors, jump, sink, row, script);
    EXPECT_TRUE(ok) << "libjpeg refused to write the fixture";
    jpeg_destroy_compress(&c);
    Bytes bytes;
    if (ok)
        bytes.assign(sink.buffer, sink.buffer + sink.size);
    std::free(sink.buffer);
    return bytes;
}

// The offset of the first start-of-frame marker's length field (baseline, progressive,
// and both arithmetic-coded).
std::size_t jpegFrameHeader(const Bytes& b)
{
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2 || b[i + 1] == 0xC9 || b[i + 1] == 0xCA))
            return i + 2;
    ADD_FAILURE() << "no frame header";
    return 0;
}

Bytes jpegWithSize(Bytes b, unsigned width, unsigned height)
{
    const std::size_t at = jpegFrameHeader(b);
    b[at + 3] = static_cast<std::uint8_t>(height >> 8);
    b[at + 4] = static_cast<std::uint8_t>(height);
    b[at + 5] = static_cast<std::uint8_t>(width >> 8);
    b[at + 6] = static_cast<std::uint8_t>(width);
    return b;
}

// ---- BMP fixtures ----------------------------------------------------------------

void putLittleEndian(Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct BmpSpec {
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: rows stored top-down
    int bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette {}; // B, G, R, 0 from the low byte up
    std::vector<Bytes> rows {};         // in file order, without padding
    // 40, 108 (with the four masks in it) or 12 (OS/2: 16-bit sides, three-byte
    // palette entries).
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> masks {}; // red, green, blue (and alpha): after a 40-byte header
};

// File header, information header (with masks), palette, rows padded to four bytes.
Bytes bmpFile(const BmpSpec& fixture)
{
    Bytes pixels;
    for (const Bytes& row : fixture.rows) {
        pixels.insert(pixels.end(), row.begin(), row.end());
        pixels.resize(pixels.size() + ((4 - row.size() % 4) % 4), 0);
    }
    const bool os2 = fixture.headerSize == 12;
    const std::uint32_t masksAfter = fixture.headerSize == 40 ? 4 * static_cast<std::uint32_t>(fixture.masks.size()) : 0;
    const std::uint32_t offset = 14 + fixture.headerSize + masksAfter
        + (os2 ? 3 : 4) * static_cast<std::uint32_t>(fixture.palette.size());
    Bytes b { 'B', 'M' };
    putLittleEndian(b, offset + static_cast<std::uint32_t>(pixels.size()), 4); // file size
    putLittleEndian(b, 0, 4);                                                   // reserved
    putLittleEndian(b, offset, 4);                                              // pixel data offset
    putLittleEndian(b, fixture.headerSize, 4);                                  // information header size
    if (os2) {
        putLittleEndian(b, static_cast<std::uint32_t>(fixture.width), 2);
        putLittleEndian(b, static_cast<std::uint32_t>(fixture.height), 2);
        putLittleEndian(b, 1, 2); // planes
        putLittleEndian(b, static_cast<std::uint32_t>(fixture.bitsPerPixel), 2);
        for (std::uint32_t entry : fixture.palette)
            putLittleEndian(b, entry, 3);
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
    putLittleEndian(b, static_cast<std::uint32_t>(fixture.width), 4);
    putLittleEndian(b, static_cast<std::uint32_t>(fixture.height), 4);
    putLittleEndian(b, 1, 2);                                                   // planes
    putLittleEndian(b, static_cast<std::uint32_t>(fixture.bitsPerPixel), 2);
    putLittleEndian(b, fixture.compression, 4);
    putLittleEndian(b, static_cast<std::uint32_t>(pixels.size()), 4);           // image size
    putLittleEndian(b, 2835, 4);                                                // pixels per metre
    putLittleEndian(b, 2835, 4);
    putLittleEndian(b, static_cast<std::uint32_t>(fixture.palette.size()), 4);     // colours used
    putLittleEndian(b, 0, 4);                                                   // colours important
    if (fixture.headerSize == 108) {
        for (std::size_t i = 0; i < 4; ++i)
            putLittleEndian(b, i < fixture.masks.size() ? fixture.masks[i] : 0, 4);
        b.resize(14 + 108, 0); // colour space and its end points, gamma
    } else {
        for (std::uint32_t mask : fixture.masks)
            putLittleEndian(b, mask, 4);
    }
    for (std::uint32_t entry : fixture.palette)
        putLittleEndian(b, entry, 4);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// ---- The cases -------------------------------------------------------------------

struct Valid {
    const char* name;
    std::function<Bytes()> file;
    int width;
    int height;
    std::function<std::uint32_t(int x, int y)> expected;
    bool hasAlpha;
    int tolerance = 0; // per channel, for JPEG
};

// A small pattern that differs in every pixel and channel.
unsigned sample(int x, int y, int c, unsigned max = 255)
{
    if (max > 255)
        return (static_cast<unsigned>(x) * 9973u + static_cast<unsigned>(y) * 30011u + static_cast<unsigned>(c) * 12345u + 777u) % (max + 1);
    return static_cast<unsigned>(x * 37 + y * 91 + c * 53 + 11) % (max + 1);
}

PngFixture patternPng(int width, int height, int colorType, int depth, bool interlaced = false)
{
    PngFixture s;
    s.width = width;
    s.height = height;
    s.colorType = colorType;
    s.depth = depth;
    s.interlaced = interlaced;
    const int channels = channelsOf(colorType);
    const unsigned max = (1u << depth) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                s.samples.push_back(sample(x, y, c, max));
    return s;
}

// 16-bit samples rounded to 8 bits.
unsigned to8(unsigned v16)
{
    return static_cast<unsigned>(std::lround(v16 / 257.0));
}

std::vector<Valid> validPngs()
{
    std::vector<Valid> v;
    v.push_back({ "png-rgb", [] { return writePng(patternPng(5, 3, PNG_COLOR_TYPE_RGB, 8)); }, 5, 3,
        [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)); }, false });
    v.push_back({ "png-rgba", [] { return writePng(patternPng(5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8)); }, 5, 3,
        [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), sample(x, y, 3)); },
        true });
    v.push_back({ "png-rgba-opaque",
        [] {
            PngFixture s = patternPng(4, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8);
            for (std::size_t i = 3; i < s.samples.size(); i += 4)
                s.samples[i] = 255;
            return writePng(s);
        },
        4, 2, [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)); }, false });
    v.push_back({ "png-palette-trns",
        [] {
            PngFixture s;
            s.width = 4;
            s.height = 2;
            s.colorType = PNG_COLOR_TYPE_PALETTE;
            s.palette = { { 250, 10, 20 }, { 30, 240, 50 }, { 60, 70, 230 }, { 90, 100, 110 } };
            s.paletteAlpha = { 0, 128 }; // entries past the list stay opaque
            s.samples = { 0, 1, 2, 3, 3, 2, 1, 0 };
            return writePng(s);
        },
        4, 2,
        [](int x, int y) {
            const std::uint32_t colours[] = { rgba(250, 10, 20, 0), rgba(30, 240, 50, 128), rgba(60, 70, 230),
                rgba(90, 100, 110) };
            return colours[y == 0 ? x : 3 - x];
        },
        true });
    v.push_back({ "png-palette-2bit",
        [] {
            PngFixture s;
            s.width = 5;
            s.height = 1;
            s.colorType = PNG_COLOR_TYPE_PALETTE;
            s.depth = 2;
            s.palette = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 }, { 10, 11, 12 } };
            s.samples = { 3, 2, 1, 0, 3 };
            return writePng(s);
        },
        5, 1,
        [](int x, int) {
            const unsigned index[] = { 3, 2, 1, 0, 3 };
            const unsigned i = index[x];
            return rgba(1 + 3 * i, 2 + 3 * i, 3 + 3 * i);
        },
        false });
    v.push_back({ "png-grey", [] { return writePng(patternPng(5, 3, PNG_COLOR_TYPE_GRAY, 8)); }, 5, 3,
        [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 0), sample(x, y, 0)); }, false });
    v.push_back({ "png-grey-1bit", [] { return writePng(patternPng(11, 2, PNG_COLOR_TYPE_GRAY, 1)); }, 11, 2,
        [](int x, int y) {
            const unsigned g = sample(x, y, 0, 1) * 255;
            return rgba(g, g, g);
        },
        false });
    v.push_back({ "png-grey-key",
        [] {
            PngFixture s = patternPng(5, 3, PNG_COLOR_TYPE_GRAY, 8);
            png_color_16 key {};
            key.gray = static_cast<png_uint_16>(sample(2, 1, 0));
            s.keyColour = key;
            return writePng(s);
        },
        5, 3,
        [](int x, int y) {
            const unsigned g = sample(x, y, 0);
            return rgba(g, g, g, g == sample(2, 1, 0) ? 0 : 255);
        },
        true });
    v.push_back({ "png-grey-alpha", [] { return writePng(patternPng(5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8)); }, 5, 3,
        [](int x, int y) {
            const unsigned g = sample(x, y, 0);
            return rgba(g, g, g, sample(x, y, 1));
        },
        true });
    v.push_back({ "png-rgb-key",
        [] {
            PngFixture s = patternPng(5, 3, PNG_COLOR_TYPE_RGB, 8);
            png_color_16 key {};
            key.red = static_cast<png_uint_16>(sample(4, 2, 0));
            key.green = static_cast<png_uint_16>(sample(4, 2, 1));
            key.blue = static_cast<png_uint_16>(sample(4, 2, 2));
            s.keyColour = key;
            return writePng(s);
        },
        5, 3,
        [](int x, int y) {
            const bool key = sample(x, y, 0) == sample(4, 2, 0) && sample(x, y, 1) == sample(4, 2, 1)
                && sample(x, y, 2) == sample(4, 2, 2);
            return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), key ? 0 : 255);
        },
        true });
    v.push_back({ "png-rgb-16bit", [] { return writePng(patternPng(5, 3, PNG_COLOR_TYPE_RGB, 16)); }, 5, 3,
        [](int x, int y) {
            return rgba(to8(sample(x, y, 0, 65535)), to8(sample(x, y, 1, 65535)), to8(sample(x, y, 2, 65535)));
        },
        false });
    v.push_back({ "png-rgba-16bit",
        [] {
            // Samples that round differently from their high byte alone.
            PngFixture s;
            s.width = 4;
            s.height = 1;
            s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
            s.depth = 16;
            s.samples = { 0x0000, 0x00FF, 0xFFFF, 0x8080, 0x1234, 0x7F80, 0x80FF, 0xFEFF, 0xFF7F, 0x0180, 0x017F,
                0xABCD, 0xFFFF, 0x0000, 0x5555, 0xFFFF };
            return writePng(s);
        },
        4, 1,
        [](int x, int) {
            const unsigned s[] = { 0x0000, 0x00FF, 0xFFFF, 0x8080, 0x1234, 0x7F80, 0x80FF, 0xFEFF, 0xFF7F, 0x0180,
                0x017F, 0xABCD, 0xFFFF, 0x0000, 0x5555, 0xFFFF };
            const unsigned* p = s + 4 * x;
            return rgba(to8(p[0]), to8(p[1]), to8(p[2]), to8(p[3]));
        },
        true });
    v.push_back({ "png-rgb-interlaced", [] { return writePng(patternPng(11, 9, PNG_COLOR_TYPE_RGB, 8, true)); }, 11,
        9, [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)); }, false });
    v.push_back({ "png-grey-4bit-interlaced",
        [] { return writePng(patternPng(10, 9, PNG_COLOR_TYPE_GRAY, 4, true)); }, 10, 9,
        [](int x, int y) {
            const unsigned g = sample(x, y, 0, 15) * 17;
            return rgba(g, g, g);
        },
        false });
    v.push_back({ "png-at-side-limit", [] { return writePng(patternPng(16384, 1, PNG_COLOR_TYPE_RGB, 8)); }, 16384,
        1, [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)); }, false });
    return v;
}

std::vector<Valid> validJpegs()
{
    auto solid = [](unsigned r, unsigned g, unsigned b) { return [=](int, int) { return rgba(r, g, b); }; };
    std::vector<Valid> v;
    v.push_back({ "jpeg-grey",
        [] { return writeJpeg({ .width = 8, .height = 8, .input = JCS_GRAYSCALE, .components = 1, .colour = { 137 } }); },
        8, 8, solid(137, 137, 137), false, 1 });
    v.push_back({ "jpeg-colour", [] { return writeJpeg({ .width = 16, .height = 16, .colour = { 200, 60, 30 } }); },
        16, 16, solid(200, 60, 30), false, 3 });
    v.push_back({ "jpeg-colour-odd-size",
        [] { return writeJpeg({ .width = 13, .height = 7, .colour = { 20, 130, 240 } }); }, 13, 7,
        solid(20, 130, 240), false, 3 });
    v.push_back({ "jpeg-progressive",
        [] { return writeJpeg({ .width = 24, .height = 16, .progressive = true, .colour = { 90, 210, 120 } }); }, 24,
        16, solid(90, 210, 120), false, 3 });
    v.push_back({ "jpeg-grey-progressive",
        [] {
            return writeJpeg({ .width = 9, .height = 17, .input = JCS_GRAYSCALE, .components = 1, .progressive = true,
                .colour = { 64 } });
        },
        9, 17, solid(64, 64, 64), false, 1 });
    v.push_back({ "jpeg-stored-rgb",
        [] { return writeJpeg({ .width = 8, .height = 8, .stored = JCS_RGB, .colour = { 10, 250, 128 } }); }, 8, 8,
        solid(10, 250, 128), false, 2 });
    // Adobe's inverted CMYK: the stored samples are 255 minus the ink.
    v.push_back({ "jpeg-cmyk",
        [] {
            return writeJpeg(
                { .width = 8, .height = 8, .input = JCS_CMYK, .components = 4, .colour = { 200, 100, 50, 220 } });
        },
        8, 8, solid(173, 86, 43), false, 2 });
    v.push_back({ "jpeg-ycck",
        [] {
            return writeJpeg({ .width = 16, .height = 8, .input = JCS_CMYK, .components = 4, .stored = JCS_YCCK,
                .colour = { 255, 128, 0, 200 } });
        },
        16, 8, solid(200, 100, 0), false, 3 });
    v.push_back({ "jpeg-64-scans",
        [] {
            return writeJpeg({ .width = 16, .height = 16, .input = JCS_GRAYSCALE, .components = 1, .colour = { 99 },
                .greyScans = 64 });
        },
        16, 16, solid(99, 99, 99), false, 1 });
    v.push_back({ "jpeg-100-scans",
        [] {
            return writeJpeg({ .width = 16, .height = 16, .input = JCS_GRAYSCALE, .components = 1, .colour = { 99 },
                .greyScans = 100 });
        },
        16, 16, solid(99, 99, 99), false, 1 });
    v.push_back({ "jpeg-arithmetic",
        [] { return writeJpeg({ .width = 16, .height = 16, .colour = { 30, 160, 90 }, .arithmetic = true }); }, 16, 16,
        solid(30, 160, 90), false, 3 });
    v.push_back({ "jpeg-arithmetic-progressive",
        [] {
            return writeJpeg({ .width = 24, .height = 8, .progressive = true, .colour = { 250, 5, 128 }, .arithmetic = true });
        },
        24, 8, solid(250, 5, 128), false, 3 });
    // Every AC bit in a scan of its own, as far as libjpeg goes: eleven passes over each
    // coefficient of the one component, within what a picture may cost.
    v.push_back({ "jpeg-grey-ac-bit-by-bit",
        [] {
            return writeJpeg({ .width = 16, .height = 16, .input = JCS_GRAYSCALE, .components = 1, .progressive = true,
                .colour = { 77 }, .acBitScans = 11 });
        },
        16, 16, solid(77, 77, 77), false, 1 });
    v.push_back({ "jpeg-at-side-limit",
        [] { return writeJpeg({ .width = 16384, .height = 8, .colour = { 40, 80, 160 } }); }, 16384, 8,
        solid(40, 80, 160), false, 3 });
    // Stray bytes between two marker segments, as some cameras write them: the pixels are
    // all there, so the picture is read.
    v.push_back({ "jpeg-extraneous-bytes",
        [] {
            Bytes bytes = writeJpeg({ .width = 16, .height = 16, .colour = { 200, 60, 30 } });
            // After the first segment (the JFIF marker FF E0 and its length at offset 4).
            const std::size_t next = 4 + (std::size_t { bytes[4] } << 8 | bytes[5]);
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(next), { 0x00, 0x11, 0x22 });
            return bytes;
        },
        16, 16, solid(200, 60, 30), false, 3 });
    return v;
}

std::vector<Valid> validBmps()
{
    std::vector<Valid> v;
    // Rows bottom-up in the file; B, G, R per pixel.
    auto bgrRow = [](int y, int width, int bytesPerPixel) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            row.push_back(static_cast<std::uint8_t>(sample(x, y, 2)));
            row.push_back(static_cast<std::uint8_t>(sample(x, y, 1)));
            row.push_back(static_cast<std::uint8_t>(sample(x, y, 0)));
            if (bytesPerPixel == 4)
                row.push_back(static_cast<std::uint8_t>(sample(x, y, 3)));
        }
        return row;
    };
    auto rgbAt = [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)); };
    v.push_back({ "bmp-24bit",
        [=] { return bmpFile({ .width = 3, .height = 2, .rows = { bgrRow(1, 3, 3), bgrRow(0, 3, 3) } }); }, 3, 2,
        rgbAt, false });
    v.push_back({ "bmp-24bit-top-down",
        [=] { return bmpFile({ .width = 3, .height = -2, .rows = { bgrRow(0, 3, 3), bgrRow(1, 3, 3) } }); }, 3, 2,
        rgbAt, false });
    v.push_back({ "bmp-24bit-without-last-padding",
        [=] {
            Bytes b = bmpFile({ .width = 3, .height = 2, .rows = { bgrRow(1, 3, 3), bgrRow(0, 3, 3) } });
            b.resize(b.size() - 3);
            return b;
        },
        3, 2, rgbAt, false });
    v.push_back({ "bmp-32bit-alpha",
        [=] {
            return bmpFile({ .width = 3, .height = 2, .bitsPerPixel = 32, .rows = { bgrRow(1, 3, 4), bgrRow(0, 3, 4) } });
        },
        3, 2, [](int x, int y) { return rgba(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), sample(x, y, 3)); },
        true });
    // The fourth byte is unused in most 32-bit files; all zero, it means opaque.
    v.push_back({ "bmp-32bit-unused-alpha",
        [=] {
            BmpSpec s { .width = 3, .height = 2, .bitsPerPixel = 32, .rows = { bgrRow(1, 3, 4), bgrRow(0, 3, 4) } };
            for (Bytes& row : s.rows)
                for (std::size_t i = 3; i < row.size(); i += 4)
                    row[i] = 0;
            return bmpFile(s);
        },
        3, 2, rgbAt, false });
    v.push_back({ "bmp-8bit-palette",
        [] {
            return bmpFile({ .width = 3,
                .height = 2,
                .bitsPerPixel = 8,
                .palette = { 0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0 },
                .rows = { { 3, 2, 1 }, { 0, 1, 2 } } });
        },
        3, 2,
        [](int x, int y) {
            const std::uint32_t colours[] = { rgba(0x10, 0x20, 0x30), rgba(0x40, 0x50, 0x60), rgba(0x70, 0x80, 0x90),
                rgba(0xA0, 0xB0, 0xC0) };
            return colours[y == 0 ? x : 3 - x];
        },
        false });
    // Palettes of two and sixteen entries, several pixels a byte, the first in the high
    // bits; an index past the palette is black.
    v.push_back({ "bmp-1bit-palette",
        [] {
            return bmpFile({ .width = 11, .height = 2, .bitsPerPixel = 1, .palette = { 0x00102030, 0x00A0B0C0 },
                .rows = { { 0b10110011, 0b10100000 }, { 0b01001100, 0b01000000 } } });
        },
        11, 2,
        [](int x, int y) {
            const unsigned bits = y == 0 ? 0b01001100010u : 0b10110011101u; // top row is the file's last
            return (bits >> (10 - x)) & 1u ? rgba(0xA0, 0xB0, 0xC0) : rgba(0x10, 0x20, 0x30);
        },
        false });
    v.push_back({ "bmp-4bit-palette",
        [] {
            return bmpFile({ .width = 3, .height = -1, .bitsPerPixel = 4, .palette = { 0x00010203, 0x00040506, 0x00070809 },
                .rows = { { 0x21, 0x00 } } });
        },
        3, 1, [](int x, int) { return std::array { rgba(7, 8, 9), rgba(4, 5, 6), rgba(1, 2, 3) }[static_cast<std::size_t>(x)]; },
        false });
    v.push_back({ "bmp-8bit-index-past-the-palette",
        [] { return bmpFile({ .width = 2, .height = 1, .bitsPerPixel = 8, .palette = { 0x00FFFFFF }, .rows = { { 0, 200 } } }); },
        2, 1, [](int x, int) { return x == 0 ? rgba(255, 255, 255) : rgba(0, 0, 0); }, false });
    // 16 and 32 bits through masks: each channel's bits from the top of its mask, spread
    // to 0-255 by repeating them.
    auto spread = [](unsigned value, int bits) {
        unsigned out = 0;
        for (int at = 8 - bits; at > -bits; at -= bits)
            out |= at >= 0 ? value << at : value >> -at;
        return out & 0xFFu;
    };
    auto pixels16 = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, int rShift, int gShift) {
        Bytes row;
        for (int x = 0; x < 3; ++x)
            putLittleEndian(row, ((r + x) << rShift) | ((g + 2 * x) << gShift) | (b + 3 * x), 2);
        return row;
    };
    v.push_back({ "bmp-16bit-555",
        [=] { return bmpFile({ .width = 3, .height = 1, .bitsPerPixel = 16, .rows = { pixels16(25, 7, 1, 10, 5) } }); }, 3,
        1, [=](int x, int) { return rgba(spread(25u + x, 5), spread(7u + 2 * x, 5), spread(1u + 3 * x, 5)); }, false });
    v.push_back({ "bmp-16bit-565-masks",
        [=] {
            return bmpFile({ .width = 3, .height = 1, .bitsPerPixel = 16, .compression = 3,
                .rows = { pixels16(25, 40, 1, 11, 5) }, .masks = { 0xF800, 0x07E0, 0x001F } });
        },
        3, 1, [=](int x, int) { return rgba(spread(25u + x, 5), spread(40u + 2 * x, 6), spread(1u + 3 * x, 5)); }, false });
    // A 108-byte header with an alpha mask: alpha 0 stays transparent, unlike the
    // fourth byte of a file without masks.
    v.push_back({ "bmp-32bit-masks-with-alpha",
        [] {
            return bmpFile({ .width = 2, .height = 1, .bitsPerPixel = 32, .compression = 3,
                .rows = { { 0x00, 0x30, 0x20, 0x10, 0x00, 0x60, 0x50, 0x40 } }, .headerSize = 108,
                .masks = { 0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu } });
        },
        2, 1, [](int x, int) { return x == 0 ? rgba(0x10, 0x20, 0x30, 0) : rgba(0x40, 0x50, 0x60, 0); }, true });
    v.push_back({ "bmp-os2-24bit",
        [=] { return bmpFile({ .width = 3, .height = 2, .rows = { bgrRow(1, 3, 3), bgrRow(0, 3, 3) }, .headerSize = 12 }); },
        3, 2, rgbAt, false });
    v.push_back({ "bmp-os2-8bit-palette",
        [] {
            return bmpFile({ .width = 2, .height = 1, .bitsPerPixel = 8, .palette = { 0x00010203, 0x00040506 },
                .rows = { { 1, 0 } }, .headerSize = 12 });
        },
        2, 1, [](int x, int) { return x == 0 ? rgba(4, 5, 6) : rgba(1, 2, 3); }, false });
    v.push_back({ "bmp-at-side-limit",
        [=] { return bmpFile({ .width = 16384, .height = 1, .rows = { bgrRow(0, 16384, 3) } }); }, 16384, 1, rgbAt,
        false });
    return v;
}

std::vector<Valid> allValid()
{
    std::vector<Valid> v = validPngs();
    for (auto* more : { &validJpegs, &validBmps }) {
        std::vector<Valid> m = more();
        v.insert(v.end(), m.begin(), m.end());
    }
    return v;
}

void expectPicture(const PictureLoad& load, const Valid& c)
{
    ASSERT_TRUE(load.picture) << c.name << ": " << load.reason;
    EXPECT_EQ(load.reason, "") << c.name;
    const DecodedPicture& p = *load.picture;
    ASSERT_EQ(p.width, c.width) << c.name;
    ASSERT_EQ(p.height, c.height) << c.name;
    ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(c.width) * c.height) << c.name;
    EXPECT_EQ(p.hasAlpha, c.hasAlpha) << c.name;
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t got = p.pixels[static_cast<std::size_t>(y) * c.width + x];
            const std::uint32_t want = c.expected(x, y);
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)));
            if (worst > c.tolerance && ++mismatches <= 5)
                ADD_FAILURE() << c.name << " at " << x << "," << y << ": got " << std::hex << got << ", expected " << want;
        }
    }
    EXPECT_EQ(mismatches, 0) << c.name;
}

TEST(PictureFile, EveryKindDecodesToItsPixels)
{
    for (const Valid& c : allValid())
        expectPicture(decodePicture(c.file()), c);
}

// ---- Refused bytes ---------------------------------------------------------------

Bytes cut(Bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}

struct Hostile {
    std::string name;
    Bytes bytes;
    std::string reason;
};

std::vector<Hostile> hostileFiles()
{
    std::vector<Hostile> h;
    const Bytes png = writePng(patternPng(16, 16, PNG_COLOR_TYPE_RGB, 8));
    const Bytes interlaced = writePng(patternPng(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, true));
    // Cut inside the header chunk, after it, inside the pixels, before the end chunk
    // and inside it.
    for (std::size_t at : { std::size_t { 8 }, std::size_t { 20 }, std::size_t { 33 }, std::size_t { 45 }, png.size() / 2,
             png.size() - 12, png.size() - 1 })
        h.push_back({ "png-cut-at-" + std::to_string(at), cut(png, at), kDamaged });
    h.push_back({ "png-interlaced-cut", cut(interlaced, interlaced.size() * 2 / 3), kDamaged });
    {
        // The pixels' checksum no longer matches.
        Bytes b = png;
        b[b.size() - 12 - 5] ^= 0x40;
        h.push_back({ "png-bad-pixel-checksum", b, kDamaged });
        Bytes header = png;
        header[30] ^= 0x01;
        h.push_back({ "png-bad-header-checksum", header, kDamaged });
    }
    h.push_back({ "png-100000-square", pngHeaderOnly(100000, 100000), kTooLarge });
    h.push_back({ "png-16385-wide", pngHeaderOnly(16385, 1), kTooLarge });
    h.push_back({ "png-16385-high", pngHeaderOnly(1, 16385), kTooLarge });
    h.push_back({ "png-over-256-mib", pngHeaderOnly(16384, 4097), kTooLarge });
    h.push_back({ "png-largest-sides", pngHeaderOnly(0xFFFFFFFFu, 0xFFFFFFFFu), kTooLarge });
    // At the byte limit exactly the size is allowed; this file then ends at its header.
    h.push_back({ "png-256-mib-without-pixels", pngHeaderOnly(16384, 4096), kDamaged });
    h.push_back({ "png-zero-width", pngHeaderOnly(0, 5), kDamaged });
    // Files that claim the largest picture and hold a few rows: they cost those rows.
    h.push_back({ "png-256-mib-few-rows", pngClaimingWithRows(16384, 4096, false, 3), kDamaged });
    h.push_back({ "png-interlaced-256-mib-no-rows", pngClaimingWithRows(16384, 4096, true, 0), kDamaged });
    h.push_back({ "png-interlaced-256-mib-few-rows", pngClaimingWithRows(16384, 4096, true, 3), kDamaged });
    {
        // Chunks that claim nearly 2 GiB each and end at once: skipped, never loaded.
        for (const char* type : { "tEXt", "iCCP", "zTXt", "iTXt", "sPLT", "eXIf", "prVt" }) {
            Bytes b = cut(png, 33);
            putBigEndian32(b, 0x7FFFFFF0u);
            b.insert(b.end(), type, type + 4);
            b.insert(b.end(), 100, 'x');
            h.push_back({ std::string("png-") + type + "-claiming-2-gib", b, kDamaged });
        }
    }

    const Bytes jpeg = writeJpeg({ .width = 32, .height = 16, .colour = { 200, 60, 30 } });
    const Bytes progressive = writeJpeg({ .width = 32, .height = 16, .progressive = true, .colour = { 5, 6, 7 } });
    for (std::size_t at : { std::size_t { 3 }, std::size_t { 20 }, jpeg.size() / 2, jpeg.size() - 2, jpeg.size() - 1 })
        h.push_back({ "jpeg-cut-at-" + std::to_string(at), cut(jpeg, at), kDamaged });
    for (std::size_t at : { progressive.size() / 2, progressive.size() - 2 })
        h.push_back({ "jpeg-progressive-cut-at-" + std::to_string(at), cut(progressive, at), kDamaged });
    {
        // A restart marker where none belongs, in the middle of the entropy-coded data.
        Bytes b = jpeg;
        b[b.size() - 8] = 0xFF;
        b[b.size() - 7] = 0xD3;
        h.push_back({ "jpeg-stray-marker", b, kDamaged });
        Bytes twelveBit = jpeg;
        twelveBit[jpegFrameHeader(jpeg) + 2] = 12;
        h.push_back({ "jpeg-12-bit", twelveBit, kUnsupportedJpeg });
    }
    // A progressive picture in more scans than any encoder makes.
    h.push_back({ "jpeg-101-scans",
        writeJpeg({ .width = 16, .height = 16, .input = JCS_GRAYSCALE, .components = 1, .colour = { 99 }, .greyScans = 101 }),
        kUnsupportedJpeg });
    // Every AC bit of three full-resolution components in a scan of its own: valid, but
    // over thirty passes over each pixel's coefficients, more than a picture may cost.
    h.push_back({ "jpeg-ac-bit-by-bit-three-components",
        writeJpeg({ .width = 16, .height = 16, .progressive = true, .colour = { 1, 2, 3 }, .fullChroma = true, .acBitScans = 11 }),
        kUnsupportedJpeg });
    h.push_back({ "jpeg-two-components",
        writeJpeg({ .width = 8, .height = 8, .input = JCS_UNKNOWN, .components = 2, .colour = { 1, 2 } }),
        kUnsupportedJpeg });
    h.push_back({ "jpeg-16385-wide", jpegWithSize(jpeg, 16385, 8), kTooLarge });
    h.push_back({ "jpeg-over-256-mib", jpegWithSize(jpeg, 16384, 4097), kTooLarge });
    h.push_back({ "jpeg-65535-square", jpegWithSize(jpeg, 65535, 65535), kTooLarge });
    h.push_back({ "jpeg-zero-height", jpegWithSize(jpeg, 8, 0), kDamaged });
    // At the byte limit exactly the size is allowed; the data then ends long before.
    h.push_back({ "jpeg-256-mib-cut-short", jpegWithSize(jpeg, 16384, 4096), kDamaged });
    // A progressive picture keeps its coefficients besides the pixels: at this size they
    // do not fit beside them, and the picture is refused before either is taken.
    h.push_back({ "jpeg-progressive-256-mib", jpegWithSize(progressive, 16384, 4096), kProgressiveTooLarge });

    const Bytes bmp = bmpFile({ .width = 3, .height = 2, .rows = { { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 9, 8, 7, 6, 5, 4, 3, 2, 1 } } });
    for (std::size_t at : { std::size_t { 2 }, std::size_t { 20 }, std::size_t { 54 }, bmp.size() - 6 })
        h.push_back({ "bmp-cut-at-" + std::to_string(at), cut(bmp, at), kDamaged });
    auto bmpHeader = [](std::int32_t width, std::int32_t height) {
        return bmpFile({ .width = width, .height = height, .rows = { { 1, 2, 3 } } });
    };
    h.push_back({ "bmp-largest-sides", bmpHeader(0x7FFFFFFF, 0x7FFFFFFF), kTooLarge });
    h.push_back({ "bmp-16385-wide", bmpHeader(16385, 1), kTooLarge });
    h.push_back({ "bmp-16385-high-top-down", bmpHeader(1, -16385), kTooLarge });
    h.push_back({ "bmp-lowest-height", bmpHeader(1, INT32_MIN), kTooLarge });
    h.push_back({ "bmp-over-256-mib", bmpHeader(16384, 4097), kTooLarge });
    h.push_back({ "bmp-zero-width", bmpHeader(0, 1), kDamaged });
    h.push_back({ "bmp-2-bits", bmpFile({ .width = 4, .height = 1, .bitsPerPixel = 2, .palette = { 0, 1, 2, 3 }, .rows = { { 0x1B } } }),
        kDamaged });
    h.push_back({ "bmp-unknown-header-size",
        [] {
            Bytes b = bmpFile({ .width = 1, .height = 1, .rows = { { 1, 2, 3 } } });
            b[14] = 41;
            return b;
        }(),
        kDamaged });
    // At the byte limit exactly the size is allowed; the rows then are missing.
    h.push_back({ "bmp-256-mib-cut-short", bmpHeader(16384, -4096), kDamaged });
    h.push_back({ "bmp-run-length-encoded",
        bmpFile({ .width = 2, .height = 1, .bitsPerPixel = 8, .compression = 1, .palette = { 0, 0xFFFFFF }, .rows = { { 2, 1, 0, 1 } } }),
        kUnsupportedBmp });

    h.push_back({ "one-byte", { 0x42 }, kNotAPicture });
    h.push_back({ "text", { 'H', 'a', 'l', 'l', 'o', '\n' }, kNotAPicture });
    {
        std::mt19937 random(20261212);
        Bytes noise(4096);
        for (std::uint8_t& b : noise)
            b = static_cast<std::uint8_t>(random());
        noise[0] = 0x00;
        h.push_back({ "random-bytes", noise, kNotAPicture });
        Bytes pngNoise = noise;
        std::copy(png.begin(), png.begin() + 8, pngNoise.begin());
        h.push_back({ "png-signature-then-noise", pngNoise, kDamaged });
        Bytes jpegNoise = noise;
        std::copy(jpeg.begin(), jpeg.begin() + 3, jpegNoise.begin());
        h.push_back({ "jpeg-signature-then-noise", jpegNoise, kDamaged });
        Bytes bmpNoise = noise;
        bmpNoise[0] = 'B';
        bmpNoise[1] = 'M';
        h.push_back({ "bmp-signature-then-noise", bmpNoise, kDamaged });
    }
    return h;
}

TEST(PictureFile, HostileBytesAreRefusedWithTheirReason)
{
    for (const Hostile& c : hostileFiles()) {
        const PictureLoad load = decodePicture(c.bytes);
        EXPECT_FALSE(load.picture) << c.name;
        EXPECT_EQ(load.reason, c.reason) << c.name;
    }
    const PictureLoad empty = decodePicture({});
    EXPECT_FALSE(empty.picture);
    EXPECT_EQ(empty.reason, kEmpty);
}

// A hostile header costs nothing beyond the promise: every hostile file again, in a
// child process whose address space may grow by no more than 300 MiB. A decoder that
// took memory for what a header claims (a 2 GiB chunk, 100000 × 100000 pixels, the
// coefficients of a progressive 16384 × 4096 picture beside its pixels) runs out of it
// there and gives another reason.
TEST(PictureFile, HostileFilesTakeNoMemoryForWhatTheyClaim)
{
    if (test::kUnderSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit at its start";
    const std::vector<Hostile> cases = hostileFiles();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages == 0)
            ::_exit(99);
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kPromisedBytes;
        const rlimit space { limit, limit };
        if (::setrlimit(RLIMIT_AS, &space) != 0)
            ::_exit(99);
        int wrong = 0;
        for (const Hostile& c : cases) {
            const PictureLoad load = decodePicture(c.bytes);
            if (load.picture || load.reason != c.reason) {
                std::fprintf(stderr, "%s: %s\n", c.name.c_str(), load.reason.c_str());
                ++wrong;
            }
        }
        ::_exit(std::min(wrong, 98));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "the address space could not be limited";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "hostile files refused otherwise under a memory limit";
}

// ---- The memory bound -------------------------------------------------------------

// A picture file written into a folder, and what reading it must give: a reason, or
// (no reason) a picture of this size.
struct CostlyFile {
    std::string name;
    std::function<void(const std::string& path)> write;
    std::string reason;
    int width = 0;
    int height = 0;
};

void writeFile(const std::string& path, const Bytes& bytes)
{
    test::writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Bytes, then a hole of `hole` zero bytes that takes no disk, then more bytes.
void writeSparse(const std::string& path, const Bytes& head, std::uint64_t hole, const Bytes& tail)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const bool written = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size())
        && ::lseek(fd, static_cast<off_t>(hole), SEEK_CUR) >= 0
        && ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    ASSERT_TRUE(written) << path;
}

// The kinds of file that cost most for their size: pictures whose decoders keep more
// than the pixels, files that claim the largest picture from a few bytes, and files far
// larger than what they hold.
std::vector<CostlyFile> costlyFiles()
{
    std::vector<CostlyFile> c;
    auto bytes = [](std::function<Bytes()> make) { return [=](const std::string& path) { writeFile(path, make()); }; };
    c.push_back({ "jpeg-arithmetic-progressive-claiming-8192-square",
        bytes([] { return jpegWithSize(writeJpeg({ .width = 16, .height = 16, .progressive = true, .colour = { 9, 9, 9 }, .arithmetic = true }), 8192, 8192); }),
        kProgressiveTooLarge });
    c.push_back({ "jpeg-progressive-full-chroma-claiming-16384x4096",
        bytes([] { return jpegWithSize(writeJpeg({ .width = 16, .height = 16, .progressive = true, .colour = { 9, 9, 9 }, .fullChroma = true }), 16384, 4096); }),
        kProgressiveTooLarge });
    // Arithmetic coding may end its data early, the rest reads as zeros: a few hundred
    // bytes would make the largest picture. As many pixels as a Huffman-coded file of
    // the size could hold are read; more are refused.
    c.push_back({ "jpeg-arithmetic-claiming-16384x4096",
        bytes([] { return jpegWithSize(writeJpeg({ .width = 16, .height = 16, .colour = { 128, 128, 128 }, .arithmetic = true }), 16384, 4096); }),
        kUnsupportedJpeg });
    c.push_back({ "jpeg-arithmetic-claiming-what-its-size-allows",
        bytes([] {
            const Bytes small = writeJpeg({ .width = 16, .height = 16, .colour = { 128, 128, 128 }, .arithmetic = true });
            return jpegWithSize(small, 256, static_cast<unsigned>(small.size()));
        }),
        "", 256, -1 });
    c.push_back({ "jpeg-claiming-16384x4096-cut-short",
        bytes([] { return jpegWithSize(writeJpeg({ .width = 64, .height = 16, .colour = { 1, 2, 3 } }), 16384, 4096); }),
        kDamaged });
    c.push_back({ "png-interlaced-claiming-16384x4096", bytes([] { return pngClaimingWithRows(16384, 4096, true, 0); }),
        kDamaged });
    c.push_back({ "png-claiming-16384x4096-cut-short", bytes([] { return pngClaimingWithRows(16384, 4096, false, 100); }),
        kDamaged });
    // 8 MiB of one-bit rows for 256 MiB of pixels.
    c.push_back({ "bmp-1bit-16384x4096",
        bytes([] {
            BmpSpec s { .width = 16384, .height = 4096, .bitsPerPixel = 1, .palette = { 0, 0xFFFFFF } };
            s.rows.assign(4096, Bytes(2048, 0x5A));
            return bmpFile(s);
        }),
        "", 16384, 4096 });
    c.push_back({ "bmp-32bit-16384x2048-sparse",
        [](const std::string& path) {
            const Bytes header = bmpFile({ .width = 16384, .height = -2048, .bitsPerPixel = 32 });
            writeSparse(path, header, (std::uint64_t { 128 } << 20) - 1, { 0 });
        },
        "", 16384, 2048 });
    c.push_back({ "bmp-claiming-16384x4096-cut-short",
        [](const std::string& path) {
            const Bytes header = bmpFile({ .width = 16384, .height = -4096, .bitsPerPixel = 32 });
            writeSparse(path, header, std::uint64_t { 255 } << 20, { 0 });
        },
        kDamaged });
    // A text chunk of nearly 1 GiB, a hole in the file, before a 1 × 1 picture's pixels.
    c.push_back({ "png-text-chunk-of-1-gib-sparse",
        [](const std::string& path) {
            Bytes head = pngHeaderOnly(1, 1);
            const std::uint32_t length = (std::uint32_t { 1 } << 30) - 4096;
            putBigEndian32(head, length);
            head.insert(head.end(), { 't', 'E', 'X', 't' });
            Bytes tail { 0, 0, 0, 0 }; // the text chunk's checksum, never read
            Bytes pixels { 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0, 10, 20, 30 };
            putBigEndian32(pixels, 0x0068003Du); // adler-32 of 0, 10, 20, 30
            putPngChunk(tail, "IDAT", pixels);
            putPngChunk(tail, "IEND", {});
            writeSparse(path, head, length, tail);
        },
        "", 1, 1 });
    return c;
}

// The cases' files in `folder`, each read, and what differs from the expectation.
std::vector<std::string> readCostlyFiles(const test::TempFolder& folder, const std::vector<CostlyFile>& cases)
{
    std::vector<std::string> wrong;
    for (const CostlyFile& c : cases) {
        const PictureLoad load = readPictureFile(folder.path(c.name));
        // A height of -1: whatever the file's size allowed.
        const bool right = c.reason.empty()
            ? load.picture && load.picture->width == c.width && (c.height < 0 || load.picture->height == c.height)
            : !load.picture && load.reason == c.reason;
        if (!right)
            wrong.push_back(c.name + ": " + (load.picture ? "decoded" : load.reason));
    }
    return wrong;
}

TEST(PictureFile, CostlyFilesDecodeOrAreRefused)
{
    test::TempFolder folder;
    const std::vector<CostlyFile> cases = costlyFiles();
    for (const CostlyFile& c : cases)
        c.write(folder.path(c.name));
    for (const std::string& w : readCostlyFiles(folder, cases))
        ADD_FAILURE() << w;
}

// The promise: whatever its bytes, a picture decodes or is refused within 300 MiB. Each
// costly file again, in a child process whose address space may grow by no more.
TEST(PictureFile, CostlyFilesStayWithinTheMemoryBound)
{
    if (test::kUnderSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit at its start";
    test::TempFolder folder;
    const std::vector<CostlyFile> cases = costlyFiles();
    for (const CostlyFile& c : cases)
        c.write(folder.path(c.name));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages == 0)
            ::_exit(99);
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kPromisedBytes;
        const rlimit space { limit, limit };
        if (::setrlimit(RLIMIT_AS, &space) != 0)
            ::_exit(99);
        const std::vector<std::string> wrong = readCostlyFiles(folder, cases);
        for (const std::string& w : wrong)
            std::fprintf(stderr, "%s\n", w.c_str());
        ::_exit(static_cast<int>(std::min<std::size_t>(wrong.size(), 98)));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "the address space could not be limited";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "costly files read otherwise under the memory bound";
}

// The resident memory (or its peak), from /proc/self/status; 0 when unknown.
std::size_t residentBytes(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    std::size_t kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kib = std::strtoull(line + length + 1, nullptr, 10);
    std::fclose(status);
    return kib << 10;
}

// Resets the peak of the resident memory to what is resident now.
bool resetResidentPeak()
{
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// A file that claims the largest picture and ends early costs the rows it holds, not
// the picture: memory only reserved for the pixels is not touched before rows arrive,
// also for an interlaced PNG, whose passes reach down the whole picture.
TEST(PictureFile, AFileThatEndsEarlyCostsTheRowsItHolds)
{
    if (test::kUnderSanitizer)
        GTEST_SKIP() << "a sanitizer's allocator touches and keeps memory of its own";
    const Bytes baseline = writeJpeg({ .width = 64, .height = 16, .colour = { 200, 60, 30 } });
    const std::pair<const char*, Bytes> files[] = {
        { "png-few-rows", pngClaimingWithRows(16384, 4096, false, 20) },
        { "png-interlaced-no-rows", pngClaimingWithRows(16384, 4096, true, 0) },
        { "png-interlaced-few-rows", pngClaimingWithRows(16384, 4096, true, 20) },
        { "jpeg-cut-short", jpegWithSize(baseline, 16384, 4096) },
    };
    ASSERT_TRUE(resetResidentPeak()) << "the peak of the resident memory cannot be reset here";
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(resetResidentPeak());
        const std::size_t before = residentBytes("VmRSS");
        const PictureLoad load = decodePicture(bytes);
        const std::size_t peak = residentBytes("VmHWM");
        ASSERT_GT(before, 0u);
        EXPECT_EQ(load.reason, kDamaged) << name;
        // 20 rows of 64 KiB (for the interlaced one: the rows its first pass reaches,
        // 160 of them) and the decoder's buffers: a few MiB. The picture is 256 MiB.
        EXPECT_LT(peak - before, std::size_t { 32 } << 20) << name;
    }
}

// Any prefix of a valid file is a file cut short: refused as damaged, never decoded
// from whatever the reader makes up past the end.
TEST(PictureFile, EveryPrefixOfASmallFileIsRefused)
{
    const std::pair<const char*, Bytes> files[] = {
        { "png", writePng([] {
             PngFixture s = patternPng(3, 3, PNG_COLOR_TYPE_PALETTE, 2);
             s.palette = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 }, { 10, 11, 12 } };
             s.paletteAlpha = { 0, 99 };
             return s;
         }()) },
        { "jpeg", writeJpeg({ .width = 8, .height = 8, .colour = { 1, 2, 3 } }) },
        { "bmp", bmpFile({ .width = 2, .height = 2, .bitsPerPixel = 32, .rows = { Bytes(8, 7), Bytes(8, 9) } }) },
    };
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(decodePicture(bytes).picture) << name;
        for (std::size_t size = 1; size < bytes.size(); ++size) {
            const PictureLoad load = decodePicture({ bytes.data(), size });
            EXPECT_FALSE(load.picture) << name << " cut at " << size;
            EXPECT_TRUE(load.reason == kDamaged || load.reason == kNotAPicture) << name << " cut at " << size << ": " << load.reason;
        }
    }
}

// ---- Out of memory ---------------------------------------------------------------

TEST(PictureFile, FailedAllocationsGiveAReason)
{
    const Bytes files[] = {
        writePng(patternPng(7, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)),
        writeJpeg({ .width = 16, .height = 8, .progressive = true, .colour = { 1, 2, 3 } }),
        bmpFile({ .width = 2, .height = 2, .bitsPerPixel = 32, .rows = { Bytes(8, 7), Bytes(8, 9) } }),
    };
    for (const Bytes& bytes : files) {
        const PictureLoad whole = decodePicture(bytes);
        ASSERT_TRUE(whole.picture);
        int failures = 0;
        for (int n = 1; n < 100; ++n) {
            PictureLoad load;
            bool failed = false;
            {
                const FailingAllocation failing(n);
                EXPECT_NO_THROW(load = decodePicture(bytes));
                failed = failing.triggered();
            }
            if (!failed) {
                ASSERT_TRUE(load.picture) << load.reason;
                EXPECT_EQ(load.picture->pixels, whole.picture->pixels);
                break;
            }
            ++failures;
            EXPECT_FALSE(load.picture) << "allocation " << n;
            EXPECT_EQ(load.reason, kOutOfMemory) << "allocation " << n;
        }
        EXPECT_GT(failures, 0);
    }
}

// ---- Files -----------------------------------------------------------------------

std::string asString(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

TEST(PictureFile, ReadsAPictureFromItsFileWhateverItsName)
{
    test::TempFolder folder;
    const std::vector<Valid> cases = allValid();
    for (const char* name : { "png-rgba", "jpeg-colour", "bmp-24bit-top-down" }) {
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Valid& v) { return std::string(v.name) == name; });
        ASSERT_NE(c, cases.end());
        // The format is known by the bytes, so a misleading name does not matter.
        const std::string path = folder.path(std::string(name) + ".bmp");
        test::writeBytes(path, asString(c->file()));
        expectPicture(readPictureFile(path), *c);
    }
}

TEST(PictureFile, FileSystemTroubleIsRefusedWithItsReason)
{
    test::TempFolder folder;
    const std::string picture = folder.path("bild.png");
    test::writeBytes(picture, asString(writePng(patternPng(2, 2, PNG_COLOR_TYPE_RGB, 8))));
    test::writeBytes(folder.path("leer.png"), "");
    ASSERT_EQ(::mkdir(folder.path("ordner.png").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(folder.path("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(picture.c_str(), folder.path("verweis.png").c_str()), 0);
    ASSERT_EQ(::symlink(folder.path("weg.png").c_str(), folder.path("verwaist.png").c_str()), 0);
    // Sparse: the size is refused before a byte is read.
    test::writeBytes(folder.path("riesig.png"), asString(writePng(patternPng(2, 2, PNG_COLOR_TYPE_RGB, 8))));
    std::filesystem::resize_file(folder.path("riesig.png"), (std::uintmax_t { 1 } << 30) + 1);

    struct Case {
        std::string path;
        std::string reason; // empty: decoded
    };
    const Case cases[] = {
        { picture, "" },
        { folder.path("verweis.png"), "" },
        { folder.path("weg.png"), kMissing },
        { folder.path("verwaist.png"), kMissing },
        { picture + "/darin.png", kMissing },
        { folder.path("ordner/darin.png"), kMissing },
        { "", kMissing },
        { folder.path("leer.png"), kEmpty },
        { folder.path("riesig.png"), "Die Bilddatei ist gr\u00F6\u00DFer als 1 GiB." },
        { folder.path("ordner.png"), kNotRegular },
        // No writer: opening must not wait for one.
        { folder.path("fifo.png"), kNotRegular },
        { "/dev/null", kNotRegular },
    };
    for (const Case& c : cases) {
        const PictureLoad load = readPictureFile(c.path);
        EXPECT_EQ(load.reason, c.reason) << c.path;
        EXPECT_EQ(load.picture != nullptr, c.reason.empty()) << c.path;
    }
}

TEST(PictureFile, UnreadableFileIsRefused)
{
    test::TempFolder folder;
    ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0);
    const std::string path = folder.path("geheim.png");
    test::writeBytes(path, asString(writePng(patternPng(2, 2, PNG_COLOR_TYPE_RGB, 8))));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // 0: refused with the right reason, 1: decoded, 2: refused with another reason.
    const int outcome = test::withoutPrivileges([&] {
        const PictureLoad load = readPictureFile(path);
        if (load.picture)
            return 1;
        return load.reason == kUnreadable ? 0 : 2;
    });
    if (outcome == test::kNoUnprivilegedRun)
        GTEST_SKIP() << "root here cannot become an ordinary user";
    EXPECT_EQ(outcome, 0);
}

} // namespace
} // namespace lumivex
