#pragma once
// Job files read as a stream, one record at a time: JSON Lines (one object a line) or CSV
// (a header of names, then one record a line; quoted cells may span lines). The reader
// knows no field names: it hands out each record's keys and values as text, in the order
// the file gives them, and the caller checks them.
//
// Bytes come from a JobSource in chunks of kJobChunkBytes. The reader holds one chunk and
// the record it is reading, never more than about kMaxJobBytes plus a chunk, whatever
// the file's size. A record longer than kMaxJobBytes (its bytes without the line end) is
// one bad record; the reader skips to its end without keeping it and goes on with the
// next one.
//
// Both formats: a UTF-8 BOM at the very start is skipped; a record that holds bytes
// which are no UTF-8 is bad; lines of nothing but blanks (space, tab, CR) are skipped;
// LF ends a line and a CR before it belongs to the line end. Line numbers count
// physical lines from 1. A bad record has no values and a message for the user without the
// line number (the record has it).
//
// JSON Lines: each line that is not blank is one JSON object (RFC 8259). Strings are
// decoded with every escape; numbers keep the literal text written, once checked as a
// JSON number; true and false read as "true" and "false"; a key whose value is null is
// left out as if it were not given. An object or array as a value, a duplicate key,
// more than kMaxJobValues keys, a line that is not one object (an array, a bare value,
// text after the object) or broken JSON make the line bad; the message names the key or
// the character where the fault is.
//
// CSV (RFC 4180): the first record is the header, the keys. Cells are separated by ","
// and records end with LF or CR LF. A quoted cell may hold ",", "" (a quote) and line
// breaks, which it keeps as the file has them. An unquoted empty cell leaves its key
// out; a quoted empty cell "" gives the empty value. A CR outside quotes must be part of
// a line end. A record with another number of cells than the header, a quote inside an
// unquoted cell, text after a closing quote, a CR alone, or a quote still open at the
// end of the file is bad; a record ends at the first line end outside quotes, so a
// stray quote spoils its own line only. A bad header (an empty or duplicate name, more
// than kMaxJobValues names, broken quoting, too long) is one bad record at its line and
// then the end: nothing else can be read.
//
// Threads: a reader and its source belong to one thread at a time. Bad input never
// throws; only memory running out does (std::bad_alloc).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

enum class JobFormat { JsonLines, Csv };

// By the name's extension (files/PathRules.h), any case: .jsonl, .ndjson, .json ->
// JsonLines; .csv -> Csv; else nothing.
std::optional<JobFormat> jobFormatOfName(std::string_view path);

// Where a job file's bytes come from.
class JobSource {
public:
    virtual ~JobSource() = default;
    // Up to `size` bytes into `buffer`: how many; 0 at the end; negative on an error
    // (error() says why, for the user).
    virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
    virtual std::string error() const = 0;
};

// read(2) on a descriptor it does not own. A read interrupted by a signal (EINTR) is
// tried again unless *stop is set; then it reads as the end. `stop` may be set from any
// thread or a signal handler.
class FdJobSource final : public JobSource {
public:
    explicit FdJobSource(int fd, const std::atomic<bool>* stop = nullptr);
    std::ptrdiff_t read(char* buffer, std::size_t size) override;
    std::string error() const override;

private:
    int m_fd;
    const std::atomic<bool>* m_stop;
    int m_errno = 0;
};

// Bytes in memory, handed out at most `chunk` bytes per read (a chunk of 0 counts as 1),
// so that tests and the fuzzer can cut a file at every place.
class StringJobSource final : public JobSource {
public:
    explicit StringJobSource(std::string bytes, std::size_t chunk = 65536);
    std::ptrdiff_t read(char* buffer, std::size_t size) override;
    std::string error() const override;

private:
    std::string m_bytes;
    std::size_t m_chunk;
    std::size_t m_pos = 0;
};

struct JobValue {
    std::string key;
    std::string value;
    bool operator==(const JobValue&) const = default;
};

struct JobRecord {
    std::int64_t line = 0;        // the 1-based line of the file where the record starts
    std::vector<JobValue> values; // as given, in order; empty when the record is bad
    std::string error;            // not empty: the record is bad (for the user, without the line number)
};

inline constexpr std::size_t kMaxJobBytes = 16u << 20; // the longest record
inline constexpr std::size_t kMaxJobValues = 1024;     // the most keys of a record (CSV: header names)
inline constexpr std::size_t kJobChunkBytes = 64u << 10; // what the reader asks its source for at once

class JobScanner;

class JobReader {
public:
    // format: nothing = by content: the first byte that is not blank (space, tab, CR, LF)
    // after an optional UTF-8 BOM. '{' means JSON Lines, anything else CSV; a file of
    // blanks only reads as JSON Lines (it holds no record either way).
    JobReader(JobSource& source, std::optional<JobFormat> format);
    ~JobReader();
    JobReader(const JobReader&) = delete;
    JobReader& operator=(const JobReader&) = delete;

    // The next record, good or bad; false at the end or when the source failed
    // (sourceError() then says why, and a record the failure cut off is not given).
    bool next(JobRecord& record);
    // Empty unless the source failed.
    const std::string& sourceError() const;
    JobFormat format() const; // valid after the first next()

    // The bytes the reader's buffers take now: the chunk, the record being read, the
    // header's names and the blanks met before the format was known. Never much more
    // than kMaxJobBytes + kJobChunkBytes.
    std::size_t heldBytes() const;

private:
    enum class Mode { Records, CountOnly };
    JobReader(JobSource& source, std::optional<JobFormat> format, Mode mode);
    friend std::optional<std::int64_t> countJobs(JobSource& source, std::optional<JobFormat> format);

    bool fill(std::size_t offset);
    bool skipBom();
    bool detectFormat();
    void startScanner(JobFormat format);

    JobSource& m_source;
    Mode m_mode;
    std::optional<JobFormat> m_format;
    std::unique_ptr<char[]> m_chunk;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;    // the source said it has no more
    bool m_finished = false; // no record follows
    std::string m_sourceError;
    // Before the format is known: the line number and the blanks of the current line.
    std::int64_t m_line = 1;
    std::vector<char> m_blanks;
    std::size_t m_blankLength = 0;
    std::unique_ptr<JobScanner> m_scanner;
};

// How many records next() would give for the bytes of `source` (bad ones counted),
// reading it through in bounded memory without decoding the records; used for the
// progress line's total. Nothing when the source fails.
std::optional<std::int64_t> countJobs(JobSource& source, std::optional<JobFormat> format);

} // namespace lumivex
