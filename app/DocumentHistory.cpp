// The program's undo history, the windows' titles and the question about unsaved changes.

#include "LumivexApp.h"

#include "ControlWindow.h"
#include "PreviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>

namespace lumivex {

void LumivexApp::connectHistory()
{
    QAction* undo = m_control->undoItem();
    QAction* redo = m_control->redoItem();
    connect(undo, &QAction::triggered, &m_undo, &QUndoStack::undo);
    connect(redo, &QAction::triggered, &m_undo, &QUndoStack::redo);
    connect(&m_undo, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(&m_undo, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    undo->setEnabled(m_undo.canUndo());
    redo->setEnabled(m_undo.canRedo());
    connect(&m_undo, &QUndoStack::cleanChanged, this, &LumivexApp::showDocumentState);
    connect(m_control->quitItem(), &QAction::triggered, this, &LumivexApp::requestClose);

    // Where an edit ends: typing until the focus moves on (or Return), a slider from the
    // press of its thumb to the release, key steps while the slider keeps the focus.
    connect(qApp, &QApplication::focusChanged, this, &LumivexApp::closeEdit);
    for (const ControlBinding& binding : kControlBindings) {
        if (QSlider* slider = m_control->slider(binding.control)) {
            connect(slider, &QSlider::sliderPressed, this, &LumivexApp::closeEdit);
            connect(slider, &QSlider::sliderReleased, this, &LumivexApp::closeEdit);
        } else if (QLineEdit* field = m_control->editField(binding.control)) {
            connect(field, &QLineEdit::returnPressed, this, &LumivexApp::closeEdit);
        }
    }
    showDocumentState();
}

void LumivexApp::recordEdit(int number, const SceneParams& before)
{
    if (sameRecord(before, m_params, SizeFields::Ignored))
        return;
    // Typing and slider movements merge within one edit; a chooser's result stands alone.
    const ControlBinding* binding = controlBinding(number);
    const bool merges = binding
        && (binding->kind == BindingKind::HexColor || binding->kind == BindingKind::Text
            || binding->kind == BindingKind::Slider || binding->kind == BindingKind::WholeSlider);
    m_undo.push(new SceneStep(before, m_params, StepKind::Control, merges ? number : kNoMerge, m_edit,
        [this](const SceneParams& record, StepKind kind) { applyRecord(record, kind); }));
}

void LumivexApp::recordLoad(const SceneParams& before)
{
    closeEdit();
    if (!sameRecord(before, m_params, SizeFields::Compared))
        m_undo.push(new SceneStep(before, m_params, StepKind::Load, kNoMerge, m_edit,
            [this](const SceneParams& record, StepKind kind) { applyRecord(record, kind); }));
    markSaved();
}

void LumivexApp::markSaved()
{
    closeEdit();
    m_undo.setClean();
    showDocumentState();
}

void LumivexApp::applyRecord(const SceneParams& record, StepKind kind)
{
    closeEdit();
    const std::int32_t width = m_params.width;
    const std::int32_t height = m_params.height;
    m_params = record;
    // The preview's size is no edit: only a load's step brings its size back.
    if (kind == StepKind::Control) {
        m_params.width = width;
        m_params.height = height;
    }
    refreshControls();
    requestRender();
}

void LumivexApp::showDocumentState()
{
    const QString title = documentTitle(m_openFile);
    for (QWidget* window : { static_cast<QWidget*>(m_preview.get()), static_cast<QWidget*>(m_control.get()) }) {
        if (!window)
            continue;
        // The marker first: a new title is shown with the marker as it is then.
        window->setWindowModified(!m_undo.isClean());
        window->setWindowTitle(title);
    }
}

bool LumivexApp::confirmUnsavedChanges()
{
    // A second request while the question stands waits for its answer.
    if (m_askingAboutChanges)
        return false;
    if (m_undo.isClean())
        return true;
    m_askingAboutChanges = true;
    const struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset { m_askingAboutChanges };
    switch (askAboutUnsavedChanges()) {
    case UnsavedChangesAnswer::Save:
        return saveSettings();
    case UnsavedChangesAnswer::Discard:
        return true;
    case UnsavedChangesAnswer::Cancel:
        break;
    }
    return false;
}

void LumivexApp::requestClose()
{
    if (confirmUnsavedChanges())
        emit closeRequested();
}

UnsavedChangesAnswer LumivexApp::askAboutUnsavedChanges()
{
    return lumivex::askAboutUnsavedChanges(dialogOwner(), m_openFile);
}

} // namespace lumivex
