#pragma once
// The one record of everything the user can adjust about the image.
// Strings hold UTF-8; the settings file converts them to Windows-1252 at its boundary.
// The render path never reads this record while another thread writes it: the worker
// takes a copy when a render starts.

#include "Color.h"

#include <cstdint>
#include <string>

namespace lumivex {

enum FontStyleFlag : std::int32_t {
    FontStyleUnderline = 0x4,
    FontStyleStrikeOut = 0x8,
    FontStyleHighQuality = 0x10,
    FontStyleBold = 0x100,
    FontStyleItalic = 0x200,
};

// The picture's size when nothing else gives one: a new record's, and the command line's
// when a settings file's size cannot be used.
inline constexpr std::int32_t kDefaultWidth = 800;
inline constexpr std::int32_t kDefaultHeight = 200;

struct SceneParams {
    std::int32_t width = kDefaultWidth;
    std::int32_t height = kDefaultHeight;
    PackedColor backgroundTop = 0xF0F0F0;
    PackedColor backgroundBottom = 0x707070;
    std::string text = "Lumivex";
    PackedColor textColor = 0x202090;
    float brightnessUp = 0.6f;
    float brightnessDown = 0.8f;
    std::string fontName = "Arial Black";
    std::int32_t fontSize = 30;
    std::int32_t fontStyle = 0;
    float reflectionFadeStep = 0.007f;
    float textElevation = 0.8f;
    std::string backgroundImagePath;

    // Effects. Lengths are in preview pixels (the preview's client pixels); a picture at
    // scale k and supersampling s draws them k times as long. Every default leaves the
    // image as it is without effects.
    // A stroke round every glyph, under the glass text and over the rim; 0 = none.
    std::int32_t outlineWidth = 0; // 0 to 20
    PackedColor outlineColor = 0xFFFFFF;
    // The text's silhouette (with its outline) offset, blurred and laid over the
    // background in its own colour; opacity 0 = none.
    std::int32_t shadowOffsetX = 6; // -50 to 50
    std::int32_t shadowOffsetY = 6; // -50 to 50
    std::int32_t shadowBlur = 8;    // 0 to 30
    PackedColor shadowColor = 0x000000;
    std::int32_t shadowOpacity = 0; // percent, 0 to 100
    // The reflection blurred more the further it lies from the floor: none at the floor,
    // this radius at its far end; 0 = a sharp reflection.
    std::int32_t reflectionSoftening = 0; // 0 to 30

    // Every field the same, floats by their bit patterns (the record's field list walks
    // them).
    bool operator==(const SceneParams& other) const;
};

} // namespace lumivex
