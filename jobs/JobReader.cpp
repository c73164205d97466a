#include "jobs/JobReader.h"

#include "core/Utf8.h"
#include "files/AtomicFile.h"
#include "files/MessageText.h"
#include "files/PathRules.h"
#include "files/TextInput.h"
#include "texts/UserText.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <unistd.h>

namespace lumivex {

namespace {

// The bytes of a record the reader keeps: one more than the longest record, so that a
// CR of a CR LF line end still fits beside a record of the longest length.
constexpr std::size_t kMaxKeptBytes = kMaxJobBytes + 1;

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string tooLongText()
{
    return userText("l\u00E4nger als %1 MiB", { std::to_string(kMaxJobBytes >> 20) });
}

// Appends what fits of `data` below kMaxKeptBytes. Capacities grow by doubling but stop
// at kMaxKeptBytes exactly (std::vector::reserve takes what it is asked for), so that a
// long record never takes twice the room.
void appendKept(std::vector<char>& kept, const char* data, std::size_t size)
{
    const std::size_t room = kMaxKeptBytes - std::min(kept.size(), kMaxKeptBytes);
    const std::size_t take = std::min(size, room);
    if (take == 0)
        return;
    const std::size_t needed = kept.size() + take;
    if (needed > kept.capacity())
        kept.reserve(std::min(std::max({ needed, 2 * kept.capacity(), std::size_t { 256 } }), kMaxKeptBytes));
    kept.insert(kept.end(), data, data + take);
}

// Where the first byte that is not part of well-formed UTF-8 stands, or npos.
std::size_t firstBadUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        // U+FFFD itself is three bytes long; a malformed sequence reads as it from one.
        if (nextCodePoint(bytes, pos) == kReplacementCharacter && pos - start != 3)
            return start;
    }
    return std::string_view::npos;
}

// A key or name from the file as a message shows it: in the language's quotes, with the
// characters a terminal would act on escaped, and cut after about 40 bytes.
std::string quoted(std::string_view key)
{
    constexpr std::size_t kShown = 40;
    std::string shown(key.substr(0, kShown + 1));
    const bool cut = shown.size() > kShown;
    if (cut)
        cutToLength(shown, kShown);
    return quotedText(escapeControlCharacters(shown) + (cut ? "\u2026" : ""));
}

} // namespace

// Takes a format's bytes and makes records of them. The reader feeds it the chunks, and
// takes each record once complete.
class JobScanner {
public:
    virtual ~JobScanner() = default;
    // Takes bytes up to the end of a record or of `size`; returns how many it took.
    virtual std::size_t feed(const char* data, std::size_t size) = 0;
    // The end of the file: what was begun is a record too.
    virtual void finish() = 0;
    // The blanks that preceded the first other byte on line `line`; `kept` holds the
    // first of them (at most kMaxKeptBytes), `length` counts them all.
    virtual void adoptBlanks(std::vector<char>&& kept, std::size_t length, std::int64_t line) = 0;
    // No more records can follow (a CSV file without a good header).
    virtual bool finished() const = 0;
    virtual std::size_t heldBytes() const = 0;

    bool take(JobRecord& record)
    {
        if (!m_ready)
            return false;
        m_ready = false;
        record = std::move(m_record);
        m_record = JobRecord {};
        return true;
    }

protected:
    JobRecord m_record;
    bool m_ready = false;
};

namespace {

// One JSON object of a line, checked and decoded (see JobReader.h). The line is held
// whole; values are never nested, so that nothing recurses.
class JsonObjectParser {
public:
    explicit JsonObjectParser(std::string_view line)
        : m_text(line)
    {
    }

    // The object's values, or the message of the first fault.
    std::string parse(std::vector<JobValue>& values)
    {
        if (const std::size_t bad = firstBadUtf8(m_text); bad != std::string_view::npos)
            return userText("Die Zeile ist kein g\u00FCltiges UTF-8 (%1).", { place(bad) });
        skipSpace();
        if (atEnd() || peek() != '{')
            return !atEnd() && peek() == '['
                ? userText("Die Zeile ist ein JSON-Array, kein Objekt.")
                : userText("Die Zeile ist kein JSON-Objekt; sie muss mit \u201E{\u201C beginnen.");
        ++m_pos;
        // Keys of null values are left out, but count for duplicates and the limit.
        std::vector<bool> isNull;
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++m_pos;
        } else {
            for (;;) {
                skipSpace();
                if (atEnd())
                    return unclosedObject();
                if (peek() != '"')
                    return userText("Ein Schl\u00FCssel in Anf\u00FChrungszeichen wird erwartet (%1).", { place(m_pos) });
                const std::size_t keyStart = m_pos;
                std::string key;
                if (std::string fault = readString(key, nullptr); !fault.empty())
                    return fault;
                for (const JobValue& earlier : values)
                    if (earlier.key == key)
                        return userText("Der Schl\u00FCssel %1 kommt doppelt vor (%2).", { quoted(key), place(keyStart) });
                if (values.size() == kMaxJobValues)
                    return userText("Das Objekt hat mehr als %1 Schl\u00FCssel.", { std::to_string(kMaxJobValues) });
                skipSpace();
                if (atEnd() || peek() != ':')
                    return userText("Nach dem Schl\u00FCssel %1 fehlt der Doppelpunkt (%2).", { quoted(key), place(m_pos) });
                ++m_pos;
                skipSpace();
                JobValue& entry = values.emplace_back(JobValue { std::move(key), {} });
                isNull.push_back(false);
                // Only a fault needs the key as a message shows it.
                const auto ofKey = [&entry] { return quoted(entry.key); };
                if (atEnd())
                    return userText("Der Wert von %1 fehlt (%2).", { ofKey(), place(m_pos) });
                switch (peek()) {
                case '"':
                    if (std::string fault = readString(entry.value, &entry.key); !fault.empty())
                        return fault;
                    break;
                case '{':
                    return userText("Der Wert von %1 ist ein Objekt; erlaubt sind Text, Zahlen, true, false und null.", { ofKey() });
                case '[':
                    return userText("Der Wert von %1 ist ein Array; erlaubt sind Text, Zahlen, true, false und null.", { ofKey() });
                case 't':
                case 'f':
                case 'n': {
                    const std::size_t start = m_pos;
                    const bool matched = readWord("true") || readWord("false") || readWord("null");
                    if (!matched || (!atEnd() && isWordCharacter(peek())))
                        return userText("Der Wert von %1 ist kein g\u00FCltiger JSON-Wert (%2).", { ofKey(), place(start) });
                    const std::string_view word = m_text.substr(start, m_pos - start);
                    if (word == "null")
                        isNull.back() = true;
                    else
                        entry.value = word;
                    break;
                }
                default:
                    if (peek() != '-' && !isDigit(peek()))
                        return userText("Der Wert von %1 ist kein g\u00FCltiger JSON-Wert (%2).", { ofKey(), place(m_pos) });
                    if (!readNumber(entry.value))
                        return userText("Ung\u00FCltige Zahl als Wert von %1 (%2).", { ofKey(), place(m_pos) });
                    break;
                }
                skipSpace();
                if (atEnd())
                    return unclosedObject();
                const char after = m_text[m_pos++];
                if (after == '}')
                    break;
                if (after != ',')
                    return userText("Nach dem Wert von %1 wird \u201E,\u201C oder \u201E}\u201C erwartet (%2).",
                        { ofKey(), place(m_pos - 1) });
            }
        }
        skipSpace();
        if (!atEnd())
            return userText("Nach dem Objekt folgt weiterer Text (%1).", { place(m_pos) });
        std::size_t kept = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (isNull[k])
                continue;
            // Never a move onto itself: that leaves a std::string empty.
            if (kept != k)
                values[kept] = std::move(values[k]);
            ++kept;
        }
        values.resize(kept);
        return {};
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isWordCharacter(char c)
    {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
            || static_cast<unsigned char>(c) >= 0x80;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
            ++m_pos;
    }

    // "Zeichen N": the character (not byte) at `pos`, from 1. The line is UTF-8 by now.
    std::string place(std::size_t pos) const
    {
        std::size_t characters = 1;
        for (std::size_t k = 0; k < pos && k < m_text.size(); ++k)
            if ((static_cast<unsigned char>(m_text[k]) & 0xC0u) != 0x80u)
                ++characters;
        return userText("Zeichen %1", { std::to_string(characters) });
    }

    std::string unclosedObject() const { return userText("Die Zeile endet, bevor das Objekt geschlossen ist."); }

    bool readWord(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
    bool readNumber(std::string& out)
    {
        const std::size_t start = m_pos;
        const auto digits = [&] {
            const std::size_t from = m_pos;
            while (!atEnd() && isDigit(peek()))
                ++m_pos;
            return m_pos > from;
        };
        if (peek() == '-')
            ++m_pos;
        if (atEnd() || !isDigit(peek()))
            return false;
        if (peek() == '0')
            ++m_pos;
        else
            digits();
        if (!atEnd() && peek() == '.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++m_pos;
            if (!atEnd() && (peek() == '+' || peek() == '-'))
                ++m_pos;
            if (!digits())
                return false;
        }
        // "01", "1.2.3", "1e5e": the number goes on where JSON does not let it.
        if (!atEnd() && (isDigit(peek()) || peek() == '.' || peek() == 'e' || peek() == 'E' || peek() == '-' || peek() == '+'))
            return false;
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    // Four hex digits at m_pos, or false.
    bool readHex4(char32_t& unit)
    {
        if (m_text.size() - m_pos < 4)
            return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_text[m_pos++];
            unit <<= 4;
            if (isDigit(c))
                unit |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<char32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // The string at m_pos (its opening quote) decoded into `out`; the message of a fault
    // names the key whose value it is, or says that it is in a key (`key` null).
    std::string readString(std::string& out, const std::string* key)
    {
        const auto inWhat = [key] {
            return key ? userText(" im Wert von %1", { quoted(*key) }) : userText(" in einem Schl\u00FCssel");
        };
        const std::size_t open = m_pos++;
        out.clear();
        for (;;) {
            // The plain run up to the next quote, backslash or control character at once.
            const std::size_t runStart = m_pos;
            while (!atEnd() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20)
                ++m_pos;
            out.append(m_text.substr(runStart, m_pos - runStart));
            if (atEnd())
                return userText("Das schlie\u00DFende Anf\u00FChrungszeichen fehlt%1 (ab %2).", { inWhat(), place(open) });
            const char c = peek();
            if (c == '"') {
                ++m_pos;
                return {};
            }
            if (c != '\\')
                return userText("Ein Steuerzeichen ohne Escape-Sequenz steht%1 (%2).", { inWhat(), place(m_pos) });
            const std::size_t escape = m_pos++;
            const auto badEscape = [&] {
                return userText("Ung\u00FCltige Escape-Sequenz%1 (%2).", { inWhat(), place(escape) });
            };
            if (atEnd())
                return badEscape();
            switch (m_text[m_pos++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t unit = 0;
                if (!readHex4(unit))
                    return badEscape();
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return userText("Ein einzelnes UTF-16-Surrogat steht%1 (%2).", { inWhat(), place(escape) });
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    char32_t low = 0;
                    if (m_text.substr(m_pos, 2) != "\\u")
                        return userText("Ein einzelnes UTF-16-Surrogat steht%1 (%2).", { inWhat(), place(escape) });
                    const std::size_t lowEscape = m_pos;
                    m_pos += 2;
                    if (!readHex4(low))
                        return userText("Ung\u00FCltige Escape-Sequenz%1 (%2).", { inWhat(), place(lowEscape) });
                    if (low < 0xDC00 || low > 0xDFFF)
                        return userText("Ein einzelnes UTF-16-Surrogat steht%1 (%2).", { inWhat(), place(escape) });
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, unit);
                break;
            }
            default:
                return badEscape();
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// JSON Lines: one record for each line that holds more than blanks.
class JsonLinesScanner final : public JobScanner {
public:
    explicit JsonLinesScanner(bool countOnly)
        : m_countOnly(countOnly)
    {
    }

    std::size_t feed(const char* data, std::size_t size) override
    {
        const void* lf = std::memchr(data, '\n', size);
        const std::size_t part = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
        takeBytes(data, part);
        if (!lf)
            return size;
        endLine();
        ++m_line;
        return part + 1;
    }

    void finish() override
    {
        if (m_length > 0)
            endLine();
    }

    void adoptBlanks(std::vector<char>&& kept, std::size_t length, std::int64_t line) override
    {
        m_line = line;
        m_length = length;
        m_last = length > 0 && !kept.empty() ? kept.back() : '\0';
        if (!m_countOnly)
            m_bytes = std::move(kept);
    }

    bool finished() const override { return false; }
    std::size_t heldBytes() const override { return m_bytes.capacity(); }

private:
    void takeBytes(const char* data, std::size_t size)
    {
        if (size == 0)
            return;
        if (m_blank)
            m_blank = std::all_of(data, data + size, isBlank);
        if (!m_countOnly)
            appendKept(m_bytes, data, size);
        m_length += size;
        m_last = data[size - 1];
    }

    void endLine()
    {
        if (!m_blank) {
            // A CR before the LF (or the end) belongs to the line end.
            const std::size_t length = m_length - (m_last == '\r' ? 1 : 0);
            m_record.line = m_line;
            if (length > kMaxJobBytes)
                m_record.error = userText("Die Zeile ist %1.", { tooLongText() });
            else if (!m_countOnly)
                m_record.error = JsonObjectParser({ m_bytes.data(), length }).parse(m_record.values);
            if (!m_record.error.empty())
                m_record.values.clear();
            m_ready = true;
        }
        m_bytes.clear();
        m_length = 0;
        m_last = '\0';
        m_blank = true;
    }

    const bool m_countOnly;
    std::int64_t m_line = 1;     // the line being read
    std::vector<char> m_bytes;   // its first kMaxKeptBytes
    std::size_t m_length = 0;    // its length so far
    char m_last = '\0';          // its last byte
    bool m_blank = true;         // nothing but blanks so far
};

// CSV: a header, then records; a record ends at a line end outside quotes.
class CsvScanner final : public JobScanner {
public:
    explicit CsvScanner(bool countOnly)
        : m_countOnly(countOnly)
    {
    }

    std::size_t feed(const char* data, std::size_t size) override
    {
        for (std::size_t k = 0; k < size; ++k)
            if (step(data[k]))
                return k + 1;
        return size;
    }

    void finish() override
    {
        if (m_finished)
            return;
        if (m_state == State::Quoted)
            setFault(Fault::OpenQuote);
        // A CR at the very end is a line end without its LF.
        if (m_pendingCr) {
            m_pendingCr = false;
            endRecord(true);
        } else if (m_length > 0) {
            endRecord(false);
        }
    }

    void adoptBlanks(std::vector<char>&& kept, std::size_t length, std::int64_t line) override
    {
        m_line = line;
        m_recordLine = line;
        if (length == 0)
            return;
        m_length = length;
        beginCell();
        const bool hasCr = std::find(kept.begin(), kept.end(), '\r') != kept.end();
        if (storesCell())
            m_content = std::move(kept);
        if (hasCr) {
            // The CR is followed by what made the format known, not by an LF.
            setFault(Fault::LoneCr);
            m_state = State::Spoilt;
        } else {
            m_state = State::Unquoted;
        }
    }

    bool finished() const override { return m_finished; }

    std::size_t heldBytes() const override
    {
        std::size_t names = 0;
        for (const std::string& key : m_keys)
            names += sizeof(std::string) + key.capacity();
        return m_content.capacity() + m_cellStarts.capacity() * sizeof(Cell) + names;
    }

private:
    enum class State {
        CellStart,     // before a cell's first byte
        Unquoted,      // in a cell without quotes
        Quoted,        // in a quoted cell
        QuoteInQuoted, // a quote in a quoted cell: the closing one, or the first of ""
        Spoilt,        // a fault in this cell: its bytes up to the next "," count for nothing
    };
    enum class Fault { None, QuoteInUnquoted, TextAfterQuote, LoneCr, OpenQuote };
    struct Cell {
        std::size_t start; // in m_content
        bool quoted;
    };

    // The cells a record keeps: all a header may have, as many as the header has names
    // for the records after it (none when only counting).
    std::size_t cellsKept() const
    {
        if (!m_haveHeader)
            return kMaxJobValues;
        return m_countOnly ? 0 : m_keys.size();
    }
    bool storesCell() const { return m_cells <= cellsKept(); }

    void beginCell()
    {
        ++m_cells;
        if (storesCell())
            m_cellStarts.push_back(Cell { m_content.size(), false });
    }

    void keep(char c)
    {
        if (storesCell())
            appendKept(m_content, &c, 1);
    }

    void setFault(Fault fault)
    {
        if (m_fault == Fault::None) {
            m_fault = fault;
            m_faultCell = m_cells == 0 ? 0 : m_cells - 1;
        }
    }

    // One byte; true when it ended a record.
    bool step(char c)
    {
        if (m_finished)
            return false;
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == '\n') {
                endRecord(true);
                ++m_line;
                return true;
            }
            setFault(Fault::LoneCr);
            m_state = State::Spoilt;
        }
        if (c == '\n' && m_state != State::Quoted) {
            // A record ends here; an LF right after its start is an empty line.
            endRecord(false);
            ++m_line;
            return true;
        }
        if (m_length == 0)
            beginCell();
        ++m_length;
        if (m_blank && !isBlank(c))
            m_blank = false;
        switch (m_state) {
        case State::CellStart:
            if (c == '"') {
                m_state = State::Quoted;
                if (storesCell())
                    m_cellStarts.back().quoted = true;
            } else if (c == ',') {
                beginCell();
            } else if (c == '\r') {
                m_pendingCr = true;
            } else {
                keep(c);
                m_state = State::Unquoted;
            }
            break;
        case State::Unquoted:
            if (c == '"') {
                setFault(Fault::QuoteInUnquoted);
                m_state = State::Spoilt;
            } else if (c == ',') {
                beginCell();
                m_state = State::CellStart;
            } else if (c == '\r') {
                m_pendingCr = true;
            } else {
                keep(c);
            }
            break;
        case State::Quoted:
            if (c == '"') {
                m_state = State::QuoteInQuoted;
            } else {
                if (c == '\n')
                    ++m_line;
                keep(c);
            }
            break;
        case State::QuoteInQuoted:
            if (c == '"') {
                keep('"');
                m_state = State::Quoted;
            } else if (c == ',') {
                beginCell();
                m_state = State::CellStart;
            } else if (c == '\r') {
                m_pendingCr = true;
            } else {
                setFault(Fault::TextAfterQuote);
                m_state = State::Spoilt;
            }
            break;
        case State::Spoilt:
            if (c == ',') {
                beginCell();
                m_state = State::CellStart;
            } else if (c == '\r') {
                m_pendingCr = true;
            }
            break;
        }
        return false;
    }

    std::string cellName(std::size_t cell) const
    {
        const std::string column = std::to_string(cell + 1);
        if (m_haveHeader && cell < m_keys.size())
            return userText("in Spalte %1 (%2)", { column, quoted(m_keys[cell]) });
        return userText("in Spalte %1", { column });
    }

    std::string_view cellBytes(std::size_t cell) const
    {
        const std::size_t start = m_cellStarts[cell].start;
        const std::size_t end = cell + 1 < m_cellStarts.size() ? m_cellStarts[cell + 1].start : m_content.size();
        return { m_content.data() + start, end - start };
    }

    std::string faultText() const
    {
        const std::string where = cellName(m_faultCell);
        switch (m_fault) {
        case Fault::QuoteInUnquoted:
            return userText("Ein Anf\u00FChrungszeichen steht mitten in der Zelle %1; eine solche Zelle muss ganz in "
                            "Anf\u00FChrungszeichen stehen.",
                { where });
        case Fault::TextAfterQuote:
            return userText("Nach dem schlie\u00DFenden Anf\u00FChrungszeichen folgt Text %1.", { where });
        case Fault::LoneCr:
            return userText("Ein Wagenr\u00FCcklauf (CR) ohne Zeilenvorschub steht %1.", { where });
        case Fault::OpenQuote:
            return userText("Das Anf\u00FChrungszeichen %1 wird bis zum Dateiende nicht geschlossen.", { where });
        case Fault::None:
            break;
        }
        return {};
    }

    static std::string cellCount(std::size_t n)
    {
        return n == 1 ? userText("1 Zelle") : userText("%1 Zellen", { std::to_string(n) });
    }

    // What is wrong with the header, or nothing; keeps its names when it is good.
    std::string checkHeader(std::size_t length)
    {
        if (length > kMaxJobBytes)
            return userText("Sie ist %1.", { tooLongText() });
        if (m_fault != Fault::None)
            return faultText();
        if (m_cells > kMaxJobValues)
            return userText("Sie hat mehr als %1 Namen.", { std::to_string(kMaxJobValues) });
        std::vector<std::string> names;
        names.reserve(m_cells);
        for (std::size_t cell = 0; cell < m_cells; ++cell) {
            const std::string_view name = cellBytes(cell);
            if (name.empty())
                return userText("Die Spalte %1 hat keinen Namen.", { std::to_string(cell + 1) });
            if (firstBadUtf8(name) != std::string_view::npos)
                return userText("Der Name in Spalte %1 ist kein g\u00FCltiges UTF-8.", { std::to_string(cell + 1) });
            for (std::size_t earlier = 0; earlier < names.size(); ++earlier)
                if (names[earlier] == name)
                    return userText("Der Name %1 steht in Spalte %2 und %3.",
                        { quoted(name), std::to_string(earlier + 1), std::to_string(cell + 1) });
            names.emplace_back(name);
        }
        m_keys = std::move(names);
        return {};
    }

    // What is wrong with a record after the header, or nothing; its values when good.
    std::string checkRecord(std::size_t length, std::vector<JobValue>& values) const
    {
        if (length > kMaxJobBytes)
            return userText("Der Datensatz ist %1.", { tooLongText() });
        if (m_fault != Fault::None)
            return faultText();
        if (m_cells != m_keys.size())
            return userText("Der Datensatz hat %1, die Kopfzeile %2 Namen.",
                { cellCount(m_cells), std::to_string(m_keys.size()) });
        if (m_countOnly)
            return {};
        for (std::size_t cell = 0; cell < m_cells; ++cell) {
            const std::string_view bytes = cellBytes(cell);
            if (firstBadUtf8(bytes) != std::string_view::npos)
                return userText("Die Zelle %1 ist kein g\u00FCltiges UTF-8.", { cellName(cell) });
            // An empty cell without quotes leaves its key out; "" gives the empty value.
            if (!bytes.empty() || m_cellStarts[cell].quoted)
                values.push_back(JobValue { m_keys[cell], std::string(bytes) });
        }
        return {};
    }

    // The record read so far is complete; `crLineEnd`: its last byte counted was the CR
    // of its line end.
    void endRecord(bool crLineEnd)
    {
        const std::size_t length = m_length - (crLineEnd ? 1 : 0);
        if (m_length > 0 && !m_blank) {
            m_record.line = m_recordLine;
            if (!m_haveHeader) {
                if (std::string fault = checkHeader(length); !fault.empty()) {
                    m_record.error = userText("Die Kopfzeile ist ung\u00FCltig: %1 Ohne g\u00FCltige Kopfzeile wird die "
                                              "Datei nicht weiter gelesen.",
                        { fault });
                    m_ready = true;
                    m_finished = true;
                } else {
                    m_haveHeader = true;
                }
            } else {
                m_record.error = checkRecord(length, m_record.values);
                if (!m_record.error.empty())
                    m_record.values.clear();
                m_ready = true;
            }
        }
        m_state = State::CellStart;
        m_length = 0;
        m_blank = true;
        m_cells = 0;
        m_fault = Fault::None;
        m_faultCell = 0;
        m_content.clear();
        m_cellStarts.clear();
        // The next record starts on the line after this one's end.
        m_recordLine = m_line + 1;
    }

    const bool m_countOnly;
    State m_state = State::CellStart;
    bool m_pendingCr = false; // a CR outside quotes waits for its LF
    std::int64_t m_line = 1;  // the line being read
    // The record being read.
    std::int64_t m_recordLine = 1;
    std::size_t m_length = 0; // its bytes so far
    bool m_blank = true;      // nothing but blanks so far
    std::size_t m_cells = 0;  // cells begun
    Fault m_fault = Fault::None;
    std::size_t m_faultCell = 0;
    std::vector<char> m_content;   // the first cellsKept() cells, one after the other
    std::vector<Cell> m_cellStarts;
    // The header.
    bool m_haveHeader = false;
    std::vector<std::string> m_keys;
    bool m_finished = false;
};

} // namespace

std::optional<JobFormat> jobFormatOfName(std::string_view path)
{
    const std::string name(path);
    for (const char* extension : { "jsonl", "ndjson", "json" })
        if (hasExtension(name, extension, LetterCase::Any))
            return JobFormat::JsonLines;
    if (hasExtension(name, "csv", LetterCase::Any))
        return JobFormat::Csv;
    return std::nullopt;
}

FdJobSource::FdJobSource(int fd, const std::atomic<bool>* stop)
    : m_fd(fd)
    , m_stop(stop)
{
}

std::ptrdiff_t FdJobSource::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno == EINTR) {
            if (m_stop && m_stop->load())
                return 0;
            continue;
        }
        m_errno = errno;
        return -1;
    }
}

std::string FdJobSource::error() const
{
    return m_errno == 0 ? std::string() : describeFileError(m_errno, FileAction::Read);
}

StringJobSource::StringJobSource(std::string bytes, std::size_t chunk)
    : m_bytes(std::move(bytes))
    , m_chunk(std::max<std::size_t>(chunk, 1))
{
}

std::ptrdiff_t StringJobSource::read(char* buffer, std::size_t size)
{
    const std::size_t n = std::min({ size, m_chunk, m_bytes.size() - m_pos });
    std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    return static_cast<std::ptrdiff_t>(n);
}

std::string StringJobSource::error() const { return {}; }

JobReader::JobReader(JobSource& source, std::optional<JobFormat> format)
    : JobReader(source, format, Mode::Records)
{
}

JobReader::JobReader(JobSource& source, std::optional<JobFormat> format, Mode mode)
    : m_source(source)
    , m_mode(mode)
    , m_format(format)
    , m_chunk(std::make_unique<char[]>(kJobChunkBytes))
{
}

JobReader::~JobReader() = default;

const std::string& JobReader::sourceError() const { return m_sourceError; }

JobFormat JobReader::format() const { return m_format.value_or(JobFormat::JsonLines); }

std::size_t JobReader::heldBytes() const
{
    return kJobChunkBytes + m_blanks.capacity() + (m_scanner ? m_scanner->heldBytes() : 0);
}

// Reads the next bytes into the chunk at `offset`; false at the end or on a failure.
bool JobReader::fill(std::size_t offset)
{
    if (m_atEnd)
        return false;
    const std::ptrdiff_t n = m_source.read(m_chunk.get() + offset, kJobChunkBytes - offset);
    if (n < 0) {
        m_sourceError = m_source.error();
        if (m_sourceError.empty())
            m_sourceError = describeFileError(EIO, FileAction::Read);
        m_atEnd = true;
        m_finished = true;
        return false;
    }
    assert(static_cast<std::size_t>(n) <= kJobChunkBytes - offset && "a source gave more than it was asked for");
    if (n == 0) {
        m_atEnd = true;
        return false;
    }
    if (offset == 0)
        m_pos = 0;
    m_end = offset + static_cast<std::size_t>(n);
    return true;
}

bool JobReader::skipBom()
{
    while (m_end < 3 && fill(m_end)) {
    }
    if (m_finished)
        return false;
    if (m_end >= 3 && std::memcmp(m_chunk.get(), "\xEF\xBB\xBF", 3) == 0)
        m_pos = 3;
    return true;
}

void JobReader::startScanner(JobFormat format)
{
    m_format = format;
    const bool countOnly = m_mode == Mode::CountOnly;
    if (format == JobFormat::JsonLines)
        m_scanner = std::make_unique<JsonLinesScanner>(countOnly);
    else
        m_scanner = std::make_unique<CsvScanner>(countOnly);
}

// Blank lines are skipped alike in both formats, so they go by; the blanks that begin
// the line with the first other byte go to the format's scanner with it.
bool JobReader::detectFormat()
{
    for (;;) {
        if (m_pos == m_end && !fill(0)) {
            if (m_finished)
                return false;
            // Blanks only: nothing to read in either format.
            startScanner(JobFormat::JsonLines);
            m_scanner->adoptBlanks({}, 0, m_line);
            return true;
        }
        const char c = m_chunk[m_pos];
        if (c == '\n') {
            ++m_line;
            m_blanks.clear();
            m_blankLength = 0;
        } else if (isBlank(c)) {
            appendKept(m_blanks, &c, 1);
            ++m_blankLength;
        } else {
            startScanner(c == '{' ? JobFormat::JsonLines : JobFormat::Csv);
            m_scanner->adoptBlanks(std::move(m_blanks), m_blankLength, m_line);
            m_blanks = {};
            return true;
        }
        ++m_pos;
    }
}

bool JobReader::next(JobRecord& record)
{
    record = JobRecord {};
    if (m_finished)
        return false;
    if (!m_scanner) {
        if (!skipBom())
            return false;
        if (m_format) {
            startScanner(*m_format);
        } else if (!detectFormat()) {
            return false;
        }
    }
    for (;;) {
        if (m_scanner->take(record))
            return true;
        if (m_scanner->finished() || m_finished) {
            m_finished = true;
            return false;
        }
        if (m_pos == m_end && !fill(0)) {
            if (m_finished)
                return false;
            m_scanner->finish();
            m_finished = true;
            return m_scanner->take(record);
        }
        m_pos += m_scanner->feed(m_chunk.get() + m_pos, m_end - m_pos);
    }
}

std::optional<std::int64_t> countJobs(JobSource& source, std::optional<JobFormat> format)
{
    JobReader reader(source, format, JobReader::Mode::CountOnly);
    JobRecord record;
    std::int64_t count = 0;
    while (reader.next(record))
        ++count;
    if (!reader.sourceError().empty())
        return std::nullopt;
    return count;
}

} // namespace lumivex
