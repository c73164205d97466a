#pragma once
// One export of the picture, run on a thread of its own so that the preview and the
// controls stay live while it runs.
//
// The job gets copies of everything when it starts (path, record, options, the export
// function) and shares nothing else with the user-interface thread but its cancel flag,
// the latest progress report (a LatestValue) and the result under its own lock. The
// export thread never touches a Qt object: for the first report after a take and once at
// the end it calls `notify`, which may only post a queued call that carries nothing; the
// user-interface thread then calls takeProgress() and takeResult(). Several reports in
// a row are told by one notification.
//
// Threads: the constructor, cancel, takeProgress, takeResult and the destructor run on
// the user-interface thread; the export function and `notify` on the job's thread.
// cancel() makes the export's next progress report return false and sets the flag the
// export looks at inside its strips (ExportOptions::cancel), and the export then ends
// without a file (an old one stays untouched). The destructor cancels and waits for
// the thread, so nothing the job uses goes away under it; `notify` may still be called
// while the destructor waits, never after it returned.

#include "core/LatestValue.h"
#include "files/Export.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lumivex {

using ExportFunction = std::function<FileCommandResult(
    const std::string& path, const SceneParams& params, const ExportOptions& options, const ExportProgress& progress)>;

class ExportJob {
public:
    ExportJob(ExportFunction run, std::string path, const SceneParams& params, const ExportOptions& options,
        std::function<void()> notify);
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }
    // The share of the picture done at the latest report not yet taken (0..1); nothing
    // when no report came since the last take. Take after every notification.
    std::optional<double> takeProgress() { return m_progress.take(); }
    // The export's result once it has ended (then the thread has ended too); nothing before.
    std::optional<FileCommandResult> takeResult();

private:
    std::atomic<bool> m_cancelled { false };
    LatestValue<double> m_progress;
    std::function<void()> m_notify;
    std::mutex m_mutex;
    std::optional<FileCommandResult> m_result; // under m_mutex
    std::thread m_thread;                      // last: starts when everything else exists
};

} // namespace lumivex
