#pragma once
// A background picture scaled to cover a frame, and the cache that keeps it between
// renders.
//
// Covering: the picture is scaled by max(frameWidth / width, frameHeight / height),
// keeping its aspect, centred, and what reaches past the frame is cut off. Each axis is
// resampled on its own: area averaging where the picture shrinks along it, bilinear
// interpolation where it grows. Colours are averaged premultiplied by alpha, so a
// transparent pixel lends no colour to its neighbours; a picture of one colour gives
// exactly that colour in every pixel. The scaling runs on the cover kernels of the widest
// instruction set the processor runs (pixels/CoverKernels.h).
//
// Threads: a CoverPicture and a BackgroundCache each belong to one thread at a time
// (the render worker, a picture export, the command line), and several may live on
// different threads at once: they share nothing but the decoded picture, which none of
// them changes.

#include "PictureFile.h"
#include "core/FrameBackground.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivex {

class CoverPicture final : public FrameBackground {
public:
    CoverPicture(std::shared_ptr<const DecodedPicture> picture, int frameWidth, int frameHeight);
    ~CoverPicture() override;
    CoverPicture(const CoverPicture&) = delete;
    CoverPicture& operator=(const CoverPicture&) = delete;

    int frameWidth() const;
    int frameHeight() const;
    bool hasAlpha() const override;
    const PackedColor* rows(int first, int last, std::size_t& pitch) override;

    // Scales every row once and keeps them, so that rows() is only a pointer (the
    // preview renders the same frame size again and again). False when memory ran out:
    // rows() then scales on demand as before.
    bool keepWhole();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Keeps the last picture decoded and scaled for one renderer (one thread).
//
// lookup resolves the path (relative paths against `baseFolder`, or the working folder
// when that is empty), asks the file system for its identity (device, inode, size and
// modification time) and decodes only when that changed; it scales again only when
// the frame size changed too. A refused picture is remembered the same way, so an
// undecodable file is not read again at every render, but a file that changes on disk
// is read again at the next lookup.
class BackgroundCache {
public:
    using Decoder = std::function<PictureLoad(const std::string& path)>;
    explicit BackgroundCache(Decoder decoder = readPictureFile);
    ~BackgroundCache();
    BackgroundCache(const BackgroundCache&) = delete;
    BackgroundCache& operator=(const BackgroundCache&) = delete;

    // The picture at `path` covering a frame of frameWidth x frameHeight. nullptr with
    // an empty reason when path is empty; nullptr with the reason for the user when the
    // picture cannot be used. `keepWhole` keeps all scaled rows (CoverPicture::keepWhole).
    // The result stays valid until the next lookup or release.
    CoverPicture* lookup(const std::string& path, const std::string& baseFolder, int frameWidth, int frameHeight,
        bool keepWhole, std::string& reason);

    // The decoded picture alone (for a renderer that scales it itself), with the same
    // caching; nullptr with the reason as lookup.
    std::shared_ptr<const DecodedPicture> picture(const std::string& path, const std::string& baseFolder,
        std::string& reason);

    // Gives everything back.
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// `path` resolved against `baseFolder` (absolute paths and an empty folder stay as they are).
std::string resolvePicturePath(const std::string& path, const std::string& baseFolder);

} // namespace lumivex
