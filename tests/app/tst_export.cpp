// "Bild exportieren …": the dialog and its choices, the chooser's entries and the name
// rule, the export running beside the preview and the controls, its progress dialog and
// cancel, failures, closing the program during an export, and a real export against
// "Bild speichern".

#include "AppTestSupport.h"

#include "app/ControlLayout.h"
#include "app/ControlWindow.h"
#include "app/ExportDialog.h"
#include "app/LumivexApp.h"
#include "app/NameOnlyIconProvider.h"
#include "app/PreviewWindow.h"

#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace lumivex;
using lumivex::testing::readAll;
using lumivex::testing::whenModal;
using lumivex::testing::writeAll;

// Registers ImageFormat with Qt's meta-type system so that QTest data columns can carry it and
// QFETCH can read it back. StandIn::Mode is not registered this way, so the data functions pass it
// as an int and cast it back.
Q_DECLARE_METATYPE(lumivex::ImageFormat)

namespace {

// What an export was asked to do.
struct ExportCall {
    // The target path exactly as the program handed it to the export, after the name rule has
    // added any extension.
    std::string path;
    // The scene record the export received. controlsStayLiveDuringAnExport compares it with the
    // live record to show that the export works on a snapshot.
    SceneParams params;
    ExportOptions options;
};

// Stands in for exportPicture on the export's thread. Shared with the test, so it
// outlives the program that calls it.
struct StandIn {
    // Chosen by each test before it starts an export. runStandIn reads it on the export's thread
    // when it picks what to do.
    enum class Mode {
        Real,                // the program's own export
        Record,              // reports done once and writes nothing
        UntilCancelled,      // reports progress until told to stop, writes nothing
        RealUntilCancelled,  // the real export, whose first report waits until told to stop
        Fail,                // a failure with a message
    };
    Mode mode = Mode::Real;
    // Guards calls. runStandIn appends on the export's thread while the test thread may read
    // through takeCalls at the same time.
    std::mutex mutex;
    std::vector<ExportCall> calls;       // under mutex
    std::atomic<bool> sawCancel { false };
    // Set to true after the call has been recorded and back to false just before runStandIn
    // returns. Tests poll it to know that the export's thread has really entered the function, and
    // check it after the program is destroyed.
    std::atomic<bool> running { false };
    // Only Mode::Real counts here, through the counted wrapper. A cancel seen before the first
    // finished strip therefore leaves it at 0.
    std::atomic<int> reports { 0 }; // progress reports of the export, one after each strip

    // Returns a copy and does not empty the list, so calls pile up over a test.
    // onlyOneExportAtATime sees 1 and later 2, and choicesAreRememberedForTheNextExport sees one
    // per round.
    std::vector<ExportCall> takeCalls()
    {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

// Has a line break and ends in "Kaputt.", which failureShowsTheMessage looks for in the shown
// message.
constexpr const char* kFailureMessage = "Das Bild konnte nicht in der Datei gespeichert werden.\nKaputt.";

// Runs on the export's thread in place of exportPicture. It records the call, marks itself
// running, acts according to standIn.mode and returns a result that the program treats like the
// real export's.
FileCommandResult runStandIn(StandIn& standIn, const std::string& path, const SceneParams& params,
    const ExportOptions& options, const ExportProgress& progress)
{
    {
        // The lock is held only while appending, so the test can read the calls while a long
        // export is still going.
        const std::lock_guard lock(standIn.mutex);
        standIn.calls.push_back({ path, params, options });
    }
    // Set after the call is recorded: once a test sees running, takeCalls already holds this
    // export's call.
    standIn.running = true;
    // Passes each report on to the program and returns the program's answer unchanged, counting
    // the report in between. The captures are references, which is fine because the wrapper is
    // only used within this call.
    const ExportProgress counted = [&](double done) {
        ++standIn.reports;
        return progress(done);
    };
    // Reports again and again until the program says stop, as a long export does.
    const auto untilCancelled = [&](double done) {
        // Repeats the same fraction for as long as the program answers true, sleeping 2 ms between
        // tries so the loop does not spin. The first false answer is the cancel, and it is passed
        // on to the export as false.
        while (progress(done))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        standIn.sawCancel = true;
        return false;
    };
    // Starts from a default result that carries the path. The modes that do not run the real
    // export only change ok and message.
    FileCommandResult result;
    result.path = path;
    switch (standIn.mode) {
    case StandIn::Mode::Real:
        // The real export, with every progress report counted. It writes the file itself.
        result = exportPicture(path, params, options, counted);
        break;
    case StandIn::Mode::Record:
        // One report of completion. If the program answers false, for example because the export
        // was cancelled before this point, the result fails without a message, which the program
        // treats as a cancel.
        if (!progress(1.0)) {
            standIn.sawCancel = true;
            result.ok = false;
        }
        break;
    case StandIn::Mode::UntilCancelled:
        // Blocks the export's thread until the cancel comes. It then fails with an empty message,
        // the same shape as a real cancelled export.
        untilCancelled(0.25);
        result.ok = false;
        break;
    case StandIn::Mode::RealUntilCancelled:
        // The real export, with the blocking callback as its progress, so its first report holds
        // the export until cancelled. The export's own file handling decides what is left on disk.
        result = exportPicture(path, params, options, untilCancelled);
        // Seen within a strip, the cancel ends the export before its next report.
        if (!result.ok && result.message.empty())
            standIn.sawCancel = true;
        break;
    // Fails without calling any export. The program must show kFailureMessage and write nothing.
    case StandIn::Mode::Fail:
        result.ok = false;
        result.message = kFailureMessage;
        break;
    }
    // Cleared last, after the export has returned, so a false value means the export's thread has
    // left the real exportPicture too.
    standIn.running = false;
    return result;
}

// The export's dialog and chooser and the save chooser answered by the test when it asks
// for it; messages are recorded.
class ExportDialogs : public QtDialogs {
public:
    // When false, each request opens the real Qt dialog, which the tests drive through whenModal.
    // When true, the scripted answers below come back at once and no window appears.
    bool scriptedDialogs = false;
    PictureOptions scriptedOptions;
    QString scriptedPath;
    ImageFormat scriptedType = ImageFormat::Png;
    // Counted in both modes. A shortcut therefore shows up as exactly one request, and a request
    // made while an export is running shows up as none.
    int optionRequests = 0;
    QStringList errors;
    // Answers every askForPath call, both "Bild speichern" and the settings save in these tests.
    QString savePath; // answer of "Bild speichern"'s chooser
    // Set by startProgram for each new program. showError dereferences it, so it must point to a
    // live program whenever a message can come.
    const LumivexApp* program = nullptr;
    // How many progress dialogs there were, shown or hidden, when each message came.
    QList<qsizetype> progressDialogsAtError;

    // Counts the request first, then either shows the real dialog or returns the scripted options
    // unchanged, whatever the initial options and preview size are.
    std::optional<PictureOptions> askForExportOptions(QWidget* owner, const PictureOptions& initial,
        QSize preview) override
    {
        ++optionRequests;
        if (!scriptedDialogs)
            return QtDialogs::askForExportOptions(owner, initial, preview);
        return scriptedOptions;
    }
    // type is an in/out parameter. In scripted mode it is overwritten with scriptedType, standing
    // for the chooser entry the user picked.
    QString askForExportPath(QWidget* owner, ImageFormat& type, const ChooserStart& start) override
    {
        if (!scriptedDialogs)
            return QtDialogs::askForExportPath(owner, type, start);
        type = scriptedType;
        return scriptedPath;
    }
    // Returns savePath without opening a chooser. An empty savePath therefore comes back as an
    // empty answer.
    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override { return savePath; }
    // Records the message instead of showing a modal box, so no test blocks on it. It also notes
    // how many QProgressDialog children the control window has at that moment.
    void showError(QWidget*, const QString& message) override
    {
        errors << message;
        progressDialogsAtError << program->controlWindow()->findChildren<QProgressDialog*>().size();
    }
};

// Lists everything in the folder, hidden entries included and only "." and ".." left out, sorted
// by name. A leftover temporary file from an export would therefore make any comparison fail.
QStringList entriesOf(const QString& folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.sort();
    return entries;
}

// Options as text, compared so that a failure shows them.
QString describe(const PictureOptions& options)
{
    // For example, {3, 4, true} becomes "Faktor 3, 4×, transparent" and {1, 2, false} becomes
    // "Faktor 1, 2×". Comparing the texts prints both option sets when they differ.
    return QStringLiteral("Faktor %1, %2×%3")
        .arg(options.scale)
        .arg(options.supersample)
        .arg(options.transparent ? QStringLiteral(", transparent") : QString());
}

// Sets the export dialog's choices as a user would.
void choose(ExportDialog* dialog, const PictureOptions& options)
{
    // Controls are found by object name. The smoothing button's name ends in its factor, so
    // supersample 4 looks for "exportSmoothing4". An unknown factor finds nothing and fails the
    // check below.
    auto* scale = dialog->findChild<QSpinBox*>(QStringLiteral("exportScale"));
    auto* smoothing = dialog->findChild<QRadioButton*>(QStringLiteral("exportSmoothing%1").arg(options.supersample));
    auto* transparent = dialog->findChild<QCheckBox*>(QStringLiteral("exportTransparent"));
    // The check returns from choose only. The calling test goes on, and the QCOMPARE calls that
    // follow do not run.
    QVERIFY(scale && smoothing && transparent);
    // The spin box is set directly rather than typed into, so the dialog's reaction to a value
    // change is what gets exercised.
    scale->setValue(options.scale);
    // Clicks on the indicators: a box wider than its caption takes no click beyond it.
    const auto indicator = [](QWidget* button) { return QPoint(6, button->height() / 2); };
    // A radio button is clicked even if it is already checked, since a click leaves it checked.
    // The check box is clicked only when its state differs, because a click toggles it.
    QTest::mouseClick(smoothing, Qt::LeftButton, {}, indicator(smoothing));
    if (transparent->isChecked() != options.transparent)
        QTest::mouseClick(transparent, Qt::LeftButton, {}, indicator(transparent));
    QCOMPARE(smoothing->isChecked(), true);
    QCOMPARE(transparent->isChecked(), options.transparent);
}

// What the export dialog shows.
PictureOptions shown(ExportDialog* dialog)
{
    // supersample starts at 0, so a dialog with no smoothing button checked shows up as "Faktor n,
    // 0×" in describe.
    PictureOptions options;
    options.scale = dialog->findChild<QSpinBox*>(QStringLiteral("exportScale"))->value();
    options.supersample = 0;
    // Walks every smoothing choice. If more than one were checked, the last one in
    // kSmoothingChoices would win.
    for (const int factor : kSmoothingChoices)
        if (dialog->findChild<QRadioButton*>(QStringLiteral("exportSmoothing%1").arg(factor))->isChecked())
            options.supersample = factor;
    options.transparent = dialog->findChild<QCheckBox*>(QStringLiteral("exportTransparent"))->isChecked();
    return options;
}

QPushButton* acceptButton(ExportDialog* dialog)
{
    // Looked up by object name, and null if the dialog has no such button. Callers click it
    // directly.
    return dialog->findChild<QPushButton*>(QStringLiteral("exportAccept"));
}

} // namespace

class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shortcutOpensTheExportFromEitherWindow_data();
    void shortcutOpensTheExportFromEitherWindow();
    void dialogAndChooser();
    void choicesReachTheExport_data();
    void choicesReachTheExport();
    void targetOfAChosenName_data();
    void targetOfAChosenName();
    void pixelSizeFollowsFactorAndPreview_data();
    void pixelSizeFollowsFactorAndPreview();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void choicesAreRememberedForTheNextExport();
    void transparentBmpIsRefused();
    void progressCancelLeavesNoFile_data();
    void progressCancelLeavesNoFile();
    void onlyOneExportAtATime();
    void controlsStayLiveDuringAnExport();
    void closingDuringAnExportCancelsIt();
    void cancelStopsABigExportWithinItsFirstStrip_data();
    void cancelStopsABigExportWithinItsFirstStrip();
    void failureShowsTheMessage_data();
    void failureShowsTheMessage();
    void realExportEqualsSaveImage();
    void exportResolvesPicturesBesideTheSettingsFile();
    void realExportShowsThePictureBesideTheSettingsFile();
    void realScaledTransparentPng();
    void realVectorFile_data();
    void realVectorFile();
    void cancelStopsAVectorExport_data();
    void cancelStopsAVectorExport();

private:
    LumivexApp& app() { return *m_app; }
    ExportDialogs& dialogs() { return *m_dialogs; }
    // The program with the export function of the stand-in and the dialogs above.
    std::unique_ptr<LumivexApp> startProgram();
    // The temporary folder is also the working folder during a test, so these paths and the
    // program's relative paths point to the same place.
    QString inFolder(const QString& name) const { return m_folder->filePath(name); }
    // Starts an export through the scripted dialogs and waits until the stand-in runs.
    void startScripted(StandIn::Mode mode, const QString& name, ImageFormat type = ImageFormat::Png);
    // "Abbrechen" in the progress dialog, shown or not yet.
    void cancelExport();
    // Every effect at its most round a small text in a wide preview: at factor 16 the
    // effects' layers alone take seconds (and stay within what a picture's effects may take).
    void makeTheEffectsHeavy();

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_previousCurrent;
    std::shared_ptr<StandIn> m_standIn;
    // Declared before m_app, so on destruction the program goes before the dialogs that its seams
    // refer to. cleanup keeps the same order explicitly.
    std::unique_ptr<ExportDialogs> m_dialogs; // outlives the program
    std::unique_ptr<LumivexApp> m_app;
};

std::unique_ptr<LumivexApp> ExportTest::startProgram()
{
    // Seams that answer every dialog through m_dialogs. Only the export function is then replaced,
    // by runStandIn.
    AppSeams seams = lumivex::testing::answeredBy(*m_dialogs);
    seams.exportFunction = [standIn = m_standIn](const std::string& path, const SceneParams& params,
                               const ExportOptions& options, const ExportProgress& progress) {
        return runStandIn(*standIn, path, params, options, progress);
    };
    auto program = std::make_unique<LumivexApp>(std::move(seams));
    // Lets showError count progress dialogs in the current program. A second startProgram moves
    // the pointer to the new program.
    m_dialogs->program = program.get();
    return program;
}

void ExportTest::init()
{
    // A fresh, empty folder for each test, so entriesOf can expect exact contents.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_previousCurrent = QDir::currentPath();
    // The chooser opens in the working folder, and exports without a settings file resolve
    // pictures there. Both then land in the temporary folder.
    QDir::setCurrent(m_folder->path());
    m_standIn = std::make_shared<StandIn>();
    // Record is the default, so tests that set no mode never write a file and end their export at
    // once.
    m_standIn->mode = StandIn::Mode::Record;
    m_dialogs = std::make_unique<ExportDialogs>();
    m_app = startProgram();
    // Keyboard shortcuts and window activation in the tests need the control window to be on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_app->controlWindow()));
}

void ExportTest::cleanup()
{
    // Drops handlers for dialogs that never came before anything is torn down, and counts them.
    // The count is checked only at the end, so a failing check still leaves every step of cleanup
    // done.
    const int pending = lumivex::testing::dropPendingModalWatchers();
    // The program goes before its dialogs, and the working folder is restored before the temporary
    // folder is removed, so the folder being deleted is no longer the current one.
    m_app.reset();
    m_dialogs.reset();
    QDir::setCurrent(m_previousCurrent);
    m_folder.reset();
    QCOMPARE(pending, 0); // every expected dialog came
}

void ExportTest::startScripted(StandIn::Mode mode, const QString& name, ImageFormat type)
{
    // The scripted options are reset to the defaults, so every caller exports with
    // PictureOptions{} to the given name and chooser entry.
    m_standIn->mode = mode;
    dialogs().scriptedDialogs = true;
    dialogs().scriptedOptions = PictureOptions {};
    dialogs().scriptedPath = inFolder(name);
    dialogs().scriptedType = type;
    app().runFileCommand(kMenuExportPicture);
    // runFileCommand returns while the export is still running, which shows the export does not
    // block the caller.
    QVERIFY(app().exporter().isRunning());
    QTRY_VERIFY(m_standIn->running.load());
}

void ExportTest::cancelExport()
{
    // The progress dialog can exist before it is shown, during its delay. Clicking its button
    // works either way.
    QProgressDialog* progress = app().exporter().progressDialog();
    QVERIFY(progress);
    // Takes the first push button found, which in this dialog is the cancel button checked by
    // progressCancelLeavesNoFile.
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    cancel->click();
}

void ExportTest::makeTheEffectsHeavy()
{
    // At factor 16 this preview becomes 12,800 × 1,600 pixels. The small font keeps the text's
    // effect layers within their limit while the effects still take seconds.
    app().previewWindow()->resize(800, 100);
    SceneParams& params = app().params();
    params.text = "Lumivex";
    params.fontSize = 6;
    params.outlineWidth = 20;
    params.shadowOpacity = 100;
    params.shadowBlur = 30;
    params.reflectionSoftening = 30;
}

void ExportTest::shortcutOpensTheExportFromEitherWindow_data()
{
    // The same Ctrl+E is tried once with each window active.
    QTest::addColumn<bool>("fromPreview");
    QTest::newRow("control window") << false;
    QTest::newRow("preview window") << true;
}

void ExportTest::shortcutOpensTheExportFromEitherWindow()
{
    QFETCH(bool, fromPreview);
    // The cast gives both branches of the conditional a common type.
    QWidget* window = fromPreview ? static_cast<QWidget*>(app().previewWindow()) : app().controlWindow();
    // A key click goes to the active window, so the chosen window is activated and the test waits
    // for it before pressing the keys.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    bool seen = false;
    // The handler is registered before the shortcut and rejects the dialog, so the test sees the
    // dialog open and no export starts.
    whenModal<ExportDialog>([&](ExportDialog* dialog) {
        seen = true;
        dialog->reject();
    });
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(seen);
    QCOMPARE(dialogs().optionRequests, 1);
    QVERIFY(m_standIn->takeCalls().empty());
}

void ExportTest::dialogAndChooser()
{
    bool dialogSeen = false;
    bool chooserSeen = false;
    // The chooser's handler is registered inside the dialog's handler, before the accept click,
    // because the chooser only opens after the dialog is accepted.
    whenModal<ExportDialog>([&](ExportDialog* dialog) {
        dialogSeen = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Bild exportieren"));
        QCOMPARE(dialog->font(), controlWindowFont());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        // A new run offers factor 1, 2× smoothing, an opaque background.
        QCOMPARE(describe(shown(dialog)), describe({ 1, 2, false }));
        QCOMPARE(dialog->findChild<QCheckBox*>(QStringLiteral("exportTransparent"))->text(),
            QStringLiteral("Transparenter Hintergrund"));
        QStringList smoothing;
        for (const int factor : kSmoothingChoices)
            smoothing << dialog->findChild<QRadioButton*>(QStringLiteral("exportSmoothing%1").arg(factor))->text();
        QCOMPARE(smoothing, (QStringList { "2×", "4×", "8×" }));
        QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("exportScale"))->minimum(), 1);
        QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("exportScale"))->maximum(), 16);
        whenModal<QFileDialog>([&](QFileDialog* chooser) {
            chooserSeen = true;
            QCOMPARE(chooser->windowTitle(), QStringLiteral("Bild exportieren"));
            QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(chooser->nameFilters(),
                (QStringList { "PNG-Bild (*.png)", "BMP-Bild (*.bmp)", "SVG-Grafik (*.svg)", "PDF-Dokument (*.pdf)" }));
            QCOMPARE(chooser->selectedNameFilter(), QStringLiteral("PNG-Bild (*.png)"));
            // The Qt chooser is used rather than the native one, so the test can reach its widgets
            // and the program can set its icon provider. Overwriting is not confirmed by the
            // chooser.
            QVERIFY(chooser->testOption(QFileDialog::DontUseNativeDialog));
            QVERIFY(chooser->testOption(QFileDialog::DontConfirmOverwrite));
            QVERIFY(dynamic_cast<const NameOnlyIconProvider*>(chooser->iconProvider()));
            // Both sides are made canonical, so a temporary path that runs through a symbolic link
            // still compares equal.
            QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(m_folder->path()).canonicalPath());
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QCOMPARE(name->text(), QStringLiteral("Unbenennt.png"));
            // Choosing the other entry follows with the offered name's extension.
            chooser->selectNameFilter(QStringLiteral("BMP-Bild (*.bmp)"));
            QCOMPARE(chooser->selectedNameFilter(), QStringLiteral("BMP-Bild (*.bmp)"));
            // Rejecting the chooser after accepting the dialog must leave no export running, as
            // checked below.
            chooser->reject();
        });
        acceptButton(dialog)->click();
    });
    // The modal dialogs run inside this call, so the flags are already set when it returns and
    // need no waiting.
    app().runFileCommand(kMenuExportPicture);
    QVERIFY(dialogSeen);
    QVERIFY(chooserSeen);
    QVERIFY(!app().exporter().isRunning());
}

// typed is what goes into the chooser's name field and written is the file the export is asked to
// make. An extension the name already has wins over the selected entry, and a bare name gets the
// entry's extension.
void ExportTest::choicesReachTheExport_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("smoothing");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<ImageFormat>("format");
    QTest::newRow("as offered") << 1 << 2 << false << "PNG-Bild (*.png)" << "Unbenennt.png" << "Unbenennt.png"
                                << ImageFormat::Png;
    QTest::newRow("3, 4×, transparent, PNG entry, no extension")
        << 3 << 4 << true << "PNG-Bild (*.png)" << "bild" << "bild.png" << ImageFormat::Png;
    QTest::newRow("16, 8×, BMP entry, no extension")
        << 16 << 8 << false << "BMP-Bild (*.bmp)" << "bild" << "bild.bmp" << ImageFormat::Bmp;
    QTest::newRow("the name's .bmp wins over the PNG entry")
        << 2 << 2 << false << "PNG-Bild (*.png)" << "bild.bmp" << "bild.bmp" << ImageFormat::Bmp;
    QTest::newRow("4, transparent, SVG entry, no extension")
        << 4 << 2 << true << "SVG-Grafik (*.svg)" << "logo" << "logo.svg" << ImageFormat::Svg;
    QTest::newRow("the name's .PDF wins over the SVG entry")
        << 1 << 8 << false << "SVG-Grafik (*.svg)" << "logo.PDF" << "logo.PDF" << ImageFormat::Pdf;
}

void ExportTest::choicesReachTheExport()
{
    QFETCH(int, scale);
    QFETCH(int, smoothing);
    QFETCH(bool, transparent);
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(ImageFormat, format);
    // A text set just before the export, so the recorded call can show that the scene record
    // reached the export.
    app().params().text = "Exportiert";
    const PictureOptions chosen { scale, smoothing, transparent };
    whenModal<ExportDialog>([&](ExportDialog* dialog) {
        choose(dialog, chosen);
        whenModal<QFileDialog>([&](QFileDialog* chooser) {
            chooser->selectNameFilter(filter);
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            static_cast<QDialog*>(chooser)->accept();
        });
        acceptButton(dialog)->click();
    });
    app().runFileCommand(kMenuExportPicture);
    // The export runs beside the test, so the test waits for it to end before reading the calls.
    QTRY_VERIFY(!app().exporter().isRunning());
    QCOMPARE(dialogs().errors, QStringList());

    const std::vector<ExportCall> calls = m_standIn->takeCalls();
    QCOMPARE(calls.size(), std::size_t { 1 });
    const ExportCall& call = calls[0];
    QCOMPARE(QString::fromStdString(call.path), inFolder(written));
    QCOMPARE(describe(call.options.picture), describe(chosen));
    QCOMPARE(call.options.format, format);
    // The export gets the program's vertical dots per inch unchanged.
    QCOMPARE(call.options.dpiY, app().dpiY());
    QCOMPARE(call.options.pictureFolder, std::string()); // no settings file yet: the working folder
    // The record as it was, at the preview's size.
    QCOMPARE(call.params.text, std::string("Exportiert"));
    // The exported record carries the preview window's size, which the scale factor then
    // multiplies.
    QCOMPARE(call.params.width, app().previewWindow()->width());
    QCOMPARE(call.params.height, app().previewWindow()->height());
    // The stand-in writes nothing and the program itself neither.
    QCOMPARE(entriesOf(m_folder->path()), QStringList());
}

void ExportTest::targetOfAChosenName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<ImageFormat>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<ImageFormat>("format");
    // Worked cases of the name rule: extensions match whatever their case. "bild.jpg" with the PNG
    // entry becomes "bild.jpg.png", a bare trailing dot becomes "bild..bmp", and a dot in a folder
    // name is not an extension.
    QTest::newRow("none, PNG entry") << "/a/bild" << ImageFormat::Png << "/a/bild.png" << ImageFormat::Png;
    QTest::newRow("none, BMP entry") << "/a/bild" << ImageFormat::Bmp << "/a/bild.bmp" << ImageFormat::Bmp;
    QTest::newRow(".png, BMP entry") << "/a/bild.png" << ImageFormat::Bmp << "/a/bild.png" << ImageFormat::Png;
    QTest::newRow(".PNG in capitals") << "/a/bild.PNG" << ImageFormat::Bmp << "/a/bild.PNG" << ImageFormat::Png;
    QTest::newRow(".Bmp mixed") << "/a/bild.Bmp" << ImageFormat::Png << "/a/bild.Bmp" << ImageFormat::Bmp;
    QTest::newRow("another extension") << "/a/bild.jpg" << ImageFormat::Png << "/a/bild.jpg.png" << ImageFormat::Png;
    QTest::newRow("a bare dot") << "/a/bild." << ImageFormat::Bmp << "/a/bild..bmp" << ImageFormat::Bmp;
    QTest::newRow("dotted folder") << "/a.png/bild" << ImageFormat::Bmp << "/a.png/bild.bmp" << ImageFormat::Bmp;
    QTest::newRow("none, SVG entry") << "/a/logo" << ImageFormat::Svg << "/a/logo.svg" << ImageFormat::Svg;
    QTest::newRow("none, PDF entry") << "/a/logo" << ImageFormat::Pdf << "/a/logo.pdf" << ImageFormat::Pdf;
    QTest::newRow(".Svg, PNG entry") << "/a/logo.Svg" << ImageFormat::Png << "/a/logo.Svg" << ImageFormat::Svg;
    QTest::newRow(".pdf, BMP entry") << "/a/logo.pdf" << ImageFormat::Bmp << "/a/logo.pdf" << ImageFormat::Pdf;
}

void ExportTest::targetOfAChosenName()
{
    QFETCH(QString, chosen);
    QFETCH(ImageFormat, entry);
    QFETCH(QString, path);
    QFETCH(ImageFormat, format);
    // Calls the name rule directly, with no dialogs or program involved.
    const ExportTarget target = exportTarget(chosen, entry);
    QCOMPARE(target.path, path);
    QCOMPARE(target.format, format);
}

void ExportTest::pixelSizeFollowsFactorAndPreview_data()
{
    QTest::addColumn<QSize>("preview");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    // The limit is 32,768 pixels on each side. 2,048 × 16 is exactly 32,768 and allowed, while
    // 2,049 × 16 = 32,784 and 3,700 × 9 = 33,300 are refused. The text groups thousands with dots.
    QTest::newRow("800 × 200 at 1") << QSize(800, 200) << 1 << "800 × 200 Pixel" << true;
    QTest::newRow("800 × 200 at 16") << QSize(800, 200) << 16 << "12.800 × 3.200 Pixel" << true;
    QTest::newRow("640 × 480 at 3") << QSize(640, 480) << 3 << "1.920 × 1.440 Pixel" << true;
    QTest::newRow("widest at 16") << QSize(2048, 100) << 16 << "32.768 × 1.600 Pixel" << true;
    QTest::newRow("one wider at 16") << QSize(2049, 100) << 16
                                     << "32.784 × 1.600 Pixel\nZu groß: höchstens 32.768 Pixel je Seite" << false;
    QTest::newRow("too high at 9") << QSize(300, 3700) << 9
                                   << "2.700 × 33.300 Pixel\nZu groß: höchstens 32.768 Pixel je Seite" << false;
}

void ExportTest::pixelSizeFollowsFactorAndPreview()
{
    QFETCH(QSize, preview);
    QFETCH(int, scale);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    // Checks that the window really took the size, since the size shown in the dialog is derived
    // from it.
    app().previewWindow()->resize(preview);
    QCOMPARE(app().previewWindow()->size(), preview);
    bool seen = false;
    whenModal<ExportDialog>([&](ExportDialog* dialog) {
        seen = true;
        auto* pixelSize = dialog->findChild<QLabel*>(QStringLiteral("exportPixelSize"));
        QVERIFY(pixelSize);
        // Before the factor changes, the label shows factor 1, in the form exportSizeText
        // produces.
        QCOMPARE(pixelSize->text(), exportSizeText(preview, 1));
        dialog->findChild<QSpinBox*>(QStringLiteral("exportScale"))->setValue(scale);
        QCOMPARE(pixelSize->text(), text);
        QCOMPARE(acceptButton(dialog)->isEnabled(), acceptable);
        if (acceptable) {
            dialog->reject();
            return;
        }
        // Return in the dialog does not get past the refusal either.
        dialog->accept();
        QVERIFY(dialog->isVisible());
        dialog->reject();
    });
    app().runFileCommand(kMenuExportPicture);
    QVERIFY(seen);
    QVERIFY(m_standIn->takeCalls().empty());
}

void ExportTest::cancelChangesNothing_data()
{
    QTest::addColumn<bool>("inChooser");
    QTest::newRow("export dialog") << false;
    QTest::newRow("chooser") << true;
}

void ExportTest::cancelChangesNothing()
{
    QFETCH(bool, inChooser);
    // An existing file at the offered name must survive an export cancelled in either place.
    QVERIFY(writeAll(inFolder("Unbenennt.png"), "alter Inhalt"));
    const SceneParams before = app().params();
    const PictureOptions choicesBefore = app().exporter().choices();
    // An unchanged render count shows that the cancelled dialog did not make the program render
    // again.
    const std::uint64_t requests = app().renderRequestCount();
    bool chooserSeen = false;
    whenModal<ExportDialog>([&](ExportDialog* dialog) {
        // Factor 7, 8× and transparent are chosen but never confirmed, so choices() must keep the
        // values it had before.
        choose(dialog, PictureOptions { 7, 8, true });
        if (!inChooser) {
            dialog->findChild<QPushButton*>(QStringLiteral("exportReject"))->click();
            return;
        }
        whenModal<QFileDialog>([&](QFileDialog* chooser) {
            chooserSeen = true;
            chooser->reject();
        });
        acceptButton(dialog)->click();
    });
    app().runFileCommand(kMenuExportPicture);
    QCOMPARE(chooserSeen, inChooser);
    QVERIFY(!app().exporter().isRunning());
    // No modal widget is left open after the cancel, so no message box appeared either.
    QVERIFY(!QApplication::activeModalWidget()); // no message either
    QVERIFY(m_standIn->takeCalls().empty());
    QCOMPARE(dialogs().errors, QStringList());
    QCOMPARE(app().params(), before);
    QCOMPARE(app().renderRequestCount(), requests);
    QCOMPARE(describe(app().exporter().choices()), describe(choicesBefore)); // a cancelled export is not remembered
    QCOMPARE(entriesOf(m_folder->path()), QStringList { "Unbenennt.png" });
    QCOMPARE(readAll(inFolder("Unbenennt.png")), QByteArray("alter Inhalt"));
}

void ExportTest::choicesAreRememberedForTheNextExport()
{
    // In each round the dialog is set to choose and the chooser to filter, then the test checks
    // what the next opening offers.
    struct Round {
        PictureOptions choose;   // set in the dialog
        QString filter;          // selected in the chooser
        PictureOptions offered;  // what the dialog opened with
        QString offeredFilter;   // what the chooser opened with
        QString offeredName;
    };
    // Worked rounds: the second opens with the first's 5, 8× and transparent, but with the PNG
    // entry the first kept. The third opens with the BMP entry and the name "Unbenennt.bmp" after
    // the second chose BMP.
    const QList<Round> rounds {
        { { 5, 8, true }, "PNG-Bild (*.png)", { 1, 2, false }, "PNG-Bild (*.png)", "Unbenennt.png" },
        { { 2, 4, false }, "BMP-Bild (*.bmp)", { 5, 8, true }, "PNG-Bild (*.png)", "Unbenennt.png" },
        { { 2, 4, false }, "BMP-Bild (*.bmp)", { 2, 4, false }, "BMP-Bild (*.bmp)", "Unbenennt.bmp" },
    };
    for (const Round& round : rounds) {
        PictureOptions opened;
        QString openedFilter;
        QString openedName;
        whenModal<ExportDialog>([&](ExportDialog* dialog) {
            opened = shown(dialog);
            choose(dialog, round.choose);
            whenModal<QFileDialog>([&](QFileDialog* chooser) {
                openedFilter = chooser->selectedNameFilter();
                auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                openedName = name->text();
                chooser->selectNameFilter(round.filter);
                // A name without an extension, so the selected entry decides the type.
                name->setText(QStringLiteral("bild"));
                static_cast<QDialog*>(chooser)->accept();
            });
            acceptButton(dialog)->click();
        });
        app().runFileCommand(kMenuExportPicture);
        QTRY_VERIFY(!app().exporter().isRunning());
        QCOMPARE(describe(opened), describe(round.offered));
        QCOMPARE(openedFilter, round.offeredFilter);
        QCOMPARE(openedName, round.offeredName);
        QCOMPARE(describe(app().exporter().choices()), describe(round.choose));
    }
    // One call per round, counted together because takeCalls keeps earlier calls.
    QCOMPARE(m_standIn->takeCalls().size(), std::size_t(rounds.size()));
    QCOMPARE(dialogs().errors, QStringList());

    // Not across runs: a new program offers the defaults again.
    m_app = startProgram();
    QCOMPARE(describe(m_app->exporter().choices()), describe({ 1, 2, false }));
    QCOMPARE(m_app->exporter().typeChoice(), ImageFormat::Png);
}

void ExportTest::transparentBmpIsRefused()
{
    QVERIFY(writeAll(inFolder("bild.bmp"), "alter Inhalt"));
    dialogs().scriptedDialogs = true;
    dialogs().scriptedOptions = PictureOptions { 2, 2, true };
    // Two ways of arriving at BMP with a transparent background: a bare name with the BMP entry,
    // and a ".bmp" name that overrides the PNG entry.
    for (const auto& [name, type] : { std::pair { QStringLiteral("bild"), ImageFormat::Bmp },
             std::pair { QStringLiteral("bild.bmp"), ImageFormat::Png } }) {
        // Cleared on each pass, so each pass must produce exactly one message of its own.
        dialogs().errors.clear();
        dialogs().scriptedPath = inFolder(name);
        dialogs().scriptedType = type;
        app().runFileCommand(kMenuExportPicture);
        QVERIFY(!app().exporter().isRunning());
        QCOMPARE(dialogs().errors.size(), 1);
        QVERIFY2(dialogs().errors[0].contains("BMP") && dialogs().errors[0].contains("Transparenter Hintergrund"),
            qPrintable(dialogs().errors[0]));
        QVERIFY(m_standIn->takeCalls().empty());
        // Neither refused attempt may change the remembered choices.
        QCOMPARE(describe(app().exporter().choices()), describe({})); // nothing started, nothing remembered
    }
    // The existing bild.bmp is untouched, and nothing was written beside it.
    QCOMPARE(readAll(inFolder("bild.bmp")), QByteArray("alter Inhalt"));
    QCOMPARE(entriesOf(m_folder->path()), QStringList { "bild.bmp" });
}

void ExportTest::progressCancelLeavesNoFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("oldFile");
    // The three ways to cancel: the button, Escape, or closing the dialog's window.
    QTest::addColumn<QString>("how"); // "Abbrechen", Escape or the close box
    QTest::newRow("slow stand-in") << int(StandIn::Mode::UntilCancelled) << false << "button";
    QTest::newRow("slow stand-in, Escape") << int(StandIn::Mode::UntilCancelled) << false << "escape";
    QTest::newRow("slow stand-in, close box") << int(StandIn::Mode::UntilCancelled) << false << "close";
    QTest::newRow("real export, new file") << int(StandIn::Mode::RealUntilCancelled) << false << "button";
    QTest::newRow("real export, old file") << int(StandIn::Mode::RealUntilCancelled) << true << "button";
}

void ExportTest::progressCancelLeavesNoFile()
{
    QFETCH(int, mode);
    QFETCH(bool, oldFile);
    QFETCH(QString, how);
    // With an old file at the target, a cancelled real export must leave its contents as they
    // were.
    if (oldFile)
        QVERIFY(writeAll(inFolder("bild.bmp"), "alter Inhalt"));
    const QStringList entriesBefore = entriesOf(m_folder->path());
    startScripted(StandIn::Mode(mode), QStringLiteral("bild.bmp"), ImageFormat::Bmp);
    QAction* item = app().controlWindow()->menuItem(kMenuExportPicture);
    // The menu item is disabled while an export runs and enabled again once it ends.
    QVERIFY(!item->isEnabled());

    QProgressDialog* progress = app().exporter().progressDialog();
    QVERIFY(progress);
    // The progress dialog appears only after a delay, so up to 10 seconds are allowed for it.
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 10000);
    QCOMPARE(progress->windowTitle(), QStringLiteral("Bild exportieren"));
    // Not modal, so the control and preview windows stay usable during the export.
    QCOMPARE(progress->windowModality(), Qt::NonModal);
    QVERIFY(progress->labelText().startsWith(QStringLiteral("Das Bild wird exportiert")));
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
    if (how == "button")
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(progress, Qt::Key_Escape);
    else
        progress->close();

    QTRY_VERIFY(!app().exporter().isRunning());
    QVERIFY(m_standIn->sawCancel.load());
    // After a cancel the progress dialog is gone, not just hidden.
    QVERIFY(!app().exporter().progressDialog());
    QVERIFY(item->isEnabled());
    QCOMPARE(dialogs().errors, QStringList()); // a cancel says nothing
    // Compared with the listing taken before the export, so a cancelled export leaves neither the
    // new file nor a temporary one.
    QCOMPARE(entriesOf(m_folder->path()), entriesBefore);
    if (oldFile)
        QCOMPARE(readAll(inFolder("bild.bmp")), QByteArray("alter Inhalt"));
}

void ExportTest::onlyOneExportAtATime()
{
    startScripted(StandIn::Mode::UntilCancelled, QStringLiteral("bild.png"));
    QVERIFY(!app().controlWindow()->menuItem(kMenuExportPicture)->isEnabled());
    const int asked = dialogs().optionRequests;
    // Both the command and the menu action are ignored while an export runs: no new options
    // request and still only one recorded call.
    app().runFileCommand(kMenuExportPicture);
    app().controlWindow()->menuItem(kMenuExportPicture)->trigger();
    QCOMPARE(dialogs().optionRequests, asked);
    QCOMPARE(m_standIn->takeCalls().size(), std::size_t { 1 });

    cancelExport();
    QTRY_VERIFY(!app().exporter().isRunning());
    QVERIFY(app().controlWindow()->menuItem(kMenuExportPicture)->isEnabled());
    // And then the next one can start.
    m_standIn->mode = StandIn::Mode::Record;
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY(!app().exporter().isRunning());
    // Two in total, the cancelled export and this one, because takeCalls keeps what it returned
    // before.
    QCOMPARE(m_standIn->takeCalls().size(), std::size_t { 2 });
}

void ExportTest::controlsStayLiveDuringAnExport()
{
    // Waits for a first presented frame, so the frame count taken below is a real starting point.
    QTRY_VERIFY(app().presentedFrameCount() >= 1);
    const float brightnessBefore = app().params().brightnessUp;
    startScripted(StandIn::Mode::UntilCancelled, QStringLiteral("bild.png"));
    const std::uint64_t requests = app().renderRequestCount();
    const std::uint64_t presented = app().presentedFrameCount();

    // A control event during the export: the slider is dragged to 80.
    app().controlWindow()->tabControl()->setCurrentIndex(2);
    QSlider* slider = app().controlWindow()->slider(ControlBrightnessUpSlider);
    slider->setValue(80);
    // The slider works in hundredths: 80 gives 0.8 in the record at once.
    QCOMPARE(app().params().brightnessUp, 0.8f);
    QVERIFY(app().renderRequestCount() > requests);
    // Renders go on and reach the preview while the export still runs.
    QTRY_VERIFY(app().presentedFrameCount() > presented);
    QVERIFY(app().exporter().isRunning());
    // The export works on the record as it was when it started.
    QCOMPARE(m_standIn->takeCalls().at(0).params.brightnessUp, brightnessBefore);

    cancelExport();
    QTRY_VERIFY(!app().exporter().isRunning());
}

void ExportTest::closingDuringAnExportCancelsIt()
{
    QVERIFY(writeAll(inFolder("bild.bmp"), "alter Inhalt"));
    startScripted(StandIn::Mode::RealUntilCancelled, QStringLiteral("bild.bmp"), ImageFormat::Bmp);
    const std::shared_ptr<StandIn> standIn = m_standIn;
    QVERIFY(!standIn->sawCancel.load());
    // Either window's close request ends the program; the program then goes.
    QSignalSpy close(m_app.get(), &LumivexApp::closeRequested);
    app().previewWindow()->close();
    // Closing the preview window emits the close request exactly once.
    QCOMPARE(close.size(), 1);
    // Destroying the program must cancel the export and wait for it, as the checks after this line
    // show.
    m_app.reset();
    // The export was told to stop and had ended before the program was gone.
    QVERIFY(standIn->sawCancel.load());
    QVERIFY(!standIn->running.load());
    QCOMPARE(readAll(inFolder("bild.bmp")), QByteArray("alter Inhalt"));
    // The real BMP export was stopped before it could replace bild.bmp or leave another file.
    QCOMPARE(entriesOf(m_folder->path()), QStringList { "bild.bmp" });
}

void ExportTest::cancelStopsABigExportWithinItsFirstStrip_data()
{
    // Each row checks one way a running export ends: the progress dialog's cancel button, or the
    // program being destroyed.
    QTest::addColumn<bool>("programGoes"); // else "Abbrechen" in the progress dialog
    QTest::newRow("Abbrechen") << false;
    QTest::newRow("the program goes") << true;
}

void ExportTest::cancelStopsABigExportWithinItsFirstStrip()
{
    QFETCH(bool, programGoes);
    // Factor 16 at 8x smoothing with every effect at its most: the first strip alone makes
    // the effects' layers round the text (several hundred MiB), seconds of work. (The
    // small font keeps them within what a picture's effects may take.)
    makeTheEffectsHeavy();
    QVERIFY(writeAll(inFolder("gross.png"), "alter Inhalt"));
    // The real export with counted reports, so reports counts each finished strip.
    m_standIn->mode = StandIn::Mode::Real;
    dialogs().scriptedDialogs = true;
    dialogs().scriptedOptions = PictureOptions { 16, 8, false };
    dialogs().scriptedPath = inFolder("gross.png");
    app().runFileCommand(kMenuExportPicture);
    QVERIFY(app().exporter().isRunning());
    const std::shared_ptr<StandIn> standIn = m_standIn;
    QTRY_VERIFY(standIn->running.load());

    if (programGoes) {
        // Destroying the program while the export runs. The checks below need it to have cancelled
        // and waited.
        m_app.reset(); // waits for the export
    } else {
        cancelExport();
        // Up to 60 seconds, because a cancel is only seen at the export's own checks inside the
        // heavy work.
        QTRY_VERIFY_WITH_TIMEOUT(!app().exporter().isRunning(), 60000);
        QCOMPARE(dialogs().errors, QStringList()); // a cancel says nothing
    }
    QVERIFY(!standIn->running.load());
    // The cancel was seen inside the first strip: no strip was finished and reported.
    QCOMPARE(standIn->reports.load(), 0);
    QCOMPARE(readAll(inFolder("gross.png")), QByteArray("alter Inhalt"));
    QCOMPARE(entriesOf(m_folder->path()), QStringList { "gross.png" });
}

void ExportTest::failureShowsTheMessage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // part of the message; empty: no message
    QTest::addColumn<int>("exports");
    QTest::newRow("export fails") << int(StandIn::Mode::Fail) << "bild.png" << "Kaputt." << 1;
    QTest::newRow("no such folder") << int(StandIn::Mode::Record) << "fehlt/bild.png" << "fehlt" << 0;
    QTest::newRow("a folder of that name") << int(StandIn::Mode::Record) << "ordner.png" << "ordner.png" << 0;
    QTest::newRow("export succeeds") << int(StandIn::Mode::Record) << "bild.png" << "" << 1;
}

void ExportTest::failureShowsTheMessage()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(int, exports);
    // Made in every row, so the folder listing at the end must contain only this folder.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("ordner.png")));
    m_standIn->mode = StandIn::Mode(mode);
    dialogs().scriptedDialogs = true;
    dialogs().scriptedPath = inFolder(name);
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY(!app().exporter().isRunning());
    QCOMPARE(int(m_standIn->takeCalls().size()), exports);
    if (expected.isEmpty()) {
        QCOMPARE(dialogs().errors, QStringList());
        return;
    }
    QCOMPARE(dialogs().errors.size(), 1);
    // The message must name the failure and run over more than one line.
    QVERIFY2(dialogs().errors[0].contains(expected) && dialogs().errors[0].contains('\n'), qPrintable(dialogs().errors[0]));
    // The message shows alone: the export's progress dialog is gone, not just hidden
    // (it would show itself above the message once its delay ran out).
    QCOMPARE(dialogs().progressDialogsAtError, QList<qsizetype> { 0 });
    QCOMPARE(entriesOf(m_folder->path()), QStringList { "ordner.png" });
}

void ExportTest::realExportEqualsSaveImage()
{
    // The default scene ("Lumivex"), whatever render of it was presented last.
    m_standIn->mode = StandIn::Mode::Real;
    QTRY_VERIFY(app().presentedFrameCount() >= 1);
    QVERIFY(!app().params().text.empty());

    // "Bild speichern" writes the presented frame first, through the scripted save path.
    dialogs().savePath = inFolder("gespeichert.bmp");
    app().runFileCommand(kMenuSaveImage);
    dialogs().scriptedDialogs = true;
    dialogs().scriptedOptions = PictureOptions { 1, 2, false };
    // A bare name with the BMP entry, so the export writes "exportiert.bmp".
    dialogs().scriptedPath = inFolder("exportiert");
    dialogs().scriptedType = ImageFormat::Bmp;
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY_WITH_TIMEOUT(!app().exporter().isRunning(), 30000);
    QCOMPARE(dialogs().errors, QStringList());

    QImage saved(inFolder("gespeichert.bmp"));
    QImage exported(inFolder("exportiert.bmp"));
    QVERIFY(!saved.isNull() && !exported.isNull());
    // At factor 1 the export has the preview's pixel size, 800 × 200 here.
    QCOMPARE(exported.size(), QSize(800, 200));
    QCOMPARE(saved.size(), exported.size());
    // Both images are brought to one pixel format, so only colour values are compared.
    saved = saved.convertToFormat(QImage::Format_RGB32);
    exported = exported.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x)
            if (saved.pixel(x, y) != exported.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    QVERIFY2(differing == 0,
        qPrintable(QStringLiteral("%1 pixels differ, first at (%2, %3)").arg(differing).arg(first.x()).arg(first.y())));
}

void ExportTest::exportResolvesPicturesBesideTheSettingsFile()
{
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("szene")));
    dialogs().scriptedDialogs = true;
    dialogs().scriptedOptions = PictureOptions {};
    dialogs().scriptedPath = inFolder(QStringLiteral("bild"));
    // Before any settings file: the working folder, said by an empty folder.
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY(!app().exporter().isRunning());
    std::vector<ExportCall> calls = m_standIn->takeCalls();
    QCOMPARE(calls.size(), std::size_t { 1 });
    // An empty folder stands for the working folder, since no settings file exists yet.
    QCOMPARE(calls.back().options.pictureFolder, std::string());

    // After a save: the settings file's folder.
    dialogs().savePath = inFolder(QStringLiteral("szene/szene.lvx"));
    // Saving the settings into the szene subfolder makes that folder the one the export resolves
    // pictures against.
    app().runFileCommand(kMenuSaveSettings);
    QCOMPARE(dialogs().errors, QStringList());
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY(!app().exporter().isRunning());
    calls = m_standIn->takeCalls();
    QCOMPARE(calls.size(), std::size_t { 2 });
    // Compared as canonical paths, because the folder may come back in a different but equal form.
    QCOMPARE(QDir(QString::fromStdString(calls.back().options.pictureFolder)).canonicalPath(),
        QDir(inFolder(QStringLiteral("szene"))).canonicalPath());
}

void ExportTest::realExportShowsThePictureBesideTheSettingsFile()
{
    // bild.png beside the settings file and another bild.png in the working folder: the
    // export reads the one beside the file, as the preview does.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("szene")));
    // Two pictures of the same name and different colours: only the colour of the one beside the
    // settings file may appear in the export.
    const QColor beside(0x30, 0x90, 0x50);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(beside);
    QVERIFY(picture.save(inFolder(QStringLiteral("szene/bild.png")), "PNG"));
    picture.fill(QColor(0xA0, 0x10, 0x70));
    QVERIFY(picture.save(inFolder(QStringLiteral("bild.png")), "PNG"));
    // A relative path, so which bild.png is used depends on the folder the export is given.
    app().params().backgroundImagePath = "bild.png";
    dialogs().savePath = inFolder(QStringLiteral("szene/szene.lvx"));
    app().runFileCommand(kMenuSaveSettings);

    m_standIn->mode = StandIn::Mode::Real;
    dialogs().scriptedDialogs = true;
    dialogs().scriptedOptions = PictureOptions { 1, 2, false };
    dialogs().scriptedPath = inFolder(QStringLiteral("mit-bild"));
    dialogs().scriptedType = ImageFormat::Png;
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY_WITH_TIMEOUT(!app().exporter().isRunning(), 30000);
    QVERIFY2(dialogs().errors.isEmpty(), qPrintable(dialogs().errors.join(QLatin1Char('\n'))));
    const QImage exported(inFolder(QStringLiteral("mit-bild.png")));
    QVERIFY(!exported.isNull());
    // The top-left corner shows the background: the picture, not the gradient.
    QCOMPARE(exported.pixel(0, 0) & 0xFFFFFFu, beside.rgb() & 0xFFFFFFu);
}

void ExportTest::realScaledTransparentPng()
{
    // Through the dialog to the file: twice the size, 4x smoothing, no background.
    m_standIn->mode = StandIn::Mode::Real;
    dialogs().scriptedDialogs = true;
    // Factor 2 doubles the 800 × 200 preview to 1600 × 400, with 4× smoothing and no background.
    dialogs().scriptedOptions = PictureOptions { 2, 4, true };
    dialogs().scriptedPath = inFolder("logo");
    dialogs().scriptedType = ImageFormat::Png;
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY_WITH_TIMEOUT(!app().exporter().isRunning(), 30000);
    QCOMPARE(dialogs().errors, QStringList());

    const QImage read(inFolder("logo.png"));
    QVERIFY(!read.isNull());
    QVERIFY(read.hasAlphaChannel());
    QCOMPARE(read.size(), QSize(1600, 400));
    const QImage picture = read.convertToFormat(QImage::Format_ARGB32);
    // All four corners are outside the text, so each must be fully transparent.
    for (const QPoint corner : { QPoint(0, 0), QPoint(1599, 0), QPoint(0, 399), QPoint(1599, 399) })
        QCOMPARE(qAlpha(picture.pixel(corner)), 0);
    // The glass text is opaque above the floor; below it the reflection fades: partly
    // transparent pixels, fewer opaque ones than above.
    int opaqueAbove = 0, opaqueBelow = 0, partlyBelow = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 1600; ++x) {
            const int alpha = qAlpha(picture.pixel(x, y));
            // Rows 0 to 199 are the upper half of the 400 rows, above the floor where the
            // reflection begins.
            if (y < 200)
                opaqueAbove += alpha == 255;
            else {
                opaqueBelow += alpha == 255;
                partlyBelow += alpha > 0 && alpha < 255;
            }
        }
    // Fixed lower bounds on the counts; a failure prints the count it found.
    QVERIFY2(opaqueAbove > 20000, qPrintable(QString::number(opaqueAbove)));
    QVERIFY2(partlyBelow > 1000, qPrintable(QString::number(partlyBelow)));
    QVERIFY(opaqueBelow < opaqueAbove);
}

void ExportTest::realVectorFile_data()
{
    QTest::addColumn<ImageFormat>("type");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic");
    // The first bytes each written file must start with.
    QTest::newRow("SVG") << ImageFormat::Svg << "logo.svg" << QByteArray("<?xml");
    QTest::newRow("PDF") << ImageFormat::Pdf << "logo.pdf" << QByteArray("%PDF-");
}

void ExportTest::realVectorFile()
{
    // Through the dialog to the file, the chooser's entry giving the extension; the
    // smoothing chosen does not matter to a vector file.
    QFETCH(ImageFormat, type);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    app().params().text = "Vektor";
    m_standIn->mode = StandIn::Mode::Real;
    dialogs().scriptedDialogs = true;
    // Factor 2 with 8× smoothing and transparent. A vector file is written for these choices too.
    dialogs().scriptedOptions = PictureOptions { 2, 8, true };
    dialogs().scriptedPath = inFolder("logo");
    dialogs().scriptedType = type;
    app().runFileCommand(kMenuExportPicture);
    QTRY_VERIFY_WITH_TIMEOUT(!app().exporter().isRunning(), 30000);
    QCOMPARE(dialogs().errors, QStringList());
    // Exactly one file exists afterwards, with the entry's extension added to the bare name
    // "logo".
    QCOMPARE(entriesOf(m_folder->path()), QStringList { written });
    QVERIFY(readAll(inFolder(written)).startsWith(magic));
}

void ExportTest::cancelStopsAVectorExport_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("SVG") << "gross.svg";
    QTest::newRow("PDF") << "gross.pdf";
}

void ExportTest::cancelStopsAVectorExport()
{
    // Factor 16 with every effect at its most: the effects' layers round the text take
    // seconds, and "Abbrechen" stops them; the old file stays as it was.
    QFETCH(QString, name);
    makeTheEffectsHeavy();
    QVERIFY(writeAll(inFolder(name), "alter Inhalt"));
    m_standIn->mode = StandIn::Mode::Real;
    dialogs().scriptedDialogs = true;
    // Factor 16 with the heavy effects; 2× smoothing, because smoothing plays no part in a vector
    // file.
    dialogs().scriptedOptions = PictureOptions { 16, 2, false };
    dialogs().scriptedPath = inFolder(name);
    app().runFileCommand(kMenuExportPicture);
    QVERIFY(app().exporter().isRunning());
    QTRY_VERIFY(m_standIn->running.load());
    cancelExport();
    QTRY_VERIFY_WITH_TIMEOUT(!app().exporter().isRunning(), 60000);
    QCOMPARE(dialogs().errors, QStringList());
    // The cancelled export left the old file's contents and added no other entry.
    QCOMPARE(readAll(inFolder(name)), QByteArray("alter Inhalt"));
    QCOMPARE(entriesOf(m_folder->path()), QStringList { name });
}

// Makes main create the application object and run every test slot of ExportTest.
QTEST_MAIN(ExportTest)
#include "tst_export.moc"
