// The file commands once a path is chosen: the extension rule, what each writes, and
// the whole message of each failure, in German and in English.

#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "texts/Language.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace lumivex {
namespace {

using test::TempFolder;

// The opening and closing quote marks that the German messages put around a file path.
const std::string kOpen = "\u201E";
const std::string kClose = "\u201C";

// Each pixel gets a colour from its position, so a saved file's bytes depend on every pixel and
// where it sits.
Layer patternLayer(int width, int height)
{
    Layer layer(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            layer.row(y)[x] = packColor((x * 7 + y) & 0xFF, (x * 3 + y * 11 + 1) & 0xFF, (x + y * 5 + 2) & 0xFF);
    return layer;
}

// A record with unusual values, so any change a failed load makes shows when it is compared with a
// fresh copy.
SceneParams sentinelRecord()
{
    SceneParams p;
    p.width = 123;
    p.text = "unberührt";
    p.brightnessUp = 0.25f;
    return p;
}

TEST(FileCommands, TableOfTheMenu)
{
    struct Case {
        int item;
        const char* title;
        ChooserMode mode;
        const char* offered;
        const char* filter;
        const char* extension;
    };
    // Only menu items 2 to 4 are file commands; loading has no extension, because it takes the
    // path as chosen.
    const Case cases[] = {
        { 2, "Bilddaten laden", ChooserMode::Open, "Unbenennt.lvx", "*.lvx", nullptr },
        { 3, "Bilddaten speichern", ChooserMode::Save, "Unbenennt.lvx", "*.lvx", "lvx" },
        { 4, "Bild speichern", ChooserMode::Save, "Unbenennt.bmp", "*.bmp", "bmp" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const FileCommandSpec* command = fileCommand(c.item);
        ASSERT_NE(command, nullptr);
        EXPECT_STREQ(command->title, c.title);
        EXPECT_EQ(command->mode, c.mode);
        EXPECT_STREQ(command->offeredName, c.offered);
        EXPECT_STREQ(command->nameFilter, c.filter);
        if (c.extension) {
            EXPECT_STREQ(command->extension, c.extension);
        } else {
            EXPECT_EQ(command->extension, nullptr);
        }
    }
    // Items outside 2 to 4, negative and 0 included, give a null pointer.
    for (const int other : { -1, 0, 1, 5, 47 })
        EXPECT_EQ(fileCommand(other), nullptr) << other;
}

// The two save commands with the same picture and record, by menu item.
FileCommandResult runSave(int item, const std::string& path, ExtensionRule rule)
{
    // The settings save writes a default record; the image save writes a 5 x 3 pattern layer, with
    // the picture filling the whole layer.
    if (item == kMenuSaveSettings)
        return saveSettingsCommand(path, SceneParams {}, rule);
    return saveImageCommand(path, patternLayer(5, 3), 5, 3, rule);
}

TEST(FileCommands, SavesApplyTheExtensionRule)
{
    struct Case {
        const char* chosen;
        const char* lvx; // the file "Bilddaten speichern" writes
        const char* bmp; // the file "Bild speichern" writes
    };
    // With Append, the command's own extension is added unless the name already ends in it,
    // compared case-sensitively: Szene.LVX gets .lvx, Szene. becomes Szene..lvx, and the dot in
    // ord.ner is not taken as an extension.
    const Case cases[] = {
        { "Szene", "Szene.lvx", "Szene.bmp" },
        { "Szene.lvx", "Szene.lvx", "Szene.lvx.bmp" },
        { "Szene.bmp", "Szene.bmp.lvx", "Szene.bmp" },
        { "Szene.LVX", "Szene.LVX.lvx", "Szene.LVX.bmp" },
        { "Szene.", "Szene..lvx", "Szene..bmp" },
        { "ord.ner/Szene", "ord.ner/Szene.lvx", "ord.ner/Szene.bmp" },
    };
    for (const Case& c : cases) {
        for (const int item : { kMenuSaveSettings, kMenuSaveImage }) {
            for (const ExtensionRule rule : { ExtensionRule::Append, ExtensionRule::AsGiven }) {
                SCOPED_TRACE(std::string(c.chosen) + ", item " + std::to_string(item)
                    + (rule == ExtensionRule::AsGiven ? ", as given" : ""));
                TempFolder folder;
                // The subfolder exists so that the ord.ner case can write into it.
                ASSERT_EQ(::mkdir(folder.path("ord.ner").c_str(), 0755), 0);
                // AsGiven keeps the chosen path unchanged for both commands.
                const std::string expected = folder.path(rule == ExtensionRule::AsGiven ? c.chosen
                        : item == kMenuSaveSettings                                    ? c.lvx
                                                                                       : c.bmp);
                // checkSaveTarget must predict the same path that the save then writes.
                const FileCommandResult checked = checkSaveTarget(item, folder.path(c.chosen), rule);
                EXPECT_TRUE(checked.ok) << checked.message;
                EXPECT_EQ(checked.path, expected);

                const FileCommandResult result = runSave(item, folder.path(c.chosen), rule);
                EXPECT_TRUE(result.ok) << result.message;
                EXPECT_TRUE(result.message.empty());
                EXPECT_EQ(result.path, expected);
                EXPECT_TRUE(test::exists(expected));
                // Counting both folders gives the ord.ner folder plus exactly one written file, so
                // no second file or temporary copy is left.
                const std::size_t files = folder.entries().size() + folder.entries("ord.ner").size();
                EXPECT_EQ(files, 2u) << "the folder and exactly one file";
            }
        }
    }
}

TEST(FileCommands, SavedFilesLoadBackAndLoadingKeepsThePath)
{
    TempFolder folder;
    SceneParams saved;
    saved.text = "Grüße";
    saved.textColor = 0x00336699;
    const FileCommandResult save = saveSettingsCommand(folder.path("Szene"), saved);
    ASSERT_TRUE(save.ok) << save.message;

    // Loading takes the path as chosen: no extension is added.
    SceneParams loaded = sentinelRecord();
    // Loading adds no extension, so Szene without .lvx is not found, the result names the path as
    // given, and the record keeps its sentinel values.
    const FileCommandResult withoutExtension = loadSettingsCommand(folder.path("Szene"), loaded);
    EXPECT_FALSE(withoutExtension.ok);
    EXPECT_EQ(withoutExtension.path, folder.path("Szene"));
    EXPECT_EQ(loaded, sentinelRecord());

    const FileCommandResult load = loadSettingsCommand(folder.path("Szene.lvx"), loaded);
    ASSERT_TRUE(load.ok) << load.message;
    EXPECT_TRUE(load.message.empty());
    EXPECT_EQ(load.path, folder.path("Szene.lvx"));
    EXPECT_EQ(loaded, saved);

    // The image save writes the bytes encodeBitmap produces for the same layer and size, under
    // Bild.bmp.
    const FileCommandResult image = saveImageCommand(folder.path("Bild"), patternLayer(7, 2), 7, 2);
    ASSERT_TRUE(image.ok) << image.message;
    std::string expected;
    ASSERT_TRUE(encodeBitmap(patternLayer(7, 2), 7, 2, expected));
    EXPECT_TRUE(test::readBytes(folder.path("Bild.bmp")) == expected);
}

TEST(FileCommands, EachFailureSaysWhichFileAndWhy)
{
    TempFolder folder;
    // One byte over kMaxSettingsFileSize, which triggers the size-limit message.
    test::writeBytes(folder.path("gross.lvx"), std::string(kMaxSettingsFileSize + 1, 'x'));
    // A text file that is not a settings file, for the wrong-kind message.
    test::writeBytes(folder.path("passwd"), "root:x:0:0:root:/root:/bin/bash\n");
    // Folders named with the appended extensions make saves to ordner meet a folder instead of a
    // file.
    ASSERT_EQ(::mkdir(folder.path("ordner.lvx").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.path("ordner.bmp").c_str(), 0755), 0);
    const Layer presented = patternLayer(40, 30);
    // The text holds any character; a font's name is still a Windows-1252 line.
    SceneParams omega;
    omega.fontName = "Noto \u03A9";

    struct Case {
        const char* name;
        std::function<FileCommandResult()> run;
        std::string path;    // the file the message names
        std::string message; // after "sentence\n"
        // checkedBefore separates faults of the target, which checkSaveTarget already reports with
        // the same message, from faults of the content, found only while saving.
        bool checkedBefore;  // checkSaveTarget already sees the fault
    };
    const std::string missing = folder.path("fehlt/Szene");
    const std::string loadSentence = " konnte nicht geladen werden.\n";
    // Each load case starts from a sentinel record; each save case lists its path with the
    // extension the command appends; the 50 x 10 image fails because 50 exceeds the layer's width
    // of 40.
    const Case cases[] = {
        { "load, no such file", [&] { SceneParams p = sentinelRecord(); return loadSettingsCommand(folder.path("fehlt.lvx"), p); },
            folder.path("fehlt.lvx"), "Die Datei existiert nicht.", false },
        { "load, a folder", [&] { SceneParams p = sentinelRecord(); return loadSettingsCommand(folder.path("ordner.lvx"), p); },
            folder.path("ordner.lvx"), "Das ist ein Ordner, keine Datei.", false },
        { "load, too large", [&] { SceneParams p = sentinelRecord(); return loadSettingsCommand(folder.path("gross.lvx"), p); },
            folder.path("gross.lvx"), "Die Datei ist größer als 8 MiB und wird nicht geladen.", false },
        { "load, a file of another kind", [&] { SceneParams p = sentinelRecord(); return loadSettingsCommand(folder.path("passwd"), p); },
            folder.path("passwd"), "Die Datei enth\u00E4lt keine Lumivex-Bilddaten.", false },
        { "save settings, no such folder", [&] { return saveSettingsCommand(missing, SceneParams {}); },
            missing + ".lvx", "Der Ordner existiert nicht.", true },
        { "save settings onto a folder", [&] { return saveSettingsCommand(folder.path("ordner"), SceneParams {}); },
            folder.path("ordner.lvx"), "Das ist ein Ordner, keine Datei.", true },
        { "save settings, a character Windows-1252 lacks", [&] { return saveSettingsCommand(folder.path("omega"), omega); },
            folder.path("omega.lvx"),
            "Das Zeichen \u201E\u03A9\u201C kann in Bilddaten nicht gespeichert werden.", false },
        { "save image, no such folder", [&] { return saveImageCommand(missing, presented, 40, 30); },
            missing + ".bmp", "Der Ordner existiert nicht.", true },
        { "save image onto a folder", [&] { return saveImageCommand(folder.path("ordner"), presented, 40, 30); },
            folder.path("ordner.bmp"), "Das ist ein Ordner, keine Datei.", true },
        { "save image larger than the picture", [&] { return saveImageCommand(folder.path("gross"), presented, 50, 10); },
            folder.path("gross.bmp"), "Die Bildgröße 50 \u00D7 10 passt nicht in die Vorschaufläche (40 \u00D7 30).", false },
        { "save image from rows, no such folder",
            [&] { return saveImageCommand(missing, 4, 4, [](int, PackedColor* s) -> const PackedColor* { return s; }); },
            missing + ".bmp", "Der Ordner existiert nicht.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileCommandResult result = c.run();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.path, c.path);
        const std::string named = kOpen + c.path + kClose;
        std::string sentence = "Die Datei " + named + " konnte nicht gespeichert werden.\n";
        // The first sentence depends on the command, chosen by the prefix of the case name:
        // loading, saving a picture, or saving settings.
        if (std::string(c.name).starts_with("load"))
            sentence = "Die Datei " + named + loadSentence;
        else if (std::string(c.name).starts_with("save image"))
            sentence = "Das Bild konnte nicht in der Datei " + named + " gespeichert werden.\n";
        EXPECT_EQ(result.message, sentence + c.message);

        if (!std::string(c.name).starts_with("load")) {
            const int item = std::string(c.name).starts_with("save image") ? kMenuSaveImage : kMenuSaveSettings;
            // Dropping the four characters of .lvx or .bmp gives back the name as chosen, for
            // checkSaveTarget to append to again.
            const std::string chosen = c.path.substr(0, c.path.size() - 4);
            const FileCommandResult checked = checkSaveTarget(item, chosen);
            EXPECT_EQ(checked.ok, !c.checkedBefore);
            if (c.checkedBefore) {
                EXPECT_EQ(checked.message, result.message);
            }
        }
    }
    // No failing command left a file behind: only the four prepared entries remain.
    EXPECT_EQ(folder.entries(), (std::vector<std::string> { "gross.lvx", "ordner.bmp", "ordner.lvx", "passwd" }));
}

TEST(FileCommands, FailuresInEnglishKeepThePathAsItIs)
{
    TempFolder folder;
    // A path with what looks like a placeholder and a quote mark of its own.
    ASSERT_EQ(::mkdir(folder.path("a%2b \u201Cx").c_str(), 0755), 0);
    const std::string inside = folder.path("a%2b \u201Cx");
    const std::string missing = inside + "/fehlt/Szene";
    const Layer presented = patternLayer(40, 30);
    SceneParams omega;
    omega.fontName = "Noto \u03A9";

    // Messages are in English for the rest of this scope; they use the other quote marks and keep
    // %1, %2b and the path's own quote mark literally.
    ScopedTextLanguage english(Language::English);
    const struct {
        const char* name;
        std::function<FileCommandResult()> run;
        std::string message;
    } cases[] = {
        { "load, no such file", [&] { SceneParams p; return loadSettingsCommand(inside + "/%1.lvx", p); },
            "The file \u201C" + inside + "/%1.lvx\u201D could not be loaded.\nThe file does not exist." },
        { "save settings, no such folder", [&] { return saveSettingsCommand(missing, SceneParams {}); },
            "The file \u201C" + missing + ".lvx\u201D could not be saved.\nThe folder does not exist." },
        { "save settings, a character Windows-1252 lacks", [&] { return saveSettingsCommand(inside + "/o", omega); },
            "The file \u201C" + inside + "/o.lvx\u201D could not be saved.\n"
            "The character \u201C\u03A9\u201D cannot be stored in a settings file." },
        { "save image larger than the picture", [&] { return saveImageCommand(inside + "/g", presented, 50, 10); },
            "The picture could not be saved in the file \u201C" + inside + "/g.bmp\u201D.\n"
            "The picture size 50 \u00D7 10 does not fit the preview area (40 \u00D7 30)." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileCommandResult result = c.run();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST(FileCommands, FailedLoadLeavesTheRecordWhole)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.path("ordner.lvx").c_str(), 0755), 0);
    test::writeBytes(folder.path("gross.lvx"), std::string(kMaxSettingsFileSize + 1, '\x01'));
    test::writeBytes(folder.path("leer.lvx"), "");
    test::writeBytes(folder.path("utf8.lvx"), "Bilddaten f\xC3\xBCr Lumivex, Version 0.2\r\n");
    // Each of these paths fails: a missing file, a folder, a file too large, an empty file, a
    // header with ü in UTF-8 instead of the single byte, an endless device and an empty path.
    for (const std::string& path : { folder.path("fehlt.lvx"), folder.path("ordner.lvx"), folder.path("gross.lvx"),
             folder.path("leer.lvx"), folder.path("utf8.lvx"), std::string("/dev/zero"), std::string() }) {
        SceneParams p = sentinelRecord();
        EXPECT_FALSE(loadSettingsCommand(path, p).ok) << path;
        // The record still equals the sentinel, so no field was written before the failure was
        // known.
        EXPECT_EQ(p, sentinelRecord()) << path;
    }
    // A settings file that ends after its first line loads, and what it lacks reads as zero.
    test::writeBytes(folder.path("kurz.lvx"), "Bilddaten f\xFCr Lumivex, Version 0.2\r\n");
    SceneParams p = sentinelRecord();
    // The file loads although it holds only the header line, and the load replaces the sentinel's
    // text and width with empty and zero.
    EXPECT_TRUE(loadSettingsCommand(folder.path("kurz.lvx"), p).ok);
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.width, 0);
}

} // namespace
} // namespace lumivex
