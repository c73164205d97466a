#pragma once
// Every field of the record (kSettingsFields in core/RecordFields.h) as text, by its name in
// the list: what `lumivex-render --set NAME=VALUE` and a batch job's columns give, and what
// `--list-fields` prints. Any thread may call these; they keep no state.
//
// The forms a value takes, the forms the program shows:
// - colours: exactly six hexadecimal digits, either case, as the hex fields show the word
//   (blue, green, red: "0000FF" is pure red);
// - decimals: digits with at most one decimal point ("0.5", ".5", "2", "2."), no sign, no
//   exponent, no comma, whatever the locale;
// - whole numbers: an optional "-" and digits; a few fields take words as well
//   (textAlignment left, center, right; kerning false, true);
// - texts: UTF-8. The text takes several lines (CR LF and CR become LF, other control
//   characters are left out); the font's name and the picture's path are one line without
//   any control character.
// Each field's range lives in one table in FieldText.cpp, which a field of the list
// without a row there does not compile past.

#include "core/RecordFields.h"
#include "core/SceneParams.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

// The longest font name and picture path a field takes, in bytes of UTF-8.
inline constexpr std::size_t kMaxLineFieldBytes = 4096;

// The field of kSettingsFields with this exact name (case matters); nullptr for none.
const SettingsField* fieldNamed(std::string_view name);

// Sets the field `name` of `params` from its text form. Returns an empty string when done;
// otherwise a message for the user that begins with the field's name ("textColor: ...") and says
// the form and range it takes, quoting the value given (control characters escaped as
// escapeControlCharacters in files/MessageText.h does, a long value cut). An unknown name
// gives a message that names it and points to `lumivex-render --list-fields`. `params` is
// unchanged on failure.
std::string setFieldFromText(SceneParams& params, std::string_view name, std::string_view value);

// A field's value in the form setFieldFromText takes: colours as six upper-case digits (the
// colour's channels; a top byte a file brought is not part of it), decimals as the shortest
// text that reads back to the same float, the alignment and kerning as numbers, texts as
// they are. setFieldFromText(p, f.name, fieldText(p, f)) leaves p unchanged for every field
// and every value in the field's range; a value out of range (a file can bring any) still
// gives its text, which setFieldFromText then refuses, as it refuses the "-0" of a float
// whose range has no negative numbers.
std::string fieldText(const SceneParams& params, const SettingsField& field);

// The text `lumivex-render --list-fields` prints: a header line, then one line per field of
// kSettingsFields in their order with its name, kind, range and default (that of
// SceneParams{}), in columns aligned by characters and parted by at least two blanks.
std::string fieldListText();

// The forms above on their own, for other options that take the same ones. Nothing for any
// other text (a blank, a "+", an exponent, a decimal comma) and for a number past the type.
std::optional<std::int32_t> wholeNumberOfText(std::string_view text);
std::optional<float> decimalOfText(std::string_view text);
// The shortest text of digits and decimal point that decimalOfText reads back to `value`
// ("0.007", "1"); "-" before a negative one, "nan" and "inf" for those.
std::string decimalText(float value);

} // namespace lumivex
