// The English tables themselves: every entry complete, with the placeholders, line breaks
// help fills and surrounding blanks of its German, English quotation marks, and no German key twice.
#include "texts/EnglishTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace lumivex {
namespace {

// Collects every "%" followed by a digit 1 to 9 as a two-character token, kept in a multiset so
// that how often each appears matters too; "%10" yields "%1", a "%" as the last character is never
// looked at, and empty text gives an empty set.
std::multiset<std::string> placeholdersOf(std::string_view text)
{
    std::multiset<std::string> found;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] == '%' && text[at + 1] >= '1' && text[at + 1] <= '9')
            found.insert(std::string(text.substr(at, 2)));
    }
    return found;
}

// The "@NAME@" fills of the help, put in after translation.
std::multiset<std::string> fillsOf(std::string_view text)
{
    std::multiset<std::string> found;
    // The search always resumes after the closing "@" of a fill that is a word; otherwise it
    // resumes at that closing "@", so it can open the next fill: in "a@b@NAME@", "@b@" is rejected
    // and "@NAME@" is then found.
    for (std::size_t at = text.find('@'); at != std::string_view::npos;) {
        const std::size_t end = text.find('@', at + 1);
        if (end == std::string_view::npos)
            break;
        const std::string_view name = text.substr(at + 1, end - at - 1);
        const bool word = !name.empty()
            && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
        if (word)
            found.insert(std::string(name));
        at = text.find('@', word ? end + 1 : end);
    }
    return found;
}

std::size_t countOf(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    // Counts occurrences that do not overlap, because each search resumes past the whole piece
    // just found; "\n\n\n" holds "\n\n" once.
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// Returns the leading (front) or trailing run of spaces and newlines: "  Hi\n" gives "  " and
// "\n"; text made only of blanks is returned whole for both sides.
std::string_view edge(std::string_view text, bool front)
{
    const std::size_t first = text.find_first_not_of(" \n");
    if (first == std::string_view::npos)
        return text;
    return front ? text.substr(0, first) : text.substr(text.find_last_not_of(" \n") + 1);
}

TEST(EnglishTextsTest, EveryEntryMatchesItsGerman)
{
    // Holds views into the table strings, so a German key that turns up a second time fails the
    // insert.
    std::set<std::string_view> seen;
    for (const TextPair& pair : englishTexts()) {
        SCOPED_TRACE(std::string(pair.german));
        EXPECT_FALSE(pair.german.empty());
        EXPECT_FALSE(pair.english.empty());
        EXPECT_TRUE(seen.insert(pair.german).second) << "German key twice";
        EXPECT_EQ(placeholdersOf(pair.english), placeholdersOf(pair.german));
        EXPECT_EQ(fillsOf(pair.english), fillsOf(pair.german));
        EXPECT_EQ(countOf(pair.english, "\n"), countOf(pair.german, "\n"));
        EXPECT_EQ(edge(pair.english, true), edge(pair.german, true));
        EXPECT_EQ(edge(pair.english, false), edge(pair.german, false));
        // English text must not contain the German low opening quote.
        EXPECT_EQ(countOf(pair.english, "\u201E"), 0u) << "German opening quote in English";
        // The English opening and closing curly quotes must appear equally often.
        EXPECT_EQ(countOf(pair.english, "\u201C"), countOf(pair.english, "\u201D"));
    }
}

TEST(EnglishTextsTest, JoinedTablesHoldEveryFolder)
{
    std::size_t total = 0;
    // The joined list must have exactly as many entries as these seven tables together; only the
    // counts are compared, not the order or the contents.
    for (std::span<const TextPair> table : { kEnglishCore, kEnglishFiles, kEnglishPictures, kEnglishVector, kEnglishLooks, kEnglishJobs, kEnglishCli })
        total += table.size();
    EXPECT_EQ(englishTexts().size(), total);
}

} // namespace
} // namespace lumivex
