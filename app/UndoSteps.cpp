/*
 * Builds the undo steps of the scene record and keeps count of their memory. A step stores its
 * record before and after the change as StoredRecord: every field by value except the three texts,
 * which are reference-counted strings. storedRecord reuses a candidate record's string when the
 * value is equal and otherwise makes a new one, which adds its size to the shared HistoryBytes and
 * takes it off again when the last owner drops it. The constructor offers the newest step's
 * records as candidates. undo and redo hand the stored record back through the ApplyRecord
 * callback.
 */
#include "UndoSteps.h"

#include "core/RecordFields.h"

#include <initializer_list>
#include <utility>

namespace lumivex {

bool sameRecord(const SceneParams& a, const SceneParams& b, SizeFields size)
{
    if (size == SizeFields::Compared)
        return a == b;
    return sameFieldsUntagged<SceneParams>(a, b, kSettingsFields, FieldTag::Size);
}

namespace {

// A new shared text that counts its bytes in `bytes` for as long as it lives.
SharedText countedText(const std::string& value, const std::shared_ptr<HistoryBytes>& bytes)
{
    auto* text = new std::string(value);
    // Counts capacity rather than length, since that is what the string holds in memory: a
    // 5000-character text with capacity 5000 adds 5000 + sizeof(std::string). The deleter captures
    // this same size, so the total drops by exactly what was added.
    const std::size_t size = sizeof(std::string) + text->capacity();
    bytes->total += size;
    return SharedText(text, [bytes, size](const std::string* gone) {
        bytes->total -= size;
        delete gone;
    });
}

// `value` as a shared text: one of the candidates when it holds the same, else a new one.
SharedText sharedText(const std::string& value, std::initializer_list<const SharedText*> candidates,
    const std::shared_ptr<HistoryBytes>& bytes)
{
    for (const SharedText* candidate : candidates)
        if (candidate && *candidate && **candidate == value)
            return *candidate;
    return countedText(value, bytes);
}

// The texts of a record, each shared with the same field of the candidates where equal.
StoredRecord storedRecord(const SceneParams& record, std::initializer_list<const StoredRecord*> candidates,
    const std::shared_ptr<HistoryBytes>& bytes)
{
    const auto share = [&](const std::string& value, SharedText StoredRecord::*field) {
        // sharedText takes three candidates; null fills the slots of missing ones.
        const SharedText* fields[3] = { nullptr, nullptr, nullptr };
        std::size_t n = 0;
        for (const StoredRecord* candidate : candidates)
            if (candidate && n < 3)
                fields[n++] = &(candidate->*field);
        return sharedText(value, { fields[0], fields[1], fields[2] }, bytes);
    };
    StoredRecord stored;
    stored.fields = record;
    // The texts live only in the shared strings; record() puts them back.
    stored.fields.text.clear();
    stored.fields.fontName.clear();
    stored.fields.backgroundImagePath.clear();
    stored.text = share(record.text, &StoredRecord::text);
    stored.fontName = share(record.fontName, &StoredRecord::fontName);
    stored.backgroundImagePath = share(record.backgroundImagePath, &StoredRecord::backgroundImagePath);
    return stored;
}

// What a step holds besides its texts.
constexpr std::size_t kStepBytes = sizeof(SceneStep);

} // namespace

SceneParams StoredRecord::record() const
{
    SceneParams params = fields;
    params.text = *text;
    params.fontName = *fontName;
    params.backgroundImagePath = *backgroundImagePath;
    return params;
}

SceneStep::SceneStep(const SceneParams& before, const SceneParams& after, StepKind kind, int mergeId,
    std::uint64_t edit, ApplyRecord apply, std::shared_ptr<HistoryBytes> bytes, const SceneStep* newest,
    OpenDocument otherDocument)
    : m_kind(kind)
    , m_mergeId(mergeId)
    , m_edit(edit)
    , m_apply(std::move(apply))
    , m_bytes(std::move(bytes))
    , m_otherDocument(std::move(otherDocument))
{
    const StoredRecord* newestAfter = newest ? &newest->m_after : nullptr;
    const StoredRecord* newestBefore = newest ? &newest->m_before : nullptr;
    // The record before a change is usually the one after the newest step, so that step's after is
    // tried first. A text the change leaves alone then costs no new string.
    m_before = storedRecord(before, { newestAfter, newestBefore }, m_bytes);
    // A text this change does not touch is one string in both before and after.
    m_after = storedRecord(after, { &m_before, newestAfter }, m_bytes);
    m_bytes->total += kStepBytes;
}

SceneStep::SceneStep(const SceneStep& step, Restored)
    : m_before(step.m_before)
    , m_after(step.m_after)
    , m_kind(step.m_kind)
    , m_mergeId(step.m_mergeId)
    , m_edit(step.m_edit)
    , m_apply(step.m_apply)
    , m_bytes(step.m_bytes)
    , m_otherDocument(step.m_otherDocument)
    , m_restored(true)
{
    // The copy shares the original's text pointers, so only the step itself is counted again.
    // m_done is false, so the first redo does nothing.
    m_bytes->total += kStepBytes;
}

SceneStep::~SceneStep()
{
    m_bytes->total -= kStepBytes;
}

std::unique_ptr<SceneStep> SceneStep::restoredCopy() const
{
    return std::unique_ptr<SceneStep>(new SceneStep(*this, Restored {}));
}

void SceneStep::undo()
{
    // Only a load's step passes its other open file, which the callback may exchange with the
    // program's.
    m_apply(m_before.record(), m_kind, StepDirection::Undo, m_kind == StepKind::Load ? &m_otherDocument : nullptr);
}

void SceneStep::redo()
{
    // The first redo comes on the push, after the change has already been made.
    if (!m_done) {
        m_done = true;
        return;
    }
    m_apply(m_after.record(), m_kind, StepDirection::Redo, m_kind == StepKind::Load ? &m_otherDocument : nullptr);
}

bool SceneStep::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const SceneStep*>(other);
    // Merges only two Control steps with the same merge id (not kNoMerge) and the same edit
    // number, and never a restored copy into the step below it.
    if (!next || next->m_restored || m_mergeId == kNoMerge || next->m_mergeId != m_mergeId || next->m_edit != m_edit
        || m_kind != StepKind::Control || next->m_kind != StepKind::Control)
        return false;
    // This step keeps its own before and takes the later step's after; only the shared pointers
    // are copied.
    m_after = next->m_after;
    // Typed back to where the edit began: the step changes nothing and goes.
    setObsolete(sameRecord(m_before.fields, m_after.fields, SizeFields::Ignored) && *m_before.text == *m_after.text
        && *m_before.fontName == *m_after.fontName && *m_before.backgroundImagePath == *m_after.backgroundImagePath);
    return true;
}

} // namespace lumivex
