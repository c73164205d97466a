// --look and --list-looks: the same looks as the program's gallery, shipped and own.

#include "files/SettingsFile.h"
#include "looks/Looks.h"

#include "../files/TempFolder.h"
#include "RenderRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivex {
namespace {

using test::readFile;
using test::RunResult;

class LookCommandTest : public test::RenderCommandFixture {
protected:
    void SetUp() override
    {
        test::RenderCommandFixture::SetUp();
        // The user's own looks in the test's folder, never in the home folder.
        environment = { { "LANGUAGE", "de" }, { "XDG_DATA_HOME", path("data") } };
        folders = { {}, path("data") + "/lumivex/looks" };
    }
    SceneParams written(const std::string& file)
    {
        SceneParams p;
        EXPECT_TRUE(loadSettings(path(file), p)) << file;
        return p;
    }
    LookFolders folders;
};

TEST_F(LookCommandTest, ListNamesEveryLookWithItsTitle)
{
    std::string error;
    SceneParams mine;
    mine.textColor = 0x00FF00;
    ASSERT_TRUE(saveOwnLook(folders, "Mein Gr\u00FCn", mine, false, &error)) << error;
    RunResult r = run({ "--list-looks" });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("ruby         Rubin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("neon-green   Neon Gr\u00FCn\n"), std::string::npos) << r.out;
    // Own looks after the shipped ones, marked.
    const std::size_t own = r.out.find("Mein Gr\u00FCn (eigene Vorlage)");
    ASSERT_NE(own, std::string::npos) << r.out;
    EXPECT_GT(own, r.out.find("neon-green"));
    EXPECT_EQ(r.err, "");

    environment[0].second = "en";
    r = run({ "--list-looks" });
    EXPECT_NE(r.out.find("ruby         Ruby\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Mein Gr\u00FCn (your own look)"), std::string::npos) << r.out;

    // A broken file among the own looks is named on standard error, the list still comes.
    test::writeBytes(folders.own + "/Kaputt.lvx", "nichts");
    r = run({ "--list-looks" });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Kaputt.lvx"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("ruby"), std::string::npos);
}

TEST_F(LookCommandTest, LookAppliesAfterTheSettingsAndBeforeSet)
{
    SceneParams base;
    base.text = "Basis";
    base.width = 320;
    base.height = 80;
    base.fontName = "DejaVu Sans";
    ASSERT_TRUE(saveSettings(path("basis.lvx"), base));
    const LookShelf shelf = readLooks({ LUMIVEX_SHIPPED_LOOKS_FOR_CLI, {} });
    const Look* gold = findLook(shelf, "gold");
    ASSERT_TRUE(gold);

    for (const char* name : { "gold", "Gold" }) {
        SCOPED_TRACE(name);
        const RunResult r = run({ "--settings", path("basis.lvx"), "--look", name, "--write-settings", path("a.lvx"),
            "--output", path("a.bmp") });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(written("a.lvx"), withLook(base, gold->params));
    }
    // --set after the look wins, whatever the order on the command line.
    RunResult r = run({ "--set", "textColor=0000FF", "--look", "gold", "--settings", path("basis.lvx"),
        "--write-settings", path("b.lvx"), "--output", path("b.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SceneParams expected = withLook(base, gold->params);
    expected.textColor = 0x0000FF;
    EXPECT_EQ(written("b.lvx"), expected);

    // An own look by its name.
    std::string error;
    SceneParams mine;
    mine.backgroundTop = 0x102030;
    ASSERT_TRUE(saveOwnLook(folders, "Dunkel", mine, false, &error)) << error;
    r = run({ "--settings", path("basis.lvx"), "--look", "Dunkel", "--write-settings", path("c.lvx"), "--output",
        path("c.bmp") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(written("c.lvx"), withLook(base, lookRecord(mine)));

    // The same look for every job of a batch: pictures as single calls make them.
    setInput("{\"output\": \"" + path("job.bmp") + "\"}\n");
    r = run({ "--settings", path("basis.lvx"), "--look", "gold", "--batch", "-", "--progress", "never" });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(path("job.bmp")), readFile(path("a.bmp")));
}

TEST_F(LookCommandTest, UnknownOrRepeatedLookIsAUsageError)
{
    RunResult r = run({ "--look", "Regenbogen", "--output", path("x.bmp") });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Regenbogen"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--list-looks"), std::string::npos) << r.err;
    r = run({ "--look", "ruby", "--look", "gold", "--output", path("x.bmp") });
    EXPECT_EQ(r.exitCode, 2);
    r = run({ "--look", "--output", path("x.bmp") });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(path("x.bmp")));
}

} // namespace
} // namespace lumivex
