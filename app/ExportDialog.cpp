/*
 * Maps the chooser's type entries to formats, turns the chooser's answer into a path and format,
 * and writes the pixel-size text. It also builds the export dialog. The dialog has a scale spin
 * box, one radio button per smoothing factor and a transparency box. Every scale change rewrites
 * the size label and enables the accept button only when acceptable() holds. accept() checks the
 * same test again, and choices() reads the three controls back.
 */
#include "ExportDialog.h"

#include "ControlWindow.h"
#include "Language.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace lumivex {

// A format with no entry falls back to the first entry, PNG.
const ExportTypeEntry& exportTypeEntry(ImageFormat format)
{
    for (const ExportTypeEntry& entry : kExportTypes)
        if (entry.format == format)
            return entry;
    return kExportTypes[0];
}

QString exportFilterText(const ExportTypeEntry& entry)
{
    return ExportDialog::tr(entry.filter);
}

// The comparison is against the translated text, so the filter must be in the language the chooser
// was given.
const ExportTypeEntry* exportTypeEntry(const QString& filter)
{
    for (const ExportTypeEntry& entry : kExportTypes)
        if (filter == exportFilterText(entry))
            return &entry;
    return nullptr;
}

ExportTarget exportTarget(const QString& chosen, ImageFormat selectedEntry)
{
    // A name whose extension imageFormatOf recognizes keeps its name and that format. For example,
    // "bild.PDF" with PNG selected stays a PDF, while "bild" becomes "bild.png".
    if (const std::optional<ImageFormat> named = imageFormatOf(chosen.toStdString()))
        return { chosen, *named };
    const ExportTypeEntry& entry = exportTypeEntry(selectedEntry);
    return { chosen + QLatin1Char('.') + QString::fromUtf8(imageExtension(entry.format)), entry.format };
}

namespace {

QString tooLargeText()
{
    return ExportDialog::tr("Zu groß: höchstens %1 Pixel je Seite").arg(programLocale().toString(kMaxPictureSide));
}

} // namespace

QString exportSizeText(QSize preview, int scale)
{
    const QLocale locale = programLocale();
    // The products are taken in 64 bits so a large preview times the scale cannot overflow int
    // before the comparison.
    const std::int64_t w = std::int64_t { preview.width() } * scale;
    const std::int64_t h = std::int64_t { preview.height() } * scale;
    QString text = ExportDialog::tr("%1 × %2 Pixel").arg(locale.toString(qlonglong(w)), locale.toString(qlonglong(h)));
    // A picture is refused if either side is above kMaxPictureSide, not only both.
    if (w > kMaxPictureSide || h > kMaxPictureSide)
        text += QLatin1Char('\n') + tooLargeText();
    return text;
}

ExportDialog::ExportDialog(const PictureOptions& initial, QSize preview, QWidget* parent)
    : QDialog(parent)
    , m_preview(preview)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(tr(kExportTitle));
    // This removes the title bar's help button, which the dialog has no use for.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFont(controlWindowFont());

    auto* layout = new QVBoxLayout(this);

    auto* size = new QGroupBox(tr(" Größe "), this);
    auto* sizeRow = new QHBoxLayout(size);
    auto* factorLabel = new QLabel(tr("Faktor"), size);
    m_scale = new QSpinBox(size);
    m_scale->setObjectName(QStringLiteral("exportScale"));
    m_scale->setRange(1, kMaxPictureScale);
    m_scale->setSuffix(QStringLiteral("×"));
    // A stored scale outside 1..kMaxPictureScale is clamped rather than left to the spin box.
    m_scale->setValue(std::clamp(initial.scale, 1, kMaxPictureScale));
    factorLabel->setBuddy(m_scale);
    m_pixelSize = new QLabel(size);
    m_pixelSize->setObjectName(QStringLiteral("exportPixelSize"));
    // Room for the refusal's second line from the start, so the dialog never jumps.
    m_pixelSize->setMinimumSize(m_pixelSize->fontMetrics().horizontalAdvance(tooLargeText()),
        2 * m_pixelSize->fontMetrics().lineSpacing());
    sizeRow->addWidget(factorLabel);
    sizeRow->addWidget(m_scale);
    sizeRow->addWidget(m_pixelSize, 1);
    layout->addWidget(size);

    auto* smoothing = new QGroupBox(tr(" Kantenglättung "), this);
    smoothing->setToolTip(tr("Gilt für PNG- und BMP-Bilder; SVG und PDF sind Vektorgrafiken"));
    auto* smoothingRow = new QHBoxLayout(smoothing);
    m_smoothing = new QButtonGroup(this);
    for (const int factor : kSmoothingChoices) {
        auto* button = new QRadioButton(QStringLiteral("%1×").arg(factor), smoothing);
        button->setObjectName(QStringLiteral("exportSmoothing%1").arg(factor));
        // Each button's id is its factor, so checkedId() in choices() yields the supersampling
        // directly.
        m_smoothing->addButton(button, factor);
        smoothingRow->addWidget(button);
    }
    smoothingRow->addStretch(1);
    // A stored supersampling that is not among the offered factors finds no button, and the first
    // choice is checked instead.
    QAbstractButton* initialSmoothing = m_smoothing->button(initial.supersample);
    (initialSmoothing ? initialSmoothing : m_smoothing->button(kSmoothingChoices[0]))->setChecked(true);
    layout->addWidget(smoothing);

    m_transparent = new QCheckBox(tr("Transparenter Hintergrund"), this);
    m_transparent->setObjectName(QStringLiteral("exportTransparent"));
    m_transparent->setToolTip(tr("Für PNG, SVG und PDF, nicht für BMP-Bilder"));
    m_transparent->setChecked(initial.transparent);
    layout->addWidget(m_transparent);

    auto* buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(tr("Exportieren …"), QDialogButtonBox::AcceptRole);
    m_accept->setObjectName(QStringLiteral("exportAccept"));
    m_accept->setDefault(true);
    QPushButton* reject = buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    reject->setObjectName(QStringLiteral("exportReject"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);
    layout->addWidget(buttons);

    connect(m_scale, &QSpinBox::valueChanged, this, &ExportDialog::showPixelSize);
    // The call at the end sets the label and the accept button before the dialog is first shown;
    // the connection keeps them current afterwards.
    showPixelSize();
}

PictureOptions ExportDialog::choices() const
{
    // One smoothing button is always checked from the constructor on, so checkedId() never returns
    // -1 here.
    return PictureOptions { m_scale->value(), m_smoothing->checkedId(), m_transparent->isChecked() };
}

bool ExportDialog::acceptable() const
{
    // The preview's size is combined with the scale, so the same factor may be acceptable for one
    // preview and not for another.
    return pictureOptionsValid(choices(), m_preview.width(), m_preview.height());
}

void ExportDialog::accept()
{
    // The button is disabled then; Return in a field must not get past it either.
    if (acceptable())
        QDialog::accept();
}

void ExportDialog::showPixelSize()
{
    m_pixelSize->setText(exportSizeText(m_preview, m_scale->value()));
    m_accept->setEnabled(acceptable());
}

} // namespace lumivex
