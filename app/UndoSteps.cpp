#include "UndoSteps.h"

#include "core/RecordFields.h"

#include <utility>

namespace lumivex {

bool sameRecord(const SceneParams& a, const SceneParams& b, SizeFields size)
{
    if (size == SizeFields::Compared)
        return a == b;
    return sameFieldsUntagged<SceneParams>(a, b, kSettingsFields, FieldTag::Size);
}

SceneStep::SceneStep(const SceneParams& before, const SceneParams& after, StepKind kind, int mergeId,
    std::uint64_t edit, ApplyRecord apply)
    : m_before(before)
    , m_after(after)
    , m_kind(kind)
    , m_mergeId(mergeId)
    , m_edit(edit)
    , m_apply(std::move(apply))
{
}

void SceneStep::undo()
{
    m_apply(m_before, m_kind);
}

void SceneStep::redo()
{
    if (!m_done) {
        m_done = true;
        return;
    }
    m_apply(m_after, m_kind);
}

bool SceneStep::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const SceneStep*>(other);
    if (!next || m_mergeId == kNoMerge || next->m_mergeId != m_mergeId || next->m_edit != m_edit
        || m_kind != StepKind::Control || next->m_kind != StepKind::Control)
        return false;
    m_after = next->m_after;
    // Typed back to where the edit began: the step changes nothing and goes.
    setObsolete(sameRecord(m_before, m_after, SizeFields::Ignored));
    return true;
}

} // namespace lumivex
