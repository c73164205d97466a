#pragma once
// Files dropped on the program's windows.
//
// A drop of one local file is taken by kind, told by its extension (any case):
// - a settings file (".lvx") on either window, anywhere in it: settingsFileDropped;
// - a picture (".png", ".jpg", ".jpeg", ".bmp") on the background picture's field:
//   pictureDropped.
// Every other drop is refused, also by the edit fields, which would otherwise insert the
// dropped file's URL as text; dragged plain text still goes into a field as before.
// Whether the file can be read is for the receiver to find out.
//
// The signals are queued: the receiver may open dialogs, and the drag's source waits
// until the drop handler returns.
//
// Threads: the user-interface thread only.

#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

namespace lumivex {

enum class DroppedKind { None, SettingsFile, Picture };

// What a drop of `data` on a widget means: a drop of one local file, and on the picture
// field (`onPictureField`) a picture too. `path` receives the local path.
DroppedKind droppedKind(const QMimeData* data, bool onPictureField, QString* path = nullptr);

class FileDrops : public QObject {
    Q_OBJECT
public:
    explicit FileDrops(QObject* parent = nullptr);

    // Takes drops on `window` (and on whatever in it takes no drops of its own).
    void watchWindow(QWidget* window);
    // Takes drops on an edit field in a watched window; the picture field takes pictures.
    void watchField(QWidget* field, bool pictureField);

signals:
    void settingsFileDropped(const QString& path);
    void pictureDropped(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lumivex
