#pragma once
// "Bild exportieren": the picture at any size, as PNG or BMP, without the toolkit.
//
// The picture is rendered in strips of output rows and handed to the encoder as the rows
// are done, so an export never holds the whole frame. The file is written atomically:
// a failed or cancelled export leaves no file and an old one untouched.
// Runs on the caller's thread (the program runs it off the user-interface thread).

#include "files/FileCommands.h"
#include "scene/Picture.h"
#include "scene/SceneParams.h"

#include <functional>
#include <optional>
#include <string>

namespace lumivex {

enum class ImageFormat { Png, Bmp };

// The format an output path names by its extension (".png" or ".bmp", any case);
// nothing for any other name.
std::optional<ImageFormat> imageFormatOf(const std::string& path);

struct ExportOptions {
    PictureOptions picture;
    ImageFormat format = ImageFormat::Png;
    int dpiY = 96; // the screen's: the font's em height and the file's recorded resolution
};

// Called after each strip with the share of rows done (0..1); returning false cancels.
using ExportProgress = std::function<bool(double done)>;

// Renders params (width and height: the preview's size) at the options and writes the
// file at `path` as given. A cancelled export returns ok = false with an empty message.
FileCommandResult exportPicture(const std::string& path, const SceneParams& params, const ExportOptions& options,
    const ExportProgress& progress = {});

} // namespace lumivex
