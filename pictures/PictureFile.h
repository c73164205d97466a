#pragma once
// Background pictures read from files: PNG (libpng), JPEG (libjpeg-turbo) and BMP (read
// here), recognised by their first bytes, not by the file's name.
//
// A picture is refused, with a reason for the user fit to stand next to the field that names
// it, when the file is missing, not a regular file (a folder, a FIFO, a device: checked
// without blocking), cannot be read, is not one of the three formats, is cut short or
// damaged, or is larger than kMaxBackgroundPictureSide on a side or
// kMaxBackgroundPictureBytes decoded. The size is checked from the file's header before
// any pixel memory is taken, so a hostile header costs nothing.
//
// Whatever a file's bytes, a decode takes at most about 300 MiB: the picture, the
// decoder's working memory (counted with it; a progressive JPEG keeps two bytes a sample
// besides the pixels, so the largest ones are refused) and a 64 KiB file buffer. A file
// is read once, front to back, and never held whole; what a picture does not need (text,
// profiles, thumbnails) is passed over unread. The pixels grow as rows arrive, so a file
// that claims a large picture and ends early costs the rows it holds.
//
// Both functions may be called from any thread, also at once from several (the render
// worker and an export do): they share no state.

#include "core/Failure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumivex {

inline constexpr int kMaxBackgroundPictureSide = 16384;
inline constexpr std::size_t kMaxBackgroundPictureBytes = std::size_t { 256 } << 20;

// A decoded picture: straight (not premultiplied) RGBA words, red in bits 0-7, green
// 8-15, blue 16-23, alpha 24-31 (255 where the file has no alpha), rows top-down.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Some pixel has an alpha below 255.
    bool hasAlpha = false;
};

// A picture, or the reason why there is none.
struct PictureLoad {
    std::shared_ptr<const DecodedPicture> picture;
    std::string reason; // for the user, one sentence; empty when picture is set
    // OutOfMemory when memory ran out, PictureUnusable for any other refusal, None with
    // a picture.
    Failure failure = Failure::None;
};

// Reads and decodes the file at `path` (a file system path, UTF-8).
PictureLoad readPictureFile(const std::string& path);

// Decodes a whole file's bytes.
PictureLoad decodePicture(std::span<const std::uint8_t> bytes);

} // namespace lumivex
