#include "UndoSteps.h"

#include <bit>
#include <tuple>
#include <utility>

namespace lumivex {

namespace {

// The record's fields but width, height and the floats; a field added to the record is
// added here or in floatBitsOf.
auto fieldsOf(const SceneParams& p)
{
    return std::tie(p.backgroundTop, p.backgroundBottom, p.text, p.textColor, p.fontName, p.fontSize, p.fontStyle,
        p.backgroundImagePath, p.outlineWidth, p.outlineColor, p.shadowOffsetX, p.shadowOffsetY, p.shadowBlur,
        p.shadowColor, p.shadowOpacity, p.reflectionSoftening);
}

auto floatBitsOf(const SceneParams& p)
{
    return std::make_tuple(std::bit_cast<std::uint32_t>(p.brightnessUp), std::bit_cast<std::uint32_t>(p.brightnessDown),
        std::bit_cast<std::uint32_t>(p.reflectionFadeStep), std::bit_cast<std::uint32_t>(p.textElevation));
}


} // namespace

bool sameRecord(const SceneParams& a, const SceneParams& b, SizeFields size)
{
    if (size == SizeFields::Compared && (a.width != b.width || a.height != b.height))
        return false;
    return fieldsOf(a) == fieldsOf(b) && floatBitsOf(a) == floatBitsOf(b);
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
