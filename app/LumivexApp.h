#pragma once
// The program: owns the scene record, both windows, the render worker and the
// OutputSurface, and connects them.
//
// Start-up (constructor): measure the primary screen once; width 800, height 200; open
// PreviewWindow and the OutputSurface of the screen's size; black swatch images; open
// ControlWindow and build its menu and controls; the remaining defaults; refreshControls;
// the first render request.
//
// Run: every control event runs the control's row of kControlBindings and then requests
// a render ("Durchsuchen" asks for a picture and puts its path into field 23); menu items
// 2, 3 and 4 ask for a path and run the file command of files/ (showing its message when
// it fails); menu item 5 asks for the export's choices and a
// path and starts the export (see exportPicture below); a size change of either window requests a render;
// a close request on either window or "Beenden" (Ctrl+Q) emits closeRequested, on which
// the caller ends its event loop, once unsaved changes are saved or given up (see
// confirmUnsavedChanges). A finished frame is presented at once, at most 61 times a
// second, and only ever a finished one, taken from the worker as a shared value. A render that ran out of
// memory leaves the last good frame on show and is told to the user once, until a render
// succeeds again. Why the latest render could not show the background picture stands in
// the label below "Durchsuchen", at every finished render.
//
// Picture folder: a relative backgroundImagePath is resolved against the folder of the
// settings file last loaded or saved (before any, the working folder). This object keeps
// that folder and hands it to the worker and to every export.
//
// Device pixels: on a screen whose device pixel ratio is above 1 the worker renders at
// the ratio rounded up (the preview window's screen; a change of screen or ratio renders
// anew), the OutputSurface is the screen's size times the largest ratio of any screen,
// and a frame of scale k is presented as k*width x k*height device pixels. The record's
// width and height stay logical. "Bild speichern" then renders the picture of scale 1
// for its file, so the file is the same on every screen.
//
// Files: besides the menu's commands, a settings file dropped on either window, one
// named on the command line (Program.h) and an entry of "Zuletzt geöffnet" are loaded
// through openSettingsFile too; a picture dropped on field 23 goes into that field. Every
// file loaded or saved becomes the newest entry of "Zuletzt geöffnet" (RecentFiles.h),
// and the chooser of "Bilddaten speichern" offers it, in its folder.
//
// Undo: every change of the record is a step of undoStack() (UndoSteps.h), a load too;
// "Rückgängig" and "Wiederholen" bring a record back exactly, refresh every control and
// request a render. Undoing or redoing a load brings back the open file of that side
// too, and whether the record then differs from it. The record counts as saved at start
// and after every load and save: the windows' titles show the open file and, while the
// record is not what the file holds, the modified marker. A size change of the preview
// is no step and no change to save. The history holds at most kHistoryBudgetBytes: the
// oldest steps go first.
//
// Export: the picture at any size runs off the user-interface thread (ExportJob) on a
// copy of the record taken when it starts, with a progress dialog that can cancel it;
// the preview and the controls stay live meanwhile, renders go on. One export at a time:
// the menu item is disabled while one runs. The choices of an export that started are
// offered again by the next one in the run. Ending the program cancels a running export
// and waits for it before the windows go.
//
// Threads: everything here runs on the user-interface thread. Worker and export
// callbacks arrive on their own threads; values cross under locks of ours (the mailbox,
// the job's result) or as atomics, and the queued calls that wake this thread carry
// nothing and go to m_wake, not to this object. The destructor stops both threads before
// anything else; a derived class's own destructor has run by then, so a test's stand-in
// must not give the threads anything of its own that its destructor takes away (the
// export function copies what it uses).
//
// The choosers, the error message and the export function are virtual, so tests can
// stand in for the user and for a slow or failing export.

#include "ControlBindings.h"
#include "ExportJob.h"
#include "RecentFiles.h"
#include "UndoSteps.h"
#include "UnsavedChanges.h"

#include "preview/Presentation.h"
#include "preview/RenderWorker.h"
#include "core/SceneParams.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QUndoStack>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace lumivex {

class ControlWindow;
class FileDrops;
class PreviewWindow;

// What the font chooser's result means for the record: the face name (the family, or the
// family and its cut, "Lato Black", when the cut is a face of its own), the size in whole
// points (truncated) and the style flags (bold from weight 600 up, italic, underline,
// strike-out).
void applyChosenFont(const QFont& font, SceneParams& params);

// The chooser's starting font: the face the render uses for the record (the family, weight
// and slant that fontName and fontStyle resolve to), and the size in points unless it is
// 0 or less.
QFont fontForChooser(const SceneParams& params);

// The colour a chooser starts from: the three channels of the value; -1 opens black.
QColor colorForChooser(PackedColor value);

// The chooser of "Durchsuchen": its title and its one type entry.
inline constexpr const char* kPictureChooserTitle = "Hintergrundbild wählen";
inline constexpr const char* kPictureChooserFilter = "Bilder (*.png *.jpg *.jpeg *.bmp)";

class LumivexApp : public QObject {
    Q_OBJECT
public:
    // renderHooks stand in for the render in tests; by default the real one runs.
    explicit LumivexApp(RenderWorker::Hooks renderHooks = {});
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
    const QUndoStack& undoStack() const { return m_undo; }
    // Ends the edit that steps of one control merge into (a focus change, a slider's
    // press or release, a field's Return, an undo, a load, a save); the control's next
    // change is a step of its own, as a text dropped on a field should be.
    void closeEdit() { ++m_edit; }
    // Something changed since the last load or save (the windows show "*").
    bool isModified() const;
    // Bytes the undo history holds (its steps and their texts), and the most it may hold.
    std::size_t historyBytes() const { return m_historyBytes->total; }
    static constexpr std::size_t kHistoryBudgetBytes = std::size_t { 64 } << 20;
    // Sets the bound of the history (for tests); it applies from the next step on.
    void setHistoryBudget(std::size_t bytes) { m_historyBudget = bytes; }
    // An entry of "Zuletzt geöffnet": loaded through openSettingsFile; a file that is gone
    // leaves the list with a message.
    void openRecentFile(const QString& path);
    // A picture dropped on the background picture's field: its path goes into the field as
    // one change, as if typed. A file that cannot be read is told instead.
    void takeDroppedPicture(const QString& path);
    // "Bild exportieren …": the export dialog, the chooser, then the export off this
    // thread. Does nothing while an export runs but show its progress.
    void exportPicture();
    bool isExportRunning() const { return m_export != nullptr; }
    // The choices the next export dialog opens with.
    const PictureOptions& exportChoices() const { return m_exportChoices; }
    ImageFormat exportTypeChoice() const { return m_exportType; }
    // The running export's progress dialog; nullptr when none runs.
    QProgressDialog* exportProgressDialog() const { return m_exportProgress; }

    SceneParams& params() { return m_params; }
    const SceneParams& params() const { return m_params; }
    QSize screenSize() const { return m_screenSize; }
    int dpiY() const { return m_dpiY; }
    ControlWindow* controlWindow() const { return m_control.get(); }
    PreviewWindow* previewWindow() const { return m_preview.get(); }
    RenderWorker& worker() { return *m_worker; }
    const OutputSurface& surface() const { return *m_surface; }
    std::uint64_t presentedFrameCount() const { return m_presentedFrames; }
    // Device pixels per logical pixel of what the surface holds (the presented frame's
    // render scale), and the scale the next render asks for.
    int presentedScale() const { return m_presentedScale; }
    // The record of the frame the surface shows.
    const SceneParams& presentedParams() const { return m_presentedParams; }
    int renderScale() const { return m_renderScale; }
    std::uint64_t renderRequestCount() const { return m_renderRequests; }
    const std::array<QColor, 16>& customColors() const { return m_customColors; }
    // The folder of the settings file last loaded or saved (local encoding); empty before.
    const std::string& pictureFolder() const { return m_pictureFolder; }
    // The settings file last loaded or saved, absolute; empty before.
    const QString& openFile() const { return m_openFile; }
    RecentFiles& recentFiles() { return m_recentFiles; }
    RecentFilesMenu* recentFilesMenu() const { return m_recentMenu.get(); }

signals:
    void closeRequested();

protected:
    // An empty text when the user cancels.
    virtual QString askForPath(const FileCommandSpec& command);
    virtual void showError(const QString& message);
    virtual UnsavedChangesAnswer askAboutUnsavedChanges();
    // Nothing when the user cancels.
    virtual std::optional<QColor> askForColor(const QColor& initial);
    virtual std::optional<QFont> askForFont(const QFont& initial);
    // The picture chooser, opening in `folder`: the path as chosen (absolute), or an empty
    // text when the user cancels.
    virtual QString askForPicturePath(const QString& folder);
    // The export dialog: nothing when the user cancels.
    virtual std::optional<PictureOptions> askForExportOptions(const PictureOptions& initial, QSize preview);
    // The export's chooser, opening on the entry `type`; an empty text when the user
    // cancels, else the path as chosen and, in `type`, the entry selected at the end.
    virtual QString askForExportPath(ImageFormat& type);
    // What writes the picture; runs on the export's thread, so it must not touch this
    // object. By default files/Export.h's exportPicture.
    virtual ExportFunction exportFunction() const;

private:
    void readHexField(const ControlBinding& binding);
    void chooseColor(const ControlBinding& binding);
    void readTextField(const ControlBinding& binding);
    void chooseFont();
    void choosePicture(const ControlBinding& binding);
    // Where the picture chooser opens: the current picture's folder, else the settings file's.
    QString pictureChooserFolder() const;
    // The settings file last loaded or saved, and with it the picture folder here, in the
    // worker and for the next export.
    void setOpenFile(const std::string& settingsFile);
    // Shows `text` in edit field `number` whole, whatever the field's typing limit.
    void showFieldText(int number, const QString& text);
    void readSlider(const ControlBinding& binding);

    // The undo history (defined in DocumentHistory.cpp).
    void connectHistory();
    // One step for a control's change, from `before` to the record as it is now.
    void recordEdit(int number, const SceneParams& before);
    // One step for a load, from `before` to the loaded record and from the `previous`
    // open file (its savedAt a place in the history) to the loaded one; the record counts
    // as saved.
    void recordLoad(const SceneParams& before, const OpenDocument& previous);
    // Pushes a step made beside newestStep(), then keeps the history within its bound.
    void pushStep(SceneStep* step);
    const SceneStep* newestStep() const;
    // Drops the oldest steps until the history holds at most three quarters of its bound.
    void trimHistory();
    void markSaved();
    void applyRecord(const SceneParams& record, StepKind kind, StepDirection direction, OpenDocument* otherDocument);
    // A load's undo or redo: the program's open file and the step's other one change places.
    void exchangeDocument(OpenDocument& other, StepDirection direction);
    // The open file as a step holds it (empty: none), and with it the picture folder.
    void restoreOpenFile(const QString& file);
    void showDocumentState();

    // Called through the event queue when the worker has put something in the mailbox.
    void takeSwatches();
    void schedulePresentation();
    void takeExportProgress();
    void finishExport(const FileCommandResult& result);
    void showSwatches(const SwatchImages& images);
    void presentNow();
    // The preview window's screen decides the render scale; a change renders anew.
    void followScreenScale();
    // "Bild speichern": the presented picture at the record's size, always at scale 1.
    FileCommandResult saveShownImage(const std::string& path);
    QWidget* dialogOwner() const;
    // Drops and "Zuletzt geöffnet", once the windows and the menu exist.
    void setUpFileWays();
    // The open file goes to the top of "Zuletzt geöffnet".
    void rememberOpenFile();
    // Where a command's chooser opens and the name it offers.
    std::pair<QString, QString> chooserStart(const FileCommandSpec& command) const;
    // Why a picture path cannot go into the picture field; empty when it can.
    static QString pictureRefusal(const QString& path);

    // Qt's own dialogs keep their state (last folder, custom colours) in a settings file
    // of the toolkit; this program keeps no configuration, so that goes to a folder that
    // lives only as long as the program.
    QTemporaryDir m_toolkitSettings;

    SceneParams m_params;
    QSize m_screenSize;
    int m_dpiY = 96;
    std::unique_ptr<PreviewWindow> m_preview;
    std::unique_ptr<OutputSurface> m_surface;
    std::unique_ptr<ControlWindow> m_control;
    // Swatches the worker painted, waiting for this thread; only the latest counts.
    struct Mailbox {
        std::mutex mutex;
        std::optional<SwatchImages> swatches;
    };
    Mailbox m_mailbox; // outlives the worker, which is joined first
    // What the worker's and the export's threads post their wake-up calls to: a plain
    // object of this class, never one whose type changes while a derived class's
    // destructor runs. Its queued calls go with it; both threads are joined before.
    QObject m_wake;
    std::unique_ptr<RenderWorker> m_worker;
    PresentPacer m_pacer;
    QTimer m_presentTimer;
    std::uint64_t m_presentedFrames = 0;
    std::uint64_t m_presentedSequence = 0; // of the frame on the surface; 0: none yet
    SceneParams m_presentedParams;         // the record of the frame on the surface
    int m_presentedScale = 1;              // and its render scale
    int m_renderScale = 1;
    int m_surfaceScale = 1; // device pixels per logical pixel the surface was made for
    bool m_renderFailureTold = false;      // since the last render that succeeded
    std::uint64_t m_renderRequests = 0;
    std::array<QColor, 16> m_customColors;
    QString m_openFile;          // absolute; empty before a settings file was loaded or saved
    std::string m_pictureFolder; // m_openFile's folder, local encoding (set with it)
    std::shared_ptr<HistoryBytes> m_historyBytes = std::make_shared<HistoryBytes>(); // outlives the steps
    std::size_t m_historyBudget = kHistoryBudgetBytes;
    QUndoStack m_undo;
    // The place in m_undo of the record the open file holds; nothing when no step holds it.
    std::optional<int> m_savedIndex = 0;
    std::uint64_t m_edit = 1;
    bool m_askingAboutChanges = false;
    PictureOptions m_exportChoices;
    ImageFormat m_exportType = ImageFormat::Png;
    QPointer<QProgressDialog> m_exportProgress; // a child of the control window
    std::unique_ptr<ExportJob> m_export;        // joined before the windows go
    RecentFiles m_recentFiles { RecentFiles::defaultSettingsFile() };
    std::unique_ptr<RecentFilesMenu> m_recentMenu;
    std::unique_ptr<FileDrops> m_drops;
};

} // namespace lumivex
