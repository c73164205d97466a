// Runs the built lumivex-render with --set and --batch: every field on the command line,
// batches against single calls, bad jobs, interrupts and what goes to which stream.

#include "core/RecordFields.h"
#include "files/SettingsFile.h"
#include "jobs/FieldText.h"

#include "../files/PngReader.h"
#include "../files/TempFolder.h"
#include "RenderRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::readFile;
using test::RunResult;
namespace fs = std::filesystem;

class BatchCommandTest : public test::RenderCommandFixture {
protected:
    // Writes the given bytes to the file that the fixture's path() names for a name, so each test
    // can build settings and jobs files before the command runs.
    void writeText(const std::string& name, const std::string& bytes) { test::writeBytes(path(name), bytes); }
};

// One JSON line of the result stream, read back.
struct ResultLine {
    // The job's line number in the jobs input, as the renderer prints it; blank lines count too,
    // as the standard input test shows.
    long line = 0;
    std::string output; // "null" stays "null"
    // Paired with error: resultLines() fails the test unless ok is true exactly when error is
    // empty.
    bool ok = false;
    std::string error;
};

// The result stream as JSON Lines in the one shape the renderer writes; a line of any
// other shape fails the test.
std::vector<ResultLine> resultLines(const std::string& out)
{
    // The keys must come in this order with exactly this spacing: line, output as a JSON string or
    // null, ok, and then error only if present. A reordered, extra or missing key makes the line
    // not match.
    static const std::regex shape(
        R"re(^\{"line": ([0-9]+), "output": ("(?:[^"\\]|\\.)*"|null), "ok": (true|false)(?:, "error": "((?:[^"\\]|\\.)*)")?\}$)re");
    std::vector<ResultLine> lines;
    // Splits the stream at each line end; empty output gives no lines, and "A\nB\n" gives the
    // pieces "A" and "B", after which start reaches the size and the loop stops.
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // A last piece without a line end is still matched, but it is flagged first, so a
        // truncated stream cannot pass quietly.
        EXPECT_NE(end, std::string::npos) << "the last result line has no line end";
        const std::string text = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::smatch m;
        if (!std::regex_match(text, m, shape)) {
            ADD_FAILURE() << "not a result line: " << text;
        } else {
            ResultLine r;
            r.line = std::stol(m[1]);
            // Only the surrounding quotes are removed; escapes stay as written, so a name holding
            // a quote stays \" here, which the quoted-name check further down relies on.
            r.output = m[2] == "null" ? "null" : std::string(m[2]).substr(1, m[2].length() - 2);
            r.ok = m[3] == "true";
            // Group 4 is empty when the line has no error key, so error is "" for every successful
            // job.
            r.error = m[4];
            EXPECT_EQ(r.ok, r.error.empty()) << text;
            lines.push_back(r);
        }
        // Without a line end the piece just read was the last one; stepping past npos would wrap
        // around.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Keys the results by job line; emplace keeps the first entry and the duplicate fails the test, so
// each line must be reported exactly once.
std::map<long, ResultLine> byLine(const std::vector<ResultLine>& lines)
{
    std::map<long, ResultLine> map;
    for (const ResultLine& r : lines)
        EXPECT_TRUE(map.emplace(r.line, r).second) << "line " << r.line << " reported twice";
    return map;
}

// A value in range and off the default for every field, as --set takes it.
const std::map<std::string, std::string> kFieldValues = {
    { "width", "640" },
    { "height", "160" },
    { "backgroundTop", "C0FFEE" },
    { "backgroundBottom", "102030" },
    { "backgroundImagePath", "@DIR@/grund.bmp" }, // a picture the test makes first
    { "text", "Zwei\nZeilen" },
    { "fontName", "DejaVu Sans" },
    { "fontSize", "24" },
    { "fontStyle", "256" },
    { "textColor", "0080ff" },
    { "textElevation", "1.25" },
    { "reflectionFadeStep", "0.01" },
    { "brightnessUp", "0.3" },
    { "brightnessDown", "0.95" },
    { "outlineWidth", "3" },
    { "outlineColor", "00FF00" },
    { "shadowOffsetX", "-7" },
    { "shadowOffsetY", "9" },
    { "shadowBlur", "12" },
    { "shadowColor", "404040" },
    { "shadowOpacity", "55" },
    { "reflectionSoftening", "4" },
    { "textAlignment", "right" },
    { "lineSpacing", "1.5" },
    { "letterSpacing", "-20" },
    { "kerning", "1" },
    { "unicodeText", "\xC5\x81\xC3\xB3" "d\xC5\xBA\n\xE4\xB8\xAD" },
};

// Every field set through --set reaches the written settings file as the field table's
// own reading of the same text gives it.
TEST_F(BatchCommandTest, EveryFieldRoundTripsThroughSetAndWriteSettings)
{
    // Every field in the table must have a sample value; without this check, a field added later
    // would go untested without any error.
    for (const SettingsField& field : kSettingsFields)
        ASSERT_TRUE(kFieldValues.contains(field.name)) << field.name << " has no value in the table";
    // The background picture: one the renderer itself writes.
    ASSERT_EQ(run({ "--size", "8x8", "--output", path("grund.bmp") }).exitCode, 0);
    // One run per field, each setting only that field, so every other field in the written file
    // must still hold its default.
    for (const SettingsField& field : kSettingsFields) {
        SCOPED_TRACE(field.name);
        std::string value = kFieldValues.at(field.name);
        // Replaces the five characters of @DIR@ with the test folder, where the previous run wrote
        // grund.bmp.
        if (value.starts_with("@DIR@"))
            value.replace(0, 5, dir.string());
        // The expected record is the default with the same text applied by setFieldFromText; an
        // empty return means the text was accepted.
        SceneParams expected;
        ASSERT_EQ(setFieldFromText(expected, field.name, value), "");
        const RunResult r = run({ "--set", std::string(field.name) + "=" + value, "--write-settings", path("out.lvx"),
            "--output", path("out.png") });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        SceneParams loaded;
        std::string reason;
        ASSERT_TRUE(loadSettings(path("out.lvx"), loaded, &reason)) << reason;
        // Compares the whole record, not just this field, so a --set that changed a neighbouring
        // field would also be caught.
        EXPECT_EQ(firstDifferentField(loaded, expected, kSettingsFields), nullptr);
        // Guards the table itself: a sample equal to the default would pass the round trip without
        // proving anything.
        EXPECT_FALSE(sameField(loaded, SceneParams {}, field)) << "the value in the table is the default";
    }
}

// A bad --set: exit 2, the field and the form named, nothing written.
TEST_F(BatchCommandTest, BadSetArgumentsNameTheField)
{
    struct Case {
        std::string argument;
        std::string named; // in the message
    };
    // Each case is out of range or badly formed for its field. The last has no "=", so the message
    // must name the expected form instead of a field.
    const Case cases[] = {
        { "textColor=red", "textColor" },
        { "textColor=12345", "textColor" },
        { "shadowOpacity=101", "shadowOpacity" },
        { "shadowOffsetX=-51", "shadowOffsetX" },
        { "width=0", "width" },
        { "width=8193", "width" },
        { "brightnessUp=1.01", "brightnessUp" },
        { "brightnessUp=0,5", "brightnessUp" },
        { "lineSpacing=0.4", "lineSpacing" },
        { "textAlignment=middle", "textAlignment" },
        { "kerning=2", "kerning" },
        { "fontStyle=1", "fontStyle" },
        { "fontName=", "fontName" },
        { "noSuchField=1", "noSuchField" },
        { "textColor", "NAME=WERT" },
    };
    // Each argument runs on its own; the run must exit with 2, name the field or form in the error
    // message, and write nothing, not even the requested out.png.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const RunResult r = run({ "--set", c.argument, "--output", path("out.png") });
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_TRUE(files().empty());
    }
}

// --set comes after --settings and before --text and --size; later --set of a field wins.
TEST_F(BatchCommandTest, SetAppliesAfterTheSettingsFileAndBeforeTextAndSize)
{
    // Base file values that each step below overrides, so the result shows which source was
    // applied last.
    SceneParams base;
    base.text = "Aus der Datei";
    base.textColor = 0x112233;
    base.width = 300;
    std::string bytes;
    ASSERT_TRUE(encodeSettings(base, bytes));
    writeText("base.lvx", bytes);
    // Traced: textColor goes 0x112233 from the file, then 445566, then 778899, and the last --set
    // wins. Text goes from "Aus der Datei" to "gesetzt" to "von --text". Width goes from 300 to
    // 500 to 400, because --size comes after --set, and the height comes from --size.
    const RunResult r = run({ "--settings", path("base.lvx"), "--set", "textColor=445566", "--set", "text=gesetzt",
        "--set", "width=500", "--set", "textColor=778899", "--text", "von --text", "--size", "400x100",
        "--write-settings", path("out.lvx"), "--output", path("out.png") });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SceneParams loaded;
    ASSERT_TRUE(loadSettings(path("out.lvx"), loaded));
    EXPECT_EQ(loaded.textColor, 0x778899u);
    EXPECT_EQ(loaded.text, "von --text");
    EXPECT_EQ(loaded.width, 400);
    EXPECT_EQ(loaded.height, 100);
}

TEST_F(BatchCommandTest, ListFieldsNamesEveryFieldWithItsDefault)
{
    const RunResult r = run({ "--list-fields" });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const SettingsField& field : kSettingsFields) {
        // Each field must start a line and be followed by a blank. The leading line end is part of
        // the search, so the first output line, a heading, is never taken for a field.
        const std::size_t at = r.out.find(std::string("\n") + field.name + " ");
        ASSERT_NE(at, std::string::npos) << field.name;
        // If the field's line is the last one, find returns npos and substr takes the rest of the
        // output.
        const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        // Only the first seven characters of the default's own text must appear in the line.
        EXPECT_NE(line.find(fieldText(SceneParams {}, field).substr(0, 7)), std::string::npos) << line;
    }
}

// The jobs of a batch and the same pictures made by single calls, byte for byte: each
// option of a job and of the command line, in both job formats.
TEST_F(BatchCommandTest, BatchPicturesAreThoseOfSingleCalls)
{
    // The settings file that the fifth job loads through its "settings" key, and its single call
    // through --settings.
    SceneParams base;
    base.text = "Basis";
    base.shadowOpacity = 60;
    std::string bytes;
    ASSERT_TRUE(encodeSettings(base, bytes));
    writeText("base.lvx", bytes);

    // One job, written three ways: as a JSON line, as a CSV row and as a single command line, all
    // of which must produce the same bytes.
    struct Job {
        std::string json;                 // the job's keys, JSON without the output
        std::string csvText;              // its text cell in CSV, "" for none
        std::vector<std::string> single;  // the single call's arguments without --output
        std::string extension;
    };
    // Contains a comma, quotes and a line end. In CSV the cell is quoted, with inner quotes
    // doubled and the line end kept inside the quotes; in JSON they are escaped.
    const std::string tricky = "Komma, \"Zitat\"\nund Zeile";
    // The jobs cover text, colour, transparency, scale, a settings file, supersampling, dpi and
    // size, in PNG, BMP, SVG and PDF output.
    const std::vector<Job> jobs = {
        { R"("text": "Eins", "textColor": "2020C0")", "Eins", { "--text", "Eins", "--set", "textColor=2020C0" }, "png" },
        { R"("text": "Komma, \"Zitat\"\nund Zeile")", "\"Komma, \"\"Zitat\"\"\nund Zeile\"", { "--text", tricky }, "png" },
        { R"("text": "Vorschau")", "Vorschau", { "--text", "Vorschau" }, "bmp" },
        { R"("text": "Klar", "transparent": true, "scale": 2)", "Klar",
            { "--text", "Klar", "--transparent", "--scale", "2" }, "png" },
        { R"("text": "Datei", "settings": "@DIR@/base.lvx", "outlineWidth": 2)", "Datei",
            { "--settings", path("base.lvx"), "--text", "Datei", "--set", "outlineWidth=2" }, "png" },
        { R"("text": "Fein", "supersample": 4, "dpi": 120, "width": 300, "height": 90)", "Fein",
            { "--text", "Fein", "--supersample", "4", "--dpi", "120", "--size", "300x90" }, "png" },
        { R"("text": "Vektor", "supersample": 8, "outlineWidth": 2)", "Vektor",
            { "--text", "Vektor", "--supersample", "8", "--set", "outlineWidth=2" }, "svg" },
        { R"("text": "Druck", "transparent": true, "scale": 2)", "Druck",
            { "--text", "Druck", "--transparent", "--scale", "2" }, "pdf" },
    };
    // The command line's own defaults for every job.
    const std::vector<std::string> common = { "--set", "backgroundTop=E0F0FF", "--align", "left" };

    // The CSV header's column order must match the key list in the loop below, because cells are
    // appended in that order.
    std::string jsonl;
    std::string csv = "output,text,textColor,transparent,scale,settings,outlineWidth,supersample,dpi,width,height\n";
    // Extracts a key's value from the job's JSON. A quoted value loses only its quotes, a bare
    // value runs up to the next comma or brace, and a missing key gives an empty cell. For the
    // fourth job, "scale" gives 2 and "textColor" gives "".
    const auto cell = [](const std::string& json, const std::string& key) {
        std::smatch m;
        const std::regex value("\"" + key + "\": (\"(?:[^\"\\\\]|\\\\.)*\"|[^,}]+)");
        if (!std::regex_search(json, m, value))
            return std::string();
        const std::string v = m[1];
        return v.front() == '"' ? v.substr(1, v.size() - 2) : v;
    };
    // Builds both jobs files and runs each job's single call straight away, so every reference
    // picture exists before the batches run.
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        std::string json = jobs[k].json;
        // Replaces every @DIR@, not just the first, by searching again after each replacement.
        for (std::size_t at = json.find("@DIR@"); at != std::string::npos; at = json.find("@DIR@"))
            json.replace(at, 5, dir.string());
        const std::string name = "j" + std::to_string(k) + "." + jobs[k].extension;
        jsonl += "{\"output\": \"" + path("json-" + name) + "\", " + json + "}\n";
        csv += path("csv-" + name) + "," + jobs[k].csvText;
        for (const char* key : { "textColor", "transparent", "scale", "settings", "outlineWidth", "supersample", "dpi",
                 "width", "height" })
            csv += "," + cell(json, key);
        csv += "\n";
        // The single call takes the common options first and then the job's own, as the batch
        // applies command-line options as defaults for every job.
        std::vector<std::string> single = common;
        single.insert(single.end(), jobs[k].single.begin(), jobs[k].single.end());
        single.insert(single.end(), { "--output", path("single-" + name) });
        const RunResult r = run(single);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    writeText("jobs.jsonl", jsonl);
    writeText("jobs.csv", csv);
    // Both jobs files run with the same common options and three jobs at a time, so parallel runs
    // must produce the same bytes as serial ones.
    for (const std::string& jobsFile : { std::string("jobs.jsonl"), std::string("jobs.csv") }) {
        SCOPED_TRACE(jobsFile);
        std::vector<std::string> args = common;
        args.insert(args.end(), { "--batch", path(jobsFile), "-j", "3" });
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no progress line where standard error is no terminal";
        const std::vector<ResultLine> lines = resultLines(r.out);
        // The count of lines is checked, but not their order, since with -j 3 jobs may finish in
        // any order.
        EXPECT_EQ(lines.size(), jobs.size());
        for (const ResultLine& line : lines)
            EXPECT_TRUE(line.ok) << line.line << ": " << line.error;
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const std::string name = "j" + std::to_string(k) + "." + jobs[k].extension;
        const std::string single = readFile(path("single-" + name));
        // A missing single-call picture would read as empty and match two missing batch pictures,
        // so it must have content.
        ASSERT_FALSE(single.empty());
        EXPECT_EQ(readFile(path("json-" + name)), single) << name << " from JSON Lines";
        EXPECT_EQ(readFile(path("csv-" + name)), single) << name << " from CSV";
    }
}

// Each bad job fails alone with its line in the message; every good job is written.
TEST_F(BatchCommandTest, BadJobsFailAloneWithTheirLine)
{
    // A file with the right name but content that is not settings, for the job that loads it.
    writeText("big.lvx", "not a settings file");
    // A settings file that is valid in itself but points to a background picture that is never
    // made.
    writeText("missing-picture.lvx", [] {
        SceneParams p;
        p.backgroundImagePath = "nowhere.png";
        std::string bytes;
        encodeSettings(p, bytes);
        return bytes;
    }());
    struct Bad {
        std::string job;     // one JSON line, @DIR@ for the test's folder
        std::string named;   // a part of the message
    };
    const std::vector<Bad> bad = {
        { R"({"output": "@DIR@/b1.png", "text": "kaputt")", "JSON" },
        { R"({"output": "@DIR@/b2.png", "colour": "0000FF"})", "colour" },
        { R"({"output": "@DIR@/b3.png", "shadowOpacity": 150})", "shadowOpacity" },
        { R"({"output": "@DIR@/b4.png", "settings": "@DIR@/none.lvx"})", "none.lvx" },
        { R"({"output": "@DIR@/b5.png", "settings": "@DIR@/missing-picture.lvx"})", "nowhere.png" },
        { R"({"output": "@DIR@/no-folder/b6.png"})", "b6.png" },
        { R"({"output": "@DIR@/sub/../good0.png", "text": "doppelt"})", "Zeile 1" },
        { R"({"output": "@DIR@/b8.png", "width": 8000, "scale": 16})", "32768" },
        { R"({"text": "ohne Ziel"})", "output" },
        { R"({"output": "@DIR@/b10.bmp", "transparent": true})", "transparent" },
        { R"({"output": "@DIR@/b11.gif"})", "b11.gif" },
        { R"({"output": "@DIR@/b12.png", "settings": "@DIR@/big.lvx"})", "big.lvx" },
        { R"({"output": "@DIR@/b13.png", "text": {"nested": 1}})", "text" },
        { R"(["@DIR@/b14.png"])", "Objekt" },
    };
    std::string jsonl;
    std::map<long, std::string> expectedBad;
    long line = 0;
    for (std::size_t k = 0; k <= bad.size(); ++k) {
        // A good job before each bad one, and one at the end.
        jsonl += "{\"output\": \"" + path("good" + std::to_string(k) + ".png") + "\", \"text\": \"gut "
            + std::to_string(k) + "\"}\n";
        ++line;
        if (k == bad.size())
            break;
        std::string job = bad[k].job;
        for (std::size_t at = job.find("@DIR@"); at != std::string::npos; at = job.find("@DIR@"))
            job.replace(at, 5, dir.string());
        jsonl += job + "\n";
        // The pre-increment gives the bad job its own line number, one past the good job written
        // just before it.
        expectedBad[++line] = bad[k].named;
    }
    writeText("jobs.jsonl", jsonl);
    // Exit 1 marks a batch in which some jobs failed; usage errors use 2, as the standard input
    // test checks.
    const RunResult r = run({ "--batch", path("jobs.jsonl"), "-j", "2" });
    EXPECT_EQ(r.exitCode, 1);
    const std::map<long, ResultLine> results = byLine(resultLines(r.out));
    // Every line gets exactly one result, including the line that is not valid JSON and the one
    // that is an array.
    EXPECT_EQ(results.size(), static_cast<std::size_t>(line));
    for (const auto& [number, result] : results) {
        if (!expectedBad.contains(number)) {
            EXPECT_TRUE(result.ok) << number << ": " << result.error;
            continue;
        }
        EXPECT_FALSE(result.ok) << number;
        EXPECT_NE(result.error.find(expectedBad.at(number)), std::string::npos) << number << ": " << result.error;
        // The stderr message for a failed job starts with the jobs file path, then the line
        // number, each followed by a colon.
        const std::string prefix = path("jobs.jsonl") + ":" + std::to_string(number) + ": ";
        EXPECT_NE(r.err.find(prefix), std::string::npos) << "no message for line " << number << " in\n" << r.err;
    }
    // Each good picture must decode, including good0.png, which the failed duplicate job also
    // named.
    for (std::size_t k = 0; k <= bad.size(); ++k) {
        test::DecodedPng png;
        EXPECT_TRUE(test::decodePng(readFile(path("good" + std::to_string(k) + ".png")), png)) << k;
    }
    // Only the good jobs' pictures, and none of the bad ones'.
    for (const std::string& name : files())
        EXPECT_TRUE(name.starts_with("good") || name.ends_with(".lvx") || name == "jobs.jsonl") << name;
}

// Jobs from standard input, the exit codes, and --check, which writes nothing.
TEST_F(BatchCommandTest, StandardInputExitCodesAndCheck)
{
    const std::string jobs = "{\"output\": \"" + path("a.png") + "\"}\n\n{\"output\": \"" + path("b.bmp")
        + "\", \"textColor\": \"00FF00\"}\n";
    setInput(jobs);
    // "-" reads the jobs from standard input; --check must accept both jobs and report two results
    // without creating a file.
    RunResult r = run({ "--batch", "-", "--check" });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(resultLines(r.out).size(), 2u);
    EXPECT_TRUE(files().empty()) << "--check renders nothing";

    r = run({ "--batch", "-" });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::map<long, ResultLine> lines = byLine(resultLines(r.out));
    EXPECT_TRUE(lines.contains(1) && lines.contains(3)) << r.out;
    EXPECT_EQ(files(), (std::vector<std::string> { "a.png", "b.bmp" }));

    // A name with a quote and a tab stays one valid JSON line.
    setInput("{\"output\": \"" + path("q\\\"uote\\tx.png") + "\"}\n");
    // The JSON escapes \" and \t in the job turn into a real quote and tab in the file name. The
    // result line escapes them again, and resultLines() keeps those escapes.
    r = run({ "--batch", "-" });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<ResultLine> quoted = resultLines(r.out);
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_TRUE(quoted[0].output.ends_with("/q\\\"uote\\tx.png")) << quoted[0].output;
    EXPECT_TRUE(fs::exists(path("q\"uote\tx.png")));

    // A fourth line with a colour that is not hex fails the check with exit 1; standard input is
    // named "-" in the message prefix.
    setInput(jobs + "{\"output\": \"" + path("c.png") + "\", \"textColor\": \"gr\u00FCn\"}\n");
    r = run({ "--batch", "-", "--check" });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("-:4: textColor"), std::string::npos) << r.err;

    // Each of these is a usage error with exit 2: a missing jobs file, a folder, --batch together
    // with --output, -j without --batch, and -j 0.
    r = run({ "--batch", path("no-such-jobs.jsonl") });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no-such-jobs.jsonl"), std::string::npos);
    r = run({ "--batch", dir.string() });
    EXPECT_EQ(r.exitCode, 2);
    r = run({ "--batch", "-", "--output", path("x.png") });
    EXPECT_EQ(r.exitCode, 2);
    r = run({ "-j", "2", "--output", path("x.png") });
    EXPECT_EQ(r.exitCode, 2);
    r = run({ "--batch", "-", "-j", "0" });
    EXPECT_EQ(r.exitCode, 2);
}

// An interrupt abandons the jobs in flight: their temporary files go, no partial file
// remains, the exit status is 130.
TEST_F(BatchCommandTest, InterruptLeavesNoPartialFileAndExits130)
{
    // Forty large jobs, so the batch is still rendering when the interrupt arrives.
    std::string jobs;
    for (int k = 0; k < 40; ++k)
        jobs += "{\"output\": \"" + path("big" + std::to_string(k) + ".png")
            + "\", \"scale\": 8, \"supersample\": 4, \"shadowOpacity\": 50, \"shadowBlur\": 30}\n";
    writeText("jobs.jsonl", jobs);
    // Starts the renderer without waiting; after it exits, its standard output is read back from
    // stdout.txt.
    const pid_t pid = start({ "--batch", path("jobs.jsonl"), "-j", "2" });
    ASSERT_GT(pid, 0);
    // Polls every 5 ms for up to 60 seconds until the child is seen writing into the folder, so
    // the signal lands while a picture is being written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writesIntoFolder(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(writesIntoFolder(pid)) << "the batch never began a picture";
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait(pid), 130);
    // The file names of the jobs that reported success before the interrupt.
    std::set<std::string> finished;
    for (const ResultLine& r : resultLines(readFile(path("stdout.txt"))))
        if (r.ok)
            finished.insert(fs::path(r.output).filename().string());
    // Every file left apart from the jobs file must be a picture reported as written and must
    // decode whole; a temporary or truncated file fails one of the two checks.
    for (const std::string& name : files()) {
        if (name == "jobs.jsonl")
            continue;
        EXPECT_TRUE(finished.contains(name)) << name << " is left, but no job reported it written";
        test::DecodedPng png;
        EXPECT_TRUE(test::decodePng(readFile(path(name)), png)) << name << " is not a whole picture";
    }
}

// --progress never prints nothing beside the messages; a terminal on standard error gets
// the progress line while standard output stays plain JSON Lines.
TEST_F(BatchCommandTest, ProgressGoesOnlyToStandardError)
{
    std::string jobs;
    for (int k = 0; k < 30; ++k)
        jobs += "{\"output\": \"" + path("p" + std::to_string(k) + ".png") + "\", \"text\": \"" + std::to_string(k)
            + "\"}\n";
    writeText("jobs.jsonl", jobs);
    // With "never", standard error must stay empty and all 30 results still appear.
    RunResult r = run({ "--batch", path("jobs.jsonl"), "--progress", "never" });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(resultLines(r.out).size(), 30u);

    // With "always", the progress line reaches standard error even when it is not a terminal, and
    // standard output keeps its 30 result lines.
    r = run({ "--batch", path("jobs.jsonl"), "--progress", "always" });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("30/30 Bilder"), std::string::npos) << r.err;
    EXPECT_EQ(resultLines(r.out).size(), 30u);

    // Standard error on a terminal: the progress line is drawn there, in place.
    int master = -1;
    int slave = -1;
    // The pseudo-terminal's slave end becomes the child's standard error, while the parent reads
    // what is drawn on it from the master end.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string outPath = path("stdout.txt");
    // No --progress option here, so the choice depends on standard error being a terminal.
    std::vector<std::string> all = { LUMIVEX_RENDER_PATH, "--batch", path("jobs.jsonl") };
    const std::vector<char*> argv = nullTerminated(all);
    std::vector<std::string> variables = childVariables();
    const std::vector<char*> envp = nullTerminated(variables);
    // In the child, standard output goes to stdout.txt and standard error to the terminal. Exit
    // codes 120 and 122 mark failed setup or exec, so the wait below would not return 0.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(slave, 2) < 0)
            ::_exit(120);
        ::close(master);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(122);
    }
    ASSERT_GT(pid, 0);
    ::close(slave);
    std::string terminal;
    char buffer[4096];
    // Reads until the terminal reports end or an error. This ends only because the parent closed
    // its own copy of the slave end first; otherwise the read would block after the child exits.
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the child has closed its end
        terminal.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    EXPECT_EQ(wait(pid), 0);
    const std::vector<ResultLine> lines = resultLines(readFile(outPath));
    EXPECT_EQ(lines.size(), 30u);
    EXPECT_NE(terminal.find("30/30 Bilder"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("Bilder/s"), std::string::npos);
    // The output must end with a carriage return and an erase-to-end-of-line sequence, leaving the
    // progress line removed.
    EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << "the line is cleared at the end";
}

} // namespace
} // namespace lumivex
