// The document's undo history, its open file and whether the record differs from it.

#include "Document.h"

#include "ControlBindings.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>

#include <vector>

namespace lumivex {

Document::Document()
{
    // Every move through the history may reach or leave the record the open file holds.
    connect(&m_undo, &QUndoStack::indexChanged, this, &Document::stateChanged);
}

Document::~Document()
{
    // The steps go with the stack; nothing is told about it any more.
    m_undo.blockSignals(true);
    blockSignals(true);
}

void Document::setOpenFile(const std::string& settingsFile)
{
    const QFileInfo file(QFile::decodeName(settingsFile.c_str()));
    m_openFile = file.absoluteFilePath();
    // A relative picture path now names a file beside this settings file.
    m_pictureFolder = QFile::encodeName(file.absolutePath()).toStdString();
    emit pictureFolderChanged();
}

void Document::recordEdit(int number, const SceneParams& before)
{
    if (sameRecord(before, m_params, SizeFields::Ignored))
        return;
    // Typing, slider movements and spin box steps merge within one edit; a chooser's
    // result, a choice and a check box stand alone.
    const ControlBinding* binding = controlBinding(number);
    const bool merges = binding
        && (binding->kind == BindingKind::HexColor || binding->kind == BindingKind::Text
            || binding->kind == BindingKind::Slider || binding->kind == BindingKind::WholeSlider
            || binding->kind == BindingKind::WholeSpin || binding->kind == BindingKind::DecimalSpin);
    pushStep(new SceneStep(before, m_params, StepKind::Control, merges ? number : kNoMerge, m_edit,
        [this](const SceneParams& record, StepKind kind, StepDirection direction, OpenDocument* other) {
            applyRecord(record, kind, direction, other);
        },
        m_historyBytes, newestStep()));
}

void Document::recordLook(const SceneParams& before)
{
    recordStandalone(before, StepKind::Control);
}

void Document::recordSize(const SceneParams& before)
{
    recordStandalone(before, StepKind::Size);
}

void Document::recordStandalone(const SceneParams& before, StepKind kind)
{
    closeEdit();
    if (sameRecord(before, m_params, SizeFields::Compared))
        return;
    pushStep(new SceneStep(before, m_params, kind, kNoMerge, m_edit,
        [this](const SceneParams& record, StepKind stepKind, StepDirection direction, OpenDocument* other) {
            applyRecord(record, stepKind, direction, other);
        },
        m_historyBytes, newestStep()));
    closeEdit();
}

void Document::recordLoad(const SceneParams& before, const OpenDocument& previous)
{
    closeEdit();
    // Another file is a step even with the same record: undone, the record belongs to the
    // file it came from again.
    if (!sameRecord(before, m_params, SizeFields::Compared) || previous.file != m_openFile) {
        const int at = m_undo.index();
        // The previous file's place, from the record before the load; a place among the
        // steps that could have been redone goes with them.
        OpenDocument other { previous.file, std::nullopt };
        if (previous.savedAt && *previous.savedAt <= at)
            other.savedAt = *previous.savedAt - at;
        pushStep(new SceneStep(before, m_params, StepKind::Load, kNoMerge, m_edit,
            [this](const SceneParams& record, StepKind kind, StepDirection direction, OpenDocument* otherDocument) {
                applyRecord(record, kind, direction, otherDocument);
            },
            m_historyBytes, newestStep(), std::move(other)));
    }
    markSaved();
}

const SceneStep* Document::newestStep() const
{
    const int index = m_undo.index();
    return index > 0 ? dynamic_cast<const SceneStep*>(m_undo.command(index - 1)) : nullptr;
}

void Document::pushStep(SceneStep* step)
{
    const int at = m_undo.index();
    // The steps that could have been redone go, and the saved record with them.
    if (m_savedIndex && *m_savedIndex > at)
        m_savedIndex.reset();
    m_undo.push(step);
    // Merged into the newest step: the record that step led to changed (or went).
    if (m_undo.index() != at + 1 && m_savedIndex && *m_savedIndex >= at)
        m_savedIndex.reset();
    trimHistory();
    emit stateChanged();
}

void Document::trimHistory()
{
    if (m_historyBytes->total <= m_historyBudget)
        return;
    // The stack drops its oldest steps only by a limit set while it is empty: it is put
    // together anew from copies that share the texts, without the oldest steps. Right
    // after a push the newest step is the current one.
    const int count = m_undo.count();
    std::vector<std::unique_ptr<SceneStep>> kept;
    kept.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        kept.push_back(static_cast<const SceneStep*>(m_undo.command(i))->restoredCopy());
    const QSignalBlocker quiet(&m_undo); // what the actions show stays as it is
    m_undo.clear();
    // Down to three quarters, so that the next steps need not trim again at once; the
    // newest step stays whatever it holds.
    const std::size_t target = m_historyBudget / 4 * 3;
    std::size_t dropped = 0;
    while (dropped + 1 < kept.size() && m_historyBytes->total > target)
        kept[dropped++].reset();
    for (std::size_t i = dropped; i < kept.size(); ++i)
        m_undo.push(kept[i].release());
    const int shift = static_cast<int>(dropped);
    if (m_savedIndex && *m_savedIndex >= shift)
        *m_savedIndex -= shift;
    else
        m_savedIndex.reset();
}

bool Document::isModified() const
{
    return m_savedIndex != m_undo.index();
}

void Document::markSaved()
{
    closeEdit();
    m_savedIndex = m_undo.index();
    emit stateChanged();
}

void Document::restoreRecovered(const SceneParams& record, const QString& openFile, bool modified)
{
    closeEdit();
    m_undo.clear();
    m_params = record;
    restoreOpenFile(openFile);
    if (modified)
        m_savedIndex.reset();
    else
        m_savedIndex = m_undo.index();
    emit stateChanged();
}

void Document::exchangeDocument(OpenDocument& other, StepDirection direction)
{
    // Called from the step's undo or redo, before the stack has moved.
    const int leaving = m_undo.index();
    const int entering = direction == StepDirection::Undo ? leaving - 1 : leaving + 1;
    OpenDocument current { m_openFile, std::nullopt };
    if (m_savedIndex)
        current.savedAt = *m_savedIndex - leaving;
    m_savedIndex.reset();
    if (other.savedAt && entering + *other.savedAt >= 0 && entering + *other.savedAt <= m_undo.count())
        m_savedIndex = entering + *other.savedAt;
    restoreOpenFile(other.file);
    other = std::move(current);
}

void Document::restoreOpenFile(const QString& file)
{
    m_openFile = file;
    m_pictureFolder = file.isEmpty() ? std::string() : QFile::encodeName(QFileInfo(file).absolutePath()).toStdString();
    emit pictureFolderChanged();
}

void Document::applyRecord(const SceneParams& record, StepKind kind, StepDirection direction,
    OpenDocument* otherDocument)
{
    closeEdit();
    if (otherDocument)
        exchangeDocument(*otherDocument, direction);
    const std::int32_t width = m_params.width;
    const std::int32_t height = m_params.height;
    m_params = record;
    // The preview's size is no edit: only a load's or a size's step brings its size back.
    if (kind == StepKind::Control) {
        m_params.width = width;
        m_params.height = height;
    }
    emit recordRestored();
}

} // namespace lumivex
