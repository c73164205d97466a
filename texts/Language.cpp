/*
 * Holds the process-wide text language in a relaxed atomic and works out a language from the
 * environment. languagePreferences collects the user's entries, languageOfPreferences decides by
 * the first of them alone, and setTextLanguage stores the result that textLanguage reads.
 * ScopedTextLanguage sets a language for a scope and puts the previous one back.
 */
#include "texts/Language.h"

#include <atomic>
#include <string_view>

namespace lumivex {

namespace {

std::atomic<Language> g_language { Language::German };

// The language part of an entry: up to the first of "-_.@", lower-cased.
std::string languagePart(std::string_view entry)
{
    // With none of the separators, npos keeps the whole entry. For example "de_AT.UTF-8" gives
    // "de", and "DE" gives "de" after lower-casing.
    const std::size_t end = entry.find_first_of("-_.@");
    std::string part(entry.substr(0, end));
    for (char& c : part) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return part;
}

} // namespace

Language languageOfPreferences(std::span<const std::string> preferences)
{
    if (preferences.empty())
        return Language::English;
    // Only the first entry counts: "fr:de" gives English, and the fallback "C" gives English.
    return languagePart(preferences.front()) == "de" ? Language::German : Language::English;
}

std::vector<std::string> languagePreferences(const std::function<const char*(const char*)>& getenv)
{
    std::vector<std::string> entries;
    if (const char* list = getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // Doubled colons give empty entries, which are skipped: "::de:" yields just "de".
            if (!entry.empty())
                entries.emplace_back(entry);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (!entries.empty())
        return entries;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = getenv(name);
        // A variable that is set but empty is passed over like an unset one.
        if (value && *value)
            return { value };
    }
    return { "C" };
}

void setTextLanguage(Language language)
{
    g_language.store(language, std::memory_order_relaxed);
}

Language textLanguage()
{
    return g_language.load(std::memory_order_relaxed);
}

ScopedTextLanguage::ScopedTextLanguage(Language language)
    : m_previous(textLanguage())
{
    setTextLanguage(language);
}

ScopedTextLanguage::~ScopedTextLanguage()
{
    setTextLanguage(m_previous);
}

} // namespace lumivex
