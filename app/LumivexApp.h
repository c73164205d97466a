#pragma once
// The program: owns the document, both windows, the render worker, the presentation and
// the export, and connects them.
//
// Start-up (constructor): measure the screens once; width 800, height 200; open
// PreviewWindow and its surface (PreviewPresenter.h); black swatch images; open
// ControlWindow and build its menu and controls; the remaining defaults; refreshControls;
// the first render request.
//
// Run: every control event runs the control's row of kControlBindings and then requests
// a render ("Durchsuchen" asks for a picture and puts its path into the background
// picture's field); "Bilddaten laden", "Bilddaten speichern" and "Bild speichern" ask for
// a path and run the file command of files/ (showing its message when it fails);
// "Bild exportieren …" runs the export (ExportController.h); a size change of either
// window requests a render; a close request on either window or "Beenden" (Ctrl+Q)
// emits closeRequested, on which the caller ends its event loop, once unsaved changes are
// saved or given up (see confirmUnsavedChanges). Finished frames are presented by
// PreviewPresenter; a render that ran out of memory is told once, until a render
// succeeds again. Why the latest render could not show the background picture stands in
// the label below "Durchsuchen", at every finished render.
//
// Picture folder: the document's (Document.h); this object hands it to the worker and
// to every export.
//
// Device pixels: on a screen whose device pixel ratio is above 1 the worker renders at
// the ratio rounded up (the preview window's screen; a change of screen or ratio renders
// anew), at most the scale the surface was made for. The record's width and height stay
// logical. "Bild speichern" then saves the picture of scale 1, so the file is the same
// on every screen.
//
// Files: besides the menu's commands, a settings file dropped on either window, one
// named on the command line (Program.h) and an entry of "Zuletzt geöffnet" are loaded
// through openSettingsFile too; a picture dropped on the background picture's field goes
// into that field. Every file loaded or saved becomes the newest entry of "Zuletzt
// geöffnet" (RecentFiles.h).
//
// Choosers: "Bilddaten speichern", "Bild speichern" and "Bild exportieren …" offer the
// open document's name with their extension, in its folder; "Unbenennt" in the working
// folder before the document has a name.
//
// Keys: every menu key works from every control of both windows (MenuKeys.h).
//
// Undo: the document's history (Document.h); "Rückgängig" and "Wiederholen" refresh
// every control and request a render. The windows' titles show the open file and, while
// the record is not what the file holds, the modified marker.
//
// What the user is asked goes through a Dialogs (Dialogs.h), which tests replace.
//
// Recovery: a RecoveryKeeper (Recovery.h) keeps a copy of the record while it differs
// from the open file; offerRecovery offers what programs that no longer run left.
//
// Threads: everything here runs on the user-interface thread. Worker callbacks arrive on
// the worker's thread; values cross through the hand-over types, and the calls that wake
// this thread are signals of m_wake, queued by Qt to this object. The export's
// thread belongs to the ExportController. The class is final, and the destructor stops
// both threads (the export's, then the worker's) before anything else goes.

#include "ControlBindings.h"
#include "Dialogs.h"
#include "Document.h"
#include "ExportController.h"
#include "PreviewPresenter.h"
#include "RecentFiles.h"
#include "UnsavedChanges.h"
#include "WakeUp.h"

#include "core/LatestValue.h"
#include "preview/Presentation.h"
#include "preview/RenderWorker.h"
#include "core/SceneParams.h"

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumivex {

class ControlWindow;
class FileDrops;
class PreviewWindow;
class RecoveryKeeper;
struct RecoveryRecord;

// What a test replaces; every part left empty is the real one.
struct AppSeams {
    // Answers for the user; must outlive the program. nullptr: the toolkit's dialogs.
    Dialogs* dialogs = nullptr;
    // Stand in for the render; by default the real one runs.
    RenderWorker::Hooks renderHooks;
    // Writes an export's picture (on the export's thread); by default files/Export.h's.
    ExportFunction exportFunction;
    // The screens as measured at start; by default measureScreens().
    std::optional<ScreenMeasure> screens;
    // Where the looks are; by default defaultLookFolders().
    std::optional<LookFolders> looks;
};

class LumivexApp final : public QObject {
    Q_OBJECT
public:
    explicit LumivexApp(AppSeams seams = {});
    ~LumivexApp() override;

    // A control event: the binding of that control, then a render request.
    void controlEvent(int number);
    // The binding alone; numbers without a row in kControlBindings do nothing.
    void dispatch(int number);
    void refreshControls();
    void requestRender();
    void runFileCommand(int item);
    // Loads the settings file at `path` into the record (the German message box when it
    // fails, the record then unchanged): every way of opening a file goes through here.
    // With UnsavedChanges::Ask it first asks about unsaved changes (confirmUnsavedChanges)
    // and loads nothing when the answer is to cancel or the save failed. The load is one
    // undo step and the record then counts as saved. True when it was loaded.
    bool openSettingsFile(const QString& path, UnsavedChanges changes = UnsavedChanges::Ask);
    // Before something replaces or drops the record: true at once when nothing changed
    // since the last load or save; else the question, and true after "Verwerfen" or after
    // "Speichern" once the save (the "Bilddaten speichern" chooser) succeeded; false after
    // "Abbrechen", a cancelled or failed save, or while the question stands already.
    bool confirmUnsavedChanges();
    // A close request (either window's close box, "Beenden"): closeRequested once
    // confirmUnsavedChanges allows it.
    void requestClose();
    // "Bilddaten speichern": the chooser and the save; true when the file was written.
    bool saveSettings();
    // An entry of "Zuletzt geöffnet": loaded through openSettingsFile; a file that is gone
    // leaves the list with a message.
    void openRecentFile(const QString& path);
    // A picture dropped on the background picture's field: its path goes into the field as
    // one change, as if typed. A file that cannot be read is told instead.
    void takeDroppedPicture(const QString& path);
    // "Bild exportieren …": the export dialog, the chooser, then the export off this
    // thread. Does nothing while an export runs but show its progress.
    void exportPicture();
    // "Bildgröße …": the dialog, then the preview's client size and the record's width and
    // height as one undo step (a size the screen cannot hold is cut to it, as a file's is).
    void choosePictureSize();
    // "Vorlage wählen …": the gallery, then the look taken applied to the record as one
    // undo step (text, font, typography, size and background picture stay).
    void chooseLook();
    // The look's fields over the record, as one undo step.
    void applyLook(const SceneParams& look);
    // "Als Vorlage speichern …": the name, then the current look as the user's own.
    void saveAsLook();
    // Where the looks are: the shipped and the user's own (defaultLookFolders()).
    const LookFolders& lookFolders() const { return m_lookFolders; }
    // The copies left by programs that no longer run, each offered to be restored or
    // discarded (Recovery.h); for the start, once the windows exist.
    void offerRecovery();

    Document& document() { return m_document; }
    const Document& document() const { return m_document; }
    SceneParams& params() { return m_document.params(); }
    const SceneParams& params() const { return m_document.params(); }
    const ExportController& exporter() const { return *m_export; }
    QSize screenSize() const { return m_screens.size; }
    int dpiY() const { return m_screens.dpiY; }
    ControlWindow* controlWindow() const { return m_control.get(); }
    PreviewWindow* previewWindow() const { return m_preview.get(); }
    RenderWorker& worker() { return *m_worker; }
    const OutputSurface& surface() const { return m_presenter->surface(); }
    std::uint64_t presentedFrameCount() const { return m_presenter->presentedFrameCount(); }
    bool presentationWaiting() const { return m_presenter->presentationWaiting(); }
    // The number of the latest render whose end this thread has taken in (the worker's
    // finishedFrameCount() once every report has arrived).
    std::uint64_t reportTaken() const { return m_reportTaken; }
    // Device pixels per logical pixel of what the surface holds (the presented frame's
    // render scale), and the scale the next render asks for.
    int presentedScale() const { return m_presenter->presentedScale(); }
    // The record of the frame the surface shows.
    const SceneParams& presentedParams() const { return m_presenter->presentedParams(); }
    int renderScale() const { return m_renderScale; }
    std::uint64_t renderRequestCount() const { return m_renderRequests; }
    const std::array<QColor, 16>& customColors() const { return m_customColors; }
    RecentFiles& recentFiles() { return m_recentFiles; }
    RecentFilesMenu* recentFilesMenu() const { return m_recentMenu.get(); }
    const RecoveryKeeper& recovery() const { return *m_recovery; }

signals:
    void closeRequested();

private:
    void readHexField(const ControlBinding& binding);
    void chooseColor(const ControlBinding& binding);
    void readTextField(const ControlBinding& binding);
    void chooseFont();
    void choosePicture(const ControlBinding& binding);
    // Where the picture chooser opens: the current picture's folder, else the settings file's.
    QString pictureChooserFolder() const;
    // Shows `text` in edit field `number` whole, whatever the field's typing limit.
    void showFieldText(int number, const QString& text);
    void readSlider(const ControlBinding& binding);
    // Choices, spin boxes and check boxes: the value the control holds, and the record's shown.
    void readValueControl(const ControlBinding& binding);
    void showValueControl(const ControlBinding& binding);
    // The message box of a failure, owned by the window that has the focus.
    void showError(const QString& message);

    // The undo and redo items, where an edit ends, and the windows' titles.
    void connectHistory();
    void showDocumentState();

    // Called through the event queue when the worker has put something in the mailbox.
    void takeSwatches();
    void showSwatches(const SwatchImages& images);
    // The preview window's screen decides the render scale; a change renders anew.
    void followScreenScale();
    QWidget* dialogOwner() const;
    // Drops and "Zuletzt geöffnet", once the windows and the menu exist.
    void setUpFileWays();
    // The open file goes to the top of "Zuletzt geöffnet".
    void rememberOpenFile();
    // Where a command's chooser opens and the name it offers.
    ChooserStart chooserStart(const FileCommandSpec& command) const;
    // The open document's folder and name without extension, which the choosers that save
    // offer; nothing before the document has a name.
    std::optional<ChooserStem> documentChooserStem() const;
    // The largest client size the preview window takes (the screen's, within the record's
    // range), and the size it takes for the record's `width` and `height`: a side below 1
    // keeps the window's, a larger one than the largest is cut to it.
    QSize largestPreview() const;
    QSize previewSizeFor(std::int32_t width, std::int32_t height) const;
    // A recovery copy's record, open file and marker, as the start of the history.
    void restoreRecovered(const RecoveryRecord& record);
    // Why a picture path cannot go into the picture field; empty when it can.
    static QString pictureRefusal(const QString& path);

    // Qt's own dialogs keep their state (last folder, custom colours) in a settings file
    // of the toolkit; this program keeps no configuration, so that goes to a folder that
    // lives only as long as the program.
    QTemporaryDir m_toolkitSettings;

    std::unique_ptr<Dialogs> m_ownDialogs; // when no seam answers for the user
    Dialogs& m_dialogs;
    ScreenMeasure m_screens;
    LookFolders m_lookFolders;
    Document m_document;
    std::unique_ptr<RecoveryKeeper> m_recovery; // goes before the document
    std::unique_ptr<PreviewWindow> m_preview;
    std::unique_ptr<PreviewPresenter> m_presenter;
    std::unique_ptr<ControlWindow> m_control;
    // The swatches the worker painted last, handed to this thread; outlives the worker,
    // which is joined first.
    LatestValue<SwatchImages> m_swatches;
    // What the worker's thread wakes this one with.
    WakeUp m_wake;
    std::unique_ptr<RenderWorker> m_worker;
    std::uint64_t m_reportTaken = 0;
    int m_renderScale = 1;
    std::uint64_t m_renderRequests = 0;
    std::array<QColor, 16> m_customColors;
    bool m_askingAboutChanges = false;
    std::unique_ptr<ExportController> m_export; // stopped before the windows go
    RecentFiles m_recentFiles { RecentFiles::defaultSettingsFile() };
    std::unique_ptr<RecentFilesMenu> m_recentMenu;
    std::unique_ptr<FileDrops> m_drops;
};

} // namespace lumivex
