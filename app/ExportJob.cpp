#include "ExportJob.h"

#include "core/Failure.h"
#include "files/FileCommands.h"
#include "texts/UserText.h"

#include <new>
#include <utility>

namespace lumivex {

ExportJob::ExportJob(ExportFunction run, std::string path, const SceneParams& params, const ExportOptions& options,
    std::function<void()> notify)
    : m_notify(std::move(notify))
    , m_thread([this, run = std::move(run), path = std::move(path), params, options = options]() mutable {
        // The export looks at the flag inside its strips too, not only at its reports.
        options.cancel = &m_cancelled;
        FileCommandResult result;
        try {
            result = run(path, params, options, [this](double done) {
                if (m_progress.set(done))
                    m_notify();
                return !m_cancelled.load();
            });
        } catch (const std::bad_alloc&) {
            // From a copy or a buffer the export did not guard: a message, not an abort.
            result.ok = false;
            result.path = path;
            result.message = saveImageFailure(path) + "\n" + userText(kOutOfMemoryReason);
        }
        {
            const std::lock_guard lock(m_mutex);
            m_result = std::move(result);
        }
        // Told even when a report is still pending: the receiver may have taken that one
        // before the result was there.
        m_notify();
    })
{
}

ExportJob::~ExportJob()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<FileCommandResult> ExportJob::takeResult()
{
    std::optional<FileCommandResult> result;
    {
        const std::lock_guard lock(m_mutex);
        result.swap(m_result);
    }
    if (result && m_thread.joinable())
        m_thread.join(); // it has only the notification left to return from
    return result;
}

} // namespace lumivex
