/*
 * Scales a decoded picture so that it covers a frame, and caches the decoded picture and its
 * scaled form for one renderer. A CoverPicture works out its scale and centring offsets when made,
 * builds the horizontal taps of every output column once at the first rows() or keepWhole()
 * (prepare), and then makes each output row in scaleRow: the source rows it reads are summed with
 * their vertical weights into a buffer as wide as the columns used, then weighed per output column
 * and narrowed to bytes. BackgroundCache::Impl::load reuses the last decoded picture while the
 * resolved path and the file's stat identity stay the same, and lookup builds a new CoverPicture
 * only when the picture or the frame size changed. Running out of memory is caught at each entry
 * point and turned into nullptr or a reason for the user.
 */
#include "BackgroundPicture.h"

#include "pixels/CoverKernels.h"
#include "texts/UserText.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <utility>

#include <sys/stat.h>

namespace lumivex {

namespace {

// Which source pixels output position `pos` reads along one axis of `size` source
// pixels, and how much of each: `weights` gets one weight per source pixel from the
// returned index on, adding up to 1 (within rounding). Shrinking (scale < 1) averages
// the area the output pixel covers, [(pos + offset) / scale, (pos + 1 + offset) /
// scale), each source pixel weighted by its overlap; otherwise bilinear interpolation
// between the two source pixels around the output pixel's centre, clamped to the ends.
int axisTaps(int size, double scale, double offset, int pos, std::vector<float>& weights)
{
    weights.clear();
    if (scale < 1.0) {
        // Example of shrinking: size 1000, scale 0.25, offset 0, pos 3 gives from 12 and to 16, so
        // first is 12 and end is 16, with four weights of 0.25. Clamping to `size` shortens the
        // range of a pixel at the far edge.
        const double from = std::clamp((pos + offset) / scale, 0.0, static_cast<double>(size));
        const double to = std::clamp((pos + 1 + offset) / scale, from, static_cast<double>(size));
        const int first = std::min(static_cast<int>(std::floor(from)), size - 1);
        const int end = std::max(std::min(static_cast<int>(std::ceil(to)), size), first + 1);
        if (to <= from) { // rounding squeezed the range to nothing: the pixel it lies in
            weights.push_back(1.0f);
            return first;
        }
        // Dividing by the covered length, not by 1 / scale, makes the weights add up to 1 even
        // when clamping cut the range short.
        double total = 0.0;
        for (int i = first; i < end; ++i)
            total += std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
        for (int i = first; i < end; ++i)
            weights.push_back(static_cast<float>((std::min(to, i + 1.0) - std::max(from, static_cast<double>(i))) / total));
        // Drop ends that the range only touches.
        std::size_t lead = 0;
        // `lead + 1 < size` keeps at least one weight, so the caller never gets an empty tap list.
        while (lead + 1 < weights.size() && weights[lead] == 0.0f)
            ++lead;
        while (weights.size() > lead + 1 && weights.back() == 0.0f)
            weights.pop_back();
        weights.erase(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(lead));
        return first + static_cast<int>(lead);
    }
    // Example of growing: scale 2, offset 0, pos 3 gives centre 3.5 / 2 - 0.5 = 1.25, so source
    // pixels 1 and 2 get 0.75 and 0.25. At pos 0 the centre is -0.25, clamped to 0, which gives a
    // single tap.
    const double centre = std::clamp((pos + 0.5 + offset) / scale - 0.5, 0.0, static_cast<double>(size - 1));
    const int first = std::min(static_cast<int>(std::floor(centre)), size - 1);
    const double fraction = centre - first;
    // At the last source pixel the clamped centre is size - 1, and a second tap would read past
    // the end, so only one is returned.
    if (fraction == 0.0 || first + 1 >= size) {
        weights.push_back(1.0f);
        return first;
    }
    weights.push_back(static_cast<float>(1.0 - fraction));
    weights.push_back(static_cast<float>(fraction));
    return first;
}

// The most taps any output position of an axis can have.
int maxTaps(double scale)
{
    // A shrinking range spans 1 / scale pixels plus a partial pixel at either end: scale 0.3 gives
    // ceil(3.33) + 2 = 6. Callers use this only to reserve memory.
    return scale < 1.0 ? static_cast<int>(std::ceil(1.0 / scale)) + 2 : 2;
}

} // namespace

// ---- CoverPicture ----------------------------------------------------------------------

struct CoverPicture::Impl {
    std::shared_ptr<const DecodedPicture> picture;
    int frameWidth = 0;
    int frameHeight = 0;
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;

    // Made at the first rows(): the taps of every output column (their weights include
    // the division by 255), the source columns any of them reads, the row in making.
    bool prepared = false;
    std::vector<ColumnTaps> columns;
    std::vector<float> columnWeights;
    int spanFirst = 0;
    int spanWidth = 0;
    int fixedTaps = 0; // every column has this many taps; 0 when they vary
    std::vector<float> acc;  // 4 floats per source column of the span
    std::vector<float> part; // the same, for sums of more than kCoverChunk rows
    std::vector<float> rowWeights;
    std::vector<std::int32_t> levels; // 4 per frame column: the output row before narrowing

    std::vector<PackedColor> strip; // rows on demand
    std::vector<PackedColor> whole; // every row, after keepWhole()
    bool keptWhole = false;

    // Every entry point checks this first; when it is false the constructor leaves scale at 1, and
    // rows() and keepWhole() give nothing.
    bool usable() const { return picture && picture->width > 0 && picture->height > 0 && frameWidth > 0 && frameHeight > 0; }
    void prepare();
    void scaleRow(int y, PackedColor* out);
};

void CoverPicture::Impl::prepare()
{
    if (prepared)
        return;
    const int width = picture->width;
    columns.resize(static_cast<std::size_t>(frameWidth));
    columnWeights.clear();
    columnWeights.reserve(static_cast<std::size_t>(frameWidth) * 2 + static_cast<std::size_t>(width));
    std::vector<float> taps;
    taps.reserve(static_cast<std::size_t>(std::min(maxTaps(scale), width + 2)));
    // `lowest` and `highest` collect the union of source columns any output column reads. Only
    // that span is summed per row, so columns cut off by the cover are never touched.
    int lowest = width;
    int highest = 0;
    for (int x = 0; x < frameWidth; ++x) {
        const int first = axisTaps(width, scale, offsetX, x, taps);
        columns[static_cast<std::size_t>(x)] = { first, static_cast<std::int32_t>(taps.size()) };
        for (float w : taps)
            columnWeights.push_back(w * (1.0f / 255.0f));
        lowest = std::min(lowest, first);
        highest = std::max(highest, first + static_cast<int>(taps.size()));
    }
    spanFirst = lowest;
    spanWidth = highest - lowest;
    // Made relative to the span, because `acc` holds only the span's columns.
    for (ColumnTaps& column : columns)
        column.first -= spanFirst;
    int most = 0;
    for (const ColumnTaps& column : columns)
        most = std::max(most, static_cast<int>(column.count));
    // When every column fits in `most` taps, the weights are laid out at a fixed stride of `most`,
    // padded with zeros, for weighColumnsFixed. Each window starts no later than spanWidth - most
    // so that it stays inside the span.
    if (most <= kCoverMaxFixedTaps && most <= spanWidth) {
        std::vector<float> padded(static_cast<std::size_t>(most) * columns.size(), 0.0f);
        const float* w = columnWeights.data();
        for (std::size_t x = 0; x < columns.size(); ++x) {
            ColumnTaps& column = columns[x];
            const int first = std::min(static_cast<int>(column.first), spanWidth - most);
            // The weights move right by the amount the start was pulled back. Example: spanWidth
            // 10, most 3, a column with first 9 and one tap gets first 7, and its weight lands at
            // slot 2.
            std::copy(w, w + column.count, padded.begin() + static_cast<std::ptrdiff_t>(x * most + column.first - first));
            w += column.count;
            column = { first, most };
        }
        columnWeights = std::move(padded);
        fixedTaps = most;
    }
    acc.assign(static_cast<std::size_t>(spanWidth) * 4, 0.0f);
    levels.assign(static_cast<std::size_t>(frameWidth) * 4, 0);
    rowWeights.reserve(static_cast<std::size_t>(std::min(maxTaps(scale), picture->height + 2)));
    prepared = true;
}

void CoverPicture::Impl::scaleRow(int y, PackedColor* out)
{
    const CoverKernelSet& kernels = coverKernels();
    // The vertical taps are computed anew for each row; only the horizontal ones are kept in
    // `columns`.
    const int first = axisTaps(picture->height, scale, offsetY, y, rowWeights);
    const std::size_t stride = static_cast<std::size_t>(picture->width);
    const std::size_t n = static_cast<std::size_t>(spanWidth);
    const auto source = [&](std::size_t k) {
        return picture->pixels.data() + (static_cast<std::size_t>(first) + k) * stride + static_cast<std::size_t>(spanFirst);
    };
    const std::size_t count = rowWeights.size();
    // Rows are summed kCoverChunk at a time: the first chunk into `acc`, each later chunk into
    // `part`, which is then added to `acc`. setRow starts each sum from the chunk's first row.
    for (std::size_t from = 0; from < count; from += kCoverChunk) {
        const std::size_t to = std::min(count, from + kCoverChunk);
        float* sum = acc.data();
        if (from > 0) {
            // `part` is allocated only once a row has more taps than one chunk holds.
            if (part.empty())
                part.resize(acc.size());
            sum = part.data();
        }
        kernels.setRow(sum, source(from), n, rowWeights[from]);
        for (std::size_t k = from + 1; k < to; ++k)
            kernels.addRow(sum, source(k), n, rowWeights[k]);
        if (from > 0)
            kernels.addFloats(acc.data(), part.data(), acc.size());
    }
    const std::size_t width = static_cast<std::size_t>(frameWidth);
    if (fixedTaps > 0)
        kernels.weighColumnsFixed(levels.data(), acc.data(), width, columns.data(), columnWeights.data(), fixedTaps);
    else
        kernels.weighColumns(levels.data(), acc.data(), width, columns.data(), columnWeights.data());
    // Writes four bytes per frame column straight into `out`, from the levels weighColumns
    // produced.
    kernels.narrowLevels(reinterpret_cast<std::uint8_t*>(out), levels.data(), levels.size());
}

CoverPicture::CoverPicture(std::shared_ptr<const DecodedPicture> picture, int frameWidth, int frameHeight)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.picture = std::move(picture);
    d.frameWidth = frameWidth;
    d.frameHeight = frameHeight;
    // An unusable picture or frame keeps scale 1 and offset 0; rows() then returns nullptr.
    if (!d.usable())
        return;
    const double width = d.picture->width;
    const double height = d.picture->height;
    // The larger ratio makes the picture reach both frame edges. Example: a 2000x1000 picture in
    // an 800x600 frame gives scale max(0.4, 0.6) = 0.6, a 1200x600 picture, offsetX 200 and
    // offsetY 0.
    d.scale = std::max(frameWidth / width, frameHeight / height);
    d.offsetX = std::max(0.0, (width * d.scale - frameWidth) / 2.0);
    d.offsetY = std::max(0.0, (height * d.scale - frameHeight) / 2.0);
}

CoverPicture::~CoverPicture() = default;

int CoverPicture::frameWidth() const { return m_impl->frameWidth; }

int CoverPicture::frameHeight() const { return m_impl->frameHeight; }

bool CoverPicture::hasAlpha() const { return m_impl->picture && m_impl->picture->hasAlpha; }

const PackedColor* CoverPicture::rows(int first, int last, std::size_t& pitch)
{
    Impl& d = *m_impl;
    // The assert stops debug builds; release builds fall through to the check below and return
    // nullptr.
    assert(first >= 0 && first <= last && last <= d.frameHeight && "rows outside the frame");
    if (!d.usable() || first < 0 || last > d.frameHeight || first > last)
        return nullptr;
    const std::size_t width = static_cast<std::size_t>(d.frameWidth);
    pitch = width;
    if (d.keptWhole)
        return d.whole.data() + static_cast<std::size_t>(first) * width;
    try {
        d.prepare();
        // At least one row, so that first == last still yields a non-null pointer. The strip is
        // reused, so the pointer holds only until the next rows() call.
        const std::size_t needed = std::max<std::size_t>(1, static_cast<std::size_t>(last - first)) * width;
        if (d.strip.size() < needed)
            d.strip.resize(needed);
        for (int y = first; y < last; ++y)
            d.scaleRow(y, d.strip.data() + static_cast<std::size_t>(y - first) * width);
        return d.strip.data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CoverPicture::keepWhole()
{
    Impl& d = *m_impl;
    if (d.keptWhole)
        return true;
    if (!d.usable())
        return false;
    try {
        d.prepare();
        const std::size_t width = static_cast<std::size_t>(d.frameWidth);
        d.whole.resize(width * static_cast<std::size_t>(d.frameHeight));
        for (int y = 0; y < d.frameHeight; ++y)
            d.scaleRow(y, d.whole.data() + static_cast<std::size_t>(y) * width);
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives back the partial buffer's memory; `strip` is left
        // alone, so rows() keeps working on demand.
        std::vector<PackedColor>().swap(d.whole);
        return false;
    }
    d.keptWhole = true;
    // Once every row is kept, rows() never uses the strip again, so its memory is given back.
    std::vector<PackedColor>().swap(d.strip);
    return true;
}

// ---- BackgroundCache -------------------------------------------------------------------

namespace {

// What the file system says about a file: equal identities mean the same contents.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

bool identityOf(const std::string& path, FileIdentity& identity)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // With the nanoseconds of the modification time, a rewrite of equal size within the same
    // second still counts as a change wherever the file system records them.
    identity = { status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec };
    return true;
}

} // namespace

struct BackgroundCache::Impl {
    Decoder decoder;
    // The last file read: its resolved path and identity, and what decoding it gave.
    // `known` is false when there is nothing to reuse (nothing read yet, or the file
    // could not be asked for its identity).
    bool known = false;
    std::string path;
    FileIdentity identity;
    std::shared_ptr<const DecodedPicture> picture;
    std::string reason;
    std::unique_ptr<CoverPicture> cover;

    void forget()
    {
        known = false;
        path.clear();
        cover.reset();
        picture.reset();
        reason.clear();
    }
    const std::shared_ptr<const DecodedPicture>& load(const std::string& name, const std::string& baseFolder);
};

const std::shared_ptr<const DecodedPicture>& BackgroundCache::Impl::load(
    const std::string& name, const std::string& baseFolder)
{
    const std::string resolved = resolvePicturePath(name, baseFolder);
    FileIdentity now;
    const bool identified = identityOf(resolved, now);
    // The picture is reused only when the file could be stat'ed now and the last time too; a path
    // whose stat fails is decoded again at every call.
    if (identified && known && resolved == path && now == identity)
        return picture;
    forget(); // before decoding: never two pictures in memory
    PictureLoad load;
    try {
        load = decoder(resolved);
    } catch (const std::bad_alloc&) {
        // A decoder that throws bad_alloc is treated like one that reported running out of memory.
        load = { nullptr, userText(kOutOfMemoryReason), Failure::OutOfMemory };
    }
    picture = std::move(load.picture);
    // The reason is kept for a refused file, so the next call with an unchanged identity returns
    // the same null picture without decoding, and the callers copy `reason`.
    reason = picture ? std::string() : std::move(load.reason);
    if (identified) {
        known = true;
        path = resolved;
        identity = now;
    }
    return picture;
}

BackgroundCache::BackgroundCache(Decoder decoder)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->decoder = std::move(decoder);
}

BackgroundCache::~BackgroundCache() = default;

CoverPicture* BackgroundCache::lookup(const std::string& path, const std::string& baseFolder, int frameWidth,
    int frameHeight, bool keepWhole, std::string& reason)
{
    Impl& d = *m_impl;
    reason.clear();
    if (path.empty()) {
        d.forget();
        return nullptr;
    }
    std::shared_ptr<const DecodedPicture> picture;
    try {
        picture = d.load(path, baseFolder);
    } catch (const std::bad_alloc&) {
        d.forget();
        reason = userText(kOutOfMemoryReason);
        return nullptr;
    }
    if (!picture) {
        reason = d.reason;
        return nullptr;
    }
    // A new picture from load has already dropped the cover in forget(), so a cover is built here
    // after any change of file as well as after a change of frame size.
    if (!d.cover || d.cover->frameWidth() != frameWidth || d.cover->frameHeight() != frameHeight) {
        // The old cover and its scaled rows are freed before the new one is made, so both are
        // never in memory at once.
        d.cover.reset();
        try {
            d.cover = std::make_unique<CoverPicture>(std::move(picture), frameWidth, frameHeight);
        } catch (const std::bad_alloc&) {
            reason = userText(kOutOfMemoryReason);
            return nullptr;
        }
    }
    // The result is ignored: the cover works either way.
    if (keepWhole)
        d.cover->keepWhole(); // when memory runs short the rows are made on demand instead
    return d.cover.get();
}

std::shared_ptr<const DecodedPicture> BackgroundCache::picture(
    const std::string& path, const std::string& baseFolder, std::string& reason)
{
    Impl& d = *m_impl;
    reason.clear();
    if (path.empty()) {
        d.forget();
        return nullptr;
    }
    try {
        std::shared_ptr<const DecodedPicture> picture = d.load(path, baseFolder);
        if (!picture)
            reason = d.reason;
        return picture;
    } catch (const std::bad_alloc&) {
        d.forget();
        reason = userText(kOutOfMemoryReason);
        return nullptr;
    }
}

void BackgroundCache::release() { m_impl->forget(); }

std::string resolvePicturePath(const std::string& path, const std::string& baseFolder)
{
    // Example: "bg.png" with the folder "/data" gives "/data/bg.png", and with "/data/" it gives
    // the same; "/x/bg.png" stays as it is.
    if (path.empty() || baseFolder.empty() || path.front() == '/')
        return path;
    if (baseFolder.back() == '/')
        return baseFolder + path;
    return baseFolder + '/' + path;
}

} // namespace lumivex
