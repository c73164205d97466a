/*
 * Builds a VectorScene from the parameters and options, then writes it as SVG or PDF into the
 * sink, turning each scene or writer outcome into a VectorResult. Cancellation and progress go
 * through one check: the scene's own progress fills 0 to 0.6, each writer step adds 0.1 up to
 * 0.95, and 1.0 is reported only after a finished write. A std::bad_alloc thrown anywhere inside,
 * for example by the SVG writer when an image cannot be encoded, becomes an OutOfMemory failure.
 */
#include "vector/VectorPicture.h"

#include "effects/Effects.h"
#include "vector/PdfWriter.h"
#include "vector/SvgWriter.h"
#include "vector/VectorScene.h"
#include "texts/TextMark.h"
#include "texts/UserText.h"

#include <new>

namespace lumivex {

namespace {

// The reasons of the failures this library words itself, in the user's language.
constexpr const char* kNotWritten = LUMIVEX_TEXT("Die Datei konnte nicht geschrieben werden.");
constexpr const char* kTooLarge = LUMIVEX_TEXT("Ein Bild dieser Gr\u00F6\u00DFe ist nicht m\u00F6glich.");

std::string effectsTooLarge()
{
    return userText("Schatten und weiche Spiegelung eines Bildes dieser Gr\u00F6\u00DFe sind nicht m\u00F6glich "
                    "(h\u00F6chstens %1 GiB f\u00FCr ihre Ebenen).",
        { std::to_string(kMaxEffectBytes >> 30) });
}

VectorResult failed(Failure failure, std::string reason)
{
    return { false, failure, std::move(reason) };
}

VectorResult cancelled()
{
    return { false, Failure::Cancelled, {} };
}

} // namespace

VectorResult writeVectorPicture(VectorFormat format, const SceneParams& params, const SceneFont& font,
    const VectorOptions& options, ByteSink& sink)
{
    // The cancel flag is read first, so a set flag cancels even while the progress callback would
    // go on; without a callback only the flag can stop the work.
    const auto going = [&](double done) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            return false;
        return !options.progress || options.progress(done);
    };
    try {
        if (!going(0.0))
            return cancelled();
        VectorScene scene;
        SceneRequest request;
        request.factor = options.factor;
        request.transparent = options.transparent;
        request.background = options.transparent ? nullptr : options.background;
        request.cancel = options.cancel;
        // Only PDF needs the shadow's coverage image, since PDF has no blur and the shadow is
        // embedded as pixels there.
        request.shadowCoverage = format == VectorFormat::Pdf;
        // Most of the work is the scene (the effects' layers at a large factor): its
        // first 60 %.
        request.progress = [&](double done) { return going(0.6 * done); };
        switch (buildVectorScene(scene, params, &font, request)) {
        case SceneOutcome::Made:
            break;
        case SceneOutcome::Cancelled:
            return cancelled();
        case SceneOutcome::OutOfMemory:
            return failed(Failure::OutOfMemory, userText(kOutOfMemoryReason));
        case SceneOutcome::TooLarge:
            return failed(Failure::PictureTooLarge, userText(kTooLarge));
        case SceneOutcome::EffectsTooLarge:
            return failed(Failure::PictureTooLarge, effectsTooLarge());
        }
        if (!going(0.6))
            return cancelled();
        // Writing takes a fraction of making the scene; its parts report in between.
        double done = 0.6;
        // Each writer step adds 0.1, capped at 0.95: the fourth step from 0.6 reports 0.95, not
        // 1.0, which is left for the check after a successful write.
        const auto continuing = [&]() {
            done = std::min(done + 0.1, 0.95);
            return going(done);
        };
        const WriteOutcome outcome = format == VectorFormat::Svg ? writeSvg(scene, sink, continuing)
                                                                 : writePdf(scene, options.dpiY, sink, continuing);
        switch (outcome) {
        case WriteOutcome::Done:
            break;
        case WriteOutcome::Cancelled:
            return cancelled();
        case WriteOutcome::Refused:
            return failed(Failure::File, userText(kNotWritten));
        }
        if (!going(1.0))
            return cancelled();
    } catch (const std::bad_alloc&) {
        return failed(Failure::OutOfMemory, userText(kOutOfMemoryReason));
    }
    // A default VectorResult means success: ok is true, failure is None and the reason is empty.
    return {};
}

} // namespace lumivex
