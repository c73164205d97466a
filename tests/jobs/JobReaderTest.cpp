/*
 * Tests JobReader, which pulls bytes from a job source and turns them into records. Each record
 * has a starting line and either key/value pairs or one error message, from JSON Lines or CSV.
 * readAll drives next() until it returns false and then checks sourceError(). StringJobSource
 * hands over input in chunks of a chosen size, and each case is read whole and again at small
 * chunk sizes. countJobs must report the same number of records. Other tests cover format
 * detection from content and file name, bounded memory for overlong records, pipes through
 * FdJobSource, and descriptors that fail.
 */
#include "jobs/JobReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace lumivex {
namespace {

// A record as the tests write it: its line, and either its values or a piece of its message.
struct Expected {
    // This is the input line a record starts on. Blank lines and line breaks inside CSV quotes
    // still count.
    std::int64_t line;
    std::vector<JobValue> values;
    std::string errorPart; // not empty: the record is bad and its message holds this
};

// A missing format leaves detection to the reader. One JobRecord is reused across next() calls,
// and each result is copied into the vector.
std::vector<JobRecord> readAll(const std::string& bytes, std::optional<JobFormat> format, std::size_t chunk = 65536)
{
    StringJobSource source(bytes, chunk);
    JobReader reader(source, format);
    std::vector<JobRecord> records;
    JobRecord record;
    while (reader.next(record))
        records.push_back(record);
    // A string source does not fail, so any source error means the reader misbehaved.
    EXPECT_TRUE(reader.sourceError().empty());
    return records;
}

void expectRecords(const std::vector<JobRecord>& records, const std::vector<Expected>& expected, const std::string& input)
{
    ASSERT_EQ(records.size(), expected.size()) << input;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k) + " of: " + input);
        EXPECT_EQ(records[k].line, expected[k].line);
        if (expected[k].errorPart.empty()) {
            // For a good record, both the error and the values must match exactly.
            EXPECT_EQ(records[k].error, "");
            EXPECT_EQ(records[k].values, expected[k].values);
        } else {
            EXPECT_NE(records[k].error.find(expected[k].errorPart), std::string::npos) << records[k].error;
            // A bad record carries no values at all.
            EXPECT_TRUE(records[k].values.empty());
            // The caller adds the line number, so the message must not already contain "Zeile N:".
            EXPECT_EQ(records[k].error.find("Zeile " + std::to_string(records[k].line) + ":"), std::string::npos)
                << "the message leaves the line number to the caller";
        }
    }
}

// The same bytes cut into chunks of every small size give the same records, and the
// count that the progress line uses agrees with them.
void expectSameInEveryCut(const std::string& input, std::optional<JobFormat> format)
{
    const std::vector<JobRecord> whole = readAll(input, format);
    // Sizes as small as 1 put a chunk boundary inside every escape, multi-byte character, CR LF
    // pair and byte order mark. The reader must therefore carry any partial token across reads.
    for (const std::size_t chunk : { 1u, 2u, 3u, 5u, 7u, 64u }) {
        const std::vector<JobRecord> cut = readAll(input, format, chunk);
        ASSERT_EQ(cut.size(), whole.size()) << "chunk " << chunk << ": " << input;
        for (std::size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(cut[k].line, whole[k].line) << "chunk " << chunk;
            EXPECT_EQ(cut[k].values, whole[k].values) << "chunk " << chunk;
            EXPECT_EQ(cut[k].error, whole[k].error) << "chunk " << chunk;
        }
        StringJobSource counted(input, chunk);
        // countJobs reads its own fresh source and must agree with the number of records next()
        // produced.
        EXPECT_EQ(countJobs(counted, format), static_cast<std::int64_t>(whole.size())) << "chunk " << chunk << ": " << input;
    }
}

struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<Expected> expected;
};

std::vector<ReaderCase> jsonCases()
{
    return {
        { "plain", "{\"output\": \"a.png\", \"textColor\": \"0000FF\"}\n",
          { { 1, { { "output", "a.png" }, { "textColor", "0000FF" } }, {} } } },
        { "no final line end, CR LF, blank lines skipped", "\n  \r\n{\"a\":1}\r\n\t\n{\"b\":2}",
          { { 3, { { "a", "1" } }, {} }, { 5, { { "b", "2" } }, {} } } },
        { "byte order mark", "\xEF\xBB\xBF{\"a\":\"x\"}\n", { { 1, { { "a", "x" } }, {} } } },
        { "escapes", R"({"t":"a\"b\\c\/d\n\t\u00e4\ud83d\ude00"})",
          { { 1, { { "t", "a\"b\\c/d\n\t\xC3\xA4\xF0\x9F\x98\x80" } }, {} } } },
        { "numbers keep their text, words, null leaves the key out",
          R"({"a":-0.5e+3,"b":true,"c":false,"d":null,"e":10})",
          { { 1, { { "a", "-0.5e+3" }, { "b", "true" }, { "c", "false" }, { "e", "10" } }, {} } } },
        { "empty object", "{}\n", { { 1, {}, {} } } },
        { "bad line fails alone", "{\"a\":1}\n{\"a\":\n{\"a\":3}\n",
          { { 1, { { "a", "1" } }, {} }, { 2, {}, "fehlt" }, { 3, { { "a", "3" } }, {} } } },
        { "array", "[1,2]\n", { { 1, {}, "Array" } } },
        { "bare value", "\"x\"\n", { { 1, {}, "kein JSON-Objekt" } } },
        { "text after the object", "{\"a\":1} x\n", { { 1, {}, "weiterer Text" } } },
        { "nested object", "{\"a\":{\"b\":1}}\n", { { 1, {}, "Objekt" } } },
        { "nested array", "{\"a\":[1]}\n", { { 1, {}, "Array" } } },
        { "duplicate key", "{\"a\":1,\"a\":2}\n", { { 1, {}, "doppelt" } } },
        { "duplicate key of a null", "{\"a\":null,\"a\":2}\n", { { 1, {}, "doppelt" } } },
        { "leading zero", "{\"a\":01}\n", { { 1, {}, "Zahl" } } },
        { "bare point", "{\"a\":1.}\n", { { 1, {}, "Zahl" } } },
        { "word run on", "{\"a\":truex}\n", { { 1, {}, "JSON-Wert" } } },
        { "single quotes", "{'a':1}\n", { { 1, {}, "Schl\u00FCssel" } } },
        { "lone low surrogate", R"({"a":"\udc00"})", { { 1, {}, "Surrogat" } } },
        { "high surrogate without low", R"({"a":"\ud800x"})", { { 1, {}, "Surrogat" } } },
        { "bad escape", R"({"a":"\x"})", { { 1, {}, "Escape" } } },
        { "control character in a string", "{\"a\":\"x\ty\"}\n", { { 1, {}, "Steuerzeichen" } } },
        { "not UTF-8", "{\"a\":\"\xC3\x28\"}\n", { { 1, {}, "UTF-8" } } },
        { "unclosed string", "{\"a\":\"x}\n", { { 1, {}, "Anf\u00FChrungszeichen" } } },
        { "raw control character in a key", "{\"\x1B[2J\":1}\n", { { 1, {}, "Steuerzeichen" } } },
    };
}

std::vector<ReaderCase> csvCases()
{
    return {
        { "plain", "output,textColor\na.png,0000FF\nb.png,00FF00\n",
          { { 2, { { "output", "a.png" }, { "textColor", "0000FF" } }, {} },
            { 3, { { "output", "b.png" }, { "textColor", "00FF00" } }, {} } } },
        { "quoted comma, quote and line break; line numbers go on after it",
          "output,text\r\n\"a.png\",\"x, \"\"y\"\"\r\nz\"\r\nb.png,w\r\n",
          { { 2, { { "output", "a.png" }, { "text", "x, \"y\"\r\nz" } }, {} },
            { 4, { { "output", "b.png" }, { "text", "w" } }, {} } } },
        { "unquoted empty cell leaves the key out, quoted empty gives empty", "output,text\na.png,\nb.png,\"\"\n",
          { { 2, { { "output", "a.png" } }, {} }, { 3, { { "output", "b.png" }, { "text", "" } }, {} } } },
        { "blank lines skipped, no final line end", "output\n\n   \na.png",
          { { 4, { { "output", "a.png" } }, {} } } },
        { "byte order mark", "\xEF\xBB\xBFoutput\na.png\n", { { 2, { { "output", "a.png" } }, {} } } },
        { "cell count", "output,text\na.png\nb.png,x,y\nc.png,z\n",
          { { 2, {}, "1 Zelle" }, { 3, {}, "3 Zellen" }, { 4, { { "output", "c.png" }, { "text", "z" } }, {} } } },
        { "quote inside an unquoted cell spoils its line only", "output,text\na.png,x\"y\nb.png,z\n",
          { { 2, {}, "mitten in der Zelle in Spalte 2 (\u201Etext\u201C)" }, { 3, { { "output", "b.png" }, { "text", "z" } }, {} } } },
        { "text after a closing quote", "output\n\"a\"b\nc\n", { { 2, {}, "Nach dem schlie\u00DFenden" }, { 3, { { "output", "c" } }, {} } } },
        { "CR alone", "output\na\rb\nc\n", { { 2, {}, "CR" }, { 3, { { "output", "c" } }, {} } } },
        { "quote open at the end", "output\na\n\"b\nc\n", { { 2, { { "output", "a" } }, {} }, { 3, {}, "Dateiende" } } },
        { "not UTF-8", "output\n\xFF\n", { { 2, {}, "UTF-8" } } },
        { "header with an empty name ends the file", "output,,text\na,b,c\n", { { 1, {}, "Kopfzeile" } } },
        { "header with a duplicate name ends the file", "output,a,a\nx,y,z\n", { { 1, {}, "Spalte 2 und 3" } } },
        { "header only", "output,text\n", {} },
        { "nothing", "", {} },
    };
}

TEST(JobReader, JsonLinesRecordsAndTheirFaults)
{
    for (const ReaderCase& c : jsonCases()) {
        SCOPED_TRACE(c.name);
        // Each case is checked against its expected records, and then for agreement across every
        // chunk size.
        expectRecords(readAll(c.input, JobFormat::JsonLines), c.expected, c.input);
        expectSameInEveryCut(c.input, JobFormat::JsonLines);
    }
}

TEST(JobReader, CsvRecordsAndTheirFaults)
{
    for (const ReaderCase& c : csvCases()) {
        SCOPED_TRACE(c.name);
        expectRecords(readAll(c.input, JobFormat::Csv), c.expected, c.input);
        expectSameInEveryCut(c.input, JobFormat::Csv);
    }
}

// The first input repeats a key, the second nests an object under a key, and the third has a CSV
// column name next to a bad cell. Each message would show the key, and the ESC and BEL in it must
// not reach the terminal.
TEST(JobReader, MessagesNeverCarryTerminalControlCharacters)
{
    // Keys that hold a terminal's escape sequences: written as JSON escapes, or raw in a
    // CSV header whose column then holds a fault.
    for (const std::string& input : { std::string(R"({"\u001b]0;x\u0007":1,"\u001b]0;x\u0007":2})"),
             std::string(R"({"a\u001b[31m":{}})"), std::string("a,\x1B[2J\n1,\"x\"y\n") }) {
        // With no format given, detection is exercised as well.
        const std::vector<JobRecord> records = readAll(input, std::nullopt);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_FALSE(records[0].error.empty());
        EXPECT_EQ(records[0].error.find('\x1B'), std::string::npos) << records[0].error;
        EXPECT_EQ(records[0].error.find('\x07'), std::string::npos) << records[0].error;
    }
}

// After a byte order mark and blank lines, a '{' picks JSON Lines and a name or quote picks CSV.
// Input that is empty or all blanks falls back to JSON Lines.
TEST(JobReader, FormatByContentAndByName)
{
    struct {
        std::string input;
        JobFormat format;
    } const byContent[] = {
        { "{\"output\":\"a\"}\n", JobFormat::JsonLines },
        { "\xEF\xBB\xBF \r\n\t{\"output\":\"a\"}\n", JobFormat::JsonLines },
        { "output\na\n", JobFormat::Csv },
        { "\n\n\"output\"\na\n", JobFormat::Csv },
        { "", JobFormat::JsonLines },
        { "  \n ", JobFormat::JsonLines },
    };
    for (const auto& c : byContent) {
        // With 1-byte chunks, detection has to wait across many reads before it sees the first
        // non-blank character.
        for (const std::size_t chunk : { 1u, 4096u }) {
            StringJobSource source(c.input, chunk);
            JobReader reader(source, std::nullopt);
            JobRecord record;
            std::vector<JobRecord> records;
            while (reader.next(record))
                records.push_back(record);
            // format() reports the format that was chosen once reading has happened.
            EXPECT_EQ(reader.format(), c.format) << c.input;
            // Line numbers and values come out as if the format had been given.
            const std::vector<JobRecord> given = readAll(c.input, c.format);
            ASSERT_EQ(records.size(), given.size()) << c.input;
            for (std::size_t k = 0; k < given.size(); ++k) {
                EXPECT_EQ(records[k].line, given[k].line);
                EXPECT_EQ(records[k].values, given[k].values);
            }
        }
    }
    // A line of blanks is skipped, but blanks before a name on its line belong to the name.
    EXPECT_EQ(readAll(" output\na\n", std::nullopt).at(0).values, (std::vector<JobValue> { { " output", "a" } }));

    struct {
        const char* name;
        std::optional<JobFormat> format;
    } const byName[] = {
        { "jobs.jsonl", JobFormat::JsonLines }, { "JOBS.NDJSON", JobFormat::JsonLines },
        { "a/b.Json", JobFormat::JsonLines }, { "x.csv", JobFormat::Csv }, { "x.CSV", JobFormat::Csv },
        { "x.txt", std::nullopt }, { "-", std::nullopt }, { "csv", std::nullopt }, { "x.csv/", std::nullopt },
    };
    // Only the extension after the last dot counts, in any case: .jsonl, .ndjson and .json map to
    // JSON Lines and .csv to CSV. Any other name, "-", a bare "csv" and a trailing slash give no
    // format.
    for (const auto& c : byName)
        EXPECT_EQ(jobFormatOfName(c.name), c.format) << c.name;
}

// A record longer than the limit is one bad record; the reader neither keeps it whole nor
// loses its place, and the next record is read as usual.
TEST(JobReader, AnOverlongRecordFailsAloneInBoundedMemory)
{
    // The text is ten bytes over the limit, so the record holding it must be refused.
    const std::string longText(kMaxJobBytes + 10, 'x');
    struct {
        JobFormat format;
        std::string input;
    } const cases[] = {
        { JobFormat::JsonLines, "{\"a\":1}\n{\"t\":\"" + longText + "\"}\n{\"a\":3}\n" },
        { JobFormat::Csv, "a,t\n1,x\n2,\"" + longText + "\"\n3,y\n" },
    };
    for (const auto& c : cases) {
        // Chunks of 1 MiB keep the test fast while still needing many reads for the long record.
        StringJobSource source(c.input, 1 << 20);
        JobReader reader(source, c.format);
        std::vector<JobRecord> records;
        JobRecord record;
        std::size_t mostHeld = 0;
        while (reader.next(record)) {
            records.push_back(record);
            // Held memory is sampled after every record, including the refused one.
            mostHeld = std::max(mostHeld, reader.heldBytes());
        }
        ASSERT_EQ(records.size(), 3u);
        EXPECT_TRUE(records[0].error.empty());
        // The message states the limit as "16 MiB".
        EXPECT_NE(records[1].error.find("16 MiB"), std::string::npos) << records[1].error;
        EXPECT_TRUE(records[2].error.empty());
        EXPECT_EQ(records[2].line, 3 + (c.format == JobFormat::Csv ? 1 : 0));
        // The reader may hold up to the limit plus one chunk plus some slack, but never the whole
        // overlong record.
        EXPECT_LE(mostHeld, kMaxJobBytes + kJobChunkBytes + 4096);
    }
    // A record of exactly the limit is still good.
    const std::string prefix = "{\"t\":\"";
    // The 6-byte prefix, limit − 8 y's and the 2-byte close add up to exactly kMaxJobBytes. The
    // line end after it does not count toward the limit.
    const std::string atLimit = prefix + std::string(kMaxJobBytes - prefix.size() - 2, 'y') + "\"}";
    ASSERT_EQ(atLimit.size(), kMaxJobBytes);
    const std::vector<JobRecord> records = readAll(atLimit + "\r\n", JobFormat::JsonLines, 1 << 20);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, "");
}

// Many records pass through without the reader's buffers growing with the file.
TEST(JobReader, HeldBytesDoNotGrowWithTheFile)
{
    // Each of the 20000 lines quotes a cell holding a comma, so the quoted path is taken every
    // time.
    std::string input = "output,text\n";
    for (int k = 0; k < 20000; ++k)
        input += "out" + std::to_string(k) + ".png,\"Text, " + std::to_string(k) + "\"\n";
    StringJobSource source(input, 4096);
    JobReader reader(source, JobFormat::Csv);
    JobRecord record;
    std::int64_t count = 0;
    std::size_t mostHeld = 0;
    while (reader.next(record)) {
        ASSERT_TRUE(record.error.empty()) << record.error;
        ++count;
        mostHeld = std::max(mostHeld, reader.heldBytes());
    }
    EXPECT_EQ(count, 20000);
    // Holding less than one chunk plus 4096 bytes, far below the input size, shows that consumed
    // records are released.
    EXPECT_LT(mostHeld, kJobChunkBytes + 4096);
}

TEST(JobReader, ReadsAPipeAndReportsAFailingDescriptor)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Writing one byte per call makes the reader see many short reads. Closing the write end gives
    // end of file, which ends the reading loop.
    std::thread writer([fd = fds[1]] {
        const std::string lines = "{\"output\":\"a.png\"}\n{\"output\":\"b.png\"}\n";
        for (const char c : lines)
            if (::write(fd, &c, 1) != 1)
                break;
        ::close(fd);
    });
    FdJobSource source(fds[0]);
    JobReader reader(source, std::nullopt);
    std::vector<JobRecord> records;
    JobRecord record;
    while (reader.next(record))
        records.push_back(record);
    // The loop ends only once the writer has closed its end, so joining here cannot block.
    writer.join();
    ::close(fds[0]);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].values, (std::vector<JobValue> { { "output", "b.png" } }));
    EXPECT_TRUE(reader.sourceError().empty());

    // A directory opens but cannot be read: the reader stops and says why.
    const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
    // A directory opens read-only, but read() on it fails.
    ASSERT_GE(dir, 0);
    FdJobSource failing(dir);
    JobReader broken(failing, JobFormat::JsonLines);
    // next() returning false together with a non-empty sourceError() tells a failure apart from
    // the end of input.
    EXPECT_FALSE(broken.next(record));
    EXPECT_FALSE(broken.sourceError().empty());
    ::close(dir);
    // -1 is not a descriptor, so countJobs gives no count instead of zero.
    FdJobSource counted(-1);
    EXPECT_EQ(countJobs(counted, JobFormat::Csv), std::nullopt);
}

} // namespace
} // namespace lumivex
