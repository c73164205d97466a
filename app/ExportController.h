#pragma once
// "Bild exportieren …": the export dialog, the chooser, then the picture at any size off
// the user-interface thread (ExportJob) on a copy of the record taken when it starts,
// with a progress dialog that can cancel it. The preview and the controls stay live
// meanwhile. One export at a time: the menu item is disabled while one runs. The choices
// of an export that started are offered again by the next one in the run.
//
// Threads: everything here runs on the user-interface thread but the export function and
// the job's notification, which run on the job's thread. The notification emits a signal
// of m_wake, queued by Qt to this object; the job's values cross under its own lock and
// hand-over. The destructor cancels a running export and waits for
// its thread before any other member goes; the class is final, so nothing of a derived
// object could be gone by then.

#include "WakeUp.h"
#include "Dialogs.h"
#include "ExportJob.h"

#include "files/Export.h"
#include "render/Picture.h"
#include "core/SceneParams.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace lumivex {

class ExportController final : public QObject {
    Q_OBJECT
public:
    // `progressOwner` owns the progress dialog; `menuItem` is disabled while an export
    // runs; `dialogOwner` gives the window the dialogs belong to when they open; `run`
    // writes the picture (on the job's thread: it must copy what it uses).
    ExportController(Dialogs& dialogs, QWidget* progressOwner, QAction* menuItem,
        std::function<QWidget*()> dialogOwner, ExportFunction run);
    ~ExportController() override;
    ExportController(const ExportController&) = delete;
    ExportController& operator=(const ExportController&) = delete;

    // The export dialog, the chooser, then the export of `record` at the `preview`'s size.
    // The chooser opens at `chooser`, offering its name with the extension of the type
    // entry it opens on. Does nothing while an export runs but show its progress.
    void start(const SceneParams& record, QSize preview, int dpiY, const std::string& pictureFolder,
        const ChooserStem& chooser);
    bool isRunning() const { return m_job != nullptr; }
    // The choices the next export dialog opens with.
    const PictureOptions& choices() const { return m_choices; }
    ImageFormat typeChoice() const { return m_type; }
    // The running export's progress dialog; nullptr when none runs.
    QProgressDialog* progressDialog() const { return m_progress; }

    // What files/Export.h's exportPicture does, as an ExportFunction.
    static ExportFunction defaultFunction();

private:
    // Called through the event queue when the job has something to tell.
    void takeProgress();
    void finish(const FileCommandResult& result);

    Dialogs& m_dialogs;
    QWidget* m_progressOwner;
    QAction* m_menuItem;
    std::function<QWidget*()> m_dialogOwner;
    ExportFunction m_run;
    PictureOptions m_choices;
    ImageFormat m_type = ImageFormat::Png;
    QPointer<QProgressDialog> m_progress; // a child of m_progressOwner
    // What the job's thread wakes this one with.
    WakeUp m_wake;
    std::unique_ptr<ExportJob> m_job; // last, and reset first in the destructor
};

} // namespace lumivex
