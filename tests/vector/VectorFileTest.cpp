// The vector files as files: the SVG well-formed and self-contained (xmllint), its glyphs
// defined once; the PDF's images (pdfimages) and information (pdfinfo); the text as the
// title of both, whatever it holds; the same bytes for the same scene at any factor
// (SVG) and run (PDF); failures and cancels.

#include "VectorTestSupport.h"

#include "core/SceneFont.h"

#include <set>
#include <sstream>

namespace lumivex::test {
namespace {

// Tests the vector files by running external tools on them in a `TempFolder` of each test and
// comparing what the tools print. `xpath` and `pdfInfo` wrap `runTool` and reduce the tool's
// output to one string that the checks compare with a plain expected value. The parameterised
// fixture applies each `FileCase`'s change to default `SceneParams`, builds the font from them,
// and sets transparency and an optional background picture on the request; both the SVG checks and
// the PDF image count then run on every case. The other tests each set up their own scene for
// title text, page size, repeatable bytes, SVG size across factors, and the failure results.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// xmllint's answer to an XPath expression over the file.
std::string xpath(const std::string& file, const std::string& expression, const TempFolder& folder)
{
    // The expression travels as one argument to the spawned program with no shell in between, so
    // its quotes and brackets need no escaping.
    const std::vector<std::string> args { "xmllint", "--xpath", expression, file };
    const ToolRun run = runTool(args, folder.root());
    // A nonzero exit is recorded here but the trimmed output is still returned, so the caller's
    // own comparison reports the value as well.
    EXPECT_EQ(run.exitCode, 0) << run.describe(args);
    return trimmed(run.out);
}

// The distinct glyphs with ink of the scene's text, asked of the font itself.
std::size_t distinctGlyphs(const SceneParams& params, const SceneFont& font)
{
    // The keys go into a set, so a glyph that appears on several lines, or several times on one
    // line, counts once; the SVG test expects exactly this many defined glyph paths.
    const std::shared_ptr<const SetText> set = font.setText(params.text, typographyOf(params));
    std::set<std::uint64_t> keys;
    for (std::size_t line = 0; line < set->lineWidths.size(); ++line)
        for (const LineGlyph& g : font.lineGlyphs(*set, line))
            keys.insert(g.key);
    return keys.size();
}

// `change` edits default `SceneParams`, and `transparent` and `picture` go into the request;
// `expectedImages` is one only for the shadow, softened reflection and opaque picture cases.
struct FileCase {
    const char* name;
    std::function<void(SceneParams&)> change;
    bool transparent = false;
    bool picture = false;
    int expectedImages = 0; // rows of type "image" in the PDF
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::shared_ptr<const DecodedPicture> plainPicture()
{
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = 40;
    picture->height = 20;
    // 800 is 40 times 20, so every pixel of the picture gets the same value.
    picture->pixels.assign(800, 0xFF3080C0u);
    return picture;
}

const FileCase kFileCases[] = {
    { "default", [](SceneParams&) {} },
    { "no_text", [](SceneParams& p) { p.text.clear(); } },
    { "outline", [](SceneParams& p) { p.outlineWidth = 3; } },
    { "transparent", [](SceneParams&) {}, true },
    { "repeated_glyphs_on_three_lines", [](SceneParams& p) {
         p.text = "Glas\nals Glas\nsalsa";
         p.height = 400;
         p.fontSize = 16;
     } },
    { "shadow", [](SceneParams& p) { p.shadowOpacity = 50; }, false, false, 1 },
    { "shadow_and_outline", [](SceneParams& p) { p.shadowOpacity = 50; p.outlineWidth = 2; }, false, false, 1 },
    { "softened_reflection", [](SceneParams& p) { p.reflectionSoftening = 10; }, false, false, 1 },
    { "picture", [](SceneParams&) {}, false, true, 1 },
    { "picture_left_out_when_transparent", [](SceneParams&) {}, true, true, 0 },
};

class VectorFileTest : public testing::TestWithParam<FileCase> {
protected:
    void SetUp() override
    {
        // The change must come before `vectorFont`, because the font is built from the params, so
        // text and size edits have to be in place first.
        GetParam().change(params);
        font = vectorFont(params, 1);
        // A fatal failure in `SetUp` makes gtest skip the test body, so the body never
        // dereferences a null font.
        ASSERT_TRUE(font);
        request.transparent = GetParam().transparent;
        if (GetParam().picture)
            request.background = plainPicture();
    }

    SceneParams params;
    std::unique_ptr<SceneFont> font;
    VectorRequest request;
    TempFolder folder;
};

TEST_P(VectorFileTest, SvgIsWellFormedSelfContainedAndDefinesEachGlyphOnce)
{
    const std::string file = folder.path("picture.svg");
    writeBytes(file, vectorBytes(VectorFormat::Svg, params, *font, request));
    const std::vector<std::string> lint { "xmllint", "--noout", file };
    const ToolRun run = runTool(lint, folder.root());
    EXPECT_EQ(run.exitCode, 0) << run.describe(lint);
    // Elements are matched by `local-name()`, so a namespace prefix cannot hide one; each listed
    // name must count zero.
    for (const char* name : { "text", "script", "style", "foreignObject", "a", "tspan" })
        EXPECT_EQ(xpath(file, std::string("count(//*[local-name()='") + name + "'])", folder), "0") << name;
    EXPECT_EQ(xpath(file, "count(//@style)", folder), "0");
    // Every reference points into the file: #id, url(#id) or data.
    EXPECT_EQ(xpath(file,
                  "count(//@*[local-name()='href'][not(starts-with(., '#')) and not(starts-with(., 'data:'))])", folder),
        "0");
    // Any attribute value that contains `url(` must begin with `url(#`, which keeps paint
    // references inside the file.
    EXPECT_EQ(xpath(file, "count(//@*[contains(., 'url(') and not(starts-with(., 'url(#'))])", folder), "0");
    EXPECT_EQ(xpath(file, "count(//*[local-name()='image'][not(starts-with(@*[local-name()='href'], 'data:image/png;base64,'))])",
                  folder),
        "0");
    // Ids are unique, and there is one path per distinct glyph.
    const std::string ids = xpath(file, "//@id", folder);
    // The output of `//@id` is split on whitespace and each word is taken as one id entry; seeing
    // the same word twice fails the test.
    std::istringstream words(ids);
    std::set<std::string> seen;
    for (std::string id; words >> id;)
        EXPECT_TRUE(seen.insert(id).second) << id << " twice";
    // This counts only paths that carry an id and sit directly in a `defs` child of the root, and
    // it must equal the font's distinct glyph count.
    EXPECT_EQ(xpath(file, "count(/*/*[local-name()='defs']/*[local-name()='path'][@id])", folder),
        std::to_string(distinctGlyphs(params, *font)));
    EXPECT_EQ(xpath(file, "count(//*[local-name()='title'])", folder), "1");
    // Besides being unique, the title must be the root's first child element.
    EXPECT_EQ(xpath(file, "local-name(/*/*[1])", folder), "title");
}

TEST_P(VectorFileTest, PdfHoldsAnImageOnlyForWhatIsNotAVector)
{
    const std::string file = folder.path("picture.pdf");
    writeBytes(file, vectorBytes(VectorFormat::Pdf, params, *font, request));
    const std::vector<std::string> args { "pdfimages", "-list", file };
    const ToolRun run = runTool(args, folder.root());
    // `ASSERT` is used because parsing the listing makes no sense when the tool failed.
    ASSERT_EQ(run.exitCode, 0) << run.describe(args);
    // Rows of type "image"; a soft mask of one is a row of type "smask".
    std::istringstream rows(run.out);
    int images = 0;
    std::string line;
    std::vector<std::string> interpolated;
    // The header line parses into ten words but its type word is "type", and the dashed separator
    // is a single word, so the extraction fails; only rows whose third field is "image" are
    // counted.
    while (std::getline(rows, line)) {
        std::istringstream fields(line);
        std::string page, number, type, width, height, colour, comp, bpc, enc, interp;
        if (fields >> page >> number >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp
            && type == "image") {
            ++images;
            // The tenth field is the interpolate column, and every counted image must say "yes".
            interpolated.push_back(interp);
        }
    }
    EXPECT_EQ(images, GetParam().expectedImages) << run.out;
    for (const std::string& interp : interpolated)
        EXPECT_EQ(interp, "yes") << "an image to be drawn smoothly:\n" << run.out;
}

std::string caseName(const testing::TestParamInfo<FileCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scenes, VectorFileTest, testing::ValuesIn(kFileCases), caseName);

// The pdfinfo field `name`, as it prints it.
std::string pdfInfo(const std::string& file, const std::string& name, const TempFolder& folder)
{
    // `-enc UTF-8` keeps non-ASCII titles comparable as UTF-8 strings, and `-isodates` prints the
    // creation date in the ISO form that the determinism test expects.
    const std::vector<std::string> args { "pdfinfo", "-enc", "UTF-8", "-isodates", file };
    const ToolRun run = runTool(args, folder.root());
    EXPECT_EQ(run.exitCode, 0) << run.describe(args);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0) {
            const std::size_t value = line.find_first_not_of(' ', name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    // A missing field returns a marker that no expected value equals, so the failure message shows
    // which field was absent.
    return "(no " + name + ")";
}

TEST(VectorTitleTest, TheTextIsTheTitleOfBothWhateverItHolds)
{
    struct Title {
        std::string text;
        std::string svg; // the SVG's title as XML reads it back
        std::string pdf;
    };
    // An empty `pdf` expectation means the PDF is not written or checked for that entry.
    const Title titles[] = {
        { "a<b & \"c\"\u200Fd", "a<b & \"c\"\u200Fd", "a<b & \"c\"\u200Fd" },
        { "Glas \u05D0\u05D5\u05E8 (Licht) \\ \u00DF", "Glas \u05D0\u05D5\u05E8 (Licht) \\ \u00DF",
            "Glas \u05D0\u05D5\u05E8 (Licht) \\ \u00DF" },
        // What XML cannot hold is left out of the SVG; bytes that are not UTF-8 read as U+FFFD.
        { std::string("a\x01" "b\xEF\xBF\xBE" "c\xFF" "d"), "abc\uFFFDd", "" },
    };
    TempFolder folder;
    // The same folder and file names are reused on every pass, so each entry overwrites the
    // previous files.
    for (const Title& t : titles) {
        SceneParams params;
        params.text = t.text;
        const std::unique_ptr<SceneFont> font = vectorFont(params, 1);
        ASSERT_TRUE(font);
        const std::string svg = folder.path("title.svg");
        writeBytes(svg, vectorBytes(VectorFormat::Svg, params, *font, {}));
        const std::vector<std::string> lint { "xmllint", "--noout", svg };
        // The SVG must stay well-formed whatever the title holds, before its title is read back.
        EXPECT_EQ(runTool(lint, folder.root()).exitCode, 0) << t.svg;
        EXPECT_EQ(xpath(svg, "string(//*[local-name()='title'])", folder), t.svg);
        if (t.pdf.empty())
            continue;
        const std::string pdf = folder.path("title.pdf");
        writeBytes(pdf, vectorBytes(VectorFormat::Pdf, params, *font, {}));
        EXPECT_EQ(pdfInfo(pdf, "Title", folder), t.pdf);
    }
}

TEST(VectorPdfTest, PageIsThePictureInPointsAtTheResolution)
{
    TempFolder folder;
    SceneParams params;
    for (const int dpi : { 96, 144, 300 }) {
        const std::unique_ptr<SceneFont> font = vectorFont(params, 2, dpi);
        ASSERT_TRUE(font);
        VectorOptions options;
        // The font is built with the same factor and dpi as the options, so glyph sizes match the
        // page.
        options.factor = 2;
        options.dpiY = dpi;
        StringSink sink;
        ASSERT_TRUE(writeVectorPicture(VectorFormat::Pdf, params, *font, options, sink).ok);
        const std::string pdf = folder.path("page.pdf");
        writeBytes(pdf, sink.bytes());
        std::ostringstream size;
        // Points are pixels times 72 over dpi: at 144 dpi, 1600 by 400 pixels gives "800 x 200
        // pts", and at 96 dpi "1200 x 300 pts", matching pdfinfo's integer printing.
        size << 1600.0 * 72 / dpi << " x " << 400.0 * 72 / dpi << " pts";
        EXPECT_EQ(pdfInfo(pdf, "Page size", folder), size.str()) << dpi << " dpi";
    }
}

TEST(VectorPdfTest, TheSameSceneGivesTheSameBytes)
{
    SceneParams params;
    params.shadowOpacity = 40;
    const std::unique_ptr<SceneFont> font = vectorFont(params, 1);
    ASSERT_TRUE(font);
    const std::string first = vectorBytes(VectorFormat::Pdf, params, *font, {});
    const std::string second = vectorBytes(VectorFormat::Pdf, params, *font, {});
    // Two writes of the same scene with the same font must give identical bytes.
    EXPECT_EQ(first, second);
    // Not the time of the run: a fixed date.
    TempFolder folder;
    const std::string pdf = folder.path("dated.pdf");
    writeBytes(pdf, first);
    EXPECT_EQ(pdfInfo(pdf, "CreationDate", folder), "2000-01-01T00:00:00Z");
}

// The SVG's size does not grow with the factor: numbers in units that do not, with as
// many decimals, and as many gradient stops at any factor.
TEST(VectorSvgTest, AtFactorSixteenTheFileIsTheSizeOfTheOneAtFactorOne)
{
    const std::function<void(SceneParams&)> scenes[] = {
        [](SceneParams&) {},
        [](SceneParams& p) { p.outlineWidth = 3; p.shadowOpacity = 60; },
        [](SceneParams& p) { p.text = "Eins\nZwei\nDrei"; p.height = 400; p.fontSize = 16; },
    };
    for (const auto& change : scenes) {
        SceneParams params;
        change(params);
        const std::unique_ptr<SceneFont> one = vectorFont(params, 1);
        const std::unique_ptr<SceneFont> sixteen = vectorFont(params, 16);
        // Factor 16 must be accepted here, while the refusal test rejects 17.
        ASSERT_TRUE(one && sixteen);
        VectorRequest k16;
        k16.factor = 16;
        const double small = static_cast<double>(vectorBytes(VectorFormat::Svg, params, *one, {}).size());
        const double large = static_cast<double>(vectorBytes(VectorFormat::Svg, params, *sixteen, k16).size());
        // The allowed difference is 1 % of the factor-one size; for a 20000-byte file the
        // factor-16 file may differ by at most 200 bytes.
        EXPECT_LE(std::abs(large - small), 0.01 * small) << params.text << ": " << small << " and " << large << " bytes";
    }
}

TEST(VectorFailureTest, ASinkThatRefusesBytesFailsTheWrite)
{
    SceneParams params;
    params.outlineWidth = 2;
    const std::unique_ptr<SceneFont> font = vectorFont(params, 1);
    ASSERT_TRUE(font);
    for (const VectorFormat format : { VectorFormat::Svg, VectorFormat::Pdf })
        for (const std::size_t limit : { std::size_t { 0 }, std::size_t { 100 }, std::size_t { 5000 } }) {
            RefusingSink sink(limit);
            // For each format and each of the three limits, the write must fail as a file failure
            // with the same fixed message.
            const VectorResult result = writeVectorPicture(format, params, *font, VectorOptions {}, sink);
            EXPECT_FALSE(result.ok) << extensionOf(format) << " " << limit;
            EXPECT_EQ(result.failure, Failure::File) << extensionOf(format) << " " << limit;
            EXPECT_EQ(result.reason, "Die Datei konnte nicht geschrieben werden.");
        }
}

TEST(VectorFailureTest, ACancelStopsTheWriteWithoutAMessage)
{
    SceneParams params;
    params.shadowOpacity = 50;
    const std::unique_ptr<SceneFont> font = vectorFont(params, 1);
    ASSERT_TRUE(font);
    for (const VectorFormat format : { VectorFormat::Svg, VectorFormat::Pdf }) {
        // The progress callback, at each of its calls in turn.
        std::vector<double> reported;
        StringSink whole;
        VectorOptions options;
        options.progress = [&](double done) {
            reported.push_back(done);
            return true;
        };
        // This first write counts the progress calls, so the loop below can cancel at each of them
        // in turn.
        ASSERT_TRUE(writeVectorPicture(format, params, *font, options, whole).ok);
        ASSERT_GE(reported.size(), 3u);
        EXPECT_EQ(reported.front(), 0.0);
        EXPECT_EQ(reported.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        for (std::size_t stop = 0; stop < reported.size(); ++stop) {
            std::size_t calls = 0;
            // The callback returns true for the first `stop` calls and false on the next; with
            // `stop` 2, calls 0 and 1 continue and call 2 cancels.
            options.progress = [&](double) { return calls++ < stop; };
            StringSink sink;
            const VectorResult result = writeVectorPicture(format, params, *font, options, sink);
            EXPECT_FALSE(result.ok) << extensionOf(format) << ", cancelled at call " << stop;
            EXPECT_EQ(result.failure, Failure::Cancelled);
            // A cancel carries an empty reason, unlike the file failure above.
            EXPECT_EQ(result.reason, "");
        }
        // The flag another thread sets.
        std::atomic<bool> cancel { true };
        VectorOptions flagged;
        flagged.cancel = &cancel;
        StringSink sink;
        // The flag is already set before the write starts, and the result must still be a cancel.
        EXPECT_EQ(writeVectorPicture(format, params, *font, flagged, sink).failure, Failure::Cancelled);
    }
}

TEST(VectorFailureTest, APictureTooLargeIsRefused)
{
    SceneParams params;
    const std::unique_ptr<SceneFont> font = vectorFont(params, 1);
    ASSERT_TRUE(font);
    // Factor 0 and factor 17 are both refused as too large, each with a non-empty reason.
    for (const int factor : { 0, 17 }) {
        VectorOptions options;
        options.factor = factor;
        StringSink sink;
        const VectorResult result = writeVectorPicture(VectorFormat::Svg, params, *font, options, sink);
        EXPECT_EQ(result.failure, Failure::PictureTooLarge) << factor;
        EXPECT_FALSE(result.reason.empty());
    }
}

} // namespace
} // namespace lumivex::test
