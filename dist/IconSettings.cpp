// lumivex-icon-settings: writes the settings file of one of the two icons, which the
// build renders with lumivex-render at every icon size: the program's ("Lv" in amber
// glass on a blue gradient) or the settings file's ("lvx" in blue glass on grey, the
// program's default colours).
//
//   lumivex-icon-settings app|file SIDE OUTPUT.lvx
//
// SIDE is the square's side in pixels before lumivex-render's --scale, which is to be
// rendered at --dpi 3 * SIDE (the font sizes below are for a side of 32 at 96 dpi). The
// reflection's fade per row follows the side, so that every side fades over the same
// share of the picture.
// Exit codes: 0 written, 1 the file could not be written, 2 bad arguments.

#include "files/SettingsFile.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kUsageError = 2;

lumivex::SceneParams iconScene(std::string_view kind, int side)
{
    lumivex::SceneParams params;
    params.width = side;
    params.height = side;
    params.fontName = "Lato Black";
    params.fontStyle = lumivex::FontStyleBold;
    // The floor is the square's middle: the letters stand in the upper half, the
    // reflection fills the lower one and has faded out at the bottom edge.
    params.reflectionFadeStep = 0.56f / static_cast<float>(side);
    if (kind == "app") {
        params.text = "Lv";
        params.backgroundTop = 0xE0A040;    // a clear blue above ...
        params.backgroundBottom = 0x401808; // ... into a deep night blue
        params.textColor = 0x1090F0;        // amber glass
        params.fontSize = 8;
        params.textElevation = 0.82f;
        params.brightnessUp = 0.7f;
        params.brightnessDown = 0.45f;
    } else {
        params.text = "lvx";
        params.fontSize = 6;
        params.textElevation = 0.8f;
        params.brightnessDown = 0.6f;
    }
    return params;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "Aufruf: lumivex-icon-settings app|file SEITE DATEI.lvx\n");
        return kUsageError;
    }
    const std::string_view kind = argv[1];
    const std::string_view sideText = argv[2];
    int side = 0;
    const auto [end, error] = std::from_chars(sideText.data(), sideText.data() + sideText.size(), side);
    if ((kind != "app" && kind != "file") || error != std::errc() || end != sideText.data() + sideText.size()
        || side < 8 || side > 256) {
        std::fprintf(stderr, "lumivex-icon-settings: ungültige Argumente (app oder file, Seite 8 bis 256)\n");
        return kUsageError;
    }
    std::string reason;
    if (!lumivex::saveSettings(argv[3], iconScene(kind, side), &reason)) {
        std::fprintf(stderr, "lumivex-icon-settings: %s: %s\n", argv[3], reason.c_str());
        return 1;
    }
    return 0;
}
