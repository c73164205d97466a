// First version: BMP only, the picture rendered whole.

#include "files/Export.h"

#include "files/Bitmap.h"
#include "scene/SceneFont.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace lumivex {

std::optional<ImageFormat> imageFormatOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png")
        return ImageFormat::Png;
    if (extension == "bmp")
        return ImageFormat::Bmp;
    return std::nullopt;
}

FileCommandResult exportPicture(const std::string& path, const SceneParams& params, const ExportOptions& options,
    const ExportProgress& progress)
{
    FileCommandResult result;
    result.path = path;
    const auto fail = [&](const std::string& reason) {
        result.ok = false;
        result.message = "Das Bild konnte nicht in der Datei \u201E" + path + "\u201C gespeichert werden.\n" + reason;
        return result;
    };
    if (options.format != ImageFormat::Bmp)
        return fail("Dieses Format wird noch nicht unterstützt.");
    const std::unique_ptr<SceneFont> font = buildSceneFont(
        params.fontName, params.fontStyle, pictureEmHeight(params.fontSize, options.dpiY, options.picture));
    PictureRenderer renderer(params, font.get(), options.picture);
    if (renderer.width() < 1)
        return fail("Diese Bildgröße ist nicht möglich.");
    std::vector<RgbaPixel> all(static_cast<std::size_t>(renderer.width()) * static_cast<std::size_t>(renderer.height()));
    if (!renderer.renderRows(0, renderer.height(), all.data()))
        return fail("Nicht genügend Arbeitsspeicher.");
    if (progress && !progress(1.0)) {
        result.ok = false;
        return result;
    }
    const int w = renderer.width();
    const FileCommandResult written = saveImageCommand(path, w, renderer.height(),
        [&](int y, PackedColor*) -> const PackedColor* { return all.data() + static_cast<std::size_t>(y) * w; },
        ExtensionRule::AsGiven);
    return written;
}

} // namespace lumivex
