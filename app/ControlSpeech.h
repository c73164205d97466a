#pragma once
// What a screen reader says of each control, as one table beside the layout (kControls):
// its accessible name (the caption where it has one, with its frame where the caption
// alone is not unique on its page) and a description of what it changes; for a slider
// what its range means, since the reader announces the bare position ("160").
//
// A control whose caption stands on a label of its own names that label; the label
// becomes its buddy and carries the mnemonic. `shown` is the caption with its mnemonic,
// shown on the label where there is one, else on the control itself (buttons, the check
// box); the words stay the layout's. Mnemonics do not meet the menu bar's (kMenuMnemonics)
// nor each other on a page; the "Farbe ändern" buttons and the tabs have none (Tab and
// Ctrl+Tab reach them).
//
// Every text is German, marked for translation in the context "lumivex::ControlSpeech";
// Accessibility.cpp translates them when it applies them. Labels and frames have no row:
// a label speaks its caption, a frame its caption without the blanks around it.

#include "ControlLayout.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <string_view>

namespace lumivex {

struct ControlSpeech {
    ControlNumber number;
    const char* name;
    const char* description;
    const char* shown = nullptr; // the caption with "&" before its mnemonic; nullptr: none
    ControlNumber label = ControlTabs; // the label that names this control alone; ControlTabs: none
};

inline constexpr auto kControlSpeech = std::to_array<ControlSpeech>({
    { ControlTabs, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Seiten"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Wählt die Seite: Hintergrund, Spiegelung, Text oder Effekte. Strg+Tab geht von jedem Feld "
            "zur nächsten Seite.") },
    { ControlBackgroundTopHex, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbwert Hintergrund (oben)"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Farbe am oberen Rand des Hintergrunds: sechs Ziffern Blau, Grün, Rot, mit # davor wie im "
            "Web Rot, Grün, Blau.") },
    { ControlBackgroundTopSwatch, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbfeld Hintergrund (oben)"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeigt die Farbe am oberen Rand des Hintergrunds.") },
    { ControlBackgroundTopButton, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbe ändern: Hintergrund (oben)"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Öffnet die Farbauswahl für die Farbe am oberen Rand des Hintergrunds.") },
    { ControlBackgroundBottomHex, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbwert Hintergrund (unten)"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Farbe am unteren Rand des Hintergrunds: sechs Ziffern Blau, Grün, Rot, mit # davor wie im "
            "Web Rot, Grün, Blau.") },
    { ControlBackgroundBottomSwatch, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbfeld Hintergrund (unten)"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeigt die Farbe am unteren Rand des Hintergrunds.") },
    { ControlBackgroundBottomButton, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbe ändern: Hintergrund (unten)"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Öffnet die Farbauswahl für die Farbe am unteren Rand des Hintergrunds.") },
    { ControlImagePath, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Pfad des Hintergrundbilds"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Das Bild hinter dem Text, als Pfad; leer: der Farbverlauf.") },
    { ControlImageBrowse, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Durchsuchen"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Öffnet die Auswahl eines Bildes für den Hintergrund."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Durchsu&chen") },
    { ControlText, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Text des Bildes"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Was das Bild schreibt. Eingabe beginnt eine neue Zeile, Tab geht zum nächsten Feld.") },
    { ControlFontButton, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Fontstyle ändern"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Öffnet die Schriftauswahl für Schriftart, Größe und Stil des Textes."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "&Fontstyle ändern") },
    { ControlElevationSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Höhe des Textes über dem Boden"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Wie hoch der Text über dem Boden steht: 0 bis 400, 200 sind eine Texthöhe."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "&Höhe des Textes über dem Boden"), ControlElevationLabel },
    { ControlTextColorHex, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbwert Textfarbe"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Farbe des Textes: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, Grün, "
            "Blau.") },
    { ControlTextColorSwatch, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbfeld Textfarbe"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeigt die Farbe des Textes.") },
    { ControlTextColorButton, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbe ändern: Textfarbe"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Öffnet die Farbauswahl für die Farbe des Textes.") },
    // One label names both brightness sliders: it is the buddy of neither.
    { ControlBrightnessUpSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Helligkeit nach oben"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Wie stark die oberen Glasbänder des Textes aufgehellt werden: 0 bis 100 Prozent.") },
    { ControlBrightnessDownSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Helligkeit nach unten"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Wie stark die unteren Glasbänder des Textes abgedunkelt werden: 0 bis 100 Prozent.") },
    { ControlAlignmentChoice, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Ausrichtung"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Wie die Zeilen des Textes zueinander stehen: links, zentriert oder rechts."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "&Ausrichtung"), ControlAlignmentLabel },
    { ControlLineSpacingSpin, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeilenabstand"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Abstand der Zeilen von Oberkante zu Oberkante, in Texthöhen: 0,5 bis 3,0."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "&Zeilenabstand"), ControlLineSpacingLabel },
    { ControlLetterSpacingSpin, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeichenabstand"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Abstand nach jedem Zeichen, in Tausendstel der Schriftgröße: -100 bis 500. Jeder Wert "
            "außer 0 schaltet die Ligaturen ab."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zei&chenabstand"), ControlLetterSpacingLabel },
    { ControlKerningCheck, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Unterschneidung und Ligaturen"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Ob der Text die Unterschneidung und die Ligaturen der Schrift verwendet."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "&Unterschneidung und Ligaturen") },
    { ControlReflectionSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Spiegelungstiefe"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Wie schnell die Spiegelung unter dem Text verblasst: 0 bis 150. Je größer der Wert, desto "
            "kürzer die Spiegelung."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Spiegelungs&tiefe"), ControlReflectionLabel },
    { ControlOutlineHex, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbwert Kontur"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Farbe der Kontur um jedes Zeichen: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web "
            "Rot, Grün, Blau.") },
    { ControlOutlineSwatch, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbfeld Kontur"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeigt die Farbe der Kontur.") },
    { ControlOutlineButton, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbe ändern: Kontur"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Öffnet die Farbauswahl für die Farbe der Kontur.") },
    { ControlOutlineWidthSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Breite der Kontur"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Breite der Kontur um jedes Zeichen: 0 bis 20 Pixel, 0 ist keine Kontur."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "B&reite"), ControlOutlineWidthLabel },
    { ControlShadowHex, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbwert Schlagschatten"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Farbe des Schlagschattens: sechs Ziffern Blau, Grün, Rot, mit # davor wie im Web Rot, "
            "Grün, Blau.") },
    { ControlShadowSwatch, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbfeld Schlagschatten"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Zeigt die Farbe des Schlagschattens.") },
    { ControlShadowButton, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Farbe ändern: Schlagschatten"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Öffnet die Farbauswahl für die Farbe des Schlagschattens.") },
    { ControlShadowOpacitySlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Deckkraft des Schlagschattens"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Wie deckend der Schatten liegt: 0 bis 100 Prozent, 0 ist kein Schatten."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "D&eckkraft"), ControlShadowOpacityLabel },
    { ControlShadowOffsetXSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Versatz X des Schattens"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Wie weit der Schatten nach rechts fällt: -50 bis 50 Pixel, unter 0 nach links."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Versatz &X"), ControlShadowOffsetXLabel },
    { ControlShadowOffsetYSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Versatz Y des Schattens"),
        QT_TRANSLATE_NOOP(
            "lumivex::ControlSpeech", "Wie weit der Schatten nach unten fällt: -50 bis 50 Pixel, unter 0 nach oben."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Versatz &Y"), ControlShadowOffsetYLabel },
    { ControlShadowBlurSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Weichheit des Schattens"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Wie weich der Rand des Schattens verläuft: 0 bis 30 Pixel, 0 ist ein scharfer Rand."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "&Weichheit"), ControlShadowBlurLabel },
    { ControlSofteningSlider, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Radius der weichen Spiegelung"),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech",
            "Wie stark die Spiegelung zu ihrem Ende hin verschwimmt: 0 bis 30 Pixel, 0 ist eine "
            "scharfe Spiegelung."),
        QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "R&adius"), ControlSofteningLabel },
});

// The label below "Durchsuchen" (kPictureReasonLabel), which has no number.
inline constexpr const char* kPictureReasonDescription
    = QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Warum das Hintergrundbild nicht gezeigt wird.");

// The row of `number`; nullptr for a control without one (frames, labels).
constexpr const ControlSpeech* controlSpeech(int number)
{
    for (const ControlSpeech& speech : kControlSpeech)
        if (speech.number == number)
            return &speech;
    return nullptr;
}

// The caption a row's `shown` marks: its label's, else the control's own.
constexpr const char* shownCaption(const ControlSpeech& speech)
{
    const ControlEntry* entry = controlEntry(speech.label == ControlTabs ? speech.number : speech.label);
    return entry ? entry->caption : nullptr;
}

namespace speech_checks {

constexpr std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

constexpr bool trimmedWithoutAmpersand(std::string_view text)
{
    return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.find('&') == std::string_view::npos;
}

// `shown` is `caption` with one "&" before a character that is no blank.
constexpr bool marks(std::string_view shown, std::string_view caption)
{
    const std::size_t at = shown.find('&');
    if (at == std::string_view::npos || at + 1 >= shown.size() || shown[at + 1] == ' '
        || shown.find('&', at + 1) != std::string_view::npos)
        return false;
    return caption.size() + 1 == shown.size() && caption.substr(0, at) == shown.substr(0, at)
        && caption.substr(at) == shown.substr(at + 1);
}

} // namespace speech_checks

// A row for the tab control and for every control but frames and labels, and no other; a
// name and description for each, trimmed and without "&"; a name that holds the caption
// the control shows or its label shows, unique on its page; a label in the control's own
// ten on its page, named by no other row; a mnemonic only where a caption shows it. A
// frame speaks its caption: no control on its page has that name.
constexpr bool everyControlIsSpoken()
{
    const auto spoken = [](int number) {
        for (const ControlSpeech& row : kControlSpeech)
            if (row.number == number)
                return true;
        return false;
    };
    if (!spoken(ControlTabs))
        return false;
    for (const ControlEntry& entry : kControls) {
        if (spoken(entry.number) == (entry.kind == ControlKind::Frame || entry.kind == ControlKind::Label))
            return false;
    }
    for (std::size_t i = 0; i < kControlSpeech.size(); ++i) {
        const ControlSpeech& row = kControlSpeech[i];
        const ControlEntry* entry = controlEntry(row.number);
        if ((!entry && row.number != ControlTabs) || !row.name || !row.description
            || !speech_checks::trimmedWithoutAmpersand(row.name)
            || !speech_checks::trimmedWithoutAmpersand(row.description))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            const ControlSpeech& other = kControlSpeech[j];
            const ControlEntry* otherEntry = controlEntry(other.number);
            if (other.number == row.number || (row.label != ControlTabs && other.label == row.label))
                return false;
            if (entry && otherEntry && entry->page == otherEntry->page
                && std::string_view(row.name) == std::string_view(other.name))
                return false;
        }
        for (const ControlEntry& frame : kControls)
            if (entry && frame.kind == ControlKind::Frame && frame.page == entry->page
                && speech_checks::trimmed(frame.caption) == std::string_view(row.name))
                return false;
        if (row.label != ControlTabs) {
            const ControlEntry* label = controlEntry(row.label);
            if (!entry || !label || label->kind != ControlKind::Label || label->page != entry->page
                || label->number / 10 != entry->number / 10)
                return false;
        }
        const char* caption = shownCaption(row);
        if (row.number != ControlTabs && caption && std::string_view(row.name).find(caption) == std::string_view::npos)
            return false;
        if (row.shown && (!caption || !speech_checks::marks(row.shown, caption)))
            return false;
    }
    return true;
}
static_assert(everyControlIsSpoken(), "the speech table does not fit the control table");

} // namespace lumivex
