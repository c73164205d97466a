#pragma once
// What each control does to the scene record, as one table: the control, the field of
// SceneParams it binds (a member pointer) and how the value converts in each direction.
// The program's dispatch, its slider reading and refreshControls all walk this table;
// a control without a row changes nothing. Free of the toolkit.
//
// Rows stand in the order in which refreshControls writes the controls (after sizing the
// preview): the text, the background's two colours and picture, the elevation, the text
// colour, the reflection, the two brightness sliders, then the effects page's controls in
// the order of their numbers, then the typography frame's. Rows that show nothing (the
// buttons) are skipped there. A slider, spin box, choice or check box for a new float or
// integer field is one row in kControls (page, geometry, range) and one row here.
//
// A value a file brings that the control cannot show (out of its range, a choice that is
// none of its items) shows the way the render reads it, at the nearer end of the range or
// as the render's default; the record keeps the value until the control is changed.

#include "ControlLayout.h"
#include "ControlValues.h"

#include "core/SceneParams.h"

#include <array>
#include <cstdint>
#include <string>

namespace lumivex {

enum class BindingKind {
    HexColor,      // hex field: parseHexColor of its text; shows the colour as hex digits
    ColorButton,   // colour chooser, then as the event of its hex field
    Text,          // text field or editor: the whole text, unchanged, both ways (lines joined by LF)
    FontButton,    // font chooser: fontName, fontSize, fontStyle; shows nothing
    PictureButton, // picture chooser, then the chosen path as the event of its text field
    Slider,        // position to value and back
    WholeSlider,   // the position is the integer field's value itself, both ways
    Choice,        // the index of the chosen item is the integer field's value
    WholeSpin,     // the spin box's number is the integer field's value
    DecimalSpin,   // the spin box's number, to its decimals, is the float field's value
    Check,         // checked is 1, unchecked 0; any value but 0 shows checked
};

// How a hex field shows its colour: the bare digits, or padded or cut to six.
enum class HexDigits { Unpadded, Six };

struct ControlBinding {
    ControlNumber control;
    BindingKind kind;
    PackedColor SceneParams::*color = nullptr; // HexColor
    HexDigits digits = HexDigits::Six;         // HexColor
    ControlNumber hexField = ControlTabs;      // ColorButton: the hex field it writes
    ControlNumber textField = ControlTabs;     // PictureButton: the text field it writes
    std::string SceneParams::*text = nullptr;  // Text
    float SceneParams::*value = nullptr;       // Slider, DecimalSpin
    float (*fromPosition)(int) = nullptr;      // Slider: the value stored, as float32
    std::int32_t (*toPosition)(float) = nullptr; // Slider: the position shown
    int decimals = 0; // Slider: decimals of the value the slider shows while dragged or hovered
    std::int32_t SceneParams::*whole = nullptr; // WholeSlider, Choice, WholeSpin, Check
};

constexpr ControlBinding hexColorBinding(ControlNumber control, PackedColor SceneParams::*field, HexDigits digits)
{
    ControlBinding b { control, BindingKind::HexColor };
    b.color = field;
    b.digits = digits;
    return b;
}

constexpr ControlBinding colorButtonBinding(ControlNumber control, ControlNumber hexField)
{
    ControlBinding b { control, BindingKind::ColorButton };
    b.hexField = hexField;
    return b;
}

constexpr ControlBinding textBinding(ControlNumber control, std::string SceneParams::*field)
{
    ControlBinding b { control, BindingKind::Text };
    b.text = field;
    return b;
}

constexpr ControlBinding fontButtonBinding(ControlNumber control)
{
    return { control, BindingKind::FontButton };
}

constexpr ControlBinding pictureButtonBinding(ControlNumber control, ControlNumber textField)
{
    ControlBinding b { control, BindingKind::PictureButton };
    b.textField = textField;
    return b;
}

constexpr ControlBinding sliderBinding(ControlNumber control, float SceneParams::*field,
    float (*fromPosition)(int), std::int32_t (*toPosition)(float), int decimals)
{
    ControlBinding b { control, BindingKind::Slider };
    b.value = field;
    b.fromPosition = fromPosition;
    b.toPosition = toPosition;
    b.decimals = decimals;
    return b;
}

// A value a file brings outside the slider's range shows at the nearer end; the field
// keeps it until the slider moves.
constexpr ControlBinding wholeSliderBinding(ControlNumber control, std::int32_t SceneParams::*field)
{
    ControlBinding b { control, BindingKind::WholeSlider };
    b.whole = field;
    return b;
}

// The integer field's value is what the control holds: a choice's index, a spin box's
// number, a check box's state.
constexpr ControlBinding wholeValueBinding(ControlNumber control, BindingKind kind, std::int32_t SceneParams::*field)
{
    ControlBinding b { control, kind };
    b.whole = field;
    return b;
}

// The spin box shows the float field to the decimals of its layout row.
constexpr ControlBinding decimalSpinBinding(ControlNumber control, float SceneParams::*field)
{
    ControlBinding b { control, BindingKind::DecimalSpin };
    b.value = field;
    return b;
}

inline constexpr auto kControlBindings = std::to_array<ControlBinding>({
    textBinding(ControlText, &SceneParams::text),
    fontButtonBinding(ControlFontButton),
    hexColorBinding(ControlBackgroundTopHex, &SceneParams::backgroundTop, HexDigits::Unpadded),
    colorButtonBinding(ControlBackgroundTopButton, ControlBackgroundTopHex),
    hexColorBinding(ControlBackgroundBottomHex, &SceneParams::backgroundBottom, HexDigits::Unpadded),
    colorButtonBinding(ControlBackgroundBottomButton, ControlBackgroundBottomHex),
    textBinding(ControlImagePath, &SceneParams::backgroundImagePath),
    pictureButtonBinding(ControlImageBrowse, ControlImagePath),
    sliderBinding(ControlElevationSlider, &SceneParams::textElevation, textElevationFromPosition,
        positionFromTextElevation, 3), // steps of 0.005
    hexColorBinding(ControlTextColorHex, &SceneParams::textColor, HexDigits::Six),
    colorButtonBinding(ControlTextColorButton, ControlTextColorHex),
    sliderBinding(ControlReflectionSlider, &SceneParams::reflectionFadeStep, fadeStepFromPosition,
        positionFromFadeStep, 5), // 0.00100, 0.00102, ... 0.03162
    sliderBinding(ControlBrightnessUpSlider, &SceneParams::brightnessUp, brightnessFromPosition,
        positionFromBrightness, 2),
    sliderBinding(ControlBrightnessDownSlider, &SceneParams::brightnessDown, brightnessFromPosition,
        positionFromBrightness, 2),
    hexColorBinding(ControlOutlineHex, &SceneParams::outlineColor, HexDigits::Six),
    colorButtonBinding(ControlOutlineButton, ControlOutlineHex),
    wholeSliderBinding(ControlOutlineWidthSlider, &SceneParams::outlineWidth),
    hexColorBinding(ControlShadowHex, &SceneParams::shadowColor, HexDigits::Six),
    colorButtonBinding(ControlShadowButton, ControlShadowHex),
    wholeSliderBinding(ControlShadowOpacitySlider, &SceneParams::shadowOpacity),
    wholeSliderBinding(ControlShadowOffsetXSlider, &SceneParams::shadowOffsetX),
    wholeSliderBinding(ControlShadowOffsetYSlider, &SceneParams::shadowOffsetY),
    wholeSliderBinding(ControlShadowBlurSlider, &SceneParams::shadowBlur),
    wholeSliderBinding(ControlSofteningSlider, &SceneParams::reflectionSoftening),
    wholeValueBinding(ControlAlignmentChoice, BindingKind::Choice, &SceneParams::textAlignment),
    decimalSpinBinding(ControlLineSpacingSpin, &SceneParams::lineSpacing),
    wholeValueBinding(ControlLetterSpacingSpin, BindingKind::WholeSpin, &SceneParams::letterSpacing),
    wholeValueBinding(ControlKerningCheck, BindingKind::Check, &SceneParams::kerning),
});

// The row of a control; nullptr for a control without a binding.
constexpr const ControlBinding* controlBinding(int number)
{
    for (const ControlBinding& binding : kControlBindings)
        if (binding.control == number)
            return &binding;
    return nullptr;
}

// Every row fits its control: the layout has the control in the matching kind, a colour
// button names a hex field and a picture button a text field with a row of its own, and
// every row has what its kind needs.
constexpr bool bindingsFitTheLayout()
{
    for (const ControlBinding& b : kControlBindings) {
        const ControlEntry* entry = controlEntry(b.control);
        if (!entry)
            return false;
        switch (b.kind) {
        case BindingKind::HexColor:
            if (entry->kind != ControlKind::HexField || !b.color)
                return false;
            break;
        case BindingKind::ColorButton: {
            const ControlBinding* hex = controlBinding(b.hexField);
            if (entry->kind != ControlKind::Button || !hex || hex->kind != BindingKind::HexColor)
                return false;
            break;
        }
        case BindingKind::Text:
            if ((entry->kind != ControlKind::TextField && entry->kind != ControlKind::TextEditor) || !b.text)
                return false;
            break;
        case BindingKind::FontButton:
            if (entry->kind != ControlKind::Button)
                return false;
            break;
        case BindingKind::PictureButton: {
            const ControlBinding* field = controlBinding(b.textField);
            const ControlEntry* fieldEntry = controlEntry(b.textField);
            if (entry->kind != ControlKind::Button || !field || field->kind != BindingKind::Text || !fieldEntry
                || fieldEntry->kind != ControlKind::TextField)
                return false;
            break;
        }
        case BindingKind::Slider:
            if (entry->kind != ControlKind::Slider || !b.value || !b.fromPosition || !b.toPosition || b.decimals < 0
                || b.decimals > 9)
                return false;
            break;
        case BindingKind::WholeSlider:
            if (entry->kind != ControlKind::Slider || !b.whole)
                return false;
            break;
        case BindingKind::Choice:
            if (entry->kind != ControlKind::Choice || entry->choices.empty() || !b.whole)
                return false;
            break;
        case BindingKind::WholeSpin:
            if (entry->kind != ControlKind::SpinBox || entry->decimals != 0 || !b.whole)
                return false;
            break;
        case BindingKind::DecimalSpin:
            if (entry->kind != ControlKind::SpinBox || entry->decimals < 1 || entry->decimals > 6 || !b.value)
                return false;
            break;
        case BindingKind::Check:
            if (entry->kind != ControlKind::CheckBox || !b.whole)
                return false;
            break;
        }
        for (const ControlBinding& other : kControlBindings)
            if (&other != &b && other.control == b.control)
                return false;
    }
    return true;
}
static_assert(bindingsFitTheLayout(), "a control binding does not fit the control's layout row");

} // namespace lumivex
