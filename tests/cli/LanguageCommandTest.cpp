// The renderer in the user's language: which language each environment gives (the help
// and a message), and what machines read staying the same in every language (settings
// files, pictures, field names and defaults, decimal points, the batch's JSON lines).

#include "RenderRunner.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

using test::readFile;
using test::RunResult;

// setLanguage fills the fixture's environment with the four variables; the one-argument form sets
// LANGUAGE, removes both LC_ variables and sets LANG to C.UTF-8.
class LanguageCommandTest : public test::RenderCommandFixture {
protected:
    // The four variables the language comes from, each set or ("") removed.
    void setLanguage(const char* language, const char* lcAll, const char* lcMessages, const char* lang)
    {
        environment = { { "LANGUAGE", language }, { "LC_ALL", lcAll }, { "LC_MESSAGES", lcMessages }, { "LANG", lang } };
    }
    void setLanguage(const char* language) { setLanguage(language, "", "", "C.UTF-8"); }
};

// The complete expected standard error for --size 800, including the help hint line; it is
// compared whole, so any change of wording fails.
constexpr const char* kGermanSizeMessage = "lumivex-render: --size erwartet BxH, z. B. 800x200, nicht \"800\".\n"
                                           "Hilfe: lumivex-render --help\n";
constexpr const char* kEnglishSizeMessage = "lumivex-render: --size expects WIDTHxHEIGHT, e.g. 800x200, not \"800\".\n"
                                            "Help: lumivex-render --help\n";

TEST_F(LanguageCommandTest, EnvironmentChoosesTheLanguageOfHelpAndMessages)
{
    // Each row sets LANGUAGE, LC_ALL, LC_MESSAGES and LANG and states whether German is expected.
    // For example, "fr:de" with a German LANG gives English, "de:en" with an English LANG gives
    // German, LC_ALL=C beats a German LANG but not LANGUAGE=de, and LC_ALL in English beats a
    // German LC_MESSAGES.
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool german;
    } rows[] = {
        { "de", "", "", "", true },
        { "", "", "", "de_DE.UTF-8", true },
        { "", "", "", "de_AT.UTF-8", true },
        { "", "", "", "C.UTF-8", false },
        { "", "", "", "", false },
        { "", "", "", "nds_DE.UTF-8", false },
        { "fr:de", "", "", "de_DE.UTF-8", false },
        { "de:en", "", "", "en_US.UTF-8", true },
        { "en_GB:de", "", "", "de_DE.UTF-8", false },
        { "", "C", "", "de_DE.UTF-8", false },
        { "de", "C", "", "", true },
        { "", "en_US.UTF-8", "de_DE.UTF-8", "", false },
        { "", "", "de_CH.UTF-8", "en_GB.UTF-8", true },
    };
    // For every row, both the help's first words and a usage error must be in the expected
    // language.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("LANGUAGE=") + row.language + " LC_ALL=" + row.lcAll + " LC_MESSAGES="
            + row.lcMessages + " LANG=" + row.lang);
        setLanguage(row.language, row.lcAll, row.lcMessages, row.lang);
        const RunResult help = run({ "--help" });
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.starts_with(row.german ? "Aufruf: lumivex-render " : "Usage: lumivex-render ")) << help.out;
        const RunResult bad = run({ "--size", "800", "--output", path("a.png") });
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.err, row.german ? kGermanSizeMessage : kEnglishSizeMessage);
    }
}

// The English help: every option of the German one, the limits filled in, no German left.
TEST_F(LanguageCommandTest, EnglishHelpNamesEveryOptionOfTheGerman)
{
    setLanguage("de");
    const std::string german = run({ "--help" }).out;
    setLanguage("en");
    const std::string english = run({ "--help" }).out;
    // Collects long options, "-j N" and @NAME@ words; sorting and removing repeats makes order and
    // repetition irrelevant, so only the set of names must match.
    const std::regex option("--[a-z-]+|-j N|@[A-Z]+@");
    const auto optionsOf = [&](const std::string& text) {
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
            found.push_back(it->str());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };
    // Guards against both helps being empty, in which case the two lists would match trivially.
    EXPECT_FALSE(optionsOf(german).empty());
    EXPECT_EQ(optionsOf(english), optionsOf(german));
    // The English help must state these limits in English form.
    for (const char* limit : { "800x200", "1 to 8192", "0.5 to 3.0", "1, 2, 4 or 8", "at most 3 MiB" })
        EXPECT_NE(english.find(limit), std::string::npos) << limit << " in\n" << english;
    // None of these German letters or word pieces may remain in the English help.
    for (const char* german_word : { "\u00E4", "\u00F6", "\u00FC", " oder ", "Vorgabe", "Auftr" })
        EXPECT_EQ(english.find(german_word), std::string::npos) << german_word << " in\n" << english;
}

// Settings files and pictures are the same bytes in every language; decimals take a
// point in both, and a comma in neither.
TEST_F(LanguageCommandTest, FilesAndDecimalPointsAreTheSameInEveryLanguage)
{
    // Each language renders the same scene, with decimal points and text containing a no-break
    // space and a u with umlaut.
    for (const char* language : { "de", "en" }) {
        SCOPED_TRACE(language);
        setLanguage(language);
        const std::string suffix = std::string("-") + language;
        const RunResult made = run({ "--set", "lineSpacing=1.5", "--set", "textElevation=0.25", "--text",
            "Glas\u00A0T\u00FCr", "--size", "120x40", "--write-settings", path("s" + suffix + ".lvx"), "--output",
            path("p" + suffix + ".png") });
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.err, "");
        // A decimal comma is rejected with exit 2 in both languages, both through --set, whose
        // message quotes the value, and through --line-spacing.
        const RunResult comma = run({ "--set", "lineSpacing=1,5", "--output", path("c.png") });
        EXPECT_EQ(comma.exitCode, 2);
        EXPECT_NE(comma.err.find("1,5"), std::string::npos) << comma.err;
        const RunResult spacing = run({ "--line-spacing", "1,5", "--output", path("c.png") });
        EXPECT_EQ(spacing.exitCode, 2) << spacing.err;
    }
    // The settings files and the pictures of both languages must match byte for byte.
    const std::string german = readFile(path("s-de.lvx"));
    ASSERT_FALSE(german.empty());
    EXPECT_EQ(readFile(path("s-en.lvx")), german);
    EXPECT_TRUE(german.starts_with("Bilddaten f\xFCr Lumivex")) << "the identification line stays Windows-1252 German";
    EXPECT_EQ(readFile(path("p-en.png")), readFile(path("p-de.png")));
}

// --list-fields: the words change, the names and the defaults do not.
TEST_F(LanguageCommandTest, FieldListKeepsNamesAndDefaults)
{
    // Splits each output line into a name, up to the first blank, and a default, after the last
    // double blank; a line without a double blank gives an empty default. A line "a b  c" gives
    // ("a", "c"). A final line end adds no empty row.
    const auto columns = [](const std::string& list) {
        // Name: up to the first blank; default: after the last run of two blanks.
        std::vector<std::pair<std::string, std::string>> rows;
        std::size_t start = 0;
        while (start < list.size()) {
            const std::size_t end = list.find('\n', start);
            const std::string line = list.substr(start, end - start);
            const std::size_t gap = line.rfind("  ");
            rows.emplace_back(line.substr(0, line.find(' ')), gap == std::string::npos ? "" : line.substr(gap + 2));
            start = end == std::string::npos ? list.size() : end + 1;
        }
        return rows;
    };
    setLanguage("de");
    const RunResult german = run({ "--list-fields" });
    setLanguage("en");
    const RunResult english = run({ "--list-fields" });
    ASSERT_EQ(german.exitCode, 0);
    ASSERT_EQ(english.exitCode, 0);
    // Only the heading words differ between the languages.
    EXPECT_TRUE(german.out.starts_with("Feld ")) << german.out;
    EXPECT_TRUE(english.out.starts_with("Field ")) << english.out;
    const auto germanRows = columns(german.out);
    const auto englishRows = columns(english.out);
    ASSERT_EQ(englishRows.size(), germanRows.size());
    // Guards against a list so short that the comparison would prove little.
    ASSERT_GT(germanRows.size(), 20u);
    // Starts at 1 to skip the heading row, whose words differ between the languages.
    for (std::size_t k = 1; k < germanRows.size(); ++k) {
        EXPECT_EQ(englishRows[k].first, germanRows[k].first) << k;
        EXPECT_EQ(englishRows[k].second, germanRows[k].second) << k;
    }
    EXPECT_NE(english.out.find("lineSpacing"), std::string::npos);
    // The English list must show the lineSpacing range in this form.
    EXPECT_NE(english.out.find("0.5 to 3 "), std::string::npos) << english.out;
}

// A batch: the JSON lines keep their keys and values; only the error text is in the
// user's language, as is the progress line.
TEST_F(LanguageCommandTest, BatchLinesKeepTheirKeysAndWordTheErrorInTheLanguage)
{
    test::writeBytes(path("jobs.jsonl"), "{\"output\": \"" + path("good.png") + "\", \"text\": \"a\"}\n"
            + "{\"output\": \"" + path("bad.png") + "\", \"colour\": \"x\"}\n");
    const struct {
        const char* language;
        const char* error;
        const char* progress;
    } rows[] = {
        { "de", "unbekannter Schl\u00FCssel \u201Ecolour\u201C; erlaubt sind", "2/2 Bilder \u00B7 " },
        { "en", "unknown key \u201Ccolour\u201D; allowed are", "2/2 pictures \u00B7 " },
    };
    std::vector<std::string> goodLines;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        setLanguage(row.language);
        // One job at a time; the test takes the first output line as the good job's and the rest
        // as the bad job's.
        const RunResult r = run({ "--batch", path("jobs.jsonl"), "-j", "1", "--progress", "always" });
        EXPECT_EQ(r.exitCode, 1);
        const std::size_t split = r.out.find('\n');
        ASSERT_NE(split, std::string::npos) << r.out;
        goodLines.push_back(r.out.substr(0, split));
        const std::string bad = r.out.substr(split + 1);
        // The keys, their order and the output path stay the same in every language; only the
        // error text after this prefix changes.
        const std::string badStart = "{\"line\": 2, \"output\": \"" + path("bad.png") + "\", \"ok\": false, \"error\": \"";
        EXPECT_TRUE(bad.starts_with(badStart)) << bad;
        EXPECT_NE(bad.find(row.error), std::string::npos) << bad;
        EXPECT_TRUE(bad.ends_with("\"}\n")) << bad;
        EXPECT_NE(r.err.find(row.progress), std::string::npos) << r.err;
    }
    // The good job's line must be identical in both languages and have exactly this form.
    ASSERT_EQ(goodLines.size(), 2u);
    EXPECT_EQ(goodLines[0], "{\"line\": 1, \"output\": \"" + path("good.png") + "\", \"ok\": true}");
    EXPECT_EQ(goodLines[1], goodLines[0]);
}

} // namespace
} // namespace lumivex
