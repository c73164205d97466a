#include "ExportController.h"

#include "ExportDialog.h"
#include "ControlWindow.h"

#include <QAction>
#include <QFile>
#include <QWidget>

#include <algorithm>

namespace lumivex {

namespace {

// An export that ends sooner shows no progress dialog.
constexpr int kExportProgressDelayMs = 400;
constexpr int kExportProgressSteps = 1000;

} // namespace

ExportController::ExportController(Dialogs& dialogs, QWidget* progressOwner, QAction* menuItem,
    std::function<QWidget*()> dialogOwner, ExportFunction run)
    : m_dialogs(dialogs)
    , m_progressOwner(progressOwner)
    , m_menuItem(menuItem)
    , m_dialogOwner(std::move(dialogOwner))
    , m_run(run ? std::move(run) : defaultFunction())
{
    connect(&m_wake, &WakeUp::woken, this, &ExportController::takeProgress, Qt::QueuedConnection);
}

ExportController::~ExportController()
{
    // A running export is cancelled and waited for (it leaves no file); until then its
    // thread touches only the job and m_wake.
    m_job.reset();
}

ExportFunction ExportController::defaultFunction()
{
    return [](const std::string& path, const SceneParams& params, const ExportOptions& options,
               const ExportProgress& progress) { return lumivex::exportPicture(path, params, options, progress); };
}

void ExportController::start(const SceneParams& record, QSize preview, int dpiY, const std::string& pictureFolder,
    const ChooserStem& chooser)
{
    if (m_job) {
        if (m_progress && m_progress->isVisible())
            m_progress->raise();
        return;
    }
    const std::optional<PictureOptions> chosen = m_dialogs.askForExportOptions(m_dialogOwner(), m_choices, preview);
    if (!chosen)
        return;
    ImageFormat type = m_type;
    const QString answer = m_dialogs.askForExportPath(
        m_dialogOwner(), type, chooser.withExtension(QString::fromUtf8(imageExtension(type))));
    if (answer.isEmpty())
        return;
    const ExportTarget target = exportTarget(answer, type);
    const std::string path = QFile::encodeName(target.path).toStdString();
    if (chosen->transparent && target.format == ImageFormat::Bmp) {
        m_dialogs.showError(m_dialogOwner(),
            tr("Ein BMP-Bild hat keinen transparenten Hintergrund. Bitte als PNG-Bild exportieren "
               "oder „Transparenter Hintergrund“ abschalten."));
        return;
    }
    // Before the long work: a path that cannot take a file is told at once.
    if (const FileCommandResult check = checkSaveTarget(kMenuSaveImage, path, ExtensionRule::AsGiven); !check.ok) {
        m_dialogs.showError(m_dialogOwner(), QString::fromStdString(check.message));
        return;
    }
    m_choices = *chosen;
    m_type = type;

    // The export renders a copy of the record as it is now, at the preview's size.
    SceneParams params = record;
    params.width = preview.width();
    params.height = preview.height();
    ExportOptions options;
    options.picture = *chosen;
    options.format = target.format;
    options.dpiY = dpiY;
    options.pictureFolder = pictureFolder;

    auto* progress = new QProgressDialog(tr("Das Bild wird exportiert …"), tr("Abbrechen"), 0,
        kExportProgressSteps, m_progressOwner);
    progress->setObjectName(QStringLiteral("exportProgress"));
    progress->setWindowTitle(QString::fromUtf8(kExportTitle));
    progress->setFont(controlWindowFont());
    // Not modal: the preview and the controls stay live while the export runs.
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(kExportProgressDelayMs);
    progress->setValue(0);
    m_progress = progress;
    // "Abbrechen", the close box and Escape each stop the export.
    const auto cancel = [this] {
        if (m_job)
            m_job->cancel();
    };
    connect(progress, &QProgressDialog::canceled, this, cancel);
    connect(progress, &QDialog::rejected, this, cancel);

    m_menuItem->setEnabled(false);
    m_job = std::make_unique<ExportJob>(m_run, path, params, options,
        [this] { emit m_wake.woken(); });
}

void ExportController::takeProgress()
{
    if (!m_job)
        return;
    const std::optional<double> done = m_job->takeProgress();
    if (const std::optional<FileCommandResult> result = m_job->takeResult()) {
        finish(*result);
        return;
    }
    if (done && m_progress && !m_job->cancelled())
        m_progress->setValue(static_cast<int>(std::clamp(*done, 0.0, 1.0) * kExportProgressSteps));
}

void ExportController::finish(const FileCommandResult& result)
{
    m_job.reset();
    // Gone before any message: a dialog only hidden would still show itself once its
    // delay runs out, above the message box, and a deferred deletion waits for the
    // message box's own event loop to end.
    delete m_progress.data();
    m_menuItem->setEnabled(true);
    // A cancelled export says nothing; a failed one says why.
    if (!result.ok && !result.message.empty())
        m_dialogs.showError(m_dialogOwner(), QString::fromStdString(result.message));
}

} // namespace lumivex
