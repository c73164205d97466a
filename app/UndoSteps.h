#pragma once
// The undo history of the scene record: one step per change, each holding the whole
// record before and after it (a few dozen bytes and three short texts).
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
// leaves them alone, only a load's step brings the loaded size back.

#include "core/SceneParams.h"

#include <QUndoCommand>

#include <cstdint>
#include <functional>

namespace lumivex {

// Whether two records are the same bit for bit (float fields by their bits, so a NaN
// from a settings file equals itself). Ignored: width and height are not compared.
enum class SizeFields { Compared, Ignored };
bool sameRecord(const SceneParams& a, const SceneParams& b, SizeFields size);

enum class StepKind {
    Control, // a control's change: the record but its size
    Load,    // a settings file loaded: the whole record, size included
};

// What an undo or redo shows: the record to take over and what kind of step it is.
using ApplyRecord = std::function<void(const SceneParams& record, StepKind kind)>;

// The merge id of a step that never merges.
inline constexpr int kNoMerge = -1;

class SceneStep : public QUndoCommand {
public:
    // `mergeId` is the control's number for steps that merge (kNoMerge otherwise);
    // `edit` numbers the edit the change belongs to.
    SceneStep(const SceneParams& before, const SceneParams& after, StepKind kind, int mergeId, std::uint64_t edit,
        ApplyRecord apply);

    void undo() override;
    void redo() override;
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand* other) override;

    const SceneParams& before() const { return m_before; }
    const SceneParams& after() const { return m_after; }

private:
    SceneParams m_before;
    SceneParams m_after;
    StepKind m_kind;
    int m_mergeId;
    std::uint64_t m_edit;
    ApplyRecord m_apply;
    bool m_done = false; // the first redo is the change itself, made already
};

} // namespace lumivex
