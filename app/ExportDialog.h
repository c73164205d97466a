#pragma once
// The dialog of "Bild exportieren …": the size as a factor of the preview's size (1 to 16)
// with the resulting pixel size, the edge smoothing (2×, 4× or 8× supersampling) and a
// transparent background. A picture with a side above kMaxPictureSide is refused: the
// pixel size says so and the dialog cannot be accepted.
//
// Also here: what the export's file chooser offers, and how its answer becomes a file
// name and a format. User-interface thread only.

#include "core/Limits.h"
#include "files/Export.h"
#include "render/Picture.h"

#include <QDialog>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lumivex {

// The supersampling factors the dialog offers, in its order; the first is the default.
inline constexpr std::array<int, 3> kSmoothingChoices { 2, 4, 8 };
static_assert(std::all_of(kSmoothingChoices.begin(), kSmoothingChoices.end(), isPictureSupersample),
    "every smoothing the dialog offers is a supersampling a picture may have");

inline constexpr const char* kExportTitle = QT_TRANSLATE_NOOP("lumivex::ExportDialog", "Bild exportieren");
inline constexpr const char* kExportOfferedStem = QT_TRANSLATE_NOOP("lumivex::ExportDialog", "Unbenennt");

// The type entries of the export's chooser.
struct ExportTypeEntry {
    ImageFormat format;
    const char* filter; // the entry as the chooser lists it (German; shown translated)
};
inline constexpr std::array<ExportTypeEntry, 4> kExportTypes { {
    { ImageFormat::Png, QT_TRANSLATE_NOOP("lumivex::ExportDialog", "PNG-Bild (*.png)") },
    { ImageFormat::Bmp, QT_TRANSLATE_NOOP("lumivex::ExportDialog", "BMP-Bild (*.bmp)") },
    { ImageFormat::Svg, QT_TRANSLATE_NOOP("lumivex::ExportDialog", "SVG-Grafik (*.svg)") },
    { ImageFormat::Pdf, QT_TRANSLATE_NOOP("lumivex::ExportDialog", "PDF-Dokument (*.pdf)") },
} };

const ExportTypeEntry& exportTypeEntry(ImageFormat format);
// The entry as the chooser lists it, in the program's language.
QString exportFilterText(const ExportTypeEntry& entry);
// The entry of a filter text as the chooser shows it, in the program's language; nullptr
// for any other text.

const ExportTypeEntry* exportTypeEntry(const QString& filter);

// The file an export writes and its format: a name ending in ".png", ".bmp", ".svg" or
// ".pdf" (any case) is taken as it is, in the format it names, whatever entry is selected; any other name
// (none, or another extension, or a bare dot) gets the selected entry's extension
// appended, as the other save commands do.
struct ExportTarget {
    QString path;
    ImageFormat format;
};
ExportTarget exportTarget(const QString& chosen, ImageFormat selectedEntry);

// "1.600 × 400 Pixel" for the picture of a preview at a factor; for a picture with a side
// above kMaxPictureSide a second line says why it cannot be made.
QString exportSizeText(QSize preview, int scale);

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    ExportDialog(const PictureOptions& initial, QSize preview, QWidget* parent = nullptr);

    PictureOptions choices() const;
    // Whether the choices give a picture that can be made.
    bool acceptable() const;

    void accept() override;

private:
    void showPixelSize();

    QSize m_preview;
    QSpinBox* m_scale = nullptr;
    QLabel* m_pixelSize = nullptr;
    QButtonGroup* m_smoothing = nullptr;
    QCheckBox* m_transparent = nullptr;
    QPushButton* m_accept = nullptr;
};

} // namespace lumivex
