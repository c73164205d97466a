#pragma once
// The document: the scene record, its undo history, the settings file it belongs to and
// whether the record differs from what that file holds.
//
// Undo: every change of the record is a step of undoStack() (UndoSteps.h), a load too.
// An undo or redo brings a record back exactly and says so (recordRestored), so that the
// controls show it and it renders. Undoing or redoing a load brings back the open file of
// that side too, and whether the record then differs from it. The record counts as saved
// at start and after every load and save. A size change of the preview by its border is
// no step and no change to save; a size chosen with "Bildgröße …" is both. The history
// holds at most kHistoryBudgetBytes: the oldest steps go first.
//
// Picture folder: a relative backgroundImagePath is resolved against the folder of the
// open file (before any, the working folder); pictureFolderChanged tells when it changes.
//
// Everything here runs on the user-interface thread.

#include "UndoSteps.h"

#include "core/SceneParams.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumivex {

class Document : public QObject {
    Q_OBJECT
public:
    Document();
    ~Document() override;

    SceneParams& params() { return m_params; }
    const SceneParams& params() const { return m_params; }

    const QUndoStack& undoStack() const { return m_undo; }
    QUndoStack& undoStack() { return m_undo; }
    // Ends the edit that steps of one control merge into (a focus change, a slider's
    // press or release, a field's Return, an undo, a load, a save); the control's next
    // change is a step of its own, as a text dropped on a field should be.
    void closeEdit() { ++m_edit; }
    // One step for a control's change, from `before` to the record as it is now.
    void recordEdit(int number, const SceneParams& before);
    // One step for a size chosen ("Bildgröße …"), from `before` to the record with its new
    // width and height; none when the size stayed.
    void recordSize(const SceneParams& before);
    // One step for a look applied ("Vorlagen"), from `before` to the record as it is now;
    // none when the look changed nothing.
    void recordLook(const SceneParams& before);
    // One step for a load, from `before` to the loaded record and from the `previous`
    // open file (its savedAt a place in the history) to the loaded one; the record counts
    // as saved.
    void recordLoad(const SceneParams& before, const OpenDocument& previous);
    // The record now counts as what the open file holds.
    void markSaved();
    // A record brought back from a recovery copy: the start of a new history (nothing to
    // undo or redo), belonging to `openFile` (absolute; empty: none) and, when `modified`,
    // differing from what that file holds.
    void restoreRecovered(const SceneParams& record, const QString& openFile, bool modified);
    // Something changed since the last load or save (the windows show "*").
    bool isModified() const;
    // The open file and the place in the history of the record it holds.
    OpenDocument openDocument() const { return { m_openFile, m_savedIndex }; }

    // Bytes the undo history holds (its steps and their texts), and the most it may hold.
    std::size_t historyBytes() const { return m_historyBytes->total; }
    static constexpr std::size_t kHistoryBudgetBytes = std::size_t { 64 } << 20;
    // Sets the bound of the history (for tests); it applies from the next step on.
    void setHistoryBudget(std::size_t bytes) { m_historyBudget = bytes; }

    // The settings file last loaded or saved, absolute; empty before.
    const QString& openFile() const { return m_openFile; }
    // Its folder (local encoding); empty before.
    const std::string& pictureFolder() const { return m_pictureFolder; }
    // The settings file last loaded or saved, and with it the picture folder.
    void setOpenFile(const std::string& settingsFile);

signals:
    // An undo or redo took over a record.
    void recordRestored();
    // The open file or whether the record differs from it may have changed.
    void stateChanged();
    void pictureFolderChanged();

private:
    // One step of its own (never merged with a control's edit), from `before` to the
    // record as it is now; none when nothing changed.
    void recordStandalone(const SceneParams& before, StepKind kind);
    // Pushes a step made beside newestStep(), then keeps the history within its bound.
    void pushStep(SceneStep* step);
    const SceneStep* newestStep() const;
    // Drops the oldest steps until the history holds at most three quarters of its bound.
    void trimHistory();
    void applyRecord(const SceneParams& record, StepKind kind, StepDirection direction, OpenDocument* otherDocument);
    // A load's undo or redo: the open file and the step's other one change places.
    void exchangeDocument(OpenDocument& other, StepDirection direction);
    // The open file as a step holds it (empty: none), and with it the picture folder.
    void restoreOpenFile(const QString& file);

    SceneParams m_params;
    QString m_openFile;          // absolute; empty before a settings file was loaded or saved
    std::string m_pictureFolder; // m_openFile's folder, local encoding (set with it)
    std::shared_ptr<HistoryBytes> m_historyBytes = std::make_shared<HistoryBytes>(); // outlives the steps
    std::size_t m_historyBudget = kHistoryBudgetBytes;
    QUndoStack m_undo;
    // The place in m_undo of the record the open file holds; nothing when no step holds it.
    std::optional<int> m_savedIndex = 0;
    std::uint64_t m_edit = 1;
};

} // namespace lumivex
