#pragma once
// One picture of the command line: a record, the picture's options and the file it goes
// to. A single call and every job of a batch render and write it the same way, so a
// batch's pictures are byte for byte those of single calls with the same options.
//
// A BMP at the preview's own options (scale 1, supersampling 2, opaque) is what the
// preview would show and what the menu's "Bild speichern" writes: the frame is rendered
// at twice the size and reduced by half as the preview presents it. Every other picture
// is the export's, rendered in strips of output rows encoded as they come, with the dpi
// recorded as its resolution.

#include "core/Failure.h"
#include "core/SceneParams.h"
#include "files/Export.h"
#include "render/Picture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace lumivex {

class SceneFont;
struct DecodedPicture;

inline constexpr int kDefaultDpi = 96;
inline constexpr int kMaxDpi = 9600;

struct PictureJob {
    SceneParams params; // width and height: the preview's size, in range
    PictureOptions picture;
    ImageFormat format = ImageFormat::Png;
    int dpi = kDefaultDpi;
    std::string output; // used as given, no extension appended

    // The preview's own picture as a BMP, written as the menu's "Bild speichern" does.
    bool isPreviewBitmap() const
    {
        return format == ImageFormat::Bmp && picture.scale == 1 && picture.supersample == 2 && !picture.transparent;
    }
};

struct JobOutcome {
    Failure failure = Failure::None; // None: the picture is in place
    std::string message;             // for the user, one line; empty when done (or cancelled)
    bool ok() const { return failure == Failure::None; }
};

// How many allocations have failed on the calling thread so far: a picture made after a
// failure, even one the render survived, is not written. nullptr: none are counted.
using AllocationFailureCount = std::uint64_t (*)();

// What a thread keeps from picture to picture: its fonts. One per thread; the pictures
// of one thread share it, those of other threads never.
class JobWorkshop {
public:
    explicit JobWorkshop(AllocationFailureCount failures = nullptr);
    ~JobWorkshop();
    JobWorkshop(const JobWorkshop&) = delete;
    JobWorkshop& operator=(const JobWorkshop&) = delete;

    // Renders the job and writes its file atomically: a failed or cancelled picture
    // leaves no file and an old one untouched. `background` is the record's picture, read
    // by the caller (nullptr: none, or a transparent picture). The output's folder should
    // have been checked (checkSaveTarget) before, so that a typing error costs no render.
    JobOutcome write(const PictureJob& job, std::shared_ptr<const DecodedPicture> background,
        const std::atomic<bool>* cancel = nullptr);

private:
    // The font at this em height, made once for as long as the name and style stay.
    const SceneFont* fontFor(const SceneParams& params, std::int64_t emHeight);
    JobOutcome writePreviewBitmap(const PictureJob& job, std::shared_ptr<const DecodedPicture> background);
    JobOutcome exportPicture(const PictureJob& job, std::shared_ptr<const DecodedPicture> background,
        const std::atomic<bool>* cancel);
    bool allocationFailedSince(std::uint64_t before) const;
    std::uint64_t failuresNow() const;

    AllocationFailureCount m_failures;
    std::string m_fontName;
    std::int32_t m_fontStyle = 0;
    std::int64_t m_emHeight = -1;
    std::unique_ptr<SceneFont> m_font;
};

// A command's message (its sentence, a line break, its reason) on one line.
std::string oneLine(std::string message);

// "Das Bild von WxH Pixeln konnte nicht berechnet werden. Nicht genügend Arbeitsspeicher."
std::string outOfMemoryMessage(std::int64_t width, std::int64_t height);

} // namespace lumivex
