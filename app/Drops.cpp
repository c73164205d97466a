/*
 * Decides what a dragged file means and filters drag events on watched windows and fields.
 * droppedKind judges the data by its one local path's extension; the event filter uses it for
 * enter, move and drop alike, refusing anything else. It passes on only plain text dragged onto a
 * field. An accepted drop is told by a queued signal.
 */
#include "Drops.h"

#include "files/PathRules.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace lumivex {

namespace {

// Only watched fields carry this property: isValid() tells a field from a window, and its value
// tells whether the field takes pictures.
constexpr const char* kPictureFieldProperty = "lumivexPictureField";

} // namespace

DroppedKind droppedKind(const QMimeData* data, bool onPictureField, QString* path)
{
    if (!data || !data->hasUrls())
        return DroppedKind::None;
    const QList<QUrl> urls = data->urls();
    // Two files dragged together, or a remote URL, give None.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return DroppedKind::None;
    const QString local = urls.first().toLocalFile();
    if (local.isEmpty())
        return DroppedKind::None;
    DroppedKind kind = DroppedKind::None;
    // A settings file is checked first, so it is taken on any widget; a picture only on the
    // picture field.
    if (isSettingsFileName(local.toStdString()))
        kind = DroppedKind::SettingsFile;
    else if (onPictureField && isPictureFileName(local.toStdString()))
        kind = DroppedKind::Picture;
    if (kind != DroppedKind::None && path)
        *path = local;
    return kind;
}

FileDrops::FileDrops(QObject* parent)
    : QObject(parent)
{
}

void FileDrops::watchWindow(QWidget* window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

void FileDrops::watchField(QWidget* field, bool pictureField)
{
    field->setProperty(kPictureFieldProperty, pictureField);
    field->installEventFilter(this);
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event); // enter and move events are drop events
    const bool onField = watched->property(kPictureFieldProperty).isValid();
    // Text goes into a field as the field has it; a window has nothing to do with it.
    if (onField && !drop->mimeData()->hasUrls())
        return QObject::eventFilter(watched, event);
    QString path;
    // On a window the property is invalid, so toBool() gives false and only settings files pass.
    const DroppedKind kind = droppedKind(drop->mimeData(), watched->property(kPictureFieldProperty).toBool(), &path);
    // Nothing is taken while a dialog holds the program.
    if (kind == DroppedKind::None || QApplication::activeModalWidget()) {
        drop->ignore();
        return true;
    }
    // Copy is asked for when offered; otherwise the source's proposed action stays.
    if (drop->possibleActions() & Qt::CopyAction)
        drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // After the drop has returned to its source.
        QMetaObject::invokeMethod(
            this,
            [this, kind, path] {
                if (kind == DroppedKind::SettingsFile)
                    emit settingsFileDropped(path);
                else
                    emit pictureDropped(path);
            },
            Qt::QueuedConnection);
    }
    // Accepted enter, move and drop events are all consumed here.
    return true;
}

} // namespace lumivex
