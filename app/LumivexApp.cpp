#include "LumivexApp.h"

#include "Accessibility.h"
#include "ControlValues.h"
#include "ControlWindow.h"
#include "Drops.h"
#include "EditFields.h"
#include "ExportDialog.h"
#include "FontChooser.h"
#include "MenuKeys.h"
#include "PreviewWindow.h"
#include "Recovery.h"
#include "SwatchLabel.h"
#include "TextEditor.h"

#include "files/FileCommands.h"
#include "pictures/BackgroundPicture.h"
#include "core/Failure.h"
#include "core/Limits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace lumivex {

namespace {

// Swatch controls in the order of SwatchImages: the background's top and bottom colours, the text's.
constexpr std::array<ControlNumber, 3> kSwatchControls { ControlBackgroundTopSwatch, ControlBackgroundBottomSwatch,
    ControlTextColorSwatch };

// Swatches of colours the worker paints no image for (the effects' colours). They are
// painted here from the record whenever the worker's swatches arrive, so they change with
// the same render as the others, and are black until then like them.
struct RecordSwatch {
    ControlNumber control;
    PackedColor SceneParams::*color;
};
constexpr auto kRecordSwatches = std::to_array<RecordSwatch>({
    { ControlOutlineSwatch, &SceneParams::outlineColor },
    { ControlShadowSwatch, &SceneParams::shadowColor },
});

QImage imageOf(const Layer& layer)
{
    if (!layer.valid())
        return {};
    // PackedColor words lie in memory as the bytes red, green, blue, 0.
    return QImage(reinterpret_cast<const uchar*>(layer.row(0)), layer.width(), layer.height(),
        static_cast<qsizetype>(layer.pitchBytes()), QImage::Format_RGBX8888)
        .copy();
}

QPixmap blackSwatch()
{
    QPixmap pixmap(kSwatchSize, kSwatchSize);
    pixmap.fill(Qt::black);
    return pixmap;
}

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A side the preview window can have: values below 1 keep the current side, larger ones
// than the limit are cut to it.
int fitSide(int wanted, int current, int limit)
{
    if (wanted < 1)
        return current;
    return std::min(wanted, limit);
}

} // namespace

LumivexApp::LumivexApp(AppSeams seams)
    : m_ownDialogs(seams.dialogs ? nullptr : std::make_unique<QtDialogs>())
    , m_dialogs(seams.dialogs ? *seams.dialogs : *m_ownDialogs)
    , m_screens(seams.screens ? *seams.screens : measureScreens())
    , m_lookFolders(seams.looks ? *seams.looks : defaultLookFolders())
{
    if (m_toolkitSettings.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_toolkitSettings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_toolkitSettings.path());
    }
    m_customColors.fill(QColor(Qt::black));
    m_recovery = std::make_unique<RecoveryKeeper>(m_document);
    connect(m_recovery.get(), &RecoveryKeeper::noteWanted, this,
        [this](const QString& message) { m_dialogs.showNote(dialogOwner(), message); });

    const int screenWidth = std::max(0, m_screens.size.width());
    const int screenHeight = std::max(0, m_screens.size.height());

    params().width = kDefaultWidth;
    params().height = kDefaultHeight;

    m_preview = std::make_unique<PreviewWindow>();
    m_preview->resize(kDefaultWidth, kDefaultHeight);
    m_preview->move(screenWidth / 2 - 400, screenHeight / 2 + 30);

    // In device pixels, for the largest ratio of any screen, so that moving the window
    // to another screen never needs a new one.
    m_presenter = std::make_unique<PreviewPresenter>(*m_preview, m_screens.size, m_screens.largestScale,
        [this] { return m_worker ? m_worker->finishedFrame() : FinishedFrame {}; });
    m_preview->show();

    // The worker's values cross to this thread through a hand-over; the queued calls
    // that wake this thread carry nothing, one for each burst of values.
    RenderWorker::Callbacks callbacks;
    connect(&m_wake, &WakeUp::woken, this, &LumivexApp::takeSwatches, Qt::QueuedConnection);
    connect(
        &m_wake, &WakeUp::reported, this,
        [this](quint64 sequence) {
            m_reportTaken = sequence;
            m_presenter->schedule();
        },
        Qt::QueuedConnection);
    callbacks.swatchesPainted = [this](const SwatchImages& images) {
        if (m_swatches.set(images))
            emit m_wake.woken();
    };
    callbacks.frameFinished = [this](std::uint64_t sequence) { emit m_wake.reported(sequence); };
    m_worker = std::make_unique<RenderWorker>(m_screens.dpiY, std::move(callbacks), std::move(seams.renderHooks));
    m_renderScale = std::min(m_preview->screenScale(), m_presenter->surfaceScale());
    m_worker->setRenderScale(m_renderScale);

    m_control = std::make_unique<ControlWindow>();
    m_control->move(screenWidth / 2 - 400, screenHeight / 2 - 200);
    m_control->build();
    m_control->menuKeys().watchWindow(m_preview.get());
    for (const int number : kSwatchControls)
        m_control->swatch(number)->setPixmap(blackSwatch());
    for (const RecordSwatch& swatch : kRecordSwatches)
        m_control->swatch(swatch.control)->setPixmap(blackSwatch());
    m_control->show();

    const SceneParams defaults;
    const std::int32_t width = params().width;
    const std::int32_t height = params().height;
    params() = defaults;
    params().width = width;
    params().height = height;

    m_export = std::make_unique<ExportController>(m_dialogs, m_control.get(), m_control->menuItem(kMenuExportPicture),
        [this] { return dialogOwner(); }, std::move(seams.exportFunction));

    refreshControls();

    // The box opens after the presentation's pass.
    connect(m_presenter.get(), &PreviewPresenter::renderFailed, this,
        [this] { showError(tr("Das Bild konnte nicht berechnet werden.") + QLatin1Char('\n') + QString::fromUtf8(kOutOfMemoryReason)); }, Qt::QueuedConnection);
    connect(m_presenter.get(), &PreviewPresenter::pictureReason, m_control.get(), &ControlWindow::showPictureReason);
    connect(&m_document, &Document::pictureFolderChanged, this,
        [this] { m_worker->setPictureFolder(m_document.pictureFolder()); });
    connect(&m_document, &Document::recordRestored, this, [this] {
        refreshControls();
        requestRender();
    });
    connect(m_control.get(), &ControlWindow::controlEvent, this, &LumivexApp::controlEvent);
    connect(m_control.get(), &ControlWindow::menuCommand, this, &LumivexApp::runFileCommand);
    connect(m_control.get(), &ControlWindow::resized, this, &LumivexApp::requestRender);
    connect(m_preview.get(), &PreviewWindow::resized, this, &LumivexApp::requestRender);
    connect(m_preview.get(), &PreviewWindow::screenScaleChanged, this, &LumivexApp::followScreenScale);
    connect(m_control.get(), &ControlWindow::closeRequested, this, &LumivexApp::requestClose);
    connect(m_preview.get(), &PreviewWindow::closeRequested, this, &LumivexApp::requestClose);
    connectHistory();
    setUpFileWays();

    requestRender();
}

LumivexApp::~LumivexApp()
{
    // The threads stop first: a running export is cancelled and waited for (it leaves no
    // file), a running render finishes and the worker joins. Until then they touch only
    // the mailbox, the export's job and the objects their wake-up calls go to.
    m_export.reset();
    m_worker.reset();
    // The clean end: the recovery copy and the lock go.
    m_recovery.reset();
    m_document.blockSignals(true);
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(qApp, nullptr, &m_document, nullptr);
    m_control.reset();
    m_presenter.reset();
    m_preview.reset();
}

void LumivexApp::controlEvent(int number)
{
    const SceneParams before = params();
    dispatch(number);
    m_document.recordEdit(number, before);
    requestRender();
}

void LumivexApp::dispatch(int number)
{
    const ControlBinding* binding = controlBinding(number);
    if (!binding)
        return;
    switch (binding->kind) {
    case BindingKind::HexColor:
        readHexField(*binding);
        break;
    case BindingKind::ColorButton:
        chooseColor(*binding);
        break;
    case BindingKind::Text:
        readTextField(*binding);
        break;
    case BindingKind::FontButton:
        chooseFont();
        break;
    case BindingKind::PictureButton:
        choosePicture(*binding);
        break;
    case BindingKind::Slider:
    case BindingKind::WholeSlider:
        readSlider(*binding);
        break;
    case BindingKind::Choice:
    case BindingKind::WholeSpin:
    case BindingKind::DecimalSpin:
    case BindingKind::Check:
        readValueControl(*binding);
        break;
    }
}

void LumivexApp::requestRender()
{
    if (m_recovery)
        m_recovery->recordChanged();
    if (!m_worker || !m_preview)
        return;
    // The render reads the preview's client size into the record.
    params().width = m_preview->width();
    params().height = m_preview->height();
    ++m_renderRequests;
    if (m_control)
        describeScene(*m_control, *m_preview, params());
    m_worker->requestRender(params());
}

void LumivexApp::refreshControls()
{
    const auto setSlider = [this](int number, std::int32_t position) {
        QSlider* slider = m_control->slider(number);
        // Showing a value is no event of the slider: the record keeps what it holds.
        const QSignalBlocker quiet(slider);
        slider->setValue(position); // outside the range it shows the nearest end
    };
    const auto setText
        = [this](int number, const std::string& text) { showFieldText(number, QString::fromStdString(text)); };

    // A settings file may bring sides the window cannot have; it keeps a size it can have
    // and the next render reads that back into the record.
    m_preview->resize(previewSizeFor(params().width, params().height));

    for (const ControlBinding& binding : kControlBindings) {
        switch (binding.kind) {
        case BindingKind::HexColor: {
            const PackedColor color = params().*binding.color;
            setText(binding.control,
                binding.digits == HexDigits::Six ? formatHexColor(color) : formatHexDigits(color));
            break;
        }
        case BindingKind::Text:
            setText(binding.control, params().*binding.text);
            break;
        case BindingKind::Slider:
            setSlider(binding.control, binding.toPosition(params().*binding.value));
            break;
        case BindingKind::WholeSlider:
            setSlider(binding.control, params().*binding.whole);
            break;
        case BindingKind::Choice:
        case BindingKind::WholeSpin:
        case BindingKind::DecimalSpin:
        case BindingKind::Check:
            showValueControl(binding);
            break;
        case BindingKind::ColorButton:
        case BindingKind::FontButton:
        case BindingKind::PictureButton:
            break; // no control shows what they set but the field's own row
        }
    }
}

QSize LumivexApp::largestPreview() const
{
    const QSize screen = m_screens.size;
    return { screen.width() > 0 ? std::min(screen.width(), kMaxPreviewSide) : kMaxPreviewSide,
        screen.height() > 0 ? std::min(screen.height(), kMaxPreviewSide) : kMaxPreviewSide };
}

QSize LumivexApp::previewSizeFor(std::int32_t width, std::int32_t height) const
{
    const QSize largest = largestPreview();
    return { fitSide(width, m_preview->width(), largest.width()), fitSide(height, m_preview->height(), largest.height()) };
}

void LumivexApp::choosePictureSize()
{
    const std::optional<QSize> chosen = m_dialogs.askForPictureSize(dialogOwner(), m_preview->size(), largestPreview());
    if (!chosen)
        return;
    // The record's size is the preview's (the render reads it back), and so is the step's
    // start.
    SceneParams before = params();
    before.width = m_preview->width();
    before.height = m_preview->height();
    const QSize size = previewSizeFor(chosen->width(), chosen->height());
    params().width = size.width();
    params().height = size.height();
    m_preview->resize(size);
    m_document.recordSize(before);
    requestRender();
}

void LumivexApp::chooseLook()
{
    const std::optional<Look> look = m_dialogs.askForLook(dialogOwner(), m_lookFolders, params(), m_document.pictureFolder());
    if (look)
        applyLook(look->params);
}

void LumivexApp::applyLook(const SceneParams& look)
{
    const SceneParams before = params();
    params() = withLook(before, look);
    m_document.recordLook(before);
    refreshControls();
    requestRender();
}

void LumivexApp::saveAsLook()
{
    QString suggestion;
    for (;;) {
        const std::optional<QString> name = m_dialogs.askForLookName(dialogOwner(), suggestion);
        if (!name)
            return;
        const std::string chosen = name->toStdString();
        if (const std::string problem = ownLookNameProblem(chosen); !problem.empty()) {
            // Asked again, with the name as typed.
            showError(QString::fromStdString(problem));
            suggestion = *name;
            continue;
        }
        const LookShelf shelf = readLooks({ {}, m_lookFolders.own });
        const bool exists = findLook(shelf, chosen) != nullptr;
        if (exists && !m_dialogs.askToReplaceLook(dialogOwner(), *name)) {
            suggestion = *name;
            continue;
        }
        std::string error;
        if (!saveOwnLook(m_lookFolders, chosen, params(), exists, &error))
            showError(QString::fromStdString(error));
        return;
    }
}

void LumivexApp::showFieldText(int number, const QString& text)
{
    if (TextEditor* editor = m_control->textEditor(number)) {
        editor->setText(text);
        return;
    }
    QLineEdit* field = m_control->editField(number);
    // The field's limit is for typing. A longer text from a settings file is shown whole;
    // cut, the field's next event would store the cut text in the record.
    if (text.size() > field->maxLength())
        field->setMaxLength(static_cast<int>(std::min<qsizetype>(text.size(), std::numeric_limits<int>::max())));
    field->setText(text);
}

void LumivexApp::readHexField(const ControlBinding& binding)
{
    params().*binding.color = parseHexColor(m_control->editField(binding.control)->text().toStdU32String());
}

void LumivexApp::chooseColor(const ControlBinding& binding)
{
    const ControlBinding& hexField = *controlBinding(binding.hexField);
    const QColor initial = colorForChooser(params().*hexField.color);
    // The custom colours live for the run; the first shows the colour the chooser starts from.
    m_customColors[0] = initial;
    for (int i = 0; i < static_cast<int>(m_customColors.size()); ++i)
        QColorDialog::setCustomColor(i, m_customColors[static_cast<std::size_t>(i)]);
    const std::optional<QColor> chosen = m_dialogs.askForColor(dialogOwner(), initial);
    for (int i = 0; i < static_cast<int>(m_customColors.size()); ++i)
        m_customColors[static_cast<std::size_t>(i)] = QColorDialog::customColor(i);
    if (!chosen || !chosen->isValid())
        return;

    const QColor rgb = chosen->toRgb();
    m_control->editField(hexField.control)
        ->setText(QString::fromStdString(formatHexColor(packColor(rgb.red(), rgb.green(), rgb.blue()))));
    readHexField(hexField);
}

void LumivexApp::readTextField(const ControlBinding& binding)
{
    const TextEditor* editor = m_control->textEditor(binding.control);
    params().*binding.text
        = (editor ? editor->text() : m_control->editField(binding.control)->text()).toStdString();
}

void LumivexApp::chooseFont()
{
    const std::optional<QFont> chosen = m_dialogs.askForFont(dialogOwner(), fontForChooser(params()));
    if (chosen)
        applyChosenFont(*chosen, params());
}

void LumivexApp::choosePicture(const ControlBinding& binding)
{
    const QString chosen = m_dialogs.askForPicturePath(dialogOwner(), pictureChooserFolder());
    if (chosen.isEmpty())
        return;
    if (const QString refused = pictureRefusal(chosen); !refused.isEmpty()) {
        showError(refused);
        return;
    }
    const ControlBinding& field = *controlBinding(binding.textField);
    showFieldText(field.control, chosen);
    readTextField(field);
}

QString LumivexApp::pictureRefusal(const QString& path)
{
    // The path goes into settings files, which hold Windows-1252 only; the field would
    // drop what they cannot hold and name another file.
    const QString refused = unsavableCharacters(path);
    if (refused.isEmpty())
        return {};
    return tr("Das Bild „%1“ kann nicht als Hintergrundbild gewählt werden: %2. "
              "Bitte das Bild in einen Ordner mit einem anderen Namen legen oder umbenennen.")
        .arg(QDir::toNativeSeparators(path), droppedCharactersMessage(refused));
}

QString LumivexApp::pictureChooserFolder() const
{
    if (!params().backgroundImagePath.empty()) {
        // The render's own rule for a relative path; a path still relative then is the
        // working folder's.
        const QFileInfo picture(
            QFile::decodeName(resolvePicturePath(params().backgroundImagePath, m_document.pictureFolder()).c_str()));
        if (picture.absoluteDir().exists())
            return picture.absolutePath();
    }
    return m_document.pictureFolder().empty() ? QDir::currentPath() : QFile::decodeName(m_document.pictureFolder().c_str());
}

void LumivexApp::readSlider(const ControlBinding& binding)
{
    const int position = m_control->slider(binding.control)->value();
    if (binding.kind == BindingKind::WholeSlider)
        params().*binding.whole = position;
    else
        params().*binding.value = binding.fromPosition(position);
}

void LumivexApp::readValueControl(const ControlBinding& binding)
{
    const int number = binding.control;
    switch (binding.kind) {
    case BindingKind::Choice:
        params().*binding.whole = m_control->choice(number)->currentIndex();
        break;
    case BindingKind::WholeSpin:
        params().*binding.whole = m_control->spinBox(number)->value();
        break;
    case BindingKind::DecimalSpin:
        // The box holds its value rounded to its decimals; the record the float nearest it.
        params().*binding.value = static_cast<float>(m_control->decimalSpinBox(number)->value());
        break;
    case BindingKind::Check:
        params().*binding.whole = m_control->checkBox(number)->isChecked() ? 1 : 0;
        break;
    default:
        Q_ASSERT_X(false, "LumivexApp::readValueControl", "a binding of another kind");
        break;
    }
}

void LumivexApp::showValueControl(const ControlBinding& binding)
{
    // Showing a value is no event of the control: the record keeps what it holds, also a
    // value the control shows otherwise (held to its range, or as the render reads it).
    QWidget* widget = m_control->control(binding.control);
    const QSignalBlocker quiet(widget);
    switch (binding.kind) {
    case BindingKind::Choice:
        // Anything but the items' values is centred, as the render sets it.
        m_control->choice(binding.control)
            ->setCurrentIndex(static_cast<int>(textAlignmentOf(params().*binding.whole)));
        break;
    case BindingKind::WholeSpin:
        m_control->spinBox(binding.control)->setValue(params().*binding.whole); // held to the range
        break;
    case BindingKind::DecimalSpin: {
        // Shown as the render reads it: held to the range, 1 for a value that is no number.
        m_control->decimalSpinBox(binding.control)->setValue(heldLineSpacing(params().*binding.value));
        break;
    }
    case BindingKind::Check:
        m_control->checkBox(binding.control)->setChecked(params().*binding.whole != 0);
        break;
    default:
        Q_ASSERT_X(false, "LumivexApp::showValueControl", "a binding of another kind");
        break;
    }
}

void LumivexApp::runFileCommand(int item)
{
    if (item == kMenuExportPicture) {
        exportPicture();
        return;
    }
    if (item == kMenuSaveSettings) {
        saveSettings();
        return;
    }
    const FileCommandSpec* command = fileCommand(item);
    if (!command)
        return;
    // Before the chooser: the changes are saved or given up first.
    if (command->item == kMenuLoadSettings && !confirmUnsavedChanges())
        return;
    const QString chosen = m_dialogs.askForPath(dialogOwner(), *command, chooserStart(*command));
    if (chosen.isEmpty())
        return;
    if (command->item == kMenuLoadSettings) {
        openSettingsFile(chosen, UnsavedChanges::Confirmed);
        return;
    }
    if (command->item != kMenuSaveImage)
        return;
    // What the preview presents, at the record's size (of scale 1 on any screen).
    const FileCommandResult result = m_presenter->saveShownImage(localPath(chosen), params().width, params().height,
        m_screens.dpiY, m_document.pictureFolder());
    if (!result.ok)
        showError(QString::fromStdString(result.message));
}

bool LumivexApp::saveSettings()
{
    const FileCommandSpec& command = *fileCommand(kMenuSaveSettings);
    const QString chosen = m_dialogs.askForPath(dialogOwner(), command, chooserStart(command));
    if (chosen.isEmpty())
        return false;
    const FileCommandResult result = saveSettingsCommand(localPath(chosen), params());
    if (!result.ok) {
        showError(QString::fromStdString(result.message));
        return false;
    }
    const std::string before = m_document.pictureFolder();
    m_document.setOpenFile(result.path);
    rememberOpenFile();
    m_document.markSaved();
    // The file on disk is whole now.
    m_control->showFileNote({});
    // The preview shows what the picture path names from the new folder.
    if (m_document.pictureFolder() != before && !params().backgroundImagePath.empty())
        requestRender();
    return true;
}

bool LumivexApp::openSettingsFile(const QString& path, UnsavedChanges changes)
{
    if (changes == UnsavedChanges::Ask && !confirmUnsavedChanges())
        return false;
    const SceneParams before = params();
    const OpenDocument previous = m_document.openDocument();
    std::vector<std::string> missing;
    const FileCommandResult result = loadSettingsCommand(localPath(path), params(), &missing);
    if (!result.ok) {
        showError(QString::fromStdString(result.message));
        return false;
    }
    m_document.setOpenFile(result.path);
    rememberOpenFile();
    m_document.recordLoad(before, previous);
    // A file cut short loads as far as it goes; the control window names what it lacked.
    m_control->showFileNote(
        missing.empty() ? QString() : QString::fromStdString(cutFileNote(result.path, missing)));
    refreshControls();
    requestRender();
    return true;
}

void LumivexApp::offerRecovery()
{
    offerLeftCopies(*m_recovery, m_dialogs, [this] { return dialogOwner(); },
        [this](const RecoveryRecord& record) { restoreRecovered(record); });
}

void LumivexApp::restoreRecovered(const RecoveryRecord& record)
{
    m_document.restoreRecovered(record.params, QFile::decodeName(record.openFile.c_str()), record.modified);
    refreshControls();
    requestRender();
}

void LumivexApp::exportPicture()
{
    m_export->start(params(), m_preview->size(), m_screens.dpiY, m_document.pictureFolder(),
        documentChooserStem().value_or(ChooserStem { QDir::currentPath(), ExportDialog::tr(kExportOfferedStem) }));
}

QWidget* LumivexApp::dialogOwner() const
{
    if (QApplication::activeWindow() == m_preview.get())
        return m_preview.get();
    return m_control.get();
}

void LumivexApp::takeSwatches()
{
    if (const std::optional<SwatchImages> images = m_swatches.take())
        showSwatches(*images);
}

void LumivexApp::showSwatches(const SwatchImages& images)
{
    if (!m_control)
        return;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const QImage image = imageOf(images[i]);
        if (!image.isNull())
            m_control->swatch(kSwatchControls[i])->setPixmap(QPixmap::fromImage(image));
    }
    for (const RecordSwatch& swatch : kRecordSwatches) {
        const PackedColor color = params().*swatch.color;
        QPixmap pixmap(kSwatchSize, kSwatchSize);
        pixmap.fill(QColor(redOf(color), greenOf(color), blueOf(color)));
        m_control->swatch(swatch.control)->setPixmap(pixmap);
    }
}

void LumivexApp::followScreenScale()
{
    if (!m_preview || !m_worker || !m_presenter)
        return;
    // The surface was made for the largest ratio; a screen added later with a larger one
    // gets the largest scale the surface holds.
    const int scale = std::min(m_preview->screenScale(), m_presenter->surfaceScale());
    if (scale == m_renderScale)
        return;
    m_renderScale = scale;
    m_worker->setRenderScale(scale);
    requestRender();
}

void LumivexApp::connectHistory()
{
    QAction* undo = m_control->undoItem();
    QAction* redo = m_control->redoItem();
    connect(undo, &QAction::triggered, &m_document.undoStack(), &QUndoStack::undo);
    connect(redo, &QAction::triggered, &m_document.undoStack(), &QUndoStack::redo);
    connect(&m_document.undoStack(), &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(&m_document.undoStack(), &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    undo->setEnabled(m_document.undoStack().canUndo());
    redo->setEnabled(m_document.undoStack().canRedo());
    // Every move through the history may reach or leave the record the open file holds.
    connect(&m_document, &Document::stateChanged, this, &LumivexApp::showDocumentState);
    connect(m_control->quitItem(), &QAction::triggered, this, &LumivexApp::requestClose);
    connect(m_control->pictureSizeItem(), &QAction::triggered, this, &LumivexApp::choosePictureSize);
    connect(m_control->chooseLookItem(), &QAction::triggered, this, &LumivexApp::chooseLook);
    connect(m_control->saveLookItem(), &QAction::triggered, this, &LumivexApp::saveAsLook);

    // Where an edit ends: typing until the focus moves on (or Return), a slider from the
    // press of its thumb to the release, key steps while the slider keeps the focus.
    connect(qApp, &QApplication::focusChanged, &m_document, &Document::closeEdit);
    for (const ControlBinding& binding : kControlBindings) {
        if (QSlider* slider = m_control->slider(binding.control)) {
            connect(slider, &QSlider::sliderPressed, &m_document, &Document::closeEdit);
            connect(slider, &QSlider::sliderReleased, &m_document, &Document::closeEdit);
        } else if (QLineEdit* field = m_control->editField(binding.control)) {
            connect(field, &QLineEdit::returnPressed, &m_document, &Document::closeEdit);
        }
    }
    showDocumentState();
}

void LumivexApp::showDocumentState()
{
    if (m_recovery)
        m_recovery->recordChanged();
    const QString title = documentTitle(m_document.openFile());
    for (QWidget* window : { static_cast<QWidget*>(m_preview.get()), static_cast<QWidget*>(m_control.get()) }) {
        if (!window)
            continue;
        // The marker first: a new title is shown with the marker as it is then.
        window->setWindowModified(m_document.isModified());
        window->setWindowTitle(title);
    }
}

bool LumivexApp::confirmUnsavedChanges()
{
    // A second request while the question stands waits for its answer.
    if (m_askingAboutChanges)
        return false;
    if (!m_document.isModified())
        return true;
    m_askingAboutChanges = true;
    const struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset { m_askingAboutChanges };
    switch (m_dialogs.askAboutUnsavedChanges(dialogOwner(), m_document.openFile())) {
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

void LumivexApp::showError(const QString& message)
{
    m_dialogs.showError(dialogOwner(), message);
}

} // namespace lumivex
