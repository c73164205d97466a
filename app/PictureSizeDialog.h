#pragma once
// The dialog of "Bildgröße …" (menu "Bearbeiten"): the picture's width and height in
// pixels, which the preview window's client area then takes, with buttons for a few
// common sizes. The sides range over what the record's width and height may hold (1 to
// kMaxPreviewSide); when the screen is smaller, the dialog says that the preview stops
// at its size. User-interface thread only.

#include "core/Limits.h"

#include <QDialog>
#include <QSize>

#include <array>

class QSpinBox;

namespace lumivex {

// The sizes the dialog offers at a click, in its order.
struct CommonPictureSize {
    int width;
    int height;
    const char* use; // what the size is for, the button's tooltip
};
inline constexpr auto kCommonPictureSizes = std::to_array<CommonPictureSize>({
    { 1200, 630, QT_TRANSLATE_NOOP("lumivex::PictureSizeDialog", "Vorschaubild eines Links in sozialen Netzen") },
    { 1920, 1080, QT_TRANSLATE_NOOP("lumivex::PictureSizeDialog", "Full HD, ein ganzer Bildschirm") },
    { 800, 200, QT_TRANSLATE_NOOP("lumivex::PictureSizeDialog", "Die Größe, mit der Lumivex beginnt") },
});

constexpr bool commonSizesFitTheRecord()
{
    for (const CommonPictureSize& size : kCommonPictureSizes)
        if (size.width < 1 || size.height < 1 || size.width > kMaxPreviewSide || size.height > kMaxPreviewSide)
            return false;
    return true;
}
static_assert(commonSizesFitTheRecord(), "a common size lies outside the record's range");

class PictureSizeDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on `current`. `screen`: the largest client size the preview window can take;
    // an empty size says nothing about it.
    PictureSizeDialog(QSize current, QSize screen, QWidget* parent = nullptr);

    QSize chosenSize() const;

private:
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
};

} // namespace lumivex
