#pragma once
// The undo history of the scene record: one step per change, each holding the record
// before and after it.
//
// A step is pushed once its change has been made, so its first redo does nothing; later
// redos and every undo hand the stored record to the program, which shows it in the
// controls and renders it. Steps of one control merge while an edit of that control goes
// on (typing until the field loses the focus, a slider dragged from press to release or
// stepped by keys while it keeps the focus): the program numbers each such edit, and two
// steps merge only when they carry the same control and the same edit's number. A merge
// that brings the record back to where the edit started removes the step.
//
// width and height follow the preview window, whose size is no edit: a control's step
// leaves them alone; a load's step brings the loaded size back, and a size's step
// ("Bildgröße …") the size chosen or the one before.
//
// Memory: the record's texts (up to a settings file's size each) are kept once for all
// steps that hold the same value next to each other: a step made beside the newest one
// shares that step's texts where they are equal, so an edit that leaves a long text alone
// costs a few hundred bytes. Steps and texts count what they hold in a HistoryBytes,
// which the program bounds by dropping the oldest steps.
//
// A load's step also holds the open settings file of the side it does not show (the file
// before the load while the load is done, the loaded one while it is undone); undo and
// redo exchange it with the program's.
//
// Everything here runs on the user-interface thread.

#include "core/SceneParams.h"

#include <QString>
#include <QUndoCommand>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumivex {

// Whether two records are the same bit for bit (float fields by their bits, so a NaN
// from a settings file equals itself). Ignored: width and height are not compared.
enum class SizeFields { Compared, Ignored };
bool sameRecord(const SceneParams& a, const SceneParams& b, SizeFields size);

enum class StepKind {
    Control, // a control's change: the record but its size
    Load,    // a settings file loaded: the whole record, size included
    Size,    // the preview's size chosen ("Bildgröße …"): the whole record, size included
};

enum class StepDirection { Undo, Redo };

// Bytes the steps of one history and their texts hold, each text once.
struct HistoryBytes {
    std::size_t total = 0;
};

// A text of a stored record, shared by the steps that hold the same value.
using SharedText = std::shared_ptr<const std::string>;

// A record as a step keeps it: the texts shared, everything else by value.
struct StoredRecord {
    SceneParams fields; // with text, fontName and backgroundImagePath empty
    SharedText text;
    SharedText fontName;
    SharedText backgroundImagePath;

    SceneParams record() const;
};

// The settings file a record belongs to: its path (empty: none) and where in the
// history the file's content lies, in steps from the record's own place (nothing: no
// step holds what the file holds).
struct OpenDocument {
    QString file;
    std::optional<int> savedAt;
};

// What an undo or redo shows: the record to take over and what kind of step it is; for
// a load's step, the open file of the other side, to exchange with the program's.
using ApplyRecord = std::function<void(const SceneParams& record, StepKind kind, StepDirection direction,
    OpenDocument* otherDocument)>;

// The merge id of a step that never merges.
inline constexpr int kNoMerge = -1;

class SceneStep : public QUndoCommand {
public:
    // `mergeId` is the control's number for steps that merge (kNoMerge otherwise);
    // `edit` numbers the edit the change belongs to. `newest` is the step below this
    // one (nullptr: none), whose texts this one shares where they are equal. A load's
    // step holds `otherDocument`, the open file before the load.
    SceneStep(const SceneParams& before, const SceneParams& after, StepKind kind, int mergeId, std::uint64_t edit,
        ApplyRecord apply, std::shared_ptr<HistoryBytes> bytes, const SceneStep* newest,
        OpenDocument otherDocument = {});
    ~SceneStep() override;
    SceneStep(const SceneStep&) = delete;
    SceneStep& operator=(const SceneStep&) = delete;

    void undo() override;
    void redo() override;
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand* other) override;

    // The same step, for a history put together anew: its texts shared with this one, its
    // first redo doing nothing, and merging with nothing pushed on it but new steps.
    std::unique_ptr<SceneStep> restoredCopy() const;

    SceneParams before() const { return m_before.record(); }
    SceneParams after() const { return m_after.record(); }

private:
    struct Restored {};
    SceneStep(const SceneStep& step, Restored);

    StoredRecord m_before;
    StoredRecord m_after;
    StepKind m_kind;
    int m_mergeId;
    std::uint64_t m_edit;
    ApplyRecord m_apply;
    std::shared_ptr<HistoryBytes> m_bytes;
    OpenDocument m_otherDocument; // a load's step only
    bool m_done = false;     // the first redo is the change itself, made already
    bool m_restored = false; // a copy put back into a history; never merged into its predecessor
};

} // namespace lumivex
