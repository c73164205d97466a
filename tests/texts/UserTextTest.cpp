// Texts in the current language: the English entry for a German key, placeholders filled
// in one pass, quotes, lists and numbers for readers in each language.
#include "texts/EnglishTexts.h"
#include "texts/Language.h"
#include "texts/UserText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivex {
namespace {

// A German key of the tables with its English; the fill tests below need one with a
// placeholder.
const TextPair* entryWithPlaceholder()
{
    // Returns a pointer into the table's own storage, for the first entry whose German has "%1";
    // null when there is none, in which case the test below is skipped.
    for (const TextPair& pair : englishTexts()) {
        if (pair.german.find("%1") != std::string_view::npos)
            return &pair;
    }
    return nullptr;
}

TEST(UserTextTest, FillsPlaceholdersInOnePass)
{
    // Each "%" followed by a digit from 1 to 9 takes the argument at position digit minus one.
    // Only one digit is read, so "%10" becomes the first argument followed by "0". Text that comes
    // from an argument is never scanned again, so "%1%2" with "%" and "1" gives "%1".
    const struct {
        const char* pattern;
        std::vector<std::string_view> arguments;
        const char* expected;
    } rows[] = {
        { "Datei %1 fehlt.", { "a.lvx" }, "Datei a.lvx fehlt." },
        { "%2 vor %1", { "eins", "zwei" }, "zwei vor eins" },
        { "%1 und %1", { "x" }, "x und x" },
        // What an argument brings is never read again.
        { "%1 / %2", { "%2", "b" }, "%2 / b" },
        { "%1", { "100%" }, "100%" },
        { "%1%2", { "%", "1" }, "%1" },
        // Placeholders without an argument and other percent signs stay.
        { "%1 %2 %3", { "a" }, "a %2 %3" },
        { "50 % von %1", { "x" }, "50 % von x" },
        { "%0 %a %", { "x" }, "%0 %a %" },
        { "%10", { "x" }, "x0" },
        { "%9", { "1", "2", "3", "4", "5", "6", "7", "8", "neun" }, "neun" },
        { "", { "x" }, "" },
        { "ohne", {}, "ohne" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(fillPlaceholders(row.pattern, row.arguments), row.expected) << row.pattern;
}

TEST(UserTextTest, GermanIsTheKeyAndEnglishItsEntry)
{
    const TextPair* pair = entryWithPlaceholder();
    if (!pair)
        GTEST_SKIP() << "no table entry with a placeholder yet";
    const std::string german(pair->german);
    const std::string english(pair->english);
    // The fill itself holds "%2", so a second pass, or filling before the lookup, would give a
    // result different from a single fillPlaceholders on the chosen pattern; nine copies cover
    // every placeholder from %1 to %9.
    const std::string fill = "a%2b";
    const auto expectedOf = [&](const std::string& pattern) {
        const std::string_view arguments[] = { fill, fill, fill, fill, fill, fill, fill, fill, fill };
        return fillPlaceholders(pattern, arguments);
    };
    // While German is in use, the key itself is the pattern that gets filled.
    EXPECT_EQ(userText(german, { fill, fill, fill, fill, fill, fill, fill, fill, fill }), expectedOf(german));
    {
        ScopedTextLanguage english_(Language::English);
        EXPECT_EQ(userText(german), english);
        EXPECT_EQ(userText(german, { fill, fill, fill, fill, fill, fill, fill, fill, fill }), expectedOf(english));
    }
    // Once the English scope ends, the key comes back unchanged again.
    EXPECT_EQ(userText(german), german);
}

TEST(UserTextTest, TextWithoutEntryStaysGerman)
{
    // A key with no table entry is used as it stands, even in English, and its placeholders are
    // still filled.
    ScopedTextLanguage english(Language::English);
    EXPECT_EQ(userText("Ein Satz, den keine Tabelle kennt."), "Ein Satz, den keine Tabelle kennt.");
    EXPECT_EQ(userText("Kein Eintrag f\u00FCr %1.", { "x" }), "Kein Eintrag f\u00FCr x.");
}

TEST(UserTextTest, QuotesListsAndNumbersFollowTheLanguage)
{
    const std::vector<std::string> none;
    const std::vector<std::string> one { "png" };
    const std::vector<std::string> two { "png", "bmp" };
    const std::vector<std::string> three { "png", "bmp", "svg" };
    const struct {
        Language language;
        const char* quoted;
        const char* orTwo;
        const char* orThree;
        const char* andThree;
        const char* decimal;
    } rows[] = {
        { Language::German, "\u201Ea b\u201C", "png oder bmp", "png, bmp oder svg", "png, bmp und svg", "12,50" },
        { Language::English, "\u201Ca b\u201D", "png or bmp", "png, bmp or svg", "png, bmp and svg", "12.50" },
    };
    for (const auto& row : rows) {
        ScopedTextLanguage language(row.language);
        // Used only to tell the two rows apart in the failure output.
        const int n = static_cast<int>(row.language);
        EXPECT_EQ(quotedText("a b"), row.quoted) << n;
        EXPECT_EQ(listText(none, Conjunction::Or), "") << n;
        EXPECT_EQ(listText(one, Conjunction::Or), "png") << n;
        EXPECT_EQ(listText(two, Conjunction::Or), row.orTwo) << n;
        EXPECT_EQ(listText(three, Conjunction::Or), row.orThree) << n;
        EXPECT_EQ(listText(three, Conjunction::And), row.andThree) << n;
        EXPECT_EQ(readerDecimal(12.5, 2), row.decimal) << n;
    }
    // The expected strings fix that -0.25 with one decimal comes out as "-0,2" and that 1600 gets
    // no thousands separator.
    ScopedTextLanguage german(Language::German);
    EXPECT_EQ(readerDecimal(-0.25, 1), "-0,2");
    EXPECT_EQ(readerDecimal(1600, 0), "1600");
}

} // namespace
} // namespace lumivex
