/*
 * Runs a batch of picture jobs: the calling thread reads records from a JobSource, claims each
 * one's output file and pushes it into a bounded JobQueue, while worker threads pop records, turn
 * each into a PictureJob with buildJob and write it through their own JobWorkshop. All workers
 * share one PictureShelf of decoded background pictures and one Reporter, which serialises the
 * JSON result lines, the messages and an optional progress line. The order in runBatch matters:
 * workers start before reading, the queue is closed only after the last record is pushed, and the
 * workers are joined before the progress thread is stopped and the final counts are read.
 */
#include "jobs/BatchRun.h"

#include "core/Utf8.h"
#include "files/FileCommands.h"
#include "files/MessageText.h"
#include "jobs/FieldText.h"
#include "pictures/BackgroundPicture.h"
#include "pictures/PictureFile.h"
#include "texts/UserText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <unistd.h>

namespace lumivex {

std::string jsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        // nextCodePoint is given `at`, and this branch goes on without the ++at below, so that
        // call is what moves past the bytes it reads.
        if (c >= 0x80) {
            // Well-formed characters as they are, anything else as U+FFFD.
            appendUtf8(out, nextCodePoint(text, at));
            continue;
        }
        ++at;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Bytes 0x20..0x7E that need no escape fall through to the else and are copied as they
            // are.
            if (c < 0x20 || c == 0x7F) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string inQuotes(std::string_view text)
{
    return quotedText(text);
}

// ---- The decoded background pictures, shared by the workers -------------------------

// The pictures last used stay decoded up to this many bytes of pixels; one in use by a
// job stays as long as the job holds it, whatever its size.
constexpr std::size_t kPictureBudget = 48u << 20;

// A most-recently-used list of decoded pictures keyed by path. A hit is moved to the front under
// the lock. A miss is decoded without the lock, so two workers that miss the same path at once
// both decode it and both entries are pushed.
class PictureShelf {
public:
    PictureLoad load(const std::string& path)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if (it->path == path) {
                    m_kept.splice(m_kept.begin(), m_kept, it);
                    // Failed loads are kept too (no picture, zero bytes), so a missing file is not
                    // read again for every job that names it.
                    return it->load;
                }
            }
        }
        // Decoded outside the lock: the other workers go on meanwhile.
        PictureLoad load = readPictureFile(path);
        // A load that ran out of memory is not kept, so a later job asking for the same path tries
        // the decode again.
        if (load.failure == Failure::OutOfMemory)
            return load;
        const std::size_t bytes = load.picture
            ? static_cast<std::size_t>(load.picture->width) * static_cast<std::size_t>(load.picture->height) * 4
            : 0;
        const std::lock_guard lock(m_mutex);
        // A picture over the 48 MiB budget (50,331,648 bytes) is returned but never kept. A
        // 4000x3000 picture needs 48,000,000 bytes and fits. A 4096x4096 picture needs 67,108,864
        // bytes and does not.
        if (bytes <= kPictureBudget) {
            m_kept.push_front({ path, load, bytes });
            m_bytes += bytes;
            // Evicts from the back. The new entry is at the front and at most the budget on its
            // own, so it is never the one evicted.
            while (m_bytes > kPictureBudget || m_kept.size() > kMaxKept) {
                m_bytes -= m_kept.back().bytes;
                m_kept.pop_back();
            }
        }
        return load;
    }

private:
    struct Kept {
        std::string path;
        PictureLoad load;
        std::size_t bytes = 0;
    };
    // Also bounds the failed loads, which count zero bytes and would otherwise pile up without
    // limit.
    static constexpr std::size_t kMaxKept = 64;
    std::mutex m_mutex;
    std::list<Kept> m_kept; // most recently used first
    std::size_t m_bytes = 0;
};

// ---- The outputs the batch names ---------------------------------------------------

// The file a path names, whatever its spelling: made absolute, with the links of the
// folders that exist followed and "." and ".." taken out.
std::string sameFileKey(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error)
        return path;
    // Keeps the absolute path on failure of absolute(). If weakly_canonical fails, it falls back
    // to a purely lexical cleanup of the absolute path, so links are then not followed.
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

// Kept by a 64-bit hash of each file's key with the line that named it first: eight
// bytes and a line for each job, however long its path. Two different files share a
// hash with a chance of about n^2 / 2^65 in a batch of n jobs.
class OutputClaims {
public:
    // 0 when `path` is new; otherwise the line of the job that named it first.
    std::int64_t claim(const std::string& path, std::int64_t line)
    {
        const std::size_t hash = std::hash<std::string> {}(sameFileKey(path));
        // emplace does not replace an existing entry, so the first line to name a file stays the
        // one reported for every later duplicate.
        const auto [it, inserted] = m_lines.emplace(hash, line);
        return inserted ? 0 : it->second;
    }

private:
    std::unordered_map<std::size_t, std::int64_t> m_lines;
};

// ---- The queue from the reader to the workers --------------------------------------

struct QueuedJob {
    JobRecord record;
    std::int64_t namedBefore = 0; // the line of an earlier job with the same output
};

std::size_t bytesOf(const JobRecord& record)
{
    // An estimate of the record's memory from string lengths, not capacities. It is only used
    // against the queue's byte budget.
    std::size_t bytes = sizeof record + record.error.size();
    for (const JobValue& value : record.values)
        bytes += sizeof value + value.key.size() + value.value.size();
    return bytes;
}

// A queue bounded both by job count and by estimated bytes. A full queue blocks the reader thread
// in push, so the job file is never read far ahead of the workers.
class JobQueue {
public:
    JobQueue(std::size_t maxJobs, std::size_t maxBytes) : m_maxJobs(maxJobs), m_maxBytes(maxBytes) { }

    // Waits while the queue is full; a job larger than the whole budget goes in alone.
    void push(QueuedJob job)
    {
        const std::size_t bytes = bytesOf(job.record);
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] {
            // An empty queue always admits, which is what lets a job larger than m_maxBytes in
            // alone instead of waiting forever.
            return m_jobs.empty() || (m_jobs.size() < m_maxJobs && m_bytes + bytes <= m_maxBytes);
        });
        m_bytes += bytes;
        m_jobs.push_back({ std::move(job), bytes });
        m_notEmpty.notify_one();
    }

    // The next job; false once the queue is closed and empty.
    bool pop(QueuedJob& job)
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return !m_jobs.empty() || m_closed; });
        // After close the remaining jobs are still handed out; false comes only once the queue is
        // closed and drained, so closing loses no job.
        if (m_jobs.empty())
            return false;
        job = std::move(m_jobs.front().job);
        m_bytes -= m_jobs.front().bytes;
        m_jobs.pop_front();
        m_notFull.notify_one();
        return true;
    }

    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        // notify_all, since every idle worker must wake to see m_closed and return.
        m_notEmpty.notify_all();
    }

private:
    struct Entry {
        QueuedJob job;
        std::size_t bytes = 0;
    };
    const std::size_t m_maxJobs;
    const std::size_t m_maxBytes;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<Entry> m_jobs;
    std::size_t m_bytes = 0;
    bool m_closed = false;
};

// ---- Reporting ---------------------------------------------------------------------

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // a closed stream: nothing more to say there
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// "12,5": a rate as a German reader reads it.
// "1:05" or "2:03:07".
std::string duration(double seconds)
{
    // Rounds to whole seconds, half up for the non-negative inputs given here. 65.4 becomes 65,
    // which is "1:05", and 7387 is "2:03:07".
    const auto whole = static_cast<std::int64_t>(seconds + 0.5);
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    const std::int64_t rest = whole % 60;
    const auto two = [](std::int64_t v) {
        std::string digits = std::to_string(v);
        if (digits.size() < 2)
            digits.insert(digits.begin(), '0');
        return digits;
    };
    return hours > 0 ? std::to_string(hours) + ":" + two(minutes) + ":" + two(rest)
                     : std::to_string(minutes) + ":" + two(rest);
}

class Reporter {
public:
    // In-place mode needs progress shown and a terminal on messageFd. The progress line is then
    // redrawn with "\r" and erase-to-end-of-line, and every other message clears it first so the
    // two never share a line.
    Reporter(const BatchOptions& options, bool showProgress)
        : m_options(options), m_showProgress(showProgress), m_inPlace(showProgress && ::isatty(options.messageFd) == 1),
          m_start(Clock::now())
    {
    }

    void finished(std::int64_t line, const std::string* output, const JobOutcome& outcome)
    {
        // The JSON line is built before taking the lock. Writing it and updating the counters
        // under the lock keeps lines from different workers whole and the counts in step, for
        // example {"line": 3, "output": "a.png", "ok": true}.
        std::string json = "{\"line\": " + std::to_string(line) + ", \"output\": "
            + (output ? jsonString(*output) : std::string("null")) + ", \"ok\": " + (outcome.ok() ? "true" : "false");
        if (!outcome.ok())
            json += ", \"error\": " + jsonString(outcome.message);
        json += "}\n";
        const std::lock_guard lock(m_mutex);
        ++m_done;
        if (!outcome.ok()) {
            ++m_failed;
            sayLocked(line, outcome.message);
        }
        writeAll(m_options.resultFd, json);
    }

    // A note on a job that does not fail it.
    void note(std::int64_t line, const std::string& message)
    {
        const std::lock_guard lock(m_mutex);
        sayLocked(line, message);
    }

    // A message about the whole batch, without a line.
    void say(const std::string& message)
    {
        const std::lock_guard lock(m_mutex);
        clearLineLocked();
        writeAll(m_options.messageFd, "lumivex-render: " + escapeControlCharacters(message) + "\n");
    }

    // m_total is atomic because the counting thread sets it without the mutex. It is -1 until
    // known.
    void setTotal(std::int64_t total) { m_total.store(total, std::memory_order_relaxed); }

    // Redraws the progress line (called by the progress thread, and once at the end).
    void drawProgress()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_showProgress)
            return;
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0;
        const std::int64_t total = m_total.load(std::memory_order_relaxed);
        std::string count = std::to_string(m_done);
        if (total >= 0) {
            count += '/';
            count += std::to_string(total);
        }
        std::string line = userText("%1 Bilder \u00B7 %2 Bilder/s", { count, readerDecimal(rate, 1) });
        // The remaining time is shown only with a known total and a nonzero rate, as (total -
        // done) / rate. For example, 100 left at 12.5 per second gives duration(8.0), which is
        // "0:08".
        if (total >= 0 && rate > 0 && total >= m_done)
            line += userText(" \u00B7 noch %1", { duration(static_cast<double>(total - m_done) / rate) });
        if (m_inPlace) {
            writeAll(m_options.messageFd, "\r" + line + "\x1b[K");
            m_lineShown = true;
        } else {
            writeAll(m_options.messageFd, line + "\n");
        }
    }

    // Leaves the terminal's line clean at the end.
    void finish()
    {
        const std::lock_guard lock(m_mutex);
        clearLineLocked();
    }

    std::int64_t done() const
    {
        const std::lock_guard lock(m_mutex);
        return m_done;
    }
    std::int64_t failed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    void clearLineLocked()
    {
        if (m_lineShown) {
            writeAll(m_options.messageFd, "\r\x1b[K");
            m_lineShown = false;
        }
    }

    void sayLocked(std::int64_t line, const std::string& message)
    {
        clearLineLocked();
        writeAll(m_options.messageFd,
            escapeControlCharacters(m_options.jobsName) + ":" + std::to_string(line) + ": "
                + escapeControlCharacters(message) + "\n");
    }

    const BatchOptions& m_options;
    const bool m_showProgress;
    const bool m_inPlace;
    const Clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::int64_t m_done = 0;
    std::int64_t m_failed = 0;
    std::atomic<std::int64_t> m_total { -1 };
    bool m_lineShown = false;
};

// ---- One job -----------------------------------------------------------------------

std::optional<int> wholeNumber(std::string_view text)
{
    // Signs are refused before from_chars, which would accept a leading '-'. The whole text must
    // be consumed and overflow fails, so "12a" and "99999999999" give nullopt and "007" gives 7.
    int value = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string lowerAscii(std::string_view text)
{
    // Only A..Z change, so bytes of UTF-8 characters pass through untouched.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string supersampleChoices()
{
    std::vector<std::string> choices;
    for (const int supersample : kPictureSupersamples)
        choices.push_back(std::to_string(supersample));
    return listText(choices, Conjunction::Or);
}

// What a job's keys besides the fields give.
struct JobOptions {
    const std::string* output = nullptr;
    const std::string* settings = nullptr;
    std::optional<int> scale;
    std::optional<int> supersample;
    std::optional<bool> transparent;
    std::optional<ImageFormat> format;
    std::optional<int> dpi;
};

// Reads one of the job's own keys; false when `key` is no such key. A bad value sets `error`.
bool readJobOption(const JobValue& value, JobOptions& options, std::string& error)
{
    const std::string& key = value.key;
    const std::string& text = value.value;
    // The error message quotes the key and the raw value, for example "scale: erwartet eine ganze
    // Zahl von 1 bis N, nicht "0"."
    const auto rangeError = [&](const std::string& form) {
        error = userText("%1: erwartet %2, nicht %3.", { key, form, inQuotes(text) });
    };
    if (key == "output") {
        if (text.empty())
            error = userText("output: der Name der Zieldatei fehlt.");
        // The option keeps a pointer into the record's value, so JobOptions is only usable while
        // that JobRecord lives. A repeated key overwrites the earlier one.
        options.output = &text;
    } else if (key == "settings") {
        if (text.empty())
            error = userText("settings: der Name der Einstellungsdatei fehlt.");
        options.settings = &text;
    } else if (key == "scale") {
        options.scale = wholeNumber(text);
        // An out-of-range value is still stored in the optional, but the error makes buildJob
        // return before it is used.
        if (!options.scale || *options.scale < 1 || *options.scale > kMaxPictureScale)
            rangeError(userText("eine ganze Zahl von %1 bis %2", { "1", std::to_string(kMaxPictureScale) }));
    } else if (key == "supersample") {
        options.supersample = wholeNumber(text);
        if (!options.supersample || !isPictureSupersample(*options.supersample))
            rangeError(supersampleChoices());
    } else if (key == "dpi") {
        options.dpi = wholeNumber(text);
        if (!options.dpi || *options.dpi < 1 || *options.dpi > kMaxDpi)
            rangeError(userText("eine ganze Zahl von %1 bis %2", { "1", std::to_string(kMaxDpi) }));
    } else if (key == "transparent") {
        const std::string lower = lowerAscii(text);
        if (lower == "true" || lower == "1")
            options.transparent = true;
        else if (lower == "false" || lower == "0")
            options.transparent = false;
        else
            rangeError(userText("true oder false"));
    } else if (key == "format") {
        const std::string lower = lowerAscii(text);
        bool known = false;
        // Compared with the lowercased value, so "PNG" and "png" both select PNG.
        for (const ImageFormat format : { ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Svg, ImageFormat::Pdf }) {
            if (lower == imageExtension(format)) {
                options.format = format;
                known = true;
            }
        }
        if (!known)
            rangeError(userText("png, bmp, svg oder pdf"));
    } else {
        return false;
    }
    return true;
}

// One per batch, referenced by every worker. Only `pictures` changes during the run, behind its
// own mutex, and the reporter locks itself.
struct Shared {
    const JobDefaults& defaults;
    const BatchOptions& options;
    PictureShelf pictures;
    Reporter& reporter;
};

// The job of a record: its record, options and output, checked as far as can be
// without rendering; `background` gets its picture. Fails with the first fault found.
JobOutcome buildJob(const QueuedJob& queued, Shared& shared, PictureJob& job,
    std::shared_ptr<const DecodedPicture>& background)
{
    const JobRecord& record = queued.record;
    const JobDefaults& defaults = shared.defaults;
    const auto bad = [](std::string message) { return JobOutcome { Failure::File, std::move(message) }; };
    // A record the reader could not parse fails here first, with the reader's message, before any
    // key is looked at.
    if (!record.error.empty())
        return bad(record.error);

    JobOptions options;
    std::string error;
    std::vector<const JobValue*> fields;
    for (const JobValue& value : record.values) {
        // Every key is tried as a job option first, then as a settings field. Anything else fails
        // the whole job, not just that key.
        if (readJobOption(value, options, error)) {
            if (!error.empty())
                return bad(error);
        } else if (fieldNamed(value.key)) {
            fields.push_back(&value);
        } else {
            return bad(userText("unbekannter Schl\u00FCssel %1; erlaubt sind die Felder, die lumivex-render "
                                "--list-fields nennt, und output, settings, scale, supersample, transparent, format und dpi.",
                { inQuotes(value.key) }));
        }
    }
    if (!options.output)
        return bad(userText("output fehlt: jeder Auftrag nennt seine Zieldatei."));
    // The duplicate check comes from the reader thread's claim, so the first job naming a file
    // renders it and every later one fails, whatever order the workers finish in.
    if (queued.namedBefore > 0)
        return bad(userText("output: %1 nennt schon der Auftrag in Zeile %2.",
            { inQuotes(*options.output), std::to_string(queued.namedBefore) }));
    job.output = *options.output;

    // The record: its settings file, the command line's fields, the job's own.
    std::string settingsPath = defaults.settingsPath;
    if (options.settings) {
        settingsPath = *options.settings;
        // A job's own settings file starts from a fresh SceneParams instead of the batch defaults.
        // The command line's fields and then the job's fields are applied over it in that order,
        // so the job's fields win.
        job.params = SceneParams {};
        const FileCommandResult loaded = loadSettingsCommand(settingsPath, job.params);
        if (!loaded.ok)
            return { loaded.failure, oneLine(loaded.message) };
    } else {
        job.params = defaults.record;
    }
    // The size is checked only when a settings file supplied the record, and after all fields are
    // applied. An unusable size is then replaced by the default with a note, not a failure.
    const bool sizeFromFile = !settingsPath.empty();
    for (const FieldSetting& setting : defaults.fields)
        if (std::string message = setFieldFromText(job.params, setting.name, setting.value); !message.empty())
            return bad(message);
    for (const JobValue* value : fields)
        if (std::string message = setFieldFromText(job.params, value->key, value->value); !message.empty())
            return bad(message);
    if (sizeFromFile && (job.params.width < 1 || job.params.width > kMaxPreviewSide || job.params.height < 1
            || job.params.height > kMaxPreviewSide)) {
        shared.reporter.note(record.line,
            userText("Die Bildgr\u00F6\u00DFe %1x%2 aus %3 ist unbrauchbar; es wird %4x%5 verwendet.",
                { std::to_string(job.params.width), std::to_string(job.params.height), inQuotes(settingsPath),
                    std::to_string(kDefaultWidth), std::to_string(kDefaultHeight) }));
        job.params.width = kDefaultWidth;
        job.params.height = kDefaultHeight;
    }

    // The picture's options.
    job.picture = defaults.picture;
    job.picture.scale = options.scale.value_or(job.picture.scale);
    job.picture.supersample = options.supersample.value_or(job.picture.supersample);
    job.picture.transparent = options.transparent.value_or(job.picture.transparent);
    job.dpi = options.dpi.value_or(defaults.dpi);
    if (options.format) {
        job.format = *options.format;
    } else if (const std::optional<ImageFormat> format = imageFormatOf(job.output)) {
        job.format = *format;
    } else {
        return bad(userText("output: %1 endet nicht auf .png, .bmp, .svg oder .pdf; das Format folgt der Endung oder dem "
                            "Schl\u00FCssel format.",
            { inQuotes(job.output) }));
    }
    if (job.picture.transparent && job.format == ImageFormat::Bmp)
        return bad(userText("transparent geht nur mit PNG; eine BMP-Datei hat keinen Alphakanal."));
    if (!pictureOptionsValid(job.picture, job.params.width, job.params.height)) {
        // Kept in 64 bits so width times scale in the message cannot overflow int.
        const std::int64_t scale = job.picture.scale;
        return { Failure::PictureTooLarge,
            userText("Das Bild w\u00E4re %1x%2 Pixel gro\u00DF; erlaubt sind h\u00F6chstens %3 Pixel je Seite "
                     "(Gr\u00F6\u00DFe mal scale).",
                { std::to_string(job.params.width * scale), std::to_string(job.params.height * scale),
                    std::to_string(kMaxPictureSide) }) };
    }

    // The output's folder before any work, then the background picture.
    const FileCommandResult target = checkSaveTarget(kMenuSaveImage, job.output, ExtensionRule::AsGiven);
    if (!target.ok)
        return { target.failure, oneLine(target.message) };
    // A transparent picture gets no background, so its picture is never loaded.
    if (!job.params.backgroundImagePath.empty() && !job.picture.transparent) {
        // A relative background path is resolved against the settings file's folder. Without a
        // settings file, the folder passed is empty.
        const std::string folder
            = settingsPath.empty() ? std::string() : std::filesystem::path(settingsPath).parent_path().string();
        PictureLoad load = shared.pictures.load(resolvePicturePath(job.params.backgroundImagePath, folder));
        if (!load.picture)
            return { load.failure,
                userText("Hintergrundbild %1: %2", { inQuotes(job.params.backgroundImagePath), load.reason }) };
        background = std::move(load.picture);
    }
    return {};
}

void work(JobQueue& queue, Shared& shared)
{
    // Each worker owns its JobWorkshop; only the queue, the shelf and the reporter are shared.
    JobWorkshop workshop(shared.options.allocationFailures);
    QueuedJob queued;
    while (queue.pop(queued)) {
        PictureJob job;
        std::shared_ptr<const DecodedPicture> background;
        JobOutcome outcome;
        try {
            outcome = buildJob(queued, shared, job, background);
            if (outcome.ok() && !shared.options.checkOnly)
                outcome = workshop.write(job, std::move(background));
        } catch (const std::bad_alloc&) {
            outcome = { Failure::OutOfMemory, userText(kOutOfMemoryReason) };
        }
        const std::string* output = nullptr;
        // The output reported is the record's last "output" value, read from the raw record, so
        // even a job that failed before its keys were read reports it.
        for (const JobValue& value : queued.record.values)
            if (value.key == "output")
                output = &value.value;
        shared.reporter.finished(queued.record.line, output, outcome);
        // Releases the finished record's memory before blocking in the next pop.
        queued = {};
    }
}

} // namespace

BatchResult runBatch(JobSource& source, std::optional<JobFormat> format, const JobDefaults& defaults,
    const BatchOptions& options)
{
    const bool showProgress = options.progress == ProgressMode::Always
        || (options.progress == ProgressMode::Auto && ::isatty(options.messageFd) == 1);
    Reporter reporter(options, showProgress);
    Shared shared { defaults, options, {}, reporter };

    // Enough jobs waiting that no worker runs dry, and never more than a few records'
    // worth of memory: the job file's size does not matter.
    const int threads = std::clamp(options.threads, 1, kMaxBatchThreads);
    // Up to four jobs per thread and 32 MiB of records. With 8 threads, at most 32 jobs wait.
    JobQueue queue(static_cast<std::size_t>(threads) * 4, 32u << 20);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    // Workers start before the first record is read, so rendering overlaps with reading.
    for (int k = 0; k < threads; ++k)
        workers.emplace_back([&] { work(queue, shared); });

    // The total for the progress line, from a second reading of the file.
    std::atomic<bool> ending { false };
    std::mutex progressMutex;
    std::condition_variable progressWake;
    std::thread counter;
    std::thread progress;
    if (showProgress) {
        if (options.countingSource) {
            // Counts the jobs from a second source. If that source or the count fails, the total
            // stays -1 and the progress line shows no total.
            counter = std::thread([&] {
                if (std::unique_ptr<JobSource> again = options.countingSource())
                    if (const std::optional<std::int64_t> total = countJobs(*again, format))
                        reporter.setTotal(*total);
            });
        }
        progress = std::thread([&] {
            std::unique_lock lock(progressMutex);
            // Redraws every 250 ms until `ending`. Setting it under progressMutex before notifying
            // keeps the wake from being lost between the check and the wait.
            while (!progressWake.wait_for(lock, std::chrono::milliseconds(250), [&] { return ending.load(); }))
                reporter.drawProgress();
        });
    }

    BatchResult result;
    {
        // The claims and the reader live only while reading, so their memory is freed before the
        // workers are joined.
        OutputClaims claims;
        JobReader reader(source, format);
        JobRecord record;
        while (reader.next(record)) {
            // A record with a parse error is still queued, so it gets its own failed result line
            // under its line number.
            if (!record.error.empty())
                record.error = reader.format() == JobFormat::Csv ? userText("Ung\u00FCltiges CSV: %1", { record.error })
                                                                 : userText("Ung\u00FCltiges JSON: %1", { record.error });
            QueuedJob queued;
            for (const JobValue& value : record.values)
                if (value.key == "output" && !value.value.empty())
                    queued.namedBefore = claims.claim(value.value, record.line);
            queued.record = std::move(record);
            // Resets the moved-from record to a known empty state before next() fills it again.
            record = {};
            queue.push(std::move(queued));
            // Counts every record queued, those with parse errors included.
            ++result.jobs;
        }
        result.sourceError = reader.sourceError();
    }
    // Closing after the last push lets the workers drain what is queued and then return from pop.
    queue.close();
    for (std::thread& worker : workers)
        worker.join();
    if (counter.joinable())
        counter.join();
    if (progress.joinable()) {
        {
            const std::lock_guard lock(progressMutex);
            ending = true;
        }
        progressWake.notify_all();
        progress.join();
        // One last redraw after the thread ends shows the final count, then finish clears an
        // in-place line.
        reporter.drawProgress();
    }
    reporter.finish();
    // The source error is reported after all jobs, so the results of what was read still come out
    // first.
    if (!result.sourceError.empty())
        reporter.say(userText("Die Auftr\u00E4ge aus %1 konnten nicht zu Ende gelesen werden. %2",
            { inQuotes(options.jobsName), result.sourceError }));
    result.failed = reporter.failed();
    return result;
}

} // namespace lumivex
