/*
 * Renders the preview frame on the calling thread and hands it to presentPreview at half scale.
 * Every path ends in exactly one presentPreview call, with nullptr when the surface must go black.
 * The font, picture cache and scratch live in an inner block, so they are gone before the frame is
 * presented.
 */
#include "preview/PreviewPicture.h"

#include "pictures/BackgroundPicture.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "text/FreeTypeFont.h"

#include <memory>
#include <new>

namespace lumivex {

bool presentAtScaleOne(OutputSurface& surface, const SceneParams& params, int dpiY, const std::string& pictureFolder)
{
    // A layout narrower than one pixel can have no frame: the surface is blanked and this counts
    // as success.
    if (previewLayout(params).width < 1) {
        presentPreview(surface, nullptr, params.width, params.height);
        return true;
    }
    try {
        // Declared outside the inner block so the frame outlives the font, pictures and scratch
        // freed at its end.
        Layer frame;
        {
            const std::unique_ptr<SceneFont> font
                = buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, dpiY));
            BackgroundCache pictures;
            std::string reason;
            CoverPicture* background = params.backgroundImagePath.empty()
                ? nullptr
                : pictures.lookup(params.backgroundImagePath, pictureFolder, params.width, params.height, false, reason);
            RenderScratch scratch;
            if (!renderFrame(frame, scratch, params, font.get(), background)) {
                // A render that does not complete leaves black too, reported as false.
                presentPreview(surface, nullptr, params.width, params.height);
                return false;
            }
        }
        presentPreview(surface, &frame, params.width, params.height);
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere above also ends in a black surface and false.
        presentPreview(surface, nullptr, params.width, params.height);
        return false;
    }
}

} // namespace lumivex
