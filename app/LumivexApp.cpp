#include "LumivexApp.h"

#include "ControlValues.h"
#include "NameOnlyIconProvider.h"
#include "ControlWindow.h"
#include "Drops.h"
#include "EditFields.h"
#include "ExportDialog.h"
#include "PreviewWindow.h"
#include "SwatchLabel.h"

#include "files/FileCommands.h"
#include "preview/PreviewPicture.h"
#include "pictures/BackgroundPicture.h"
#include "text/FreeTypeFont.h"
#include "core/Limits.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

namespace lumivex {

namespace {

// The render scale for the screen with the largest device pixel ratio: the ratio rounded
// up, within what a picture may be scaled by.
int largestScreenScale()
{
    double ratio = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    return std::clamp(static_cast<int>(std::ceil(ratio - 1e-6)), 1, kMaxPictureScale);
}

constexpr int kStartWidth = 800;
constexpr int kStartHeight = 200;
// An export that ends sooner shows no progress dialog.
constexpr int kExportProgressDelayMs = 400;
constexpr int kExportProgressSteps = 1000;

// Swatch controls in the order of SwatchImages (images 2, 12, 42).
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

namespace {

// fontconfig's weights (FC_WEIGHT_*) beside the toolkit's, lightest first.
struct WeightPair {
    int fontconfig;
    int toolkit;
};
constexpr WeightPair kWeights[] = {
    { 0, QFont::Thin },
    { 40, QFont::ExtraLight },
    { 50, QFont::Light },
    { 80, QFont::Normal },
    { 100, QFont::Medium },
    { 180, QFont::DemiBold },
    { 200, QFont::Bold },
    { 205, QFont::ExtraBold },
    { 210, QFont::Black },
};

int toolkitWeight(int fontconfigWeight)
{
    const WeightPair* nearest = &kWeights[0];
    for (const WeightPair& pair : kWeights)
        if (std::abs(pair.fontconfig - fontconfigWeight) < std::abs(nearest->fontconfig - fontconfigWeight))
            nearest = &pair;
    return nearest->toolkit;
}

int fontconfigWeight(int toolkitWeight)
{
    const WeightPair* nearest = &kWeights[0];
    for (const WeightPair& pair : kWeights)
        if (std::abs(pair.toolkit - toolkitWeight) < std::abs(nearest->toolkit - toolkitWeight))
            nearest = &pair;
    return nearest->fontconfig;
}

// The family's styles of the given slant, nearest to a weight first. Faces name their
// styles differently ("Regular", "Book", "Oblique", ...); among equals a common name comes
// first, then the plainest (shortest).
QStringList stylesByNearness(const QString& family, int weight, bool italic)
{
    static const QStringList kCommonNames { "Regular", "Normal", "Book", "Roman", "Standard", "Bold", "Italic",
        "Oblique", "Bold Italic", "Bold Oblique" };
    using Rank = std::tuple<int, bool, qsizetype, QString>;
    std::vector<Rank> ranked;
    for (const QString& style : QFontDatabase::styles(family)) {
        // Oblique counts as italic here; QFontDatabase::italic() knows italic alone.
        if (QFontDatabase::font(family, style, 12).italic() != italic)
            continue;
        ranked.emplace_back(std::abs(QFontDatabase::weight(family, style) - weight),
            !kCommonNames.contains(style, Qt::CaseInsensitive), style.size(), style);
    }
    std::sort(ranked.begin(), ranked.end());
    QStringList styles;
    for (const Rank& rank : ranked)
        styles << std::get<QString>(rank);
    return styles;
}

// The style's words that name a cut of its own ("Black", "Light", "Condensed"): the style
// name without the words of the style bits.
QString cutOfStyle(const QString& styleName)
{
    static const QStringList kStyleBitWords { "Regular", "Normal", "Book", "Roman", "Standard", "Bold", "Italic",
        "Oblique" };
    QStringList words = styleName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf([](const QString& word) { return kStyleBitWords.contains(word, Qt::CaseInsensitive); });
    return words.join(QLatin1Char(' '));
}

std::int32_t fontStyleOf(const QFont& font)
{
    std::int32_t style = 0;
    if (font.weight() >= QFont::DemiBold)
        style |= FontStyleBold;
    if (font.italic())
        style |= FontStyleItalic;
    if (font.underline())
        style |= FontStyleUnderline;
    if (font.strikeOut())
        style |= FontStyleStrikeOut;
    return style;
}

// The face name of a chosen font. A cut beyond regular and bold ("Lato" in its style
// "Black") is a family of its own for the render ("Lato Black", as the face's own legacy
// name says); the family alone would render the nearest of regular and bold instead. The
// longer name is taken when it is installed and resolves no farther from the chosen
// weight.
std::string faceNameOf(const QFont& font, std::int32_t style)
{
    std::string name = font.family().toStdString();
    if (const QString cut = cutOfStyle(font.styleName()); !cut.isEmpty()) {
        const std::string cutName = name + " " + cut.toStdString();
        const int wanted = fontconfigWeight(font.weight());
        const std::optional<FontFaceChoice> plain = resolveFontFace(name, style);
        const std::optional<FontFaceChoice> ofCut = resolveFontFace(cutName, style);
        if (ofCut && !ofCut->substituted
            && (!plain || std::abs(ofCut->weight - wanted) <= std::abs(plain->weight - wanted)))
            name = cutName;
    }
    return name;
}

} // namespace

void applyChosenFont(const QFont& font, SceneParams& params)
{
    const double points = font.pointSizeF();
    params.fontSize = points > 0 ? truncateToInt(points) : 0;
    params.fontStyle = fontStyleOf(font);
    params.fontName = faceNameOf(font, params.fontStyle);
}

QFont fontForChooser(const SceneParams& params)
{
    QFont font;
    if (params.fontSize > 0)
        font.setPointSize(params.fontSize);
    // The chooser opens on the face the render uses: the family fontconfig resolved the
    // name to (a stand-in for a family that is not installed), in that face's weight and
    // slant. Accepted unchanged it then changes nothing but what the user changed.
    const std::optional<FontFaceChoice> face = resolveFontFace(params.fontName, params.fontStyle);
    if (!face) {
        font.setFamily(QString::fromStdString(params.fontName));
        return font;
    }
    const QString family = QString::fromStdString(face->family);
    int weight = toolkitWeight(face->weight);
    if (face->embolden)
        weight = std::max(weight, static_cast<int>(QFont::Bold));
    const bool italic = face->slant > 0 || face->oblique; // fontconfig's roman slant is 0
    font.setFamily(family);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    // Of the styles nearest in weight, the first that comes back to this very face when
    // accepted ("Condensed Bold" rather than "Bold" for a condensed face); else the nearest.
    const QStringList styles = stylesByNearness(family, weight, italic);
    QString chosen = styles.value(0);
    for (const QString& style : styles) {
        const QFont candidate = QFontDatabase::font(family, style, 12);
        const std::int32_t bits = fontStyleOf(candidate);
        const std::optional<FontFaceChoice> back = resolveFontFace(faceNameOf(candidate, bits), bits);
        if (back && back->file == face->file && back->faceIndex == face->faceIndex) {
            chosen = style;
            break;
        }
    }
    if (!chosen.isEmpty())
        font.setStyleName(chosen);
    return font;
}

QColor colorForChooser(PackedColor value)
{
    if (value == 0xFFFFFFFFu)
        return QColor(Qt::black);
    return QColor(redOf(value), greenOf(value), blueOf(value));
}

LumivexApp::LumivexApp(RenderWorker::Hooks renderHooks)
{
    if (m_toolkitSettings.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_toolkitSettings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_toolkitSettings.path());
    }
    m_customColors.fill(QColor(Qt::black));

    // The primary screen, measured once. Without a screen both sides are 0.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenSize = screen->size();
        m_dpiY = qRound(screen->logicalDotsPerInchY());
    }
    if (m_dpiY <= 0)
        m_dpiY = 96;
    const int screenWidth = std::max(0, m_screenSize.width());
    const int screenHeight = std::max(0, m_screenSize.height());

    m_params.width = kStartWidth;
    m_params.height = kStartHeight;

    m_preview = std::make_unique<PreviewWindow>();
    m_preview->resize(kStartWidth, kStartHeight);
    m_preview->move(screenWidth / 2 - 400, screenHeight / 2 + 30);

    // In device pixels, for the largest ratio of any screen, so that moving the window
    // to another screen never needs a new one.
    m_surfaceScale = largestScreenScale();
    m_surface = std::make_unique<OutputSurface>(screenWidth * m_surfaceScale, screenHeight * m_surfaceScale);
    m_preview->setSurface(m_surface.get());
    m_preview->show();

    // The worker's values cross to this thread through the mailbox's lock; the queued
    // calls that wake this thread carry nothing.
    RenderWorker::Callbacks callbacks;
    callbacks.swatchesPainted = [this](const SwatchImages& images) {
        {
            const std::lock_guard lock(m_mailbox.mutex);
            m_mailbox.swatches = images;
        }
        QMetaObject::invokeMethod(&m_wake, [this] { takeSwatches(); }, Qt::QueuedConnection);
    };
    callbacks.frameFinished = [this](std::uint64_t) {
        QMetaObject::invokeMethod(&m_wake, [this] { schedulePresentation(); }, Qt::QueuedConnection);
    };
    m_worker = std::make_unique<RenderWorker>(m_dpiY, std::move(callbacks), std::move(renderHooks));
    m_renderScale = std::min(m_preview->screenScale(), m_surfaceScale);
    m_worker->setRenderScale(m_renderScale);

    m_control = std::make_unique<ControlWindow>();
    m_control->move(screenWidth / 2 - 400, screenHeight / 2 - 200);
    m_control->build();
    for (const int number : kSwatchControls)
        m_control->swatch(number)->setPixmap(blackSwatch());
    for (const RecordSwatch& swatch : kRecordSwatches)
        m_control->swatch(swatch.control)->setPixmap(blackSwatch());
    m_control->show();

    const SceneParams defaults;
    const std::int32_t width = m_params.width;
    const std::int32_t height = m_params.height;
    m_params = defaults;
    m_params.width = width;
    m_params.height = height;

    refreshControls();

    m_presentTimer.setSingleShot(true);
    m_presentTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_presentTimer, &QTimer::timeout, this, &LumivexApp::schedulePresentation);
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
    // the mailbox, the job and m_wake, members of this class that outlive this body;
    // never a virtual function or a part of a derived object, which is gone already.
    m_export.reset();
    m_worker.reset();
    m_undo.blockSignals(true);
    disconnect(qApp, nullptr, this, nullptr);
    m_presentTimer.stop();
    m_control.reset();
    if (m_preview)
        m_preview->setSurface(nullptr);
    m_preview.reset();
    m_surface.reset();
}

void LumivexApp::controlEvent(int number)
{
    const SceneParams before = m_params;
    dispatch(number);
    recordEdit(number, before);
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
    }
}

void LumivexApp::requestRender()
{
    if (!m_worker || !m_preview)
        return;
    // The render reads the preview's client size into the record.
    m_params.width = m_preview->width();
    m_params.height = m_preview->height();
    ++m_renderRequests;
    m_worker->requestRender(m_params);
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
    const int widthLimit = m_screenSize.width() > 0 ? std::min(m_screenSize.width(), kMaxPreviewSide) : kMaxPreviewSide;
    const int heightLimit
        = m_screenSize.height() > 0 ? std::min(m_screenSize.height(), kMaxPreviewSide) : kMaxPreviewSide;
    m_preview->resize(fitSide(m_params.width, m_preview->width(), widthLimit),
        fitSide(m_params.height, m_preview->height(), heightLimit));

    for (const ControlBinding& binding : kControlBindings) {
        switch (binding.kind) {
        case BindingKind::HexColor: {
            const PackedColor color = m_params.*binding.color;
            setText(binding.control,
                binding.digits == HexDigits::Six ? formatHexColor(color) : formatHexDigits(color));
            break;
        }
        case BindingKind::Text:
            setText(binding.control, m_params.*binding.text);
            break;
        case BindingKind::Slider:
            setSlider(binding.control, binding.toPosition(m_params.*binding.value));
            break;
        case BindingKind::WholeSlider:
            setSlider(binding.control, m_params.*binding.whole);
            break;
        case BindingKind::ColorButton:
        case BindingKind::FontButton:
        case BindingKind::PictureButton:
            break; // no control shows what they set but the field's own row
        }
    }
}

void LumivexApp::showFieldText(int number, const QString& text)
{
    QLineEdit* field = m_control->editField(number);
    // The field's limit is for typing. A longer text from a settings file is shown whole;
    // cut, the field's next event would store the cut text in the record.
    if (text.size() > field->maxLength())
        field->setMaxLength(static_cast<int>(std::min<qsizetype>(text.size(), std::numeric_limits<int>::max())));
    field->setText(text);
}

void LumivexApp::readHexField(const ControlBinding& binding)
{
    m_params.*binding.color = parseHexColor(m_control->editField(binding.control)->text().toStdU32String());
}

void LumivexApp::chooseColor(const ControlBinding& binding)
{
    const ControlBinding& hexField = *controlBinding(binding.hexField);
    const QColor initial = colorForChooser(m_params.*hexField.color);
    // The custom colours live for the run; the first shows the colour the chooser starts from.
    m_customColors[0] = initial;
    for (int i = 0; i < static_cast<int>(m_customColors.size()); ++i)
        QColorDialog::setCustomColor(i, m_customColors[static_cast<std::size_t>(i)]);
    const std::optional<QColor> chosen = askForColor(initial);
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
    m_params.*binding.text = m_control->editField(binding.control)->text().toStdString();
}

void LumivexApp::chooseFont()
{
    const std::optional<QFont> chosen = askForFont(fontForChooser(m_params));
    if (chosen)
        applyChosenFont(*chosen, m_params);
}

void LumivexApp::choosePicture(const ControlBinding& binding)
{
    const QString chosen = askForPicturePath(pictureChooserFolder());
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
    return tr("Das Bild \u201E%1\u201C kann nicht als Hintergrundbild gew\u00E4hlt werden: %2. "
              "Bitte das Bild in einen Ordner mit einem anderen Namen legen oder umbenennen.")
        .arg(QDir::toNativeSeparators(path), droppedCharactersMessage(refused));
}

QString LumivexApp::pictureChooserFolder() const
{
    if (!m_params.backgroundImagePath.empty()) {
        // The render's own rule for a relative path; a path still relative then is the
        // working folder's.
        const QFileInfo picture(
            QFile::decodeName(resolvePicturePath(m_params.backgroundImagePath, m_pictureFolder).c_str()));
        if (picture.absoluteDir().exists())
            return picture.absolutePath();
    }
    return m_pictureFolder.empty() ? QDir::currentPath() : QFile::decodeName(m_pictureFolder.c_str());
}

void LumivexApp::setOpenFile(const std::string& settingsFile)
{
    const QFileInfo file(QFile::decodeName(settingsFile.c_str()));
    m_openFile = file.absoluteFilePath();
    // A relative picture path now names a file beside this settings file.
    m_pictureFolder = localPath(file.absolutePath());
    m_worker->setPictureFolder(m_pictureFolder);
}

void LumivexApp::readSlider(const ControlBinding& binding)
{
    const int position = m_control->slider(binding.control)->value();
    if (binding.kind == BindingKind::WholeSlider)
        m_params.*binding.whole = position;
    else
        m_params.*binding.value = binding.fromPosition(position);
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
    const QString chosen = askForPath(*command);
    if (chosen.isEmpty())
        return;
    if (command->item == kMenuLoadSettings) {
        openSettingsFile(chosen, UnsavedChanges::Confirmed);
        return;
    }
    if (command->item != kMenuSaveImage)
        return;
    // What the preview presents, at the record's size (of scale 1 on any screen).
    const FileCommandResult result = saveShownImage(localPath(chosen));
    if (!result.ok)
        showError(QString::fromStdString(result.message));
}

bool LumivexApp::saveSettings()
{
    const QString chosen = askForPath(*fileCommand(kMenuSaveSettings));
    if (chosen.isEmpty())
        return false;
    const FileCommandResult result = saveSettingsCommand(localPath(chosen), m_params);
    if (!result.ok) {
        showError(QString::fromStdString(result.message));
        return false;
    }
    const std::string before = m_pictureFolder;
    setOpenFile(result.path);
    rememberOpenFile();
    markSaved();
    // The preview shows what the picture path names from the new folder.
    if (m_pictureFolder != before && !m_params.backgroundImagePath.empty())
        requestRender();
    return true;
}

bool LumivexApp::openSettingsFile(const QString& path, UnsavedChanges changes)
{
    if (changes == UnsavedChanges::Ask && !confirmUnsavedChanges())
        return false;
    const SceneParams before = m_params;
    const OpenDocument previous { m_openFile, m_savedIndex };
    const FileCommandResult result = loadSettingsCommand(localPath(path), m_params);
    if (!result.ok) {
        showError(QString::fromStdString(result.message));
        return false;
    }
    setOpenFile(result.path);
    rememberOpenFile();
    recordLoad(before, previous);
    refreshControls();
    requestRender();
    return true;
}

void LumivexApp::exportPicture()
{
    if (m_export) {
        if (m_exportProgress && m_exportProgress->isVisible())
            m_exportProgress->raise();
        return;
    }
    const QSize preview = m_preview->size();
    const std::optional<PictureOptions> chosen = askForExportOptions(m_exportChoices, preview);
    if (!chosen)
        return;
    ImageFormat type = m_exportType;
    const QString answer = askForExportPath(type);
    if (answer.isEmpty())
        return;
    const ExportTarget target = exportTarget(answer, type);
    const std::string path = localPath(target.path);
    if (chosen->transparent && target.format == ImageFormat::Bmp) {
        showError(tr("Ein BMP-Bild hat keinen transparenten Hintergrund. Bitte als PNG-Bild exportieren "
                     "oder \u201ETransparenter Hintergrund\u201C abschalten."));
        return;
    }
    // Before the long work: a path that cannot take a file is told at once.
    if (const FileCommandResult check = checkSaveTarget(kMenuSaveImage, path, ExtensionRule::AsGiven); !check.ok) {
        showError(QString::fromStdString(check.message));
        return;
    }
    m_exportChoices = *chosen;
    m_exportType = type;

    // The export renders a copy of the record as it is now, at the preview's size.
    SceneParams params = m_params;
    params.width = preview.width();
    params.height = preview.height();
    ExportOptions options;
    options.picture = *chosen;
    options.format = target.format;
    options.dpiY = m_dpiY;
    options.pictureFolder = m_pictureFolder;

    auto* progress = new QProgressDialog(tr("Das Bild wird exportiert \u2026"), tr("Abbrechen"), 0,
        kExportProgressSteps, m_control.get());
    progress->setObjectName(QStringLiteral("exportProgress"));
    progress->setWindowTitle(QString::fromUtf8(kExportTitle));
    progress->setFont(controlWindowFont());
    // Not modal: the preview and the controls stay live while the export runs.
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(kExportProgressDelayMs);
    progress->setValue(0);
    m_exportProgress = progress;
    // "Abbrechen", the close box and Escape each stop the export.
    const auto cancel = [this] {
        if (m_export)
            m_export->cancel();
    };
    connect(progress, &QProgressDialog::canceled, this, cancel);
    connect(progress, &QDialog::rejected, this, cancel);

    m_control->menuItem(kMenuExportPicture)->setEnabled(false);
    m_export = std::make_unique<ExportJob>(exportFunction(), path, params, options,
        [this] { QMetaObject::invokeMethod(&m_wake, [this] { takeExportProgress(); }, Qt::QueuedConnection); });
}

void LumivexApp::takeExportProgress()
{
    if (!m_export)
        return;
    m_export->acknowledge();
    if (const std::optional<FileCommandResult> result = m_export->takeResult()) {
        finishExport(*result);
        return;
    }
    if (m_exportProgress && !m_export->cancelled())
        m_exportProgress->setValue(static_cast<int>(std::clamp(m_export->progress(), 0.0, 1.0) * kExportProgressSteps));
}

void LumivexApp::finishExport(const FileCommandResult& result)
{
    m_export.reset();
    // Gone before any message: a dialog only hidden would still show itself once its
    // delay runs out, above the message box, and a deferred deletion waits for the
    // message box's own event loop to end.
    delete m_exportProgress.data();
    m_control->menuItem(kMenuExportPicture)->setEnabled(true);
    // A cancelled export says nothing; a failed one says why.
    if (!result.ok && !result.message.empty())
        showError(QString::fromStdString(result.message));
}

std::optional<PictureOptions> LumivexApp::askForExportOptions(const PictureOptions& initial, QSize preview)
{
    ExportDialog dialog(initial, preview, dialogOwner());
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choices();
}

QString LumivexApp::askForExportPath(ImageFormat& type)
{
    // Outlives the dialog, which keeps a pointer to it.
    NameOnlyIconProvider icons;
    QFileDialog dialog(dialogOwner(), QString::fromUtf8(kExportTitle));
    dialog.setObjectName(QStringLiteral("exportChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const ExportTypeEntry& entry : kExportTypes)
        filters << QString::fromUtf8(entry.filter);
    dialog.setNameFilters(filters);
    const ExportTypeEntry& initial = exportTypeEntry(type);
    dialog.selectNameFilter(QString::fromUtf8(initial.filter));
    dialog.setDirectory(QDir::currentPath());
    dialog.selectFile(QStringLiteral("%1.%2").arg(QString::fromUtf8(kExportOfferedStem), QString::fromUtf8(initial.extension)));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (const ExportTypeEntry* selected = exportTypeEntry(dialog.selectedNameFilter()))
        type = selected->format;
    return dialog.selectedFiles().value(0);
}

ExportFunction LumivexApp::exportFunction() const
{
    return [](const std::string& path, const SceneParams& params, const ExportOptions& options,
               const ExportProgress& progress) { return lumivex::exportPicture(path, params, options, progress); };
}

QWidget* LumivexApp::dialogOwner() const
{
    if (QApplication::activeWindow() == m_preview.get())
        return m_preview.get();
    return m_control.get();
}

QString LumivexApp::askForPicturePath(const QString& folder)
{
    // Outlives the dialog, which keeps a pointer to it.
    NameOnlyIconProvider icons;
    QFileDialog dialog(dialogOwner(), QString::fromUtf8(kPictureChooserTitle));
    dialog.setObjectName(QStringLiteral("pictureChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The chooser knows its entries by name: it never reads a file to show it.
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromUtf8(kPictureChooserFilter));
    dialog.setDirectory(folder);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString LumivexApp::askForPath(const FileCommandSpec& command)
{
    // Outlives the dialog, which keeps a pointer to it.
    NameOnlyIconProvider icons;
    QFileDialog dialog(dialogOwner(), QString::fromUtf8(command.title));
    dialog.setObjectName(QStringLiteral("fileChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The chooser knows its entries by name: it never reads a file to show it.
    dialog.setIconProvider(&icons);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(command.mode == ChooserMode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A load may name a file that does not exist; the load then reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromUtf8(command.nameFilter));
    const auto [folder, name] = chooserStart(command);
    dialog.setDirectory(folder);
    dialog.selectFile(name);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void LumivexApp::showError(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumivex"), message, QMessageBox::Ok, dialogOwner());
    box.setObjectName(QStringLiteral("errorMessage"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<QColor> LumivexApp::askForColor(const QColor& initial)
{
    QColorDialog dialog(initial, dialogOwner());
    dialog.setObjectName(QStringLiteral("colorChooser"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

std::optional<QFont> LumivexApp::askForFont(const QFont& initial)
{
    QFontDialog dialog(initial, dialogOwner());
    dialog.setObjectName(QStringLiteral("fontChooser"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont();
}

void LumivexApp::takeSwatches()
{
    std::optional<SwatchImages> images;
    {
        const std::lock_guard lock(m_mailbox.mutex);
        images.swap(m_mailbox.swatches);
    }
    if (images)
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
        const PackedColor color = m_params.*swatch.color;
        QPixmap pixmap(kSwatchSize, kSwatchSize);
        pixmap.fill(QColor(redOf(color), greenOf(color), blueOf(color)));
        m_control->swatch(swatch.control)->setPixmap(pixmap);
    }
}

void LumivexApp::schedulePresentation()
{
    if (m_pacer.tryAcquire()) {
        presentNow();
        return;
    }
    // Presented as soon as the pacing allows, not a whole interval after the refusal.
    if (!m_presentTimer.isActive()) {
        const std::int64_t waitMs = (m_pacer.waitNs() + 999'999) / 1'000'000;
        m_presentTimer.start(static_cast<int>(std::clamp<std::int64_t>(waitMs, 1, 17)));
    }
}

void LumivexApp::presentNow()
{
    if (!m_worker || !m_surface)
        return;
    // A copy of the worker's hand-over: presenting holds no lock of the worker.
    const FinishedFrame finished = m_worker->finishedFrame();
    if (!finished.renderFailed) {
        m_renderFailureTold = false;
    } else if (!m_renderFailureTold) {
        // Once, not at every slider step that fails again; the box opens after this pass.
        m_renderFailureTold = true;
        QMetaObject::invokeMethod(
            this, [this] { showError(tr("Das Bild konnte nicht berechnet werden: zu wenig Speicher.")); },
            Qt::QueuedConnection);
    }
    m_control->showPictureReason(QString::fromStdString(finished.pictureReason));
    // A failed render leaves the last good frame, which is on show already.
    if (finished.sequence == m_presentedSequence)
        return;
    // Only a finished frame is ever handed out, at the size and scale it was rendered
    // at: its reduction is scale * width x scale * height device pixels.
    const int scale = finished.scale;
    presentPreview(*m_surface, finished.frame.get(), scale * finished.params.width, scale * finished.params.height);
    m_presentedSequence = finished.sequence;
    m_presentedParams = finished.params;
    m_presentedScale = scale;
    ++m_presentedFrames;
    m_preview->setSurfaceScale(scale);
    m_preview->update();
}

void LumivexApp::followScreenScale()
{
    if (!m_preview || !m_worker || !m_surface)
        return;
    // The surface was made for the largest ratio; a screen added later with a larger one
    // gets the largest scale the surface holds.
    const int scale = std::min(m_preview->screenScale(), m_surfaceScale);
    if (scale == m_renderScale)
        return;
    m_renderScale = scale;
    m_worker->setRenderScale(scale);
    requestRender();
}

FileCommandResult LumivexApp::saveShownImage(const std::string& path)
{
    // What the preview presented last, at the record's size.
    if (m_presentedScale == 1)
        return saveImageCommand(path, m_surface->raster(), m_params.width, m_params.height);
    // The surface holds device pixels: the picture is made again at scale 1, exactly as a
    // surface of ratio 1 would hold it.
    OutputSurface shown(m_screenSize.width(), m_screenSize.height());
    if (!presentAtScaleOne(shown, m_presentedParams, m_dpiY, m_pictureFolder))
        return { false, path, tr("Das Bild konnte nicht berechnet werden: zu wenig Speicher.").toStdString() };
    return saveImageCommand(path, shown.raster(), m_params.width, m_params.height);
}

} // namespace lumivex
