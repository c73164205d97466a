#pragma once
// What the vector tests share: a scene's font at the vector picture's em, the file written
// into memory, the raster picture it must match, and the file rasterised by the programs
// the issue names (rsvg-convert for SVG, pdftocairo for PDF) in a folder of the test's own.

#include "ExternalTool.h"
#include "../files/PngReader.h"
#include "../files/TempFolder.h"

#include "core/SceneParams.h"
#include "pictures/PictureFile.h"
#include "render/Picture.h"
#include "text/FreeTypeFont.h"
#include "vector/VectorPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumivex::test {

inline const char* extensionOf(VectorFormat format)
{
    return format == VectorFormat::Svg ? "svg" : "pdf";
}

// The font a vector picture at factor k is made with: the em of smoothing 2.
inline std::unique_ptr<SceneFont> vectorFont(const SceneParams& params, int factor, int dpiY = 96)
{
    return buildSceneFont(params.fontName, params.fontStyle,
        pictureEmHeight(params.fontSize, dpiY, PictureOptions { factor, 2, false }));
}

// A sink that takes bytes until it holds `limit`, then refuses.
class RefusingSink final : public ByteSink {
public:
    explicit RefusingSink(std::size_t limit)
        : m_limit(limit)
    {
    }
    bool write(const void*, std::size_t size) override
    {
        if (m_taken + size > m_limit)
            return false;
        m_taken += size;
        return true;
    }

private:
    std::size_t m_limit;
    std::size_t m_taken = 0;
};

struct VectorRequest {
    int factor = 1;
    bool transparent = false;
    std::shared_ptr<const DecodedPicture> background;
};

// The vector file's bytes; a failure to write fails the test.
inline std::string vectorBytes(VectorFormat format, const SceneParams& params, const SceneFont& font,
    const VectorRequest& request)
{
    VectorOptions options;
    options.factor = request.factor;
    options.transparent = request.transparent;
    options.background = request.background;
    StringSink sink;
    const VectorResult result = writeVectorPicture(format, params, font, options, sink);
    EXPECT_TRUE(result.ok) << result.reason;
    return sink.bytes();
}

// The raster picture at {k, 2, transparent} with the same font: straight RGBA rows.
inline std::vector<std::uint32_t> rasterPicture(const SceneParams& params, const SceneFont& font,
    const VectorRequest& request)
{
    PictureRenderer renderer(params, &font, PictureOptions { request.factor, 2, request.transparent });
    renderer.setBackground(request.background);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(renderer.width()) * static_cast<std::size_t>(renderer.height()));
    EXPECT_TRUE(renderer.renderRows(0, renderer.height(), pixels.data()));
    return pixels;
}

// The file rasterised at width x height by the program for its format; empty (with a test
// failure) when it could not be.
inline DecodedPng rasterised(VectorFormat format, const std::string& bytes, int width, int height, bool transparent,
    const TempFolder& folder)
{
    const std::string in = folder.path(std::string("picture.") + extensionOf(format));
    writeBytes(in, bytes);
    std::vector<std::string> args;
    std::string png;
    if (format == VectorFormat::Svg) {
        png = folder.path("svg.png");
        args = { "rsvg-convert", "--width", std::to_string(width), "--height", std::to_string(height), "--output", png, in };
    } else {
        png = folder.path("pdf.png");
        args = { "pdftocairo", "-png", "-singlefile", "-scale-to-x", std::to_string(width), "-scale-to-y",
            std::to_string(height) };
        if (transparent)
            args.push_back("-transp");
        args.push_back(in);
        args.push_back(folder.path("pdf"));
    }
    const ToolRun run = runTool(args, folder.root());
    DecodedPng decoded;
    if (!run.started)
        return decoded;
    if (run.exitCode != 0) {
        ADD_FAILURE() << run.describe(args);
        return decoded;
    }
    if (!decodePng(readBytes(png), decoded))
        ADD_FAILURE() << args[0] << " wrote no PNG that can be read";
    else if (decoded.width != width || decoded.height != height)
        ADD_FAILURE() << args[0] << " drew " << decoded.width << "x" << decoded.height << ", not " << width << "x"
                      << height;
    return decoded;
}

} // namespace lumivex::test
