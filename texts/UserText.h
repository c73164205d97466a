#pragma once
// Texts for the user in the language of texts/Language.h. The German text is the key:
// a call site keeps its German sentence, and in English the entry of the English tables
// (texts/EnglishTexts.h) takes its place. A text without an entry stays German; the
// catalogue check fails on it, so that does not ship. Any thread.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace lumivex {

// `german` in the current language.
std::string userText(std::string_view german);

// The same with %1 to %9 filled by `arguments` in one pass: what an argument brings is
// never read for placeholders again (a path "a%2b" stays "a%2b"). A placeholder without
// an argument, and a "%" followed by anything but 1 to 9, stay as they are; "%10" is the
// first argument followed by "0".
std::string userText(std::string_view german, std::initializer_list<std::string_view> arguments);

// The one-pass fill alone, for a template already in the current language.
std::string fillPlaceholders(std::string_view pattern, std::span<const std::string_view> arguments);

// `text` in the quotation marks of the language: „text“ (German), “text” (English).
std::string quotedText(std::string_view text);

enum class Conjunction { And, Or };

// "a, b oder c" / "a, b or c"; "a" alone; "a und b" / "a and b". Empty for no items.
std::string listText(std::span<const std::string> items, Conjunction conjunction);

// A number for people to read, with `decimals` places after the language's decimal
// mark: "12,5" (German), "12.5" (English). Never for text that programs read back.
std::string readerDecimal(double value, int decimals);

} // namespace lumivex
