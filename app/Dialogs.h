#pragma once
// What the program asks the user: the file, picture, colour and font choosers, the export
// dialog, the picture's size, the gallery of looks, the questions about unsaved changes
// and about a recovery copy, the message box and a quiet note, behind one small interface.
// QtDialogs shows the toolkit's own dialogs (never the desktop's native ones), modal to the
// whole program (the note alone is not), owned by the window that has the focus; tests
// answer instead of the user with a class of their own.
//
// Everything here runs on the user-interface thread.

#include "UnsavedChanges.h"

#include "files/Export.h"
#include "files/FileCommands.h"
#include "looks/Looks.h"
#include "render/Picture.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace lumivex {

// The chooser of "Durchsuchen": its title and its one type entry.
inline constexpr const char* kPictureChooserTitle = QT_TRANSLATE_NOOP("lumivex::Dialogs", "Hintergrundbild wählen");
// The picture chooser's filter: "Bilder (*.png *.jpg *.jpeg *.bmp)", from the extensions a
// background picture may have.
QString pictureChooserFilter();

// Where a chooser opens and the name it offers (with its extension).
struct ChooserStart {
    QString folder;
    QString name;
};

// Where a chooser that saves the document or its picture opens and the name it offers
// before the extension, which depends on the chooser.
struct ChooserStem {
    QString folder;
    QString stem;

    ChooserStart withExtension(const QString& extension) const
    {
        return { folder, stem + QLatin1Char('.') + extension };
    }
};

// The answer about a recovery copy a program left (Recovery.h). Keep: the box was closed
// without an answer; the copy stays for the next start.
enum class RecoveryAnswer { Restore, Discard, Keep };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chooser of a file command, opening at `start`: the path as chosen, or an empty
    // text when the user cancels.
    virtual QString askForPath(QWidget* owner, const FileCommandSpec& command, const ChooserStart& start) = 0;
    // The message box of a failure.
    virtual void showError(QWidget* owner, const QString& message) = 0;
    // Whether to save the changes of `openFile` (empty: the unnamed record).
    virtual UnsavedChangesAnswer askAboutUnsavedChanges(QWidget* owner, const QString& openFile) = 0;
    // Nothing when the user cancels.
    virtual std::optional<QColor> askForColor(QWidget* owner, const QColor& initial) = 0;
    virtual std::optional<QFont> askForFont(QWidget* owner, const QFont& initial) = 0;
    // The picture chooser, opening in `folder`: the path as chosen (absolute), or an empty
    // text when the user cancels.
    virtual QString askForPicturePath(QWidget* owner, const QString& folder) = 0;
    // The export dialog: nothing when the user cancels.
    virtual std::optional<PictureOptions> askForExportOptions(QWidget* owner, const PictureOptions& initial,
        QSize preview) = 0;
    // The export's chooser, opening at `start` on the entry `type`; an empty text when the
    // user cancels, else the path as chosen and, in `type`, the entry selected at the end.
    virtual QString askForExportPath(QWidget* owner, ImageFormat& type, const ChooserStart& start) = 0;
    // "Bildgröße …", opening on `current`; `screen` is the largest size the preview can
    // take. Nothing when the user cancels.
    virtual std::optional<QSize> askForPictureSize(QWidget* owner, QSize current, QSize screen) = 0;
    // The gallery of looks (LookGallery.h) for `record`, whose background picture is
    // resolved against `pictureFolder`: the look taken, or nothing when the user closes it.
    virtual std::optional<Look> askForLook(QWidget* owner, const LookFolders& folders, const SceneParams& record,
        const std::string& pictureFolder) = 0;
    // The name of the user's own look for "Als Vorlage speichern …", offering `suggestion`;
    // nothing when the user cancels.
    virtual std::optional<QString> askForLookName(QWidget* owner, const QString& suggestion) = 0;
    // Whether the user's own look `name` is to be replaced by the current one.
    virtual bool askToReplaceLook(QWidget* owner, const QString& name) = 0;
    // Whether to restore the recovery copy of `openFile` (empty: an unnamed record)
    // written at `writtenAt` by a program that ended without closing, or to discard it.
    virtual RecoveryAnswer askAboutRecovery(QWidget* owner, const QDateTime& writtenAt, const QString& openFile) = 0;
    // A note that neither waits nor takes the focus.
    virtual void showNote(QWidget* owner, const QString& message) = 0;
};

// The toolkit's dialogs.
class QtDialogs : public Dialogs {
public:
    QString askForPath(QWidget* owner, const FileCommandSpec& command, const ChooserStart& start) override;
    void showError(QWidget* owner, const QString& message) override;
    UnsavedChangesAnswer askAboutUnsavedChanges(QWidget* owner, const QString& openFile) override;
    std::optional<QColor> askForColor(QWidget* owner, const QColor& initial) override;
    std::optional<QFont> askForFont(QWidget* owner, const QFont& initial) override;
    QString askForPicturePath(QWidget* owner, const QString& folder) override;
    std::optional<PictureOptions> askForExportOptions(QWidget* owner, const PictureOptions& initial,
        QSize preview) override;
    QString askForExportPath(QWidget* owner, ImageFormat& type, const ChooserStart& start) override;
    std::optional<QSize> askForPictureSize(QWidget* owner, QSize current, QSize screen) override;
    std::optional<Look> askForLook(QWidget* owner, const LookFolders& folders, const SceneParams& record,
        const std::string& pictureFolder) override;
    std::optional<QString> askForLookName(QWidget* owner, const QString& suggestion) override;
    bool askToReplaceLook(QWidget* owner, const QString& name) override;
    RecoveryAnswer askAboutRecovery(QWidget* owner, const QDateTime& writtenAt, const QString& openFile) override;
    void showNote(QWidget* owner, const QString& message) override;
};

} // namespace lumivex
