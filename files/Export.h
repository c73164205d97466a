#pragma once
// "Bild exportieren": the picture at any size, as PNG or BMP, or as a vector file (SVG,
// PDF), without the toolkit.
//
// A raster picture is rendered in strips of output rows and handed to the encoder as the
// rows are done, so an export never holds the whole frame. A vector file is written as
// its parts are made (vector/VectorPicture.h). The file is written atomically: a failed
// or cancelled export leaves no file and an old one untouched.
// Runs on the caller's thread (the program runs it off the user-interface thread).

#include "files/AtomicFile.h"
#include "files/FileCommands.h"
#include "render/Picture.h"
#include "pictures/PictureFile.h"
#include "core/SceneParams.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumivex {

class SceneFont;

enum class ImageFormat { Png, Bmp, Svg, Pdf };

// The extension of a format's files: "png", "bmp", "svg" or "pdf".
const char* imageExtension(ImageFormat format);

// The format an output path names by its extension (".png", ".bmp", ".svg" or ".pdf",
// any case, by hasExtension in PathRules.h); nothing for any other name.
std::optional<ImageFormat> imageFormatOf(const std::string& path);

// SVG and PDF: the picture as shapes, at any size the same.
bool isVectorFormat(ImageFormat format);

// The picture options a format is drawn with: a vector file always has the geometry of
// smoothing 2 (smoothing itself does not apply to it); a raster picture the options as
// given. The export's font is made at pictureEmHeight of these.
PictureOptions drawnPictureOptions(ImageFormat format, PictureOptions picture);

struct ExportOptions {
    PictureOptions picture;
    ImageFormat format = ImageFormat::Png;
    int dpiY = 96; // the screen's: the font's em height and the file's recorded resolution
    // The folder a relative backgroundImagePath is resolved against; empty: the working folder.
    std::string pictureFolder;
    // The background picture when the caller has read it already; otherwise the export
    // reads backgroundImagePath itself.
    std::shared_ptr<const DecodedPicture> background;
    // The font when the caller keeps one made at pictureEmHeight of
    // drawnPictureOptions(format, picture) (a batch keeps its fonts from picture to
    // picture); nullptr: the export makes it. Used
    // on the export's thread only, while the export runs.
    const SceneFont* font = nullptr;
    // Set from another thread to cancel the export: it is looked at within every strip,
    // down to rows of the effects' layers, so that a cancel ends the export soon even
    // in the middle of a long strip. nullptr: only the progress callback cancels. Must
    // outlive the export.
    const std::atomic<bool>* cancel = nullptr;
};

// Called after each strip with the share of rows done (0..1); returning false cancels.
using ExportProgress = std::function<bool(double done)>;

// Renders params (width and height: the preview's size) at the options and writes the
// file at `path` as given (the format is options.format, whatever the path's extension;
// the caller keeps the two in step). The file is made before the render starts, so a
// path that cannot take it costs no render. A cancelled export (by the progress callback
// or options.cancel) returns ok = false with an empty message.
// A background picture that cannot be used fails the export with its reason before the
// file is made; a transparent export leaves the picture out and does not read it.
// PNG: RGB when opaque, RGBA when transparent; both formats record dpiY as their
// resolution (pixels per metre). A transparent BMP is refused. SVG: k·w × k·h pixels;
// PDF: a page of k·w × k·h pixels at dpiY; options.picture.supersample does not apply.
// The memory a raster export takes beside the renderer's is a strip of
// exportStripRows(width) output rows and the encoder's buffers, whatever the picture's
// height.
FileCommandResult exportPicture(const std::string& path, const SceneParams& params, const ExportOptions& options,
    const ExportProgress& progress = {}, FileSystem& fs = systemFileSystem());

// Output rows asked of the renderer at a time: about kExportStripPixels pixels, at most
// kMaxExportStripRows rows (so that progress comes often), at least one.
inline constexpr int kExportStripPixels = 1 << 20;
inline constexpr int kMaxExportStripRows = 64;
int exportStripRows(int width);

} // namespace lumivex
