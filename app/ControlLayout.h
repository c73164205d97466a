#pragma once
// The menu and the tabbed controls of the control window, as data.
//
// Every control carries a fixed number, its identity in control events; geometry is in
// pixels relative to the top-left corner of the page it stands on (the tab control's own
// is relative to the window's client area below the menu bar). Captions are UTF-8 and
// kept exactly, blanks included. Captions, tooltips and items are the German source texts;
// the control window shows them in the program's language (translated in the context
// lumivex::ControlWindow). The first three menu items and their captions are the
// file commands' own (kFileCommands), the first two with the usual shortcuts; the fourth
// opens the export; "Beenden" ends the menu. The menu "Bearbeiten" follows "Datei".
// Menus and items are shown with their mnemonics (kMenuMnemonics).

#include "files/FileCommands.h"
#include "core/Limits.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace lumivex {

// The numbers of the controls. A frame and the controls inside it lie in the same ten.
enum ControlNumber : int {
    ControlTabs = 1,
    ControlBackgroundTopFrame = 2,
    ControlBackgroundTopHex = 3,
    ControlBackgroundTopSwatch = 4,
    ControlBackgroundTopButton = 5,
    ControlBackgroundBottomFrame = 12,
    ControlBackgroundBottomHex = 13,
    ControlBackgroundBottomSwatch = 14,
    ControlBackgroundBottomButton = 15,
    ControlImageFrame = 22,
    ControlImagePath = 23,
    ControlImageBrowse = 24,
    ControlTextFrame = 32,
    ControlText = 33,
    ControlFontButton = 34,
    ControlElevationLabel = 35,
    ControlElevationSlider = 36,
    ControlTextColorFrame = 42,
    ControlTextColorHex = 43,
    ControlTextColorSwatch = 44,
    ControlTextColorButton = 45,
    ControlBrightnessLabel = 46,
    ControlBrightnessUpSlider = 47,
    ControlBrightnessDownSlider = 48,
    ControlReflectionFrame = 52,
    ControlReflectionLabel = 55,
    ControlReflectionSlider = 56,
    ControlOutlineFrame = 62,
    ControlOutlineHex = 63,
    ControlOutlineSwatch = 64,
    ControlOutlineButton = 65,
    ControlOutlineWidthLabel = 66,
    ControlOutlineWidthSlider = 67,
    ControlShadowFrame = 72,
    ControlShadowHex = 73,
    ControlShadowSwatch = 74,
    ControlShadowButton = 75,
    ControlShadowOpacityLabel = 76,
    ControlShadowOpacitySlider = 77,
    ControlShadowCastFrame = 82,
    ControlShadowOffsetXLabel = 83,
    ControlShadowOffsetXSlider = 84,
    ControlShadowOffsetYLabel = 85,
    ControlShadowOffsetYSlider = 86,
    ControlShadowBlurLabel = 87,
    ControlShadowBlurSlider = 88,
    ControlSofteningFrame = 92,
    ControlSofteningLabel = 95,
    ControlSofteningSlider = 96,
    ControlTypographyFrame = 102,
    ControlAlignmentLabel = 103,
    ControlAlignmentChoice = 104,
    ControlLineSpacingLabel = 105,
    ControlLineSpacingSpin = 106,
    ControlLetterSpacingLabel = 107,
    ControlLetterSpacingSpin = 108,
    ControlKerningCheck = 109,
};

// TextField is one line (the picture path), TextEditor several (the scene's text).
enum class ControlKind { TabControl, Frame, HexField, TextField, TextEditor, Swatch, Button, Label, Slider, Choice,
    SpinBox, CheckBox };

// Pages in the order of the tab row.
enum class Page { None = -1, Background = 0, Reflection = 1, Text = 2, Effects = 3 };

struct ControlEntry {
    ControlNumber number;
    Page page;
    ControlKind kind;
    int x, y, w, h;
    const char* caption; // frames, buttons, labels, check boxes; nullptr for the others
    // Sliders and spin boxes; a spin box with decimals counts in steps of its last
    // decimal (5 to 30 with one decimal: 0,5 to 3,0 in steps of 0,1).
    int minimum = 0;
    int maximum = 0;
    int decimals = 0;              // spin boxes
    const char* suffix = nullptr;  // spin boxes: the unit after the number
    const char* tooltip = nullptr; // what the control's caption cannot say
    std::span<const char* const> choices {}; // choice boxes: the items, the first standing for 0
};

struct PageSpec {
    Page page;
    const char* caption;
};

inline constexpr const char* kMenuCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Datei");

// The menu's fourth item, below the file commands: the picture at any size, as PNG or BMP.
inline constexpr int kMenuExportPicture = 5;
inline constexpr const char* kExportPictureCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bild exportieren …");
inline constexpr const char* kExportPictureShortcut = "Ctrl+E";

// Shortcuts of the file commands that have one; they work in either program window.
struct MenuShortcut {
    int item;
    const char* keys;
};
inline constexpr auto kFileCommandShortcuts = std::to_array<MenuShortcut>({
    { kMenuLoadSettings, "Ctrl+O" },
    { kMenuSaveSettings, "Ctrl+S" },
});

// The last item of "Datei", after a separator: ends the program (asking first when
// something changed since the last load or save).
inline constexpr const char* kQuitCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Beenden");
inline constexpr const char* kQuitShortcut = "Ctrl+Q";

// The menu "Bearbeiten": the undo history of the scene record.
inline constexpr const char* kEditMenuCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bearbeiten");
inline constexpr const char* kUndoCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Rückgängig");
inline constexpr const char* kUndoShortcut = "Ctrl+Z";
inline constexpr const char* kRedoCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Wiederholen");
inline constexpr auto kRedoShortcuts = std::to_array<const char*>({ "Ctrl+Shift+Z", "Ctrl+Y" });
// After a separator: the preview's size in pixels, chosen in a dialog (PictureSizeDialog.h).
inline constexpr const char* kPictureSizeCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bildgröße …");

// The menu "Vorlagen", after "Bearbeiten": the gallery of looks, and the current look
// stored as one of the user's own.
inline constexpr const char* kLooksMenuCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Vorlagen");
inline constexpr const char* kChooseLookCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Vorlage wählen …");
inline constexpr const char* kSaveLookCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Als Vorlage speichern …");

// The menus' mnemonics: each caption of the menu bar and of the items as the menu shows it,
// "&" before the letter that opens the menu with Alt or picks the item in the open menu.
// Within the menu bar and within each menu every letter is another (a test walks the
// built menus). The captions themselves stay without "&": chooser titles and messages
// quote them.
struct MenuMnemonic {
    const char* caption;
    const char* shown;
};
inline constexpr auto kMenuMnemonics = std::to_array<MenuMnemonic>({
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Datei"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Datei") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bearbeiten"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Bearbeiten") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bilddaten laden"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bilddaten &laden") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bilddaten speichern"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bilddaten &speichern") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bild speichern"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "B&ild speichern") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bild exportieren …"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bild &exportieren …") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Zuletzt geöffnet"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Zuletzt geöffnet") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Beenden"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Beenden") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Rückgängig"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Rückgängig") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Wiederholen"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Wiederholen") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bildgröße …"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Bild&größe …") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Vorlagen"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "&Vorlagen") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Vorlage wählen …"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Vorlage &wählen …") },
    { QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Als Vorlage speichern …"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Als Vorlage &speichern …") },
});

// The row of `caption`; nullptr for a caption without a mnemonic.
constexpr const MenuMnemonic* menuMnemonic(std::string_view caption)
{
    for (const MenuMnemonic& mnemonic : kMenuMnemonics)
        if (caption == mnemonic.caption)
            return &mnemonic;
    return nullptr;
}

// Each shown text has one "&" before a letter, and without it is its caption.
constexpr bool mnemonicsMarkTheirCaptions()
{
    for (const MenuMnemonic& mnemonic : kMenuMnemonics) {
        const std::string_view shown = mnemonic.shown;
        const std::size_t at = shown.find('&');
        if (at == std::string_view::npos || at + 1 >= shown.size() || shown[at + 1] == ' '
            || shown.find('&', at + 1) != std::string_view::npos)
            return false;
        const std::string_view caption = mnemonic.caption;
        if (caption.size() + 1 != shown.size() || caption.substr(0, at) != shown.substr(0, at)
            || caption.substr(at) != shown.substr(at + 1))
            return false;
    }
    return true;
}
static_assert(mnemonicsMarkTheirCaptions(), "a menu's shown text is not its caption with one mnemonic");
constexpr bool everyMenuCaptionHasAMnemonic()
{
    for (const FileCommandSpec& command : kFileCommands)
        if (!menuMnemonic(command.title))
            return false;
    for (const char* caption : { kMenuCaption, kEditMenuCaption, kExportPictureCaption, kQuitCaption, kUndoCaption,
             kRedoCaption, kPictureSizeCaption, kLooksMenuCaption, kChooseLookCaption, kSaveLookCaption })
        if (!menuMnemonic(caption))
            return false;
    return true;
}
static_assert(everyMenuCaptionHasAMnemonic(), "a menu or item of the menu bar has no mnemonic");

// Tab row, left to right.
inline constexpr auto kPages = std::to_array<PageSpec>({
    { Page::Background, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Hintergrund") },
    { Page::Reflection, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Spiegelung") },
    { Page::Text, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Text") },
    { Page::Effects, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Effekte") },
});

// The items of "Ausrichtung", in the order of TextAlignment's values.
inline constexpr auto kAlignmentChoices = std::to_array<const char*>({ QT_TRANSLATE_NOOP("lumivex::ControlWindow", "links"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "zentriert"), QT_TRANSLATE_NOOP("lumivex::ControlWindow", "rechts") });

// A limit of a decimal value in steps of its last decimal (a spin box's minimum and maximum).
constexpr int inSteps(float value, int decimals)
{
    double scaled = value;
    for (int i = 0; i < decimals; ++i)
        scaled *= 10;
    return static_cast<int>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// Controls of the pages, in the order in which they are created: the background page,
// then the text page, then the reflection page (whose tab is inserted before "Text"),
// then the effects page, last in the row. Within a page the order is the one of the
// layout, frame by frame, left to right, and so is the order in which Tab walks them.
//
// The text page: the text's editor spans its frame and shows three lines; below it the
// elevation's label and slider, and "Fontstyle ändern" beside the slider. The frame
// " Typografie " follows the text colour's, a label left of each control, the check box
// on the sliders' row. Its right edge is the effects page's.
//
// The effects page keeps the others' rows: a colour is the hex field, swatch and button
// of the other colour frames, a slider stands below its label and its frame's sliders end
// 105 px down. The shadow's colour and opacity have one frame, how it falls (offset and
// softness) the next, as one frame and its controls share a ten.
inline constexpr auto kControls = std::to_array<ControlEntry>({
    { ControlBackgroundTopFrame, Page::Background, ControlKind::Frame, 5, 5, 210, 60, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Hintergrund (oben) ") },
    { ControlBackgroundTopHex, Page::Background, ControlKind::HexField, 15, 30, 60, 20, nullptr },
    { ControlBackgroundTopSwatch, Page::Background, ControlKind::Swatch, 85, 25, 30, 30, nullptr },
    { ControlBackgroundTopButton, Page::Background, ControlKind::Button, 125, 30, 80, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Farbe ändern") },
    { ControlBackgroundBottomFrame, Page::Background, ControlKind::Frame, 5, 75, 210, 60, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Hintergrund (unten) ") },
    { ControlBackgroundBottomHex, Page::Background, ControlKind::HexField, 15, 100, 60, 20, nullptr },
    { ControlBackgroundBottomSwatch, Page::Background, ControlKind::Swatch, 85, 95, 30, 30, nullptr },
    { ControlBackgroundBottomButton, Page::Background, ControlKind::Button, 125, 100, 80, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Farbe ändern") },
    { ControlImageFrame, Page::Background, ControlKind::Frame, 225, 5, 210, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Hintergrundbild ") },
    { ControlImagePath, Page::Background, ControlKind::TextField, 235, 30, 190, 20, nullptr },
    { ControlImageBrowse, Page::Background, ControlKind::Button, 235, 60, 100, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Durchsuchen") },
    { ControlTextFrame, Page::Text, ControlKind::Frame, 5, 5, 300, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Text ") },
    { ControlText, Page::Text, ControlKind::TextEditor, 15, 25, 280, 58, nullptr },
    { ControlElevationLabel, Page::Text, ControlKind::Label, 15, 89, 190, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Höhe des Textes über dem Boden") },
    { ControlElevationSlider, Page::Text, ControlKind::Slider, 15, 105, 170, 20, nullptr, 0, 400 },
    { ControlFontButton, Page::Text, ControlKind::Button, 195, 105, 100, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Fontstyle ändern") },
    { ControlTextColorFrame, Page::Text, ControlKind::Frame, 315, 5, 210, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Textfarbe ") },
    { ControlTextColorHex, Page::Text, ControlKind::HexField, 325, 30, 60, 20, nullptr },
    { ControlTextColorSwatch, Page::Text, ControlKind::Swatch, 395, 25, 30, 30, nullptr },
    { ControlTextColorButton, Page::Text, ControlKind::Button, 435, 30, 80, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Farbe ändern") },
    { ControlBrightnessLabel, Page::Text, ControlKind::Label, 325, 64, 190, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Helligkeit nach oben bzw unten") },
    { ControlBrightnessUpSlider, Page::Text, ControlKind::Slider, 325, 80, 190, 20, nullptr, 0, 100 },
    { ControlBrightnessDownSlider, Page::Text, ControlKind::Slider, 325, 105, 190, 20, nullptr, 0, 100 },
    { ControlTypographyFrame, Page::Text, ControlKind::Frame, 535, 5, 246, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Typografie ") },
    { ControlAlignmentLabel, Page::Text, ControlKind::Label, 545, 30, 100, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Ausrichtung") },
    { ControlAlignmentChoice, Page::Text, ControlKind::Choice, 655, 30, 116, 20, nullptr, 0, 0, 0, nullptr, nullptr,
        kAlignmentChoices },
    { ControlLineSpacingLabel, Page::Text, ControlKind::Label, 545, 55, 100, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Zeilenabstand") },
    { ControlLineSpacingSpin, Page::Text, ControlKind::SpinBox, 655, 55, 116, 20, nullptr,
        inSteps(kMinLineSpacing, 1), inSteps(kMaxLineSpacing, 1), 1, "×",
        QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Abstand der Zeilen, in Texthöhen") },
    { ControlLetterSpacingLabel, Page::Text, ControlKind::Label, 545, 80, 100, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Zeichenabstand") },
    { ControlLetterSpacingSpin, Page::Text, ControlKind::SpinBox, 655, 80, 116, 20, nullptr, kMinLetterSpacing,
        kMaxLetterSpacing, 0, " ‰",
        QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Abstand nach jedem Zeichen, in Tausendstel der Schriftgröße") },
    { ControlKerningCheck, Page::Text, ControlKind::CheckBox, 545, 105, 226, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Unterschneidung und Ligaturen") },
    { ControlReflectionFrame, Page::Reflection, ControlKind::Frame, 5, 5, 210, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Spiegelung ") },
    { ControlReflectionLabel, Page::Reflection, ControlKind::Label, 15, 89, 190, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Spiegelungstiefe") },
    { ControlReflectionSlider, Page::Reflection, ControlKind::Slider, 15, 105, 190, 20, nullptr, 0, 150 },
    { ControlOutlineFrame, Page::Effects, ControlKind::Frame, 5, 5, 210, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Kontur ") },
    { ControlOutlineHex, Page::Effects, ControlKind::HexField, 15, 30, 60, 20, nullptr },
    { ControlOutlineSwatch, Page::Effects, ControlKind::Swatch, 85, 25, 30, 30, nullptr },
    { ControlOutlineButton, Page::Effects, ControlKind::Button, 125, 30, 80, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Farbe ändern") },
    { ControlOutlineWidthLabel, Page::Effects, ControlKind::Label, 15, 89, 190, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Breite") },
    { ControlOutlineWidthSlider, Page::Effects, ControlKind::Slider, 15, 105, 190, 20, nullptr, 0,
        kMaxOutlineWidth },
    { ControlShadowFrame, Page::Effects, ControlKind::Frame, 225, 5, 210, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Schlagschatten ") },
    { ControlShadowHex, Page::Effects, ControlKind::HexField, 235, 30, 60, 20, nullptr },
    { ControlShadowSwatch, Page::Effects, ControlKind::Swatch, 305, 25, 30, 30, nullptr },
    { ControlShadowButton, Page::Effects, ControlKind::Button, 345, 30, 80, 20, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Farbe ändern") },
    { ControlShadowOpacityLabel, Page::Effects, ControlKind::Label, 235, 89, 190, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Deckkraft") },
    { ControlShadowOpacitySlider, Page::Effects, ControlKind::Slider, 235, 105, 190, 20, nullptr, 0,
        kMaxShadowOpacity },
    { ControlShadowCastFrame, Page::Effects, ControlKind::Frame, 445, 5, 190, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Schattenwurf ") },
    { ControlShadowOffsetXLabel, Page::Effects, ControlKind::Label, 455, 30, 80, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Versatz X") },
    { ControlShadowOffsetXSlider, Page::Effects, ControlKind::Slider, 455, 46, 80, 20, nullptr, -kMaxShadowOffset,
        kMaxShadowOffset },
    { ControlShadowOffsetYLabel, Page::Effects, ControlKind::Label, 545, 30, 80, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Versatz Y") },
    { ControlShadowOffsetYSlider, Page::Effects, ControlKind::Slider, 545, 46, 80, 20, nullptr, -kMaxShadowOffset,
        kMaxShadowOffset },
    { ControlShadowBlurLabel, Page::Effects, ControlKind::Label, 455, 89, 170, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Weichheit") },
    { ControlShadowBlurSlider, Page::Effects, ControlKind::Slider, 455, 105, 170, 20, nullptr, 0, kMaxShadowBlur },
    { ControlSofteningFrame, Page::Effects, ControlKind::Frame, 645, 5, 136, 130, QT_TRANSLATE_NOOP("lumivex::ControlWindow", " Spiegelung weich ") },
    { ControlSofteningLabel, Page::Effects, ControlKind::Label, 655, 89, 116, 16, QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Radius") },
    { ControlSofteningSlider, Page::Effects, ControlKind::Slider, 655, 105, 116, 20, nullptr, 0,
        kMaxReflectionSoftening },
});

// Below the button of the frame " Hintergrundbild ": why the picture its field names is
// not shown, word-wrapped in the frame's free space. A label without a number: it raises
// no events and no binding reads it.
struct PlacedLabel {
    Page page;
    int x, y, w, h;
};
inline constexpr PlacedLabel kPictureReasonLabel { Page::Background, 235, 86, 190, 44 };

// The layout row of a control; nullptr for numbers without one (the tab control).
constexpr const ControlEntry* controlEntry(int number)
{
    for (const ControlEntry& entry : kControls)
        if (entry.number == number)
            return &entry;
    return nullptr;
}

// Every control of a page stands inside the frame of its ten: the frame's number is the
// control's with its last digit 2.
constexpr bool controlsLieInTheirFrames()
{
    for (const ControlEntry& entry : kControls) {
        if (entry.kind == ControlKind::Frame)
            continue;
        const ControlEntry* frame = controlEntry(entry.number / 10 * 10 + 2);
        if (!frame || frame->kind != ControlKind::Frame || frame->page != entry.page || entry.x < frame->x
            || entry.y < frame->y || entry.x + entry.w > frame->x + frame->w || entry.y + entry.h > frame->y + frame->h)
            return false;
    }
    return true;
}
static_assert(controlsLieInTheirFrames(), "a control stands outside the frame of its ten");

// The reason stays inside the background picture's frame, below "Durchsuchen".
constexpr bool pictureReasonFitsItsFrame()
{
    const ControlEntry* frame = controlEntry(ControlImageFrame);
    const ControlEntry* button = controlEntry(ControlImageBrowse);
    const PlacedLabel& r = kPictureReasonLabel;
    if (!frame || !button || frame->page != r.page || button->page != r.page)
        return false;
    return r.x >= frame->x && r.x + r.w <= frame->x + frame->w && r.y >= button->y + button->h
        && r.y + r.h <= frame->y + frame->h;
}
static_assert(pictureReasonFitsItsFrame(), "the picture's reason reaches out of its frame");

} // namespace lumivex
