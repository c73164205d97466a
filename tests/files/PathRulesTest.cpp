/*
 * Table-driven checks of the path-name helpers. The parameterised suite fixes what extensionPart
 * returns and when ensureExtension appends. The part is whatever follows the last dot of the last
 * component, and both slash and backslash end a component. ensureExtension adds a dot and the
 * extension unless that part already matches it exactly in letter case. The second test runs each
 * file name through hasExtension in both letter-case modes and through the format and kind
 * classifiers, so a change to the shared extension rule shows in every column at once.
 */
#include "files/Export.h"
#include "files/PathRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumivex {
namespace {

struct ExtensionCase {
    const char* path;
    const char* extension;    // the required one
    const char* part;         // what extensionPart gives
    const char* ensured;      // what ensureExtension gives
};

// An empty fixture: TestWithParam only carries one ExtensionCase per generated test into GetParam.
class PathRules : public ::testing::TestWithParam<ExtensionCase> { };

TEST_P(PathRules, ExtensionPartAndEnsureExtension)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(extensionPart(c.path), c.part);
    // Letter case matters here. "Szene.LVX" with extension lvx yields the part LVX, which is not
    // equal, so the result is "Szene.LVX.lvx"; an empty required extension leaves the path
    // untouched.
    EXPECT_EQ(ensureExtension(c.path, c.extension), c.ensured);
}

// Rows covering no dot, a trailing dot (part empty, giving "Szene..lvx"), a longer or space-padded
// extension, dots in a folder name with either separator, a name that is only an extension, a
// trailing separator and an empty path.
INSTANTIATE_TEST_SUITE_P(Table, PathRules,
    ::testing::Values(
        ExtensionCase{"C:\\Bilder\\Szene", "lvx", "", "C:\\Bilder\\Szene.lvx"},
        ExtensionCase{"C:\\Bilder\\Szene", "bmp", "", "C:\\Bilder\\Szene.bmp"},
        ExtensionCase{"C:\\Bilder\\Szene.lvx", "lvx", "lvx", "C:\\Bilder\\Szene.lvx"},
        ExtensionCase{"/home/anna/bild.bmp", "bmp", "bmp", "/home/anna/bild.bmp"},
        ExtensionCase{"Szene.LVX", "lvx", "LVX", "Szene.LVX.lvx"},
        ExtensionCase{"Szene.Lvx", "lvx", "Lvx", "Szene.Lvx.lvx"},
        ExtensionCase{"Szene.bmp", "lvx", "bmp", "Szene.bmp.lvx"},
        ExtensionCase{"Szene.lvx", "bmp", "lvx", "Szene.lvx.bmp"},
        ExtensionCase{"Szene.", "lvx", "", "Szene..lvx"},
        ExtensionCase{"Szene.lvxx", "lvx", "lvxx", "Szene.lvxx.lvx"},
        ExtensionCase{"Szene.lvx ", "lvx", "lvx ", "Szene.lvx .lvx"},
        ExtensionCase{"a.b.lvx", "lvx", "lvx", "a.b.lvx"},
        ExtensionCase{"C:\\Daten.alt\\Szene", "lvx", "", "C:\\Daten.alt\\Szene.lvx"},
        ExtensionCase{"/home/anna/daten.alt/szene", "bmp", "", "/home/anna/daten.alt/szene.bmp"},
        ExtensionCase{"C:\\Daten.alt/Szene", "lvx", "", "C:\\Daten.alt/Szene.lvx"},
        ExtensionCase{"/daten.alt\\Szene", "lvx", "", "/daten.alt\\Szene.lvx"},
        ExtensionCase{"/home/anna/.lvx", "lvx", "lvx", "/home/anna/.lvx"},
        ExtensionCase{"Ordner/", "lvx", "", "Ordner/.lvx"},
        ExtensionCase{"Szene", "", "", "Szene"},
        ExtensionCase{"", "lvx", "", ".lvx"}));

// The one extension rule in its two letter cases, and what the names are taken to be.
struct NameCase {
    const char* path;
    const char* extension;
    bool exact;                           // hasExtension(..., Exact)
    bool any;                             // hasExtension(..., Any)
    std::optional<ImageFormat> format;    // imageFormatOf
    bool picture;                         // isPictureFileName
    bool settings;                        // isSettingsFileName
};

TEST(ExtensionRule, EitherLetterCase)
{
    // Only PNG and BMP map to an ImageFormat in these rows; jpg and jpeg names count as pictures
    // yet give std::nullopt.
    constexpr auto png = ImageFormat::Png;
    constexpr auto bmp = ImageFormat::Bmp;
    const NameCase cases[] = {
        { "bild.png", "png", true, true, png, true, false },
        { "bild.PNG", "png", false, true, png, true, false },
        { "bild.Bmp", "bmp", false, true, bmp, true, false },
        { "/a/b.JPEG", "jpeg", false, true, std::nullopt, true, false },
        { "foto.jpg", "jpg", true, true, std::nullopt, true, false },
        { "Szene.LVX", "lvx", false, true, std::nullopt, false, true },
        { "Szene.lvx", "lvx", true, true, std::nullopt, false, true },
        { "bild.pngx", "png", false, false, std::nullopt, false, false },
        { "bild.pn", "png", false, false, std::nullopt, false, false },
        { "png", "png", false, false, std::nullopt, false, false },
        { "bild.", "png", false, false, std::nullopt, false, false },
        { "ordner.png/bild", "png", false, false, std::nullopt, false, false },
        { "C:\\ordner.PNG\\bild", "png", false, false, std::nullopt, false, false },
        { "C:\\ordner\\bild.Png", "png", false, true, png, true, false },
        { "/home/anna/.bmp", "bmp", true, true, bmp, true, false },
        // Only ASCII letters have a case: a non-ASCII byte is compared as it is.
        { "bild.p\xC3\xA4g", "p\xC3\x84g", false, false, std::nullopt, false, false },
        { "bild.png ", "png", false, false, std::nullopt, false, false },
    };
    for (const NameCase& c : cases) {
        // Tags every failing expectation with the path, since five checks per row share one loop.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(hasExtension(c.path, c.extension, LetterCase::Exact), c.exact);
        EXPECT_EQ(hasExtension(c.path, c.extension, LetterCase::Any), c.any);
        EXPECT_EQ(imageFormatOf(c.path), c.format);
        EXPECT_EQ(isPictureFileName(c.path), c.picture);
        EXPECT_EQ(isSettingsFileName(c.path), c.settings);
    }
}

} // namespace
} // namespace lumivex
