/*
 * Builds a dialog with spin boxes for width and height, a row of buttons that fill both boxes from
 * kCommonPictureSizes, a note shown when the screen limits the preview, and accept and cancel
 * buttons. The dialog applies nothing itself. chosenSize reads the boxes' current values, so the
 * caller takes them after the dialog is accepted.
 */
#include "PictureSizeDialog.h"

#include "ControlWindow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace lumivex {

namespace {

QSpinBox* sideBox(int value, const char* objectName, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setRange(1, kMaxPreviewSide);
    box->setSuffix(QStringLiteral(" px"));
    // Digits without a thousands separator, as the sizes are written everywhere else.
    box->setLocale(QLocale::c());
    // The opening value is clamped to the box's range, so a current width of 0 opens as 1.
    box->setValue(std::clamp(value, 1, kMaxPreviewSide));
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

} // namespace

PictureSizeDialog::PictureSizeDialog(QSize current, QSize screen, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("pictureSizeDialog"));
    // The item's caption without its dots.
    setWindowTitle(tr("Bildgröße"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFont(controlWindowFont());

    auto* layout = new QVBoxLayout(this);

    auto* sides = new QGroupBox(tr(" Größe in Pixeln "), this);
    auto* form = new QFormLayout(sides);
    m_width = sideBox(current.width(), "pictureWidth", sides);
    m_height = sideBox(current.height(), "pictureHeight", sides);
    form->addRow(tr("&Breite"), m_width);
    form->addRow(tr("&Höhe"), m_height);
    layout->addWidget(sides);

    auto* common = new QGroupBox(tr(" Übliche Größen "), this);
    auto* commonRow = new QHBoxLayout(common);
    for (const CommonPictureSize& size : kCommonPictureSizes) {
        auto* button = new QPushButton(QStringLiteral("%1 × %2").arg(size.width).arg(size.height), common);
        button->setObjectName(QStringLiteral("pictureSize%1x%2").arg(size.width).arg(size.height));
        // The text was marked with QT_TRANSLATE_NOOP under this class's context, so tr looks it up
        // here under the same context.
        button->setToolTip(tr(size.use));
        // A click fills in the sides; only the dialog's own button takes them.
        button->setAutoDefault(false);
        // size is captured by value, so each button keeps its own pair after the loop ends.
        connect(button, &QPushButton::clicked, this, [this, size] {
            m_width->setValue(size.width);
            m_height->setValue(size.height);
        });
        commonRow->addWidget(button);
    }
    layout->addWidget(common);

    // An invalid or empty size carries no information about the screen, so no note is shown; the
    // note appears only when a side of the screen is below the largest side a picture may have.
    if (screen.isValid() && !screen.isEmpty() && (screen.width() < kMaxPreviewSide || screen.height() < kMaxPreviewSide)) {
        auto* limit = new QLabel(tr("Das Vorschaufenster wird höchstens so groß wie der Bildschirm (%1 × %2); "
                                    "größere Bilder über „Bild exportieren …“.")
                                     .arg(screen.width())
                                     .arg(screen.height()),
            this);
        limit->setObjectName(QStringLiteral("pictureSizeLimit"));
        limit->setWordWrap(true);
        layout->addWidget(limit);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* accept = buttons->addButton(tr("Übernehmen"), QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("pictureSizeAccept"));
    // With the size buttons not auto-default, Enter in a spin box presses this button and accepts
    // the dialog.
    accept->setDefault(true);
    QPushButton* reject = buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    reject->setObjectName(QStringLiteral("pictureSizeReject"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Focus and a selected width let the user type a new width straight away, replacing the old
    // one.
    m_width->setFocus();
    m_width->selectAll();
}

QSize PictureSizeDialog::chosenSize() const
{
    // Both sides come from the boxes, so they always lie within 1 to kMaxPreviewSide.
    return { m_width->value(), m_height->value() };
}

} // namespace lumivex
