#include "PictureFile.h"
#include "texts/UserText.h"

// PNG and JPEG are decoded by C libraries that report errors by longjmp. Each one runs
// in a function of its own (runPng, runJpeg) that keeps every piece of state in a job
// object owned by its caller: nothing with a destructor lives in a frame a longjmp
// leaves, and no local variable of the jumping function is read after the jump. The
// caller owns the library's handles and releases them whichever way the run ended. The
// callbacks these libraries call never throw: what can fail in them is recorded in the
// job and leaves through the library's own error path. BMP is read here, row by row.
//
// Every decoder reads its file once, front to back, through a ByteSource, and writes
// the rows straight into the picture: the memory a decode takes is the picture's, a
// file buffer and the decoder's own working memory, which counts within
// kMaxDecodingBytes together with the picture.

#include <cstdio> // before jpeglib.h, which uses FILE

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex {
namespace {

// Larger files are refused unread.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t { 1 } << 30;

// What one decode may take at most: the picture and the decoder's working memory
// (libjpeg's coefficients of a progressive picture, row buffers, tables). A file buffer
// and libpng's limited chunk memory come on top, a few MiB.
constexpr std::size_t kMaxDecodingBytes = kMaxBackgroundPictureBytes + (std::size_t { 32 } << 20);

// A progressive JPEG runs one pass over all its coefficients per scan; real files have a
// dozen scans, a hostile one could have thousands of near-empty ones. More are refused
// as a kind of JPEG not supported.
constexpr int kMaxJpegScans = 100;

// The scans of a JPEG together may visit each coefficient this many times on average
// (a visit: one coefficient of one block in one scan). The usual progressive scripts
// need 3 to 7; a file of many refinement scans, each a few bytes that send libjpeg over
// every coefficient again, is refused before it costs seconds.
constexpr std::uint64_t kMaxJpegCoefficientVisits = 16;

// The most bytes a JPEG's headers (up to its first scan) may take, and then the most
// bytes a pixel may take in all, beyond those: far more than the least compressed real
// file needs, so that a flood of markers after a small picture ends soon.
constexpr std::uint64_t kMaxJpegHeaderBytes = 16u << 20;
constexpr std::uint64_t kMaxJpegBytesPerPixel = 8;

// Huffman-coded data takes at least two bits a block of 64 samples: a file that ends
// earlier is refused when its data runs out. Arithmetic-coded data may end at any point
// and the rest reads as zeros, so a few hundred bytes would make the largest picture:
// such a file may have no more pixels than a Huffman-coded file of its size could.
constexpr std::uint64_t kMaxJpegArithmeticPixelsPerByte = 256;

// The chunks read are small (header, palette, tRNS); libpng's own limits on what one
// chunk may take and how many it keeps stay low all the same.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 256;

// A file is read through a buffer of this size.
constexpr std::size_t kFileBufferBytes = 64u << 10;

enum class Refusal {
    Missing,
    NotRegular,
    Unreadable,
    FileTooLarge,
    Empty,
    NotAPicture,
    Damaged,
    UnsupportedJpeg,
    ProgressiveJpegTooLarge,
    UnsupportedBmp,
    TooLarge,
    OutOfMemory,
};

std::string reasonText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Missing:
        return userText("Die Bilddatei wurde nicht gefunden.");
    case Refusal::NotRegular:
        return userText("Die Bilddatei ist keine gew\u00F6hnliche Datei.");
    case Refusal::Unreadable:
        return userText("Die Bilddatei kann nicht gelesen werden.");
    case Refusal::FileTooLarge:
        return userText("Die Bilddatei ist gr\u00F6\u00DFer als %1 GiB.", { std::to_string(kMaxPictureFileBytes >> 30) });
    case Refusal::Empty:
        return userText("Die Bilddatei ist leer.");
    case Refusal::NotAPicture:
        return userText("Die Datei ist kein PNG-, JPEG- oder BMP-Bild.");
    case Refusal::Damaged:
        return userText("Das Bild ist besch\u00E4digt oder unvollst\u00E4ndig.");
    case Refusal::UnsupportedJpeg:
        return userText("Diese Art von JPEG-Bild wird nicht unterst\u00FCtzt.");
    case Refusal::ProgressiveJpegTooLarge:
        return userText("Ein progressives JPEG-Bild dieser Gr\u00F6\u00DFe wird nicht unterst\u00FCtzt.");
    case Refusal::UnsupportedBmp:
        return userText("Diese Art von BMP-Bild wird nicht unterst\u00FCtzt.");
    case Refusal::TooLarge:
        return userText("Das Bild ist zu gro\u00DF (h\u00F6chstens %1 Pixel je Seite und %2 MiB).",
            { std::to_string(kMaxBackgroundPictureSide), std::to_string(kMaxBackgroundPictureBytes >> 20) });
    case Refusal::OutOfMemory:
        return userText(kOutOfMemoryReason);
    }
    return userText("Das Bild kann nicht gelesen werden.");
}

PictureLoad refused(Refusal refusal)
{
    return { nullptr, reasonText(refusal),
        refusal == Refusal::OutOfMemory ? Failure::OutOfMemory : Failure::PictureUnusable };
}

// ---- The file's bytes --------------------------------------------------------------

// The bytes of a picture, read once from front to back: bytes already in memory, or an
// open file through a buffer, so that a file never lies in memory whole. A file is read
// no further than the size it had when it was opened. Nothing here throws once made.
class ByteSource {
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes)
        : m_size(bytes.size())
        , m_window(bytes)
    {
    }
    // The buffer is taken here; this throws std::bad_alloc when it cannot be had.
    ByteSource(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
        , m_buffer(kFileBufferBytes)
    {
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The length of the whole file.
    std::uint64_t size() const { return m_size; }
    // Whether reading the file failed (not: came to its end).
    bool readFailed() const { return m_readFailed; }

    // At least `count` bytes (at most the buffer's size) ahead without taking them, or
    // fewer when the file ends first.
    std::span<const std::uint8_t> peek(std::size_t count)
    {
        count = std::min(count, m_buffer.size());
        if (m_fd >= 0 && m_window.size() < count) {
            if (!m_window.empty())
                std::memmove(m_buffer.data(), m_window.data(), m_window.size());
            std::size_t have = m_window.size();
            while (have < count && fill(have)) {
            }
            m_window = { m_buffer.data(), have };
        }
        return m_window;
    }

    // The bytes taken or passed over so far.
    std::uint64_t position() const { return (m_fd >= 0 ? m_read : m_size) - m_window.size(); }

    // The bytes ahead, as many as are at hand (none at the end of the file), taken.
    // Bytes in memory are handed out in pieces of a buffer's size too, so that the
    // position says how far a decoder got.
    std::span<const std::uint8_t> take()
    {
        if (m_window.empty() && m_fd >= 0) {
            std::size_t have = 0;
            fill(have);
            m_window = { m_buffer.data(), have };
        }
        const std::span<const std::uint8_t> taken = m_window.first(std::min(m_window.size(), kFileBufferBytes));
        m_window = m_window.subspan(taken.size());
        return taken;
    }

    // Exactly `count` bytes into `out`; false when the file ends first.
    bool read(std::uint8_t* out, std::size_t count)
    {
        while (count > 0) {
            const std::span<const std::uint8_t> ahead = m_window.empty() ? take() : m_window;
            if (ahead.empty())
                return false;
            const std::size_t n = std::min(count, ahead.size());
            std::memcpy(out, ahead.data(), n);
            m_window = ahead.subspan(n);
            out += n;
            count -= n;
        }
        return true;
    }

    // Passes over `count` bytes; false when the file ends first. A file is not read
    // for that beyond the bytes at hand.
    bool skip(std::uint64_t count)
    {
        if (m_fd >= 0 && count > m_window.size()) {
            count -= m_window.size();
            m_window = {};
            if (count > m_size - m_read)
                return false;
            if (::lseek(m_fd, static_cast<off_t>(count), SEEK_CUR) < 0) {
                m_readFailed = true;
                return false;
            }
            m_read += count;
            return true;
        }
        while (count > 0) {
            const std::span<const std::uint8_t> ahead = m_window.empty() ? take() : m_window;
            if (ahead.empty())
                return false;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, ahead.size()));
            m_window = ahead.subspan(n);
            count -= n;
        }
        return true;
    }

private:
    // Appends what one read gives to the buffer's first `have` bytes; false at the end
    // of the file or on an error.
    bool fill(std::size_t& have)
    {
        const std::uint64_t left = m_size - m_read;
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size() - have, left));
        if (room == 0)
            return false;
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buffer.data() + have, room);
            if (n > 0) {
                have += static_cast<std::size_t>(n);
                m_read += static_cast<std::uint64_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            m_readFailed = n < 0;
            return false;
        }
    }

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_read = 0;
    bool m_readFailed = false;
    std::vector<std::uint8_t> m_buffer;
    std::span<const std::uint8_t> m_window; // the bytes ahead that are at hand
};

// ---- The picture -------------------------------------------------------------------

// Whether a picture of this size may be decoded: both sides within the limit and the
// decoded words within the byte limit. Sides of 0 are no picture at all.
bool sizeAllowed(std::uint64_t width, std::uint64_t height)
{
    return width <= static_cast<std::uint64_t>(kMaxBackgroundPictureSide)
        && height <= static_cast<std::uint64_t>(kMaxBackgroundPictureSide)
        && width * height * 4 <= kMaxBackgroundPictureBytes;
}

// Pixel memory for a checked size, or nothing when it cannot be had. The memory is only
// reserved: the decoders grow the pixels as rows arrive (within the reservation, so
// that never fails), and a file that claims a large size but holds few rows costs no
// more than those rows.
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

// The bytes of row `y`, the pixels grown up to it first (within the reserved memory).
unsigned char* rowReached(DecodedPicture& picture, std::size_t y)
{
    const std::size_t width = static_cast<std::size_t>(picture.width);
    if (picture.pixels.size() < (y + 1) * width)
        picture.pixels.resize((y + 1) * width);
    return pictureBytes(picture) + y * width * 4;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> signature)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t { p[0] } << 24 | std::uint32_t { p[1] } << 16 | std::uint32_t { p[2] } << 8 | p[3];
}

std::uint32_t littleEndian16(const std::uint8_t* p)
{
    return std::uint32_t { p[1] } << 8 | p[0];
}

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return std::uint32_t { p[3] } << 24 | std::uint32_t { p[2] } << 16 | std::uint32_t { p[1] } << 8 | p[0];
}

// ---- PNG ---------------------------------------------------------------------------

struct PngJob {
    ByteSource* source = nullptr;
    Refusal refusal = Refusal::Damaged;
    bool allocationFailed = false;
    std::shared_ptr<DecodedPicture> picture;
    // The stream libpng reads: the signature, then the chunks it needs (see pngRead).
    std::uint64_t passing = 8; // bytes of the signature or the current chunk still to pass
    std::uint64_t passed = 0;  // chunk bytes handed to libpng, and the most allowed
    std::uint64_t maxPassed = 1u << 20;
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

[[noreturn]] void pngError(png_structp png, png_const_charp) noexcept
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) noexcept
{
    // Warnings are about ancillary chunks that libpng then ignores; the picture is fine.
}

png_voidp pngMalloc(png_structp png, png_alloc_size_t size) noexcept
{
    void* p = std::malloc(size);
    if (!p)
        static_cast<PngJob*>(png_get_mem_ptr(png))->allocationFailed = true;
    return p;
}

void pngFree(png_structp, png_voidp p) noexcept
{
    std::free(p);
}

// The most a PNG's chunks libpng reads may hold for a picture of this header: the
// filtered rows (with the filter bytes of up to seven passes, rounded per pass row) and
// what compression and chunking add to them at worst, plus room for the palette and
// small files. `chunk` begins with the header chunk's length field.
std::uint64_t pngMaxChunkBytes(std::span<const std::uint8_t> chunk)
{
    if (chunk.size() < 18)
        return 1u << 20;
    const std::uint64_t width = bigEndian32(chunk.data() + 8);
    const std::uint64_t height = bigEndian32(chunk.data() + 12);
    const unsigned depth = chunk[16];
    const unsigned colorType = chunk[17];
    const unsigned channels[] = { 1, 0, 3, 1, 2, 0, 4 };
    const unsigned bits = (colorType < 7 && channels[colorType] ? channels[colorType] : 4) * std::min(depth, 16u);
    const std::uint64_t rows = height * ((width * bits + 7) / 8 + 8);
    return rows + rows / 64 + 16 * height + (1u << 20);
}

// Whether the chunk ahead is one libpng needs: the critical ones (which libpng refuses
// when it does not know them) and tRNS. The others it would skip unread anyway.
bool pngChunkNeeded(const std::uint8_t* type)
{
    return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
}

// Moves to the next chunk libpng needs, passing over the others in the file without
// reading them; false when the file ends first, a length is out of range, or the
// chunks libpng reads hold more than a picture of its size can need.
bool pngNextChunk(PngJob& job)
{
    for (;;) {
        const std::span<const std::uint8_t> ahead = job.source->peek(8);
        if (ahead.size() < 8)
            return false;
        const std::uint64_t length = bigEndian32(ahead.data());
        if (length > 0x7FFFFFFFu)
            return false;
        if (std::memcmp(ahead.data() + 4, "IHDR", 4) == 0)
            job.maxPassed = pngMaxChunkBytes(job.source->peek(8 + 18));
        // Each chunk counts its length field, type and checksum, even when passed over,
        // so that millions of empty chunks end too.
        job.passed += 12;
        if (pngChunkNeeded(ahead.data() + 4)) {
            job.passed += length;
            job.passing = 12 + length;
            return job.passed <= job.maxPassed;
        }
        if (job.passed > job.maxPassed || !job.source->skip(12 + length))
            return false;
    }
}

// The file as libpng reads it, chunks it does not need left out; running out of bytes
// is the end of the picture, whatever libpng still wanted (a row, the chunks after the
// pixels, the end chunk).
void pngRead(png_structp png, png_bytep out, std::size_t length) noexcept
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    while (length > 0) {
        if (job->passing == 0 && !pngNextChunk(*job))
            png_error(png, "cut short");
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, job->passing));
        if (!job->source->read(out, n))
            png_error(png, "cut short");
        out += n;
        length -= n;
        job->passing -= n;
    }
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
    // (text, profiles, gamma, ...) is left out by pngRead, and would be skipped by
    // libpng rather than loaded.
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
    // libpng is given every row once per pass, and writes the pixels of the pass into
    // the rows the pass reaches. The pixels grow as far down as the rows that arrived:
    // an interlaced file that ends early costs the rows its passes reached. (The first
    // pass reaches every eighth row, so once it is complete the picture's memory is.)
    for (int pass = 0; pass < passes; ++pass) {
        const bool passHasColumns = passes == 1 || PNG_PASS_COLS(width, pass) > 0;
        for (png_uint_32 y = 0; y < height; ++y) {
            const bool rowInPass = passes == 1 || (passHasColumns && PNG_ROW_IN_INTERLACE_PASS(y, pass));
            png_read_row(png, rowInPass ? rowReached(*job.picture, y) : nullptr, nullptr);
        }
    }
    if (job.picture->pixels.size() != std::size_t { width } * height) {
        job.refusal = Refusal::Damaged;
        return false;
    }
    // The rest of the file up to its end chunk: a file cut after its pixels is still cut.
    png_read_end(png, nullptr);
    return true;
}

PictureLoad decodePng(ByteSource& source)
{
    if (pngHeaderTooLarge(source.peek(24)))
        return refused(Refusal::TooLarge);
    PngJob job;
    job.source = &source;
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
    jpeg_source_mgr input {};
    ByteSource* source = nullptr;
    std::jmp_buf jump {};
    Refusal refusal = Refusal::Damaged;
    std::shared_ptr<DecodedPicture> picture;
    // The coefficient visits of the scans begun so far, and the most allowed.
    int countedScans = 0;
    std::uint64_t coefficientVisits = 0;
    std::uint64_t maxCoefficientVisits = 0;
    // The file's bytes libjpeg may read: a limit for the headers, then one that follows
    // the picture's size.
    std::uint64_t maxBytes = kMaxJpegHeaderBytes;

    JpegJob() = default;
    JpegJob(const JpegJob&) = delete;
    JpegJob& operator=(const JpegJob&) = delete;
    // Safe at any stage, even when creating failed half-way: the struct starts out zero
    // and libjpeg frees only the memory pools it finds.
    ~JpegJob() { jpeg_destroy_decompress(&cinfo); }
};

JpegJob& jpegJob(j_common_ptr cinfo)
{
    return *static_cast<JpegJob*>(cinfo->client_data);
}

Refusal jpegRefusal(int messageCode)
{
    switch (messageCode) {
    case JERR_OUT_OF_MEMORY:
        return Refusal::OutOfMemory;
    case JERR_IMAGE_TOO_BIG:
        return Refusal::TooLarge;
    // The coefficients of all scans do not fit beside the picture.
    case JERR_NO_BACKING_STORE:
        return Refusal::ProgressiveJpegTooLarge;
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_CONVERSION_NOTIMPL:
        return Refusal::UnsupportedJpeg;
    default:
        return Refusal::Damaged;
    }
}

[[noreturn]] void jpegFail(j_common_ptr cinfo, Refusal refusal) noexcept
{
    JpegJob& job = jpegJob(cinfo);
    job.refusal = refusal;
    std::longjmp(job.jump, 1);
}

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) noexcept
{
    jpegFail(cinfo, jpegRefusal(cinfo->err->msg_code));
}

// A warning means damaged data that libjpeg would paper over (a premature end, a bad
// Huffman code, a lost restart marker): the picture is refused at the first one. Stray
// bytes before a marker, which some cameras write, cost no pixel and are let through.
void jpegEmitMessage(j_common_ptr cinfo, int level) noexcept
{
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA)
        jpegFail(cinfo, Refusal::Damaged);
}

void jpegOutputMessage(j_common_ptr) noexcept
{
}

// Called before each row of coefficients a scan reads: at the start of each scan, the
// scans so far and the coefficients they visit are counted against their limits.
void jpegProgress(j_common_ptr cinfo) noexcept
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    JpegJob& job = jpegJob(cinfo);
    if (d->input_scan_number == job.countedScans)
        return;
    job.countedScans = d->input_scan_number;
    if (d->input_scan_number > kMaxJpegScans)
        jpegFail(cinfo, Refusal::UnsupportedJpeg);
    std::uint64_t blocks = 0;
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* c = d->cur_comp_info[i];
        if (c)
            blocks += std::uint64_t { c->width_in_blocks } * c->height_in_blocks;
    }
    const int spectral = d->progressive_mode ? std::clamp(d->Se - d->Ss + 1, 1, DCTSIZE2) : DCTSIZE2;
    job.coefficientVisits += blocks * static_cast<std::uint64_t>(spectral);
    if (job.coefficientVisits > job.maxCoefficientVisits)
        jpegFail(cinfo, Refusal::UnsupportedJpeg);
}

// The file as libjpeg reads it, a buffer at a time. At the end comes an end marker
// with the warning libjpeg's own sources give, which refuses the picture.
void jpegInitSource(j_decompress_ptr) noexcept
{
}

boolean jpegFillInput(j_decompress_ptr cinfo) noexcept
{
    static const JOCTET endMarker[] = { 0xFF, JPEG_EOI };
    JpegJob& job = jpegJob(reinterpret_cast<j_common_ptr>(cinfo));
    if (job.source->position() > job.maxBytes)
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo), Refusal::Damaged);
    const std::span<const std::uint8_t> next = job.source->take();
    if (next.empty()) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        cinfo->src->next_input_byte = endMarker;
        cinfo->src->bytes_in_buffer = sizeof endMarker;
    } else {
        cinfo->src->next_input_byte = next.data();
        cinfo->src->bytes_in_buffer = next.size();
    }
    return TRUE;
}

void jpegSkipInput(j_decompress_ptr cinfo, long count) noexcept
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    const auto n = static_cast<std::uint64_t>(count);
    if (n <= src->bytes_in_buffer) {
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        return;
    }
    // Past the bytes at hand: the file is passed over there, and the next read finds
    // its end when the skip went beyond it.
    const std::uint64_t beyond = n - src->bytes_in_buffer;
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    jpegJob(reinterpret_cast<j_common_ptr>(cinfo)).source->skip(beyond);
}

void jpegTermSource(j_decompress_ptr) noexcept
{
}

// The memory the coefficients of every component take when libjpeg keeps them whole,
// as it does for a picture in several scans (as libjpeg rounds: to whole MCU rows and
// columns of each component).
std::uint64_t jpegCoefficientBytes(const jpeg_decompress_struct& cinfo)
{
    std::uint64_t bytes = 0;
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& c = cinfo.comp_info[ci];
        const std::uint64_t h = std::max(c.h_samp_factor, 1);
        const std::uint64_t v = std::max(c.v_samp_factor, 1);
        bytes += (c.width_in_blocks + h - 1) / h * h * ((c.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
    }
    return bytes;
}

bool runJpeg(JpegJob& job)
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
    cinfo->mem->max_memory_to_use = static_cast<long>(kMaxDecodingBytes);
    job.progress.progress_monitor = jpegProgress;
    cinfo->progress = &job.progress;
    job.input.init_source = jpegInitSource;
    job.input.fill_input_buffer = jpegFillInput;
    job.input.skip_input_data = jpegSkipInput;
    job.input.resync_to_restart = jpeg_resync_to_restart;
    job.input.term_source = jpegTermSource;
    cinfo->src = &job.input;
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

    // libjpeg's memory counts within the decoding budget beside the picture. A picture
    // in several scans keeps all its coefficients while they are read, two bytes a
    // sample: when they do not fit beside the picture, it is refused before they are
    // taken. What libjpeg keeps besides is held to the rest of the budget.
    const std::uint64_t pixels = std::uint64_t { cinfo->image_width } * cinfo->image_height;
    if (jpeg_has_multiple_scans(cinfo) && pixels * 4 + jpegCoefficientBytes(*cinfo) > kMaxDecodingBytes) {
        job.refusal = Refusal::ProgressiveJpegTooLarge;
        return false;
    }
    if (cinfo->arith_code && pixels > kMaxJpegArithmeticPixelsPerByte * job.source->size()) {
        job.refusal = Refusal::UnsupportedJpeg;
        return false;
    }
    cinfo->mem->max_memory_to_use = static_cast<long>(kMaxDecodingBytes - pixels * 4);
    job.maxCoefficientVisits = kMaxJpegCoefficientVisits * pixels;
    job.maxBytes = job.source->position() + kMaxJpegBytesPerPixel * pixels + kMaxJpegHeaderBytes;

    // A picture in several scans is read whole here, before any pixel memory is taken.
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
        JSAMPROW row = rowReached(*job.picture, cinfo->output_scanline);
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

PictureLoad decodeJpeg(ByteSource& source)
{
    JpegJob job;
    job.source = &source;
    if (!runJpeg(job))
        return refused(job.refusal);
    return finished(std::move(job.picture));
}

// ---- BMP ---------------------------------------------------------------------------

// A BMP's layout as its headers state it. The kinds read: the OS/2 header of 12 bytes
// and the Windows headers of 40, 56, 108 and 124 bytes; 1, 4 and 8 bits a pixel through
// a palette, 16 and 32 bits through channel masks (given or the defaults), 24 bits BGR.
struct BmpLayout {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t pixelOffset = 0;
    std::uint64_t headerEnd = 0; // after the information header and its masks
    std::uint32_t masks[4] {};   // red, green, blue, alpha
    // 32 bits without masks: an alpha of 0 everywhere means a file that leaves the
    // fourth byte unused, and the picture is opaque.
    bool zeroAlphaMeansOpaque = false;
};

// The longest header read: file header, a 124-byte information header.
constexpr std::size_t kBmpHeaderBytes = 14 + 124;

// The gap allowed between the headers (with the palette) and the pixels.
constexpr std::uint64_t kMaxBmpGap = 64u << 10;

// The layout, or the refusal: sizes are checked before anything else is read.
std::optional<Refusal> readBmpLayout(std::span<const std::uint8_t> h, BmpLayout& layout)
{
    if (h.size() < 18)
        return Refusal::Damaged;
    layout.pixelOffset = littleEndian32(h.data() + 10);
    layout.headerSize = littleEndian32(h.data() + 14);
    const std::uint32_t size = layout.headerSize;
    if (size != 12 && size != 40 && size != 56 && size != 108 && size != 124)
        return Refusal::Damaged;
    if (h.size() < 14 + size)
        return Refusal::Damaged;
    const std::uint8_t* info = h.data() + 14;
    std::uint32_t compression = 0;
    if (size == 12) {
        layout.width = littleEndian16(info + 4);
        layout.height = littleEndian16(info + 6);
        if (littleEndian16(info + 8) != 1)
            return Refusal::Damaged;
        layout.bitsPerPixel = static_cast<int>(littleEndian16(info + 10));
    } else {
        // The width unsigned, as it is stored; the height negative for rows stored
        // top-down.
        layout.width = littleEndian32(info + 4);
        const auto height = static_cast<std::int32_t>(littleEndian32(info + 8));
        layout.topDown = height < 0;
        layout.height = height < 0 ? -static_cast<std::int64_t>(height) : height;
        if (littleEndian16(info + 12) != 1)
            return Refusal::Damaged;
        layout.bitsPerPixel = static_cast<int>(littleEndian16(info + 14));
        compression = littleEndian32(info + 16);
    }
    // Run-length encoded rows and embedded JPEG or PNG are not read.
    if (compression == 1 || compression == 2 || compression >= 4)
        return Refusal::UnsupportedBmp;
    const int bits = layout.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Refusal::Damaged;
    if (compression == 3 && bits != 16 && bits != 32)
        return Refusal::Damaged;

    if (layout.width == 0 || layout.height == 0)
        return Refusal::Damaged;
    if (!sizeAllowed(layout.width, layout.height))
        return Refusal::TooLarge;

    layout.headerEnd = 14 + size;
    std::uint32_t* m = layout.masks;
    if (compression == 3) {
        if (size >= 108) {
            for (int i = 0; i < 4; ++i)
                m[i] = littleEndian32(info + 40 + 4 * i);
        } else {
            // The three masks follow a 40 or 56-byte header.
            if (h.size() < layout.headerEnd + 12)
                return Refusal::Damaged;
            for (int i = 0; i < 3; ++i)
                m[i] = littleEndian32(h.data() + layout.headerEnd + 4 * i);
            layout.headerEnd += 12;
        }
        if (!m[0] || !m[1] || !m[2] || (m[0] == m[1] && m[1] == m[2]))
            return Refusal::Damaged;
        for (const std::uint32_t mask : layout.masks)
            if (std::popcount(mask) > 8)
                return Refusal::Damaged;
    } else if (bits == 16) {
        m[0] = 31u << 10;
        m[1] = 31u << 5;
        m[2] = 31u;
    } else if (bits == 32) {
        m[0] = 0xFFu << 16;
        m[1] = 0xFFu << 8;
        m[2] = 0xFFu;
        m[3] = 0xFFu << 24;
        layout.zeroAlphaMeansOpaque = true;
    }
    return std::nullopt;
}

// A channel from the bits `mask` selects, spread to 0-255 as its bit count allows: the
// top bit of the mask to bit 7, then repeated below.
struct BmpChannel {
    std::uint32_t mask = 0;
    int shift = 0; // right shift that puts the mask's top bit at bit 7 (left when negative)
    int bits = 0;

    explicit BmpChannel(std::uint32_t m)
        : mask(m)
        , shift(m ? 31 - std::countl_zero(m) - 7 : 0)
        , bits(std::popcount(m))
    {
    }

    unsigned operator()(std::uint32_t v) const
    {
        static constexpr unsigned multiply[9] = { 0, 0xFF, 0x55, 0x49, 0x11, 0x21, 0x41, 0x81, 0x01 };
        static constexpr unsigned after[9] = { 0, 0, 0, 1, 0, 2, 4, 6, 0 };
        v &= mask;
        v = shift < 0 ? v << -shift : v >> shift;
        v >>= 8 - bits;
        return (v * multiply[bits]) >> after[bits];
    }
};

PictureLoad decodeBmp(ByteSource& source)
{
    BmpLayout layout;
    const std::span<const std::uint8_t> head = source.peek(kBmpHeaderBytes);
    if (const std::optional<Refusal> refusal = readBmpLayout(head, layout))
        return refused(*refusal);

    // The palette lies between the headers and the pixels: four bytes an entry, three
    // for the OS/2 header. Entries the pixels cannot name are passed over; a pixel that
    // names an entry the file lacks is black.
    const int bits = layout.bitsPerPixel;
    if (layout.pixelOffset < layout.headerEnd)
        return refused(Refusal::Damaged);
    std::uint64_t gap = layout.pixelOffset - layout.headerEnd;
    std::array<std::uint32_t, 256> palette {}; // red in the low byte, then green, blue
    if (bits <= 8) {
        const std::uint64_t entryBytes = layout.headerSize == 12 ? 3 : 4;
        const std::uint64_t entries = std::min<std::uint64_t>(gap / entryBytes, std::uint64_t { 1 } << bits);
        if (entries == 0)
            return refused(Refusal::Damaged);
        if (!source.skip(layout.headerEnd))
            return refused(Refusal::Damaged);
        for (std::uint64_t i = 0; i < entries; ++i) {
            std::uint8_t e[4];
            if (!source.read(e, entryBytes))
                return refused(Refusal::Damaged);
            palette[i] = std::uint32_t { e[2] } | std::uint32_t { e[1] } << 8 | std::uint32_t { e[0] } << 16;
        }
        gap -= entries * entryBytes;
    } else if (!source.skip(layout.headerEnd)) {
        return refused(Refusal::Damaged);
    }
    if (gap > kMaxBmpGap)
        return refused(Refusal::Damaged);

    // The file must hold the rows its header announces (every row padded to four bytes
    // but the last), so that a small file claiming a large picture is refused before
    // any pixel memory is taken.
    const std::uint64_t rowBits = layout.width * static_cast<std::uint64_t>(bits);
    const std::uint64_t rowBytes = (rowBits + 7) / 8;
    const std::uint64_t stride = (rowBits + 31) / 32 * 4;
    if (source.size() < layout.pixelOffset + stride * (layout.height - 1) + rowBytes)
        return refused(Refusal::Damaged);
    if (!source.skip(gap))
        return refused(Refusal::Damaged);

    const int width = static_cast<int>(layout.width);
    const int height = static_cast<int>(layout.height);
    std::shared_ptr<DecodedPicture> picture = makePicture(width, height);
    std::vector<std::uint8_t> row;
    try {
        if (picture) {
            // Rows stored bottom-up fill the picture from its end.
            picture->pixels.resize(picture->pixels.capacity());
            row.resize(static_cast<std::size_t>(stride));
        }
    } catch (const std::bad_alloc&) {
        picture = nullptr;
    }
    if (!picture)
        return refused(Refusal::OutOfMemory);

    const BmpChannel channels[4] = { BmpChannel(layout.masks[0]), BmpChannel(layout.masks[1]),
        BmpChannel(layout.masks[2]), BmpChannel(layout.masks[3]) };
    const bool easy = (bits == 32 && layout.masks[0] == 0xFF0000u && layout.masks[1] == 0xFF00u
                          && layout.masks[2] == 0xFFu && layout.masks[3] == 0xFF000000u)
        || bits == 24;
    std::uint32_t alphaSeen = 0;
    for (int j = 0; j < height; ++j) {
        const bool last = j == height - 1;
        if (!source.read(row.data(), static_cast<std::size_t>(last ? rowBytes : stride)))
            return refused(Refusal::Damaged);
        const int y = layout.topDown ? j : height - 1 - j;
        unsigned char* out = pictureBytes(*picture) + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        const std::uint8_t* in = row.data();
        if (bits <= 8) {
            // The first pixel of a byte in its high bits.
            const unsigned indexMask = (1u << bits) - 1;
            for (std::size_t x = 0, bit = 0; x < static_cast<std::size_t>(width); ++x, bit += static_cast<std::size_t>(bits), out += 4) {
                const unsigned shift = 8 - static_cast<unsigned>(bits) - (bit & 7);
                const std::uint32_t entry = palette[(in[bit >> 3] >> shift) & indexMask];
                out[0] = static_cast<unsigned char>(entry);
                out[1] = static_cast<unsigned char>(entry >> 8);
                out[2] = static_cast<unsigned char>(entry >> 16);
                out[3] = 0xFF;
            }
        } else if (easy) {
            const int step = bits / 8;
            for (int x = 0; x < width; ++x, in += step, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = bits == 32 ? in[3] : 0xFF;
                alphaSeen |= out[3];
            }
        } else {
            for (int x = 0; x < width; ++x, out += 4) {
                const std::uint32_t v = bits == 16 ? littleEndian16(in) : littleEndian32(in);
                in += bits / 8;
                out[0] = static_cast<unsigned char>(channels[0](v));
                out[1] = static_cast<unsigned char>(channels[1](v));
                out[2] = static_cast<unsigned char>(channels[2](v));
                out[3] = layout.masks[3] ? static_cast<unsigned char>(channels[3](v)) : 0xFF;
                alphaSeen |= out[3];
            }
        }
    }
    if (layout.zeroAlphaMeansOpaque && alphaSeen == 0) {
        unsigned char* p = pictureBytes(*picture);
        for (std::size_t i = 0; i < picture->pixels.size(); ++i)
            p[4 * i + 3] = 0xFF;
    }
    return finished(std::move(picture));
}

// The format by the first bytes, then its decoder.
PictureLoad decode(ByteSource& source)
{
    if (source.size() == 0)
        return refused(Refusal::Empty);
    if (source.size() > kMaxPictureFileBytes)
        return refused(Refusal::FileTooLarge);
    const std::span<const std::uint8_t> head = source.peek(8);
    PictureLoad load;
    try {
        if (startsWith(head, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }))
            load = decodePng(source);
        else if (startsWith(head, { 0xFF, 0xD8, 0xFF }))
            load = decodeJpeg(source);
        else if (startsWith(head, { 'B', 'M' }))
            load = decodeBmp(source);
        else
            load = refused(source.readFailed() ? Refusal::Unreadable : Refusal::NotAPicture);
    } catch (const std::bad_alloc&) {
        load = refused(Refusal::OutOfMemory);
    }
    // A file that could not be read to its end is unreadable, whatever its bytes so far
    // looked like.
    if (!load.picture && source.readFailed())
        return refused(Refusal::Unreadable);
    return load;
}

} // namespace

PictureLoad decodePicture(std::span<const std::uint8_t> bytes)
{
    ByteSource source(bytes);
    return decode(source);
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
    if (st.st_size == 0)
        return refused(Refusal::Empty);
    // A file that shrinks meanwhile gives fewer bytes, which the decoder finds cut short;
    // one that grows is read no further than its size here.
    try {
        ByteSource source(fd, static_cast<std::uint64_t>(st.st_size));
        return decode(source);
    } catch (const std::bad_alloc&) {
        return refused(Refusal::OutOfMemory);
    }
}

} // namespace lumivex
