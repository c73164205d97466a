#pragma once
// A batch: the jobs of a job file, read as a stream and run on several threads, each
// reported as it finishes.
//
// A job's record starts from its own settings file (the key "settings") or else the
// command line's (--settings) or the defaults; the command line's field settings (--set,
// then --text, --size and the typography's options) follow, then the job's own fields in
// the order it gives them. The job's keys besides the fields: "output" (required),
// "settings", "scale", "supersample", "transparent", "format" (png or bmp; the output's
// extension otherwise) and "dpi"; the command line's options give their defaults.
// Paths are used as given, relative ones from the working folder; a relative background
// picture is found from the folder of the settings file the record came from.
//
// Threads: the caller's thread reads the jobs and hands them on through a queue of
// bounded size (so a job file of any length needs no more memory than a short one);
// `threads` workers build, check, render and write them, each with its own fonts and
// scratch. What they share is read-only or guarded: fontconfig's sorted face lists and
// the decoded background pictures (the last ones used are kept, up to a budget).
//
// Outputs are claimed in the order of the file, on the reading thread: a job whose
// output an earlier job of the batch names (the same file by any spelling) fails, and so
// it does whatever the order in which the workers finish.
//
// Reporting: one JSON line on the result stream for each finished job, in the order they
// finish: {"line": 17, "output": "a.png", "ok": true}, or with "ok": false and an
// "error". Errors also go to the message stream as "JOBS:17: message". A progress line
// (done/total when the total is known, pictures per second, time left) goes to the
// message stream, redrawn in place on a terminal.
//
// A bad job fails alone; the others run. An interrupt (SIGINT) is the signal handler's
// (installTemporaryFileCleanup with setInterruptExitStatus): temporary files go, the
// process ends with 130.

#include "core/SceneParams.h"
#include "jobs/JobReader.h"
#include "jobs/PictureJob.h"
#include "render/Picture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivex {

// One field set by its name in the field table, its value as text (FieldText.h).
struct FieldSetting {
    std::string name;
    std::string value;
};

// What the command line gives every job.
struct JobDefaults {
    SceneParams record;       // from --settings, or the defaults
    std::string settingsPath; // empty without --settings
    std::vector<FieldSetting> fields; // applied in this order after the job's settings file
    PictureOptions picture;
    int dpi = kDefaultDpi;
};

enum class ProgressMode { Auto, Always, Never };

// The most threads a batch runs.
inline constexpr int kMaxBatchThreads = 64;

struct BatchOptions {
    int threads = 1;          // 1..kMaxBatchThreads
    bool checkOnly = false;   // --check: every job built and checked, nothing rendered
    ProgressMode progress = ProgressMode::Auto;
    std::string jobsName;     // as given on the command line ("-": standard input)
    int resultFd = 1;         // the JSON lines
    int messageFd = 2;        // errors and the progress line
    AllocationFailureCount allocationFailures = nullptr;
    // A second reading of the job file for the progress line's total; nullptr when the
    // total cannot be known (a pipe).
    std::function<std::unique_ptr<JobSource>()> countingSource;
};

struct BatchResult {
    std::int64_t jobs = 0;
    std::int64_t failed = 0;
    std::string sourceError; // the job file could not be read on to its end
    // 0 when every job was written (or checked), 1 otherwise.
    int exitCode() const { return failed > 0 || !sourceError.empty() ? 1 : 0; }
};

BatchResult runBatch(JobSource& source, std::optional<JobFormat> format, const JobDefaults& defaults,
    const BatchOptions& options);

// A text as a JSON string, quotes included: the escapes JSON requires, control
// characters as \u00XX, and bytes that are not UTF-8 as U+FFFD.
std::string jsonString(std::string_view text);

} // namespace lumivex
