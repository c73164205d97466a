// Looks: the shipped ones load, render and differ; applying one keeps what is the user's;
// the user's own are saved, found after a restart, renamed and deleted, and a file that
// is no look is skipped with a message.

#include "looks/Looks.h"

#include "core/RecordFields.h"
#include "files/SettingsFile.h"
#include "preview/PreviewPicture.h"
#include "texts/Language.h"

#include "../files/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace lumivex {
namespace {

using test::TempFolder;

// Pairs the shipped folder, whose path the build passes in as LUMIVEX_SHIPPED_LOOKS, with an empty
// own folder, so readLooks sees no looks of the user's.
LookFolders shippedOnly()
{
    return { LUMIVEX_SHIPPED_LOOKS, {} };
}

// A record of the user's: every field off its default.
SceneParams usersRecord()
{
    // Both kinds of field are set: text, size and font belong to the user, while textColor,
    // backgroundTop, outlineWidth and shadowOpacity belong to a look. The tests below can then see
    // which side survives withLook and lookRecord.
    SceneParams p;
    p.width = 640;
    p.height = 160;
    p.backgroundImagePath = "bilder/wald.png";
    p.text = "Glas\nT\u00FCr";
    p.fontName = "DejaVu Sans";
    p.fontSize = 24;
    p.fontStyle = FontStyleBold;
    p.textAlignment = 2;
    p.lineSpacing = 1.5f;
    p.letterSpacing = 40;
    p.kerning = 1;
    p.textColor = 0x123456;
    p.backgroundTop = 0xABCDEF;
    p.outlineWidth = 3;
    p.shadowOpacity = 40;
    return p;
}

TEST(Looks, EveryFieldIsALooksOrTheUsers)
{
    // The user keeps what the picture says and how big it is; the look brings the rest.
    const std::set<std::string> users { "width", "height", "backgroundImagePath", "text", "fontName", "fontSize",
        "fontStyle", "textAlignment", "lineSpacing", "letterSpacing", "kerning", "unicodeText" };
    // Walks the whole settings table, so a field added later fails here until it is either listed
    // in users or reported by isLookField.
    for (const SettingsField& field : kSettingsFields)
        EXPECT_EQ(isLookField(field.name), !users.count(field.name)) << field.name;
}

TEST(Looks, ShippedLooksLoadRenderAndDiffer)
{
    const LookShelf shelf = readLooks(shippedOnly());
    // The message reads problems.front() only when the expectation fails, that is when the list is
    // not empty.
    EXPECT_TRUE(shelf.problems.empty()) << shelf.problems.front();
    // At least 12 shipped looks are expected; the missing-folder check at the end counts on the
    // same number.
    ASSERT_GE(shelf.looks.size(), 12u);
    std::set<std::string> ids;
    std::vector<std::vector<std::uint32_t>> pictures;
    for (const Look& look : shelf.looks) {
        SCOPED_TRACE(look.id);
        EXPECT_FALSE(look.own);
        EXPECT_FALSE(look.title.empty());
        // insert gives false in second when the id was seen before, so a duplicate id fails here.
        EXPECT_TRUE(ids.insert(look.id).second);
        // Made of the look's fields alone: the rest is the default record's.
        EXPECT_EQ(lookRecord(look.params), look.params);
        // Rendered with the user's text, at a small size.
        SceneParams shown = withLook(SceneParams {}, look.params);
        // withLook fills a default record with the look's fields; width, height and text, which
        // are user fields, are then set by hand.
        shown.width = 160;
        shown.height = 40;
        shown.text = "Ag";
        OutputSurface surface(shown.width, shown.height);
        // A false result ends this test, so the pictures gathered below line up one to one with
        // shelf.looks.
        ASSERT_TRUE(presentAtScaleOne(surface, shown, 96, {}));
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < surface.height(); ++y)
            pixels.insert(pixels.end(), surface.raster().row(y), surface.raster().row(y) + surface.width());
        // More than 20 distinct pixel words are required, so a blank or single-colour surface
        // fails.
        EXPECT_GT(std::set<std::uint32_t>(pixels.begin(), pixels.end()).size(), 20u) << "a picture of a few colours";
        pictures.push_back(std::move(pixels));
    }
    // Distinct looks: no two give the same record or the same picture.
    for (std::size_t a = 0; a < shelf.looks.size(); ++a)
        for (std::size_t b = a + 1; b < shelf.looks.size(); ++b) {
            // Every unordered pair is compared once: with 12 looks that is 66 pairs, each checked
            // for equal records and for equal pixels.
            EXPECT_FALSE(shelf.looks[a].params == shelf.looks[b].params) << shelf.looks[a].id << " " << shelf.looks[b].id;
            EXPECT_NE(pictures[a], pictures[b]) << shelf.looks[a].id << " " << shelf.looks[b].id;
        }
}

TEST(Looks, ApplyingKeepsWhatIsTheUsers)
{
    const LookShelf shelf = readLooks(shippedOnly());
    // Found by its id.
    const Look* neon = findLook(shelf, "neon-pink");
    ASSERT_TRUE(neon);
    const SceneParams before = usersRecord();
    const SceneParams after = withLook(before, neon->params);
    for (const SettingsField& field : kSettingsFields) {
        SCOPED_TRACE(field.name);
        // field.member is a variant of pointers to SceneParams members. Visiting it reads the same
        // field from after and from the record that should have supplied it: the look for a look
        // field, the user's record otherwise.
        std::visit([&](auto member) {
            EXPECT_EQ(after.*member, (isLookField(field.name) ? neon->params : before).*member);
        }, field.member);
    }
    // The look file holds nothing of the user's.
    const SceneParams stored = lookRecord(before);
    // lookRecord resets the user fields to the default record but keeps the look fields, so
    // textColor 0x123456 from usersRecord survives while text, path and width do not.
    EXPECT_EQ(stored.text, SceneParams {}.text);
    EXPECT_EQ(stored.backgroundImagePath, "");
    EXPECT_EQ(stored.width, SceneParams {}.width);
    EXPECT_EQ(stored.textColor, before.textColor);
}

TEST(Looks, FoundByNameTitleAndGermanTitle)
{
    // Read under the default text language, in which, as the expectations below show, titles come
    // out German.
    const LookShelf german = readLooks(shippedOnly());
    ASSERT_TRUE(findLook(german, "ruby"));
    EXPECT_EQ(findLook(german, "Rubin"), findLook(german, "ruby"));
    EXPECT_EQ(findLook(german, "ruby")->title, "Rubin");
    EXPECT_EQ(findLook(german, "Neon Gr\u00FCn"), findLook(german, "neon-green"));
    // Matching is exact: the English title is not found while German is active, and a difference
    // in case or a trailing space gives no match.
    EXPECT_EQ(findLook(german, "Ruby"), nullptr);
    EXPECT_EQ(findLook(german, "rubin "), nullptr);

    // Switches the texts to English for this scope; the shelf is then read again so its titles
    // come in English.
    const ScopedTextLanguage english(Language::English);
    const LookShelf shelf = readLooks(shippedOnly());
    EXPECT_EQ(findLook(shelf, "ruby")->title, "Ruby");
    EXPECT_EQ(findLook(shelf, "Ruby"), findLook(shelf, "ruby"));
    EXPECT_EQ(findLook(shelf, "Rubin"), findLook(shelf, "ruby")); // the program's own language
}

TEST(Looks, OwnLooksAreSavedFoundAgainRenamedAndDeleted)
{
    TempFolder folder;
    // Own looks go to a nested folder under the temporary one; shipped ones come from the build's
    // folder.
    const LookFolders folders { LUMIVEX_SHIPPED_LOOKS, folder.path("data/lumivex/looks") };
    std::string error;
    // false asks for no overwrite; error holds a reason on failure and is streamed only then.
    ASSERT_TRUE(saveOwnLook(folders, "Mein Blau", usersRecord(), false, &error)) << error;
    ASSERT_TRUE(saveOwnLook(folders, "Abend", withLook(SceneParams {}, SceneParams {}), false, &error)) << error;

    // Found again as a new start would: after the shipped ones, by name.
    LookShelf shelf = readLooks(folders);
    ASSERT_GE(shelf.looks.size(), 2u);
    // Own looks come last, sorted by name: Abend before Mein Blau, although Mein Blau was saved
    // first.
    const Look& first = shelf.looks[shelf.looks.size() - 2];
    const Look& second = shelf.looks.back();
    EXPECT_TRUE(first.own && second.own);
    EXPECT_EQ(first.title, "Abend");
    EXPECT_EQ(second.title, "Mein Blau");
    // What is stored is the user's record with its user fields reset, as lookRecord makes it.
    EXPECT_EQ(second.params, lookRecord(usersRecord()));
    // findLook gives a pointer into the shelf, so it is compared with the element's address.
    EXPECT_EQ(findLook(shelf, "Mein Blau"), &second);

    // Never over another look unasked.
    EXPECT_FALSE(saveOwnLook(folders, "Mein Blau", SceneParams {}, false, &error));
    // The refusal's reason names the look.
    EXPECT_NE(error.find("Mein Blau"), std::string::npos) << error;
    // The file is untouched: its record is still the one saved first.
    EXPECT_EQ(readLooks(folders).looks.back().params, lookRecord(usersRecord()));
    ASSERT_TRUE(saveOwnLook(folders, "Mein Blau", SceneParams {}, true, &error)) << error;
    // With overwrite true the same name is replaced, and the default record reads back unchanged.
    EXPECT_EQ(readLooks(folders).looks.back().params, SceneParams {});

    // A fresh shelf, so the Look handed to renameOwnLook describes the files as they are after the
    // overwrite.
    shelf = readLooks(folders);
    EXPECT_FALSE(renameOwnLook(folders, *findLook(shelf, "Abend"), "Mein Blau", &error));
    // A refused rename leaves the file in place; an own look is stored as its name plus .lvx in
    // the own folder.
    EXPECT_TRUE(std::filesystem::exists(folders.own + "/Abend.lvx"));
    ASSERT_TRUE(renameOwnLook(folders, *findLook(shelf, "Abend"), "Morgen", &error)) << error;
    shelf = readLooks(folders);
    EXPECT_EQ(findLook(shelf, "Abend"), nullptr);
    ASSERT_TRUE(findLook(shelf, "Morgen"));
    ASSERT_TRUE(deleteOwnLook(*findLook(shelf, "Morgen"), &error)) << error;
    // Deleting removes the file, so a new read no longer finds it.
    EXPECT_EQ(findLook(readLooks(folders), "Morgen"), nullptr);

    // Shipped looks stay as they are.
    const Look* ruby = findLook(shelf, "ruby");
    ASSERT_TRUE(ruby);
    // Shipped looks have own false; renaming and deleting them is refused, and the file at
    // ruby->path stays.
    EXPECT_FALSE(renameOwnLook(folders, *ruby, "Rot", &error));
    EXPECT_FALSE(deleteOwnLook(*ruby, &error));
    EXPECT_TRUE(std::filesystem::exists(ruby->path));
}

TEST(Looks, NamesAnOwnLookCannotHave)
{
    const struct {
        const char* name;
        bool usable;
    } cases[] = {
        { "Mein Blau", true }, { "Gr\u00FCn & Gold", true }, { "x", true },
        { "", false }, { " vorn", false }, { "hinten ", false }, { "a/b", false }, { ".", false }, { "..", false },
        { "Zeile\nzwei", false }, { "\xFF\xFE", false }, { "ruby", false }, { "Rubin", false },
    };
    // A name is usable exactly when ownLookNameProblem returns an empty message. Among the
    // refused: empty, blank at either end, a slash, . and .., a line break, and a shipped look's
    // id or German title.
    for (const auto& c : cases)
        EXPECT_EQ(ownLookNameProblem(c.name).empty(), c.usable) << c.name;
    // The length limit falls between 100 and 101 characters.
    EXPECT_FALSE(ownLookNameProblem(std::string(101, 'a')).empty());
    EXPECT_TRUE(ownLookNameProblem(std::string(100, 'a')).empty());
}

TEST(Looks, FilesThatAreNoLooksAreSkippedWithAMessage)
{
    TempFolder folder;
    // No shipped folder, only the own one, so every look and problem here comes from the files
    // written below.
    const LookFolders folders { {}, folder.path("looks") };
    std::filesystem::create_directories(folders.own);
    // Gut.lvx is a real settings file; Kaputt and Leer hold bytes that are no look, notizen.txt
    // lacks the .lvx ending, and Ordner.lvx is a folder.
    ASSERT_TRUE(saveSettings(folders.own + "/Gut.lvx", SceneParams {}));
    test::writeBytes(folders.own + "/Kaputt.lvx", "kein Lumivex");
    test::writeBytes(folders.own + "/Leer.lvx", "");
    test::writeBytes(folders.own + "/notizen.txt", "keine Vorlage");
    std::filesystem::create_directories(folders.own + "/Ordner.lvx");
    const LookShelf shelf = readLooks(folders);
    ASSERT_EQ(shelf.looks.size(), 1u);
    EXPECT_EQ(shelf.looks[0].title, "Gut");
    // Three problems: the .txt file is passed over without one, while the folder with the .lvx
    // name is reported.
    ASSERT_EQ(shelf.problems.size(), 3u);
    for (const char* named : { "Kaputt.lvx", "Leer.lvx", "Ordner.lvx" })
        EXPECT_TRUE(std::any_of(shelf.problems.begin(), shelf.problems.end(),
            [&](const std::string& problem) { return problem.find(named) != std::string::npos; }))
            << named;

    // A shipped folder without its looks names each missing one, and the own ones still come.
    const LookShelf missing = readLooks({ folder.path("nirgends"), folders.own });
    EXPECT_EQ(missing.looks.size(), 1u);
    EXPECT_GE(missing.problems.size(), 12u + 3u);
}

} // namespace
} // namespace lumivex
