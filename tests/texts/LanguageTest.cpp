// Which language a user's environment gives: the variables as Qt reads them for
// QLocale::uiLanguages(), then the rule that German comes only when it comes first.
#include "texts/Language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lumivex {
namespace {

// One pointer for each variable that is read, where null stands for an unset variable and "" for
// one that is set but empty.
struct Environment {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
};

struct LanguageCase {
    Environment environment; // nullptr: not set
    Language expected;
};

// Hands languagePreferences a getter over these four variables only; any other name it asks for
// comes back as nullptr, as if unset.
std::vector<std::string> preferencesOf(const Environment& environment)
{
    const std::map<std::string, const char*> variables {
        { "LANGUAGE", environment.language },
        { "LC_ALL", environment.lcAll },
        { "LC_MESSAGES", environment.lcMessages },
        { "LANG", environment.lang },
    };
    return languagePreferences([&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second;
    });
}

// Renders a case for failure output, for example LANGUAGE=unset LC_ALL="C"; the quotes keep an
// empty value apart from an unset one.
std::string describe(const Environment& e)
{
    std::string text;
    const auto add = [&text](const char* name, const char* v) {
        if (!text.empty())
            text += ' ';
        text += name;
        text += '=';
        if (!v) {
            text += "unset";
            return;
        }
        text += '"';
        text += v;
        text += '"';
    };
    add("LANGUAGE", e.language);
    add("LC_ALL", e.lcAll);
    add("LC_MESSAGES", e.lcMessages);
    add("LANG", e.lang);
    return text;
}

constexpr Language de = Language::German;
constexpr Language en = Language::English;

// Each row gives the four variables and the language expected; the rows show that "DE_de" still
// counts as German, while longer codes that merely start with "de", such as "den", do not.
const LanguageCase kLanguageCases[] = {
    { { nullptr, nullptr, nullptr, "de_DE.UTF-8" }, de },
    { { nullptr, nullptr, nullptr, "de_AT.UTF-8" }, de },
    { { nullptr, nullptr, nullptr, "de_CH" }, de },
    { { nullptr, nullptr, nullptr, "de_DE@euro" }, de },
    { { nullptr, nullptr, nullptr, "de" }, de },
    { { nullptr, nullptr, nullptr, "DE_de.utf8" }, de },
    { { nullptr, nullptr, nullptr, "C.UTF-8" }, en },
    { { nullptr, nullptr, nullptr, "POSIX" }, en },
    { { nullptr, nullptr, nullptr, nullptr }, en },
    { { nullptr, nullptr, nullptr, "ja_JP.UTF-8" }, en },
    // Low German and Swiss German are other languages, not German.
    { { nullptr, nullptr, nullptr, "nds_DE.UTF-8" }, en },
    { { nullptr, nullptr, nullptr, "gsw_CH.UTF-8" }, en },
    { { nullptr, nullptr, nullptr, "den" }, en },
    // German counts only when it comes first.
    { { "fr:de", nullptr, nullptr, "de_DE.UTF-8" }, en },
    { { "de:en", nullptr, nullptr, "en_US.UTF-8" }, de },
    { { "en_US:de", nullptr, nullptr, "de_DE.UTF-8" }, en },
    { { "xx:de", nullptr, nullptr, "en" }, en },
    // An empty LANGUAGE, or one of empty entries only, gives way to the locale.
    { { "", nullptr, nullptr, "de_DE.UTF-8" }, de },
    { { ":", nullptr, nullptr, "de_DE.UTF-8" }, de },
    { { "::de", nullptr, nullptr, "en_US.UTF-8" }, de },
    { { "C", nullptr, nullptr, "de_DE.UTF-8" }, en },
    { { nullptr, "C", nullptr, "de_DE.UTF-8" }, en },
    // LANGUAGE is read even when the locale is C.
    { { "de", "C", nullptr, nullptr }, de },
    // LC_ALL before LC_MESSAGES before LANG; an empty one is skipped.
    { { nullptr, "en_US.UTF-8", "de_DE.UTF-8", nullptr }, en },
    { { nullptr, nullptr, "de_CH.UTF-8", "en_GB.UTF-8" }, de },
    { { nullptr, nullptr, "en_GB.UTF-8", "de_DE.UTF-8" }, en },
    { { nullptr, "", "", "de_DE.UTF-8" }, de },
    { { nullptr, "", "en_GB.UTF-8", "de_DE.UTF-8" }, en },
};

// Runs both steps in turn, environment to preference list to language, and prints the list in
// between so a failure shows which step went wrong.
TEST(LanguageTest, EnvironmentGivesTheLanguageOfItsFirstEntry)
{
    for (const LanguageCase& row : kLanguageCases) {
        const std::vector<std::string> preferences = preferencesOf(row.environment);
        EXPECT_EQ(languageOfPreferences(preferences), row.expected)
            << describe(row.environment) << " read as " << ::testing::PrintToString(preferences);
    }
}

// LANGUAGE is split on ":" with empty entries dropped, and the locale is not added after it. When
// LANGUAGE yields nothing, the first non-empty value of LC_ALL, LC_MESSAGES and LANG is used, and
// only that one. With nothing usable at all, the list is {"C"}.
TEST(LanguageTest, PreferencesAreReadAsQtReadsThem)
{
    const struct {
        Environment environment;
        std::vector<std::string> expected;
    } rows[] = {
        { { "fr:de", "C", nullptr, "de_DE.UTF-8" }, { "fr", "de" } },
        { { "::en_GB::de:", nullptr, nullptr, nullptr }, { "en_GB", "de" } },
        { { ":", "", "de_AT", "en" }, { "de_AT" } },
        { { nullptr, nullptr, nullptr, nullptr }, { "C" } },
        { { "", "", "", "" }, { "C" } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(preferencesOf(row.environment), row.expected) << describe(row.environment);
}

TEST(LanguageTest, ScopedLanguageRestoresThePreviousOne)
{
    // Depends on no earlier test in the process leaving a language set outside a scope.
    ASSERT_EQ(textLanguage(), Language::German) << "German until a program sets its language";
    {
        // The scopes nest, and each one restores the language that was current when it was built.
        ScopedTextLanguage english(Language::English);
        EXPECT_EQ(textLanguage(), Language::English);
        {
            ScopedTextLanguage german(Language::German);
            EXPECT_EQ(textLanguage(), Language::German);
        }
        EXPECT_EQ(textLanguage(), Language::English);
    }
    EXPECT_EQ(textLanguage(), Language::German);
}

} // namespace
} // namespace lumivex
