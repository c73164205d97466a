#pragma once
// The one record of everything the user can adjust about the image.
// Strings hold UTF-8. The text may hold any character and several lines, separated by
// LF; the settings file keeps what its older form cannot hold in a UTF-8 field of its own.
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

enum class TextAlignment : std::int32_t { Left = 0, Centre = 1, Right = 2 };

// The alignment a stored value stands for: anything but the three values is centred.
constexpr TextAlignment textAlignmentOf(std::int32_t value)
{
    return value == 0 ? TextAlignment::Left : value == 2 ? TextAlignment::Right : TextAlignment::Centre;
}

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

    // Typography. Every default sets the text as a single line was always set.
    // How the lines stand within the block of lines (TextAlignment).
    std::int32_t textAlignment = 1;
    // Lines stand this many text heights apart, top to top; 0.5 to 3.0.
    float lineSpacing = 1.0f;
    // Space added after every grapheme cluster but a line's last, in thousandths of the
    // em; -100 to 500. Any value but 0 turns ligatures off.
    std::int32_t letterSpacing = 0;
    // 1: the font's kerning and standard ligatures; 0: neither.
    std::int32_t kerning = 0;

    // Every field the same, floats by their bit patterns (the record's field list walks
    // them).
    bool operator==(const SceneParams& other) const;
};

} // namespace lumivex
