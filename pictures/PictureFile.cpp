#include "PictureFile.h"

// The three decoders are C libraries that report errors by longjmp. Each one runs in a
// function of its own (runPng, runJpeg) that keeps every piece of state in a job object
// owned by its caller: nothing with a destructor lives in a frame a longjmp leaves, and
// no local variable of the jumping function is read after the jump. The caller owns the
// library's handles and releases them whichever way the run ended.

#include <cstdio> // before jpeglib.h, which uses FILE

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex {
namespace {

// A whole file is read into memory before decoding; beyond this it is refused unread.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t { 1 } << 30;

// A progressive JPEG runs one pass over all its coefficients per scan; real files have a
// dozen scans, a hostile one could have thousands of near-empty ones. More are refused
// as a kind of JPEG not supported.
constexpr int kMaxJpegScans = 100;

// libjpeg's own working memory: the coefficients of a progressive picture at the largest
// size allowed (four components, two bytes each) and its buffers.
constexpr long kMaxJpegWorkingMemory = static_cast<long>(2 * kMaxBackgroundPictureBytes + (std::size_t { 64 } << 20));

// The chunks read are small (header, palette, tRNS); libpng's own limits on what one
// chunk may take and how many it keeps stay low all the same.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 256;

enum class Refusal {
    Missing,
    NotRegular,
    Unreadable,
    FileTooLarge,
    Empty,
    NotAPicture,
    Damaged,
    UnsupportedJpeg,
    UnsupportedBmp,
    TooLarge,
    OutOfMemory,
};

std::string reasonText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Missing:
        return "Die Bilddatei wurde nicht gefunden.";
    case Refusal::NotRegular:
        return "Die Bilddatei ist keine gew\u00F6hnliche Datei.";
    case Refusal::Unreadable:
        return "Die Bilddatei kann nicht gelesen werden.";
    case Refusal::FileTooLarge:
        return "Die Bilddatei ist gr\u00F6\u00DFer als " + std::to_string(kMaxPictureFileBytes >> 30) + " GiB.";
    case Refusal::Empty:
        return "Die Bilddatei ist leer.";
    case Refusal::NotAPicture:
        return "Die Datei ist kein PNG-, JPEG- oder BMP-Bild.";
    case Refusal::Damaged:
        return "Das Bild ist besch\u00E4digt oder unvollst\u00E4ndig.";
    case Refusal::UnsupportedJpeg:
        return "Diese Art von JPEG-Bild wird nicht unterst\u00FCtzt.";
    case Refusal::UnsupportedBmp:
        return "Diese Art von BMP-Bild wird nicht unterst\u00FCtzt.";
    case Refusal::TooLarge:
        return "Das Bild ist zu gro\u00DF (h\u00F6chstens " + std::to_string(kMaxBackgroundPictureSide)
            + " Pixel je Seite und " + std::to_string(kMaxBackgroundPictureBytes >> 20) + " MiB).";
    case Refusal::OutOfMemory:
        return "F\u00FCr das Bild ist nicht genug Speicher frei.";
    }
    return "Das Bild kann nicht gelesen werden.";
}

PictureLoad refused(Refusal refusal)
{
    return { nullptr, reasonText(refusal) };
}

// Whether a picture of this size may be decoded: both sides within the limit and the
// decoded words within the byte limit. Sides of 0 are no picture at all.
bool sizeAllowed(std::uint64_t width, std::uint64_t height)
{
    return width <= static_cast<std::uint64_t>(kMaxBackgroundPictureSide)
        && height <= static_cast<std::uint64_t>(kMaxBackgroundPictureSide)
        && width * height * 4 <= kMaxBackgroundPictureBytes;
}

// Pixel memory for a checked size, or nothing when it cannot be had. The memory is only
// reserved: decoders that go row by row grow the pixels as rows arrive (within the
// reservation, so that never fails), and a file that claims a large size but holds few
// rows costs no more than those rows.
std::shared_ptr<DecodedPicture> makePicture(int width, int height)
{
    try {
        auto picture = std::make_shared<DecodedPicture>();
        picture->width = width;
        picture->height = height;
        picture->pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        return picture;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The decoders write R, G, B, A bytes; the words hold red in their low byte whatever the
// machine's byte order. Then hasAlpha from what the pixels say.
PictureLoad finished(std::shared_ptr<DecodedPicture> picture)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint32_t& p : picture->pixels)
            p = (p >> 24) | ((p >> 8) & 0xFF00u) | ((p << 8) & 0xFF0000u) | (p << 24);
    }
    picture->hasAlpha = std::any_of(picture->pixels.begin(), picture->pixels.end(),
        [](std::uint32_t p) { return (p >> 24) != 0xFFu; });
    return { std::move(picture), {} };
}

unsigned char* pictureBytes(DecodedPicture& picture)
{
    return reinterpret_cast<unsigned char*>(picture.pixels.data());
}

// Room for `rows` more rows, within the reserved memory; their bytes.
unsigned char* growRows(DecodedPicture& picture, int rows)
{
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t at = picture.pixels.size();
    picture.pixels.resize(at + width * static_cast<std::size_t>(rows));
    return pictureBytes(picture) + at * 4;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> signature)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t { p[0] } << 24 | std::uint32_t { p[1] } << 16 | std::uint32_t { p[2] } << 8 | p[3];
}

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return std::uint32_t { p[3] } << 24 | std::uint32_t { p[2] } << 16 | std::uint32_t { p[1] } << 8 | p[0];
}

// ---- PNG ---------------------------------------------------------------------------

struct PngJob {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    Refusal refusal = Refusal::Damaged;
    bool allocationFailed = false;
    std::shared_ptr<DecodedPicture> picture;
    std::vector<png_bytep> rows;
};

struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngHandles() = default;
    PngHandles(const PngHandles&) = delete;
    PngHandles& operator=(const PngHandles&) = delete;
    ~PngHandles()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
    // Warnings are about ancillary chunks that libpng then ignores; the picture is fine.
}

png_voidp pngMalloc(png_structp png, png_alloc_size_t size)
{
    void* p = std::malloc(size);
    if (!p)
        static_cast<PngJob*>(png_get_mem_ptr(png))->allocationFailed = true;
    return p;
}

void pngFree(png_structp, png_voidp p)
{
    std::free(p);
}

// The file as libpng reads it; running out of bytes is the end of the picture, whatever
// libpng still wanted (a row, the chunks after the pixels, the end chunk).
void pngRead(png_structp png, png_bytep out, std::size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->bytes.size() - job->at)
        png_error(png, "cut short");
    std::memcpy(out, job->bytes.data() + job->at, length);
    job->at += length;
}

// The size as the first chunk states it, when the file begins with one: a picture over
// the limit is refused as too large rather than as whatever libpng calls an over-limit
// header. libpng checks the same limits again.
bool pngHeaderTooLarge(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 24 || bigEndian32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return false;
    return !sizeAllowed(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20));
}

// Decodes into job.picture; false with job.refusal set when it cannot. Only job's
// members change after the setjmp.
bool runPng(PngJob& job, png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_read_fn(png, &job, pngRead);
    png_set_user_limits(png, kMaxBackgroundPictureSide, kMaxBackgroundPictureSide);
    png_set_chunk_cache_max(png, kMaxPngCachedChunks);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // Only the header, the palette, tRNS and the pixels matter here: every other chunk
    // (text, profiles, gamma, ...) is skipped unread rather than loaded, whatever length
    // it claims.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    if (width == 0 || height == 0) {
        job.refusal = Refusal::Damaged;
        return false;
    }
    if (!sizeAllowed(width, height)) {
        job.refusal = Refusal::TooLarge;
        return false;
    }

    // Every kind becomes 8-bit RGBA: palettes and low-depth grey expand, a tRNS chunk
    // becomes alpha, 16-bit samples round to 8 bits, grey spreads to three channels and
    // pictures without alpha get an opaque one. The samples are taken as they are
    // stored, without gamma or colour profile.
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTrns)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t { width } * 4 || png_get_bit_depth(png, info) != 8) {
        job.refusal = Refusal::Damaged;
        return false;
    }

    job.picture = makePicture(static_cast<int>(width), static_cast<int>(height));
    if (!job.picture) {
        job.refusal = Refusal::OutOfMemory;
        return false;
    }
    if (passes == 1) {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, growRows(*job.picture, 1), nullptr);
    } else {
        // Interlaced: every pass visits the whole picture.
        growRows(*job.picture, static_cast<int>(height));
        try {
            job.rows.resize(height);
        } catch (const std::bad_alloc&) {
            job.refusal = Refusal::OutOfMemory;
            return false;
        }
        for (png_uint_32 y = 0; y < height; ++y)
            job.rows[y] = pictureBytes(*job.picture) + std::size_t { y } * width * 4;
        png_read_image(png, job.rows.data());
    }
    // The rest of the file up to its end chunk: a file cut after its pixels is still cut.
    png_read_end(png, nullptr);
    return true;
}

PictureLoad decodePng(std::span<const std::uint8_t> bytes)
{
    if (pngHeaderTooLarge(bytes))
        return refused(Refusal::TooLarge);
    PngJob job;
    job.bytes = bytes;
    PngHandles handles;
    handles.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, &job,
        pngMalloc, pngFree);
    if (!handles.png)
        return refused(Refusal::OutOfMemory);
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info)
        return refused(Refusal::OutOfMemory);
    if (!runPng(job, handles.png, handles.info))
        return refused(job.allocationFailed ? Refusal::OutOfMemory : job.refusal);
    return finished(std::move(job.picture));
}

// ---- JPEG --------------------------------------------------------------------------

struct JpegJob {
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    Refusal refusal = Refusal::Damaged;
    std::shared_ptr<DecodedPicture> picture;

    JpegJob() = default;
    JpegJob(const JpegJob&) = delete;
    JpegJob& operator=(const JpegJob&) = delete;
    // Safe at any stage, even when creating failed half-way: the struct starts out zero
    // and libjpeg frees only the memory pools it finds.
    ~JpegJob() { jpeg_destroy_decompress(&cinfo); }
};

Refusal jpegRefusal(int messageCode)
{
    switch (messageCode) {
    case JERR_OUT_OF_MEMORY:
        return Refusal::OutOfMemory;
    case JERR_IMAGE_TOO_BIG:
    case JERR_NO_BACKING_STORE:
        return Refusal::TooLarge;
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_CONVERSION_NOTIMPL:
        return Refusal::UnsupportedJpeg;
    default:
        return Refusal::Damaged;
    }
}

[[noreturn]] void jpegFail(j_common_ptr cinfo, Refusal refusal)
{
    auto* job = static_cast<JpegJob*>(cinfo->client_data);
    job->refusal = refusal;
    std::longjmp(job->jump, 1);
}

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    jpegFail(cinfo, jpegRefusal(cinfo->err->msg_code));
}

// A warning means damaged data that libjpeg would paper over (a premature end, a bad
// Huffman code, a lost restart marker): the picture is refused at the first one. Stray
// bytes before a marker, which some cameras write, cost no pixel and are let through.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA)
        jpegFail(cinfo, Refusal::Damaged);
}

void jpegOutputMessage(j_common_ptr)
{
}

void jpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        jpegFail(cinfo, Refusal::UnsupportedJpeg);
}

bool runJpeg(JpegJob& job, std::span<const std::uint8_t> bytes)
{
    j_decompress_ptr cinfo = &job.cinfo;
    cinfo->err = jpeg_std_error(&job.errors);
    job.errors.error_exit = jpegErrorExit;
    job.errors.emit_message = jpegEmitMessage;
    job.errors.output_message = jpegOutputMessage;
    cinfo->client_data = &job;
    if (setjmp(job.jump))
        return false;

    // Clears everything but the error manager and the client data.
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxJpegWorkingMemory;
    job.progress.progress_monitor = jpegProgress;
    cinfo->progress = &job.progress;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);

    if (cinfo->image_width == 0 || cinfo->image_height == 0) {
        job.refusal = Refusal::Damaged;
        return false;
    }
    if (!sizeAllowed(cinfo->image_width, cinfo->image_height)) {
        job.refusal = Refusal::TooLarge;
        return false;
    }
    // Grey, RGB and YCbCr come out as RGBA from libjpeg itself; CMYK and YCCK come out
    // as CMYK and are converted below.
    bool cmyk = false;
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
        cinfo->out_color_space = JCS_EXT_RGBA;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        job.refusal = Refusal::UnsupportedJpeg;
        return false;
    }

    // A progressive picture is read whole here, before any pixel memory is taken.
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height
        || cinfo->output_components != 4) {
        job.refusal = Refusal::Damaged;
        return false;
    }
    job.picture = makePicture(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height));
    if (!job.picture) {
        job.refusal = Refusal::OutOfMemory;
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = growRows(*job.picture, 1);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            job.refusal = Refusal::Damaged;
            return false;
        }
    }
    // Up to the end marker: a file cut after its last scan is still cut.
    jpeg_finish_decompress(cinfo);

    if (cmyk) {
        // Adobe's inverted CMYK, which is what nearly every CMYK JPEG holds: each stored
        // sample is 255 minus the ink, so the colour is the product of sample and K.
        unsigned char* p = pictureBytes(*job.picture);
        const std::size_t count = job.picture->pixels.size();
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            const unsigned k = p[3];
            p[0] = static_cast<unsigned char>((p[0] * k + 127) / 255);
            p[1] = static_cast<unsigned char>((p[1] * k + 127) / 255);
            p[2] = static_cast<unsigned char>((p[2] * k + 127) / 255);
            p[3] = 0xFF;
        }
    }
    return true;
}

PictureLoad decodeJpeg(std::span<const std::uint8_t> bytes)
{
    JpegJob job;
    if (!runJpeg(job, bytes))
        return refused(job.refusal);
    return finished(std::move(job.picture));
}

// ---- BMP ---------------------------------------------------------------------------

// stb_image reads zeros past the end of a file; reading through callbacks shows when it
// wanted bytes the file does not have, which is a file cut short.
struct BmpReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool ranPastEnd = false;
};

int bmpRead(void* user, char* out, int size)
{
    auto* r = static_cast<BmpReader*>(user);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), r->bytes.size() - r->at);
    if (n == 0) {
        r->ranPastEnd = true;
        return 0;
    }
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// Skips within the file; the padding after the last row may be missing without harm.
void bmpSkip(void* user, int n)
{
    auto* r = static_cast<BmpReader*>(user);
    if (n < 0)
        r->at -= std::min<std::size_t>(r->at, static_cast<std::size_t>(-static_cast<long long>(n)));
    else
        r->at += std::min<std::size_t>(r->bytes.size() - r->at, static_cast<std::size_t>(n));
}

int bmpEof(void* user)
{
    const auto* r = static_cast<const BmpReader*>(user);
    return r->at >= r->bytes.size() ? 1 : 0;
}

// Compressions stb_image leaves out: run-length encoded rows and embedded JPEG or PNG.
bool bmpUnsupportedCompression(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 34 || littleEndian32(bytes.data() + 14) < 40)
        return false;
    const std::uint32_t compression = littleEndian32(bytes.data() + 30);
    return compression == 1 || compression == 2 || compression == 4 || compression == 5;
}

// Whether the file is long enough for the rows its header announces (from the pixel
// offset on, every row padded to four bytes but the last), so that a small file claiming
// a large picture is refused before stb_image takes memory for it and reads zeros.
bool bmpHoldsItsRows(std::span<const std::uint8_t> bytes, std::uint64_t width, std::uint64_t height)
{
    const std::uint32_t headerSize = littleEndian32(bytes.data() + 14);
    if (bytes.size() < 14 + std::uint64_t { headerSize } || bytes.size() < 30)
        return false;
    const std::uint8_t* bits = bytes.data() + (headerSize == 12 ? 24 : 28);
    const std::uint64_t bitsPerPixel = bits[0] | bits[1] << 8;
    const std::uint64_t rowBits = width * bitsPerPixel;
    const std::uint64_t stride = (rowBits + 31) / 32 * 4;
    const std::uint64_t needed = littleEndian32(bytes.data() + 10) + stride * (height - 1) + (rowBits + 7) / 8;
    return bytes.size() >= needed;
}

bool stbOutOfMemory()
{
    const char* reason = stbi_failure_reason();
    return reason && (std::strcmp(reason, "outofmem") == 0 || std::strcmp(reason, "Out of memory") == 0);
}

PictureLoad decodeBmp(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return refused(Refusal::FileTooLarge);
    int infoWidth = 0;
    int infoHeight = 0;
    int components = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &infoWidth, &infoHeight, &components))
        return refused(bmpUnsupportedCompression(bytes) ? Refusal::UnsupportedBmp : Refusal::Damaged);
    // stb gives the header's numbers as they are: the width unsigned, the height negative
    // for rows stored top-down.
    const std::uint64_t width = static_cast<std::uint32_t>(infoWidth);
    const std::uint64_t height = infoHeight < 0 ? -static_cast<std::int64_t>(infoHeight) : infoHeight;
    if (width == 0 || height == 0)
        return refused(Refusal::Damaged);
    if (!sizeAllowed(width, height))
        return refused(Refusal::TooLarge);
    if (!bmpHoldsItsRows(bytes, width, height))
        return refused(Refusal::Damaged);

    BmpReader reader { bytes };
    const stbi_io_callbacks callbacks { bmpRead, bmpSkip, bmpEof };
    int w = 0;
    int h = 0;
    stbi_uc* rgba = stbi_load_from_callbacks(&callbacks, &reader, &w, &h, &components, 4);
    if (!rgba)
        return refused(stbOutOfMemory() ? Refusal::OutOfMemory : Refusal::Damaged);
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(rgba, stbi_image_free);
    if (reader.ranPastEnd || static_cast<std::uint64_t>(w) != width || static_cast<std::uint64_t>(h) != height)
        return refused(Refusal::Damaged);

    std::shared_ptr<DecodedPicture> picture = makePicture(w, h);
    if (!picture)
        return refused(Refusal::OutOfMemory);
    std::memcpy(growRows(*picture, h), rgba, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    return finished(std::move(picture));
}

} // namespace

PictureLoad decodePicture(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return refused(Refusal::Empty);
    if (bytes.size() > kMaxPictureFileBytes)
        return refused(Refusal::FileTooLarge);
    try {
        if (startsWith(bytes, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }))
            return decodePng(bytes);
        if (startsWith(bytes, { 0xFF, 0xD8, 0xFF }))
            return decodeJpeg(bytes);
        if (startsWith(bytes, { 'B', 'M' }))
            return decodeBmp(bytes);
    } catch (const std::bad_alloc&) {
        return refused(Refusal::OutOfMemory);
    }
    return refused(Refusal::NotAPicture);
}

PictureLoad readPictureFile(const std::string& path)
{
    // Non-blocking, so that opening a FIFO without a writer returns at once; a terminal
    // does not become this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refused(errno == ENOENT || errno == ENOTDIR ? Refusal::Missing : Refusal::Unreadable);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refused(Refusal::Unreadable);
    if (!S_ISREG(st.st_mode))
        return refused(Refusal::NotRegular);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxPictureFileBytes)
        return refused(Refusal::FileTooLarge);

    const std::size_t expected = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<std::uint8_t[]> bytes;
    try {
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(expected, 1));
    } catch (const std::bad_alloc&) {
        return refused(Refusal::OutOfMemory);
    }
    // A file that shrinks meanwhile gives fewer bytes, which the decoder finds cut short.
    std::size_t size = 0;
    while (size < expected) {
        const ssize_t n = ::read(fd, bytes.get() + size, expected - size);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return refused(Refusal::Unreadable);
        }
        size += static_cast<std::size_t>(n);
    }
    return decodePicture({ bytes.get(), size });
}

} // namespace lumivex
