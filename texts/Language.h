#pragma once
// The language of the texts the libraries and lumivex-render give the user: German, the
// program's own language, when the user's first language is German; English otherwise.
//
// The language is set once at start, before any thread is made, and read by every thread
// that words a message (a relaxed atomic). Until it is set it is German, so a library
// used without a start-up (the tests) words everything as it always did.

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lumivex {

enum class Language { German, English };

// The language of the user's list of languages, first entry first ("de-DE", "fr", "C",
// "de_AT.UTF-8"): German when the first entry's language (the part before the first of
// "-_.@", in any case) is "de", English for anything else and for an empty list.
Language languageOfPreferences(std::span<const std::string> preferences);

// The user's list of languages as Qt reads it from the environment for
// QLocale::uiLanguages(): the non-empty ":"-separated entries of LANGUAGE; if there are
// none, the first non-empty one of LC_ALL, LC_MESSAGES and LANG; if none is set, "C".
// `getenv` returns a variable's value or nullptr (::getenv, or a table in tests).
std::vector<std::string> languagePreferences(const std::function<const char*(const char*)>& getenv);

// The language of the process's texts from now on. Call before any thread starts.
void setTextLanguage(Language language);
Language textLanguage();

// For tests: sets a language and puts the previous one back when it goes.
class ScopedTextLanguage {
public:
    explicit ScopedTextLanguage(Language language);
    ~ScopedTextLanguage();
    ScopedTextLanguage(const ScopedTextLanguage&) = delete;
    ScopedTextLanguage& operator=(const ScopedTextLanguage&) = delete;

private:
    Language m_previous;
};

} // namespace lumivex
