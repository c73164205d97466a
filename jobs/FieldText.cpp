/*
 * Parses, checks and formats the text values of the scene record's fields, each found by its name
 * in kSettingsFields. kFieldForms gives every field a form and a range, and the static_asserts tie
 * the two tables together when compiling. setFieldFromText finds the field and dispatches on the
 * type of its member pointer. It parses the value by the field's form and either writes the member
 * and returns an empty string, or returns a message and leaves the record as it was. fieldText
 * turns a member back into text, and fieldListText lays every field out as an aligned table with
 * its kind, range and the default record's value.
 */
#include "jobs/FieldText.h"

#include "core/Limits.h"
#include "core/Utf8.h"
#include "files/MessageText.h"
#include "files/TextInput.h"
#include "texts/TextMark.h"
#include "texts/UserText.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <variant>
#include <vector>

namespace lumivex {

namespace {

using record_detail::Overloaded;

// How a field's value is written, and so which member type it sets.
enum class Form {
    // The words map to numbers in order: word k stands for min + k, so for textAlignment "center"
    // gives 0 + 1 = 1.
    Whole,     // int32: a whole number from min to max, or one of the words standing for min, min + 1, ...
    // For this form max holds the mask of allowed bits, not an upper bound, and wholeOfField
    // checks it that way.
    StyleBits, // int32: a whole number whose set bits are all FontStyleFlag bits
    Decimal,   // float: a decimal from min to max
    Colour,    // PackedColor: six hexadecimal digits
    Text,      // string: UTF-8 of several lines, min to max bytes once cleaned
    Line,      // string: one line of UTF-8 without control characters, min to max bytes
};

// Empty entries in words are unused slots and are skipped everywhere; a form without words leaves
// all three empty.
struct FieldForm {
    std::string_view name;
    Form form;
    // Whole: the numbers; Decimal: floats (exact in a double); Text, Line: bytes.
    double min = 0;
    double max = 0;
    std::array<std::string_view, 3> words {};
};

struct StyleFlag {
    std::int32_t bit;
    std::string_view name;
};

// The order here is the order the flags appear in in messages and the field list.
constexpr std::array<StyleFlag, 5> kStyleFlags { {
    { FontStyleUnderline, LUMIVEX_TEXT("unterstrichen") },
    { FontStyleStrikeOut, LUMIVEX_TEXT("durchgestrichen") },
    { FontStyleHighQuality, LUMIVEX_TEXT("hohe Qualit\u00E4t") },
    { FontStyleBold, LUMIVEX_TEXT("fett") },
    { FontStyleItalic, LUMIVEX_TEXT("kursiv") },
} };

// ORs every flag's bit together; the result is fontStyle's max, which wholeOfField uses as the
// mask of bits a value may set.
constexpr std::int32_t styleMask()
{
    std::int32_t mask = 0;
    for (const StyleFlag& flag : kStyleFlags)
        mask |= flag.bit;
    return mask;
}

// The reflection slider's ends, 10 ^ (position / 100 - 3) at 0 and 150 rounded to float:
// 0.001f, and 10 ^ -1.5 rounded to float (0x1.030dc4p-5), written out since pow is no
// constant expression.
constexpr float kMinFadeStep = 0.001f;
constexpr float kMaxFadeStep = 0x1.030dc4p-5f;

// One row for every field of kSettingsFields: the range a value has to lie in.
constexpr auto kFieldForms = std::to_array<FieldForm>({
    { "width", Form::Whole, 1, kMaxPreviewSide },
    { "height", Form::Whole, 1, kMaxPreviewSide },
    { "backgroundTop", Form::Colour },
    { "backgroundBottom", Form::Colour },
    { "backgroundImagePath", Form::Line, 0, kMaxLineFieldBytes },
    { "text", Form::Text, 0, kMaxTextBytes },
    { "fontName", Form::Line, 1, kMaxLineFieldBytes },
    { "fontSize", Form::Whole, 1, 1000 },
    { "fontStyle", Form::StyleBits, 0, styleMask() },
    { "textColor", Form::Colour },
    { "textElevation", Form::Decimal, 0.0f, 2.0f },
    { "reflectionFadeStep", Form::Decimal, kMinFadeStep, kMaxFadeStep },
    { "brightnessUp", Form::Decimal, 0.0f, 1.0f },
    { "brightnessDown", Form::Decimal, 0.0f, 1.0f },
    { "outlineWidth", Form::Whole, 0, kMaxOutlineWidth },
    { "outlineColor", Form::Colour },
    { "shadowOffsetX", Form::Whole, -kMaxShadowOffset, kMaxShadowOffset },
    { "shadowOffsetY", Form::Whole, -kMaxShadowOffset, kMaxShadowOffset },
    { "shadowBlur", Form::Whole, 0, kMaxShadowBlur },
    { "shadowColor", Form::Colour },
    { "shadowOpacity", Form::Whole, 0, kMaxShadowOpacity },
    { "reflectionSoftening", Form::Whole, 0, kMaxReflectionSoftening },
    { "textAlignment", Form::Whole, 0, 2, { "left", "center", "right" } },
    { "lineSpacing", Form::Decimal, kMinLineSpacing, kMaxLineSpacing },
    { "letterSpacing", Form::Whole, kMinLetterSpacing, kMaxLetterSpacing },
    { "kerning", Form::Whole, 0, 1, { "false", "true" } },
    { "unicodeText", Form::Text, 0, kMaxTextBytes },
});

// Linear search by name that returns the first match; it is constexpr so the static_asserts below
// can call it.
constexpr const FieldForm* formNamed(std::string_view name)
{
    for (const FieldForm& form : kFieldForms) {
        if (form.name == name)
            return &form;
    }
    return nullptr;
}

// The member type a form sets, as the index of SettingsField::Member.
constexpr std::size_t memberIndexOf(Form form)
{
    // The returned index must match the position of that type among SettingsField::Member's
    // alternatives, since the first static_assert compares it with field.member.index().
    switch (form) {
    case Form::Whole:
    case Form::StyleBits:
        return 0;
    case Form::Colour:
        return 1;
    case Form::Decimal:
        return 2;
    case Form::Text:
    case Form::Line:
        return 3;
    }
    // An index that no Form yields, so a value outside the enum can never pass the comparison.
    return 4;
}

// Fails to compile if a field has no row, or if its row's form would parse a type other than the
// one its member pointer writes.
static_assert(std::ranges::all_of(kSettingsFields,
                  [](const SettingsField& field) {
                      const FieldForm* form = formNamed(field.name);
                      return form != nullptr && memberIndexOf(form->form) == field.member.index();
                  }),
    "every field of kSettingsFields needs a row in kFieldForms whose form sets its member's type");
// Each row must name exactly one field, which rules out stray rows and duplicate names in
// kSettingsFields.
static_assert(std::ranges::all_of(kFieldForms,
                  [](const FieldForm& form) {
                      return std::ranges::count_if(kSettingsFields,
                                 [&](const SettingsField& field) { return form.name == field.name; })
                          == 1;
                  }),
    "every row of kFieldForms names one field of kSettingsFields");

// Fields taken from kSettingsFields always have a row because of the static_asserts; the assert
// catches a SettingsField made elsewhere.
const FieldForm& formOf(const SettingsField& field)
{
    const FieldForm* form = formNamed(field.name);
    assert(form && "a field outside kSettingsFields");
    return *form;
}

// A value given by the user, for a message: cut to a few dozen bytes at a character's start,
// with every control character escaped.
std::string quoted(std::string_view value)
{
    constexpr std::size_t kShown = 60;
    std::string shown;
    if (value.size() <= kShown) {
        shown = escapeControlCharacters(value);
    } else {
        std::size_t end = kShown;
        // value[kShown] exists because the value is longer than kShown. Stepping back over
        // continuation bytes (10xxxxxx) keeps a character whole: if a two-byte umlaut starts at
        // byte 59, byte 60 is a continuation, end becomes 59 and the umlaut is cut off entirely.
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0u) == 0x80u)
            --end;
        shown = escapeControlCharacters(value.substr(0, end)) + "\u2026";
    }
    return quotedText(shown);
}

// Whole multiples of a MiB are shown as MiB, anything else as bytes: 2097152 gives "2 MiB" and
// 1000 gives "1000 Bytes".
std::string bytesText(double bytes)
{
    const auto count = static_cast<std::size_t>(bytes);
    constexpr std::size_t kMiB = std::size_t { 1 } << 20;
    if (count >= kMiB && count % kMiB == 0)
        return std::to_string(count / kMiB) + " MiB";
    return userText("%1 Bytes", { std::to_string(count) });
}

// Truncates toward zero, which is exact for the whole numbers in the table.
std::string wholeText(double value) { return std::to_string(static_cast<std::int64_t>(value)); }

// "a, b und c".
std::string listed(const std::vector<std::string>& items, std::string_view lastJoin)
{
    // lastJoin goes only before the final item. With ", " every join is a comma, so the alignment
    // words give "left, center, right".
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0)
            out += k + 1 == items.size() ? std::string(lastJoin) : std::string(", ");
        out += items[k];
    }
    return out;
}

std::vector<std::string> wordsOf(const FieldForm& form)
{
    std::vector<std::string> words;
    for (const std::string_view word : form.words) {
        if (!word.empty())
            words.emplace_back(word);
    }
    return words;
}

// What a message says the field takes: "eine ganze Zahl von 0 bis 100".
std::string formDescription(const FieldForm& form)
{
    // The long wording used in refusal messages. rangeText is the short wording for the field
    // list.
    switch (form.form) {
    case Form::Whole: {
        std::string text = userText("eine ganze Zahl von %1 bis %2", { wholeText(form.min), wholeText(form.max) });
        const std::vector<std::string> words = wordsOf(form);
        if (!words.empty())
            text += userText(" oder eines der W\u00F6rter %1", { listed(words, ", ") });
        return text;
    }
    case Form::StyleBits: {
        std::vector<std::string> bits;
        for (const StyleFlag& flag : kStyleFlags)
            bits.push_back(std::to_string(flag.bit) + " (" + userText(flag.name) + ")");
        // The example value is the sum of the bold and italic bits, which shows that flags are
        // added together.
        return userText("eine ganze Zahl, die Summe einiger der Werte %1, z. B. %2 f\u00FCr fett und kursiv oder 0 "
                        "f\u00FCr keinen",
            { listText(bits, Conjunction::And), std::to_string(FontStyleBold | FontStyleItalic) });
    }
    case Form::Decimal:
        return userText("eine Dezimalzahl von %1 bis %2 mit Dezimalpunkt",
            { decimalText(static_cast<float>(form.min)), decimalText(static_cast<float>(form.max)) });
    case Form::Colour:
        return userText("sechs Hexadezimalziffern in der Reihenfolge Blau, Gr\u00FCn, Rot (z. B. 902020)");
    case Form::Text:
        return userText("Text in UTF-8, auch mehrere Zeilen, h\u00F6chstens %1", { bytesText(form.max) });
    case Form::Line:
        // A minimum above zero means the line may not be empty, as for fontName.
        return form.min > 0
            ? userText("eine Zeile Text in UTF-8 ohne Steuerzeichen, nicht leer, h\u00F6chstens %1", { bytesText(form.max) })
            : userText("eine Zeile Text in UTF-8 ohne Steuerzeichen, auch leer, h\u00F6chstens %1", { bytesText(form.max) });
    }
    return {};
}

// The short form of the range for the field list.
std::string rangeText(const FieldForm& form)
{
    switch (form.form) {
    case Form::Whole: {
        std::string text = userText("%1 bis %2", { wholeText(form.min), wholeText(form.max) });
        const std::vector<std::string> words = wordsOf(form);
        if (!words.empty())
            text += userText(" oder %1", { listed(words, ", ") });
        return text;
    }
    case Form::StyleBits: {
        std::vector<std::string> bits;
        for (const StyleFlag& flag : kStyleFlags)
            bits.push_back(std::to_string(flag.bit));
        return userText("Summe aus %1", { listed(bits, ", ") });
    }
    case Form::Decimal:
        return userText("%1 bis %2", { decimalText(static_cast<float>(form.min)), decimalText(static_cast<float>(form.max)) });
    case Form::Colour:
        return userText("000000 bis FFFFFF (Blau, Gr\u00FCn, Rot)");
    case Form::Text:
        return userText("UTF-8, auch mehrere Zeilen, h\u00F6chstens %1", { bytesText(form.max) });
    case Form::Line:
        // The minimum is shown as a plain count and the maximum through bytesText.
        return userText("UTF-8, eine Zeile, %1 bis %2", { wholeText(form.min), bytesText(form.max) });
    }
    return {};
}

std::string kindText(const FieldForm& form)
{
    switch (form.form) {
    case Form::Whole:
    case Form::StyleBits:
        return userText("Ganzzahl");
    case Form::Decimal:
        return userText("Dezimalzahl");
    case Form::Colour:
        return userText("Farbe");
    case Form::Text:
        return userText("Text");
    case Form::Line:
        return userText("Textzeile");
    }
    return {};
}

std::string refusal(const FieldForm& form, std::string_view value)
{
    // Gives "name: erwartet <description>, nicht <value>." with the value cut and escaped by
    // quoted.
    return userText("%1: erwartet %2, nicht %3.", { form.name, formDescription(form), quoted(value) });
}

std::string textRefusal(const FieldForm& form, std::string_view value, std::string_view reason)
{
    return userText("%1: erwartet %2; %3 %4.", { form.name, formDescription(form), quoted(value), reason });
}

std::optional<std::int32_t> wholeOfField(const FieldForm& form, std::string_view value)
{
    // Words are checked before numbers, so kerning "true" gives 0 + 1 = 1.
    for (std::size_t k = 0; k < form.words.size(); ++k) {
        if (!form.words[k].empty() && value == form.words[k])
            return static_cast<std::int32_t>(form.min) + static_cast<std::int32_t>(k);
    }
    const std::optional<std::int32_t> number = wholeNumberOfText(value);
    if (!number)
        return std::nullopt;
    // Rejects any set bit outside the mask and skips the range check, so 0 (no style) and any sum
    // of flags are accepted.
    if (form.form == Form::StyleBits)
        return (*number & ~static_cast<std::int32_t>(form.max)) == 0 ? number : std::nullopt;
    return *number >= form.min && *number <= form.max ? number : std::nullopt;
}

std::optional<float> decimalOfField(const FieldForm& form, std::string_view value)
{
    // A sign only where the range has negative numbers.
    const bool negative = form.min < 0 && value.starts_with('-');
    std::optional<float> number = decimalOfText(negative ? value.substr(1) : value);
    if (number && negative)
        number = -*number;
    // The range test is written negated, so it fails for anything not compared as inside the
    // range.
    if (!number || !(*number >= form.min && *number <= form.max))
        return std::nullopt;
    return number;
}

constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<PackedColor> colourOfText(std::string_view value)
{
    // Takes exactly six hexadecimal digits of either case, with no prefix.
    if (value.size() != 6)
        return std::nullopt;
    PackedColor colour = 0;
    for (const char c : value) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        // The first digit ends up in the highest nibble: "902020" gives 0x902020.
        colour = colour << 4 | static_cast<PackedColor>(digit);
    }
    return colour;
}

// The six digits of the colour's channels, most significant first: blue, green, red.
std::string colourText(PackedColor colour)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(6, '0');
    // Fills the string from its last character, one low nibble per step, so colourText(0x902020)
    // gives "902020" in upper case. Six steps cover exactly the 24 bits colourOfText reads.
    for (std::size_t k = 6; k-- > 0; colour >>= 4)
        text[k] = kDigits[colour & 0xFu];
    return text;
}

bool hasControlCharacter(std::string_view utf8)
{
    // Expects valid UTF-8; textOfField checks that before it calls this.
    for (const char32_t c : decodeUtf8(utf8)) {
        if (isControlCharacter(c))
            return true;
    }
    return false;
}

// The text the field takes from `value`, or the message why not.
std::string textOfField(const FieldForm& form, std::string_view value, std::string& text)
{
    // Validity is checked first so that the control-character check decodes valid UTF-8 only.
    // Every refusal quotes the value as given, not the cleaned one.
    if (!isValidUtf8(value))
        return textRefusal(form, value, userText("enth\u00E4lt Bytes, die kein UTF-8 sind"));
    if (form.form == Form::Line && hasControlCharacter(value))
        return textRefusal(form, value, userText("enth\u00E4lt ein Steuerzeichen"));
    // Only Text values go through cleanText, and both limits apply to the cleaned size, so a value
    // can pass even if its raw length is over max.
    std::string cleaned = form.form == Form::Text ? cleanText(value) : std::string(value);
    if (cleaned.size() > form.max)
        return textRefusal(form, value, userText("ist l\u00E4nger (%1 Bytes)", { std::to_string(cleaned.size()) }));
    if (cleaned.size() < form.min)
        return textRefusal(form, value, userText("ist leer"));
    // text is written only on success, and an empty return means success.
    text = std::move(cleaned);
    return {};
}

// Characters (code points, not bytes: an umlaut takes one column) of well-formed UTF-8.
std::size_t characterCount(std::string_view utf8)
{
    // Counts bytes that do not start with the bits 10, meaning one count per code point.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

void appendPadded(std::string& out, std::string_view cell, std::size_t width)
{
    out += cell;
    // The min keeps the padding count from going below zero when a cell is wider than width; such
    // a cell gets no padding.
    out.append(width - std::min(width, characterCount(cell)), ' ');
}

} // namespace

std::optional<std::int32_t> wholeNumberOfText(std::string_view text)
{
    // from_chars takes an optional "-" and digits, nothing else: no "+", no blank.
    std::int32_t value = 0;
    // An out-of-range value gives result_out_of_range, so anything outside int32 is refused. A
    // trailing character leaves end short of the end, so "+5", " 5" and "5x" are all refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<float> decimalOfText(std::string_view text)
{
    // This check rules out what from_chars would otherwise read as a float: a sign, words such as
    // inf or nan, and blanks. The digit check also refuses "" and a lone ".".
    const bool digitsAndOnePoint = std::count(text.begin(), text.end(), '.') <= 1
        && std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    if (!digitsAndOnePoint || text.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    // from_chars ignores the locale.
    float value = 0;
    // An out-of-range value gives an error, and the end test refuses any text left unread.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string decimalText(float value)
{
    // Room for the longest fixed form of any float: 39 digits before the point, or the
    // smallest subnormal's 45 zeros and digits after it, and a sign.
    std::array<char, 128> digits {};
    // With no precision given, to_chars writes the shortest fixed form that reads back to the same
    // float, so 0.001f gives "0.001".
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    assert(error == std::errc {});
    return std::string(digits.data(), end);
}

const SettingsField* fieldNamed(std::string_view name)
{
    // Linear search that returns the first field with the name, or nullptr for an unknown name.
    const auto* field = std::find_if(kSettingsFields.begin(), kSettingsFields.end(),
        [&](const SettingsField& f) { return name == f.name; });
    return field == kSettingsFields.end() ? nullptr : &*field;
}

std::string setFieldFromText(SceneParams& params, std::string_view name, std::string_view value)
{
    const SettingsField* field = fieldNamed(name);
    // Unknown names are refused before any lookup in kFieldForms, so formOf is only reached for
    // real fields.
    if (!field)
        return userText("Unbekanntes Feld %1; lumivex-render --list-fields zeigt alle Felder.", { quoted(name) });
    const FieldForm& form = formOf(*field);
    // Dispatches on the type of the member pointer. Each branch writes params only after the value
    // passes, so a refused value leaves the record unchanged. An empty return means the value was
    // set.
    return std::visit(Overloaded {
                          [&](std::int32_t SceneParams::*m) {
                              const std::optional<std::int32_t> number = wholeOfField(form, value);
                              if (!number)
                                  return refusal(form, value);
                              // Whole and StyleBits forms both land here, since both write an
                              // int32 member.
                              params.*m = *number;
                              return std::string();
                          },
                          [&](PackedColor SceneParams::*m) {
                              const std::optional<PackedColor> colour = colourOfText(value);
                              if (!colour)
                                  return refusal(form, value);
                              params.*m = *colour;
                              return std::string();
                          },
                          [&](float SceneParams::*m) {
                              const std::optional<float> number = decimalOfField(form, value);
                              if (!number)
                                  return refusal(form, value);
                              params.*m = *number;
                              return std::string();
                          },
                          [&](std::string SceneParams::*m) {
                              std::string text;
                              std::string message = textOfField(form, value, text);
                              if (message.empty())
                                  params.*m = std::move(text);
                              return message;
                          },
                      },
        field->member);
}

// Writes each type the way its parser reads it: integers in decimal, colours as six digits, floats
// in the shortest fixed form, strings as they are. Values set through setFieldFromText parse back
// to the same member value.
std::string fieldText(const SceneParams& params, const SettingsField& field)
{
    return std::visit(Overloaded {
                          [&](std::int32_t SceneParams::*m) { return std::to_string(params.*m); },
                          [&](PackedColor SceneParams::*m) { return colourText(params.*m); },
                          [&](float SceneParams::*m) { return decimalText(params.*m); },
                          [&](std::string SceneParams::*m) { return params.*m; },
                      },
        field.member);
}

std::string fieldListText()
{
    using Row = std::array<std::string, 4>;
    // The header row counts toward the column widths like any other row.
    std::vector<Row> rows { { userText("Feld"), userText("Art"), userText("Bereich"), userText("Vorgabe") } };
    // The default column comes from a default-constructed record, not from any settings file.
    const SceneParams defaults {};
    for (const SettingsField& field : kSettingsFields) {
        const FieldForm& form = formOf(field);
        std::string fallback = fieldText(defaults, field);
        // The default column is the same in every language, its quotes included.
        if (std::holds_alternative<std::string SceneParams::*>(field.member))
            fallback = "\u201E" + fallback + "\u201C";
        rows.push_back({ field.name, std::string(kindText(form)), rangeText(form), std::move(fallback) });
    }
    std::array<std::size_t, 4> widths {};
    for (const Row& row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k)
            widths[k] = std::max(widths[k], characterCount(row[k]));
    }
    std::string out;
    for (const Row& row : rows) {
        // Every column but the last is padded to its width plus two spaces; the last is written
        // bare, so lines carry no trailing blanks.
        for (std::size_t k = 0; k + 1 < row.size(); ++k)
            appendPadded(out, row[k], widths[k] + 2);
        out += row.back();
        out += '\n';
    }
    return out;
}

} // namespace lumivex
