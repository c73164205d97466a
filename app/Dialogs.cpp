/*
 * Opens the program's modal dialogs for the QtDialogs methods: file choosers, export options,
 * picture size, the look gallery and look name, the replace question, errors, and colour and font
 * choosers. Every file chooser goes through chooseFile, which builds one toolkit dialog from a
 * FileChooserSetup and returns the path together with the type entry chosen; the public methods
 * differ only in the setup they fill in. Each dialog built here is modal to the whole program and
 * run with exec(), and a cancel comes back as an empty string, false or std::nullopt. The
 * unsaved-changes, recovery and note questions are passed on to free functions.
 */
#include "Dialogs.h"

#include "ExportDialog.h"
#include "LookGallery.h"
#include "NameOnlyIconProvider.h"
#include "PictureSizeDialog.h"
#include "Recovery.h"

#include "files/PathRules.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace lumivex {

// For example, extensions "png" and "jpg" give the pattern list "*.png *.jpg", which fills %1 of
// the translated "Bilder (%1)".
QString pictureChooserFilter()
{
    QStringList patterns;
    for (const char* extension : kPictureExtensions)
        patterns << QStringLiteral("*.") + QString::fromUtf8(extension);
    return QCoreApplication::translate("lumivex::Dialogs", "Bilder (%1)").arg(patterns.join(QLatin1Char(' ')));
}

namespace {

// What differs between the program's file choosers.
struct FileChooserSetup {
    const char* objectName;
    QString title;
    QFileDialog::AcceptMode acceptMode;
    QFileDialog::FileMode fileMode;
    QStringList filters;
    QString selectedFilter; // empty: the first
    QString folder;
    QString offeredName;    // empty: none
};

// The chosen path (empty when the user cancels) and the type entry selected at the end.
struct FileChoice {
    QString path;
    QString filter;
};

// The one set-up of every file chooser: the toolkit's own dialog, modal to the whole
// program, which knows its entries by name (it never reads a file to show it) and leaves
// the question about an existing file to the command.
FileChoice chooseFile(QWidget* owner, const FileChooserSetup& setup)
{
    // Outlives the dialog, which keeps a pointer to it.
    NameOnlyIconProvider icons;
    QFileDialog dialog(owner, setup.title);
    dialog.setObjectName(QString::fromLatin1(setup.objectName));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(setup.acceptMode);
    dialog.setFileMode(setup.fileMode);
    dialog.setNameFilters(setup.filters);
    // Without a selected filter the chooser opens on the first entry of setup.filters.
    if (!setup.selectedFilter.isEmpty())
        dialog.selectNameFilter(setup.selectedFilter);
    dialog.setDirectory(setup.folder);
    // Fills the name field with the offered name, so a save can be confirmed without typing.
    if (!setup.offeredName.isEmpty())
        dialog.selectFile(setup.offeredName);
    dialog.setWindowModality(Qt::ApplicationModal);
    // A cancel returns a FileChoice with both path and filter empty; callers read the empty path
    // as the cancel.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) yields an empty string rather than failing when the list is empty, and only the
    // first selected file is used.
    return { dialog.selectedFiles().value(0), dialog.selectedNameFilter() };
}

} // namespace

QString QtDialogs::askForPath(QWidget* owner, const FileCommandSpec& command, const ChooserStart& start)
{
    // The command decides between an open and a save chooser, and its single name filter is the
    // only type entry offered. The start folder and name come from the caller.
    return chooseFile(owner,
        // The commands' titles are the menu's captions, translated with them.
        { "fileChooser", QCoreApplication::translate("lumivex::ControlWindow", command.title),
            command.mode == ChooserMode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave,
            // A load may name a file that does not exist; the load then reports it.
            QFileDialog::AnyFile, { QString::fromUtf8(command.nameFilter) }, {}, start.folder, start.name })
        .path;
}

QString QtDialogs::askForPicturePath(QWidget* owner, const QString& folder)
{
    // ExistingFile lets the picture chooser accept only a file that is already there.
    return chooseFile(owner,
        { "pictureChooser", QCoreApplication::translate("lumivex::Dialogs", kPictureChooserTitle), QFileDialog::AcceptOpen,
            QFileDialog::ExistingFile, { pictureChooserFilter() }, {}, folder, {} })
        .path;
}

QString QtDialogs::askForExportPath(QWidget* owner, ImageFormat& type, const ChooserStart& start)
{
    QStringList filters;
    // The export chooser offers one type entry per kExportTypes row, in that order.
    for (const ExportTypeEntry& entry : kExportTypes)
        filters << exportFilterText(entry);
    // The incoming type picks the entry the chooser opens on.
    const ExportTypeEntry& initial = exportTypeEntry(type);
    const FileChoice choice = chooseFile(owner,
        { "exportChooser", ExportDialog::tr(kExportTitle), QFileDialog::AcceptSave, QFileDialog::AnyFile, filters,
            exportFilterText(initial), start.folder, start.name });
    // On cancel `type` keeps the value it came in with.
    if (choice.path.isEmpty())
        return {};
    // `type` is both input and output: it changes only when the chosen entry's text maps back to
    // an export type; otherwise the incoming type stays.
    if (const ExportTypeEntry* selected = exportTypeEntry(choice.filter))
        type = selected->format;
    return choice.path;
}

std::optional<PictureOptions> QtDialogs::askForExportOptions(QWidget* owner, const PictureOptions& initial,
    QSize preview)
{
    ExportDialog dialog(initial, preview, owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The choices are read only after the dialog was accepted.
    return dialog.choices();
}

std::optional<QSize> QtDialogs::askForPictureSize(QWidget* owner, QSize current, QSize screen)
{
    PictureSizeDialog dialog(current, screen, owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenSize();
}

std::optional<Look> QtDialogs::askForLook(QWidget* owner, const LookFolders& folders, const SceneParams& record,
    const std::string& pictureFolder)
{
    LookGallery gallery(folders, record, pictureFolder, owner);
    gallery.setWindowModality(Qt::ApplicationModal);
    if (gallery.exec() != QDialog::Accepted)
        return std::nullopt;
    return gallery.chosenLook();
}

std::optional<QString> QtDialogs::askForLookName(QWidget* owner, const QString& suggestion)
{
    QInputDialog ask(owner);
    ask.setObjectName(QStringLiteral("lookNameInput"));
    ask.setWindowTitle(QCoreApplication::translate("lumivex::Dialogs", "Als Vorlage speichern"));
    ask.setLabelText(QCoreApplication::translate("lumivex::Dialogs", "Name der neuen Vorlage:"));
    ask.setTextValue(suggestion);
    ask.setOkButtonText(QCoreApplication::translate("lumivex::Dialogs", "Speichern"));
    ask.setCancelButtonText(QCoreApplication::translate("lumivex::Dialogs", "Abbrechen"));
    ask.setWindowModality(Qt::ApplicationModal);
    if (ask.exec() != QDialog::Accepted)
        return std::nullopt;
    // Leading and trailing blanks are dropped, so an all-blank entry comes back as an empty string
    // and not as std::nullopt; the caller has to reject it.
    return ask.textValue().trimmed();
}

bool QtDialogs::askToReplaceLook(QWidget* owner, const QString& name)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Lumivex"),
        QCoreApplication::translate("lumivex::Dialogs", "Eine eigene Vorlage „%1“ gibt es schon. Ersetzen?").arg(name),
        QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("lookReplaceQuestion"));
    QPushButton* replace = box.addButton(QCoreApplication::translate("lumivex::Dialogs", "Ersetzen"), QMessageBox::AcceptRole);
    box.addButton(QCoreApplication::translate("lumivex::Dialogs", "Abbrechen"), QMessageBox::RejectRole);
    // As the default button, "Ersetzen" is what Enter presses.
    box.setDefaultButton(replace);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // The answer is true only when "Ersetzen" was clicked; "Abbrechen" or any other way of closing
    // the box gives false.
    return box.clickedButton() == replace;
}

void QtDialogs::showError(QWidget* owner, const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumivex"), message, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("errorMessage"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

UnsavedChangesAnswer QtDialogs::askAboutUnsavedChanges(QWidget* owner, const QString& openFile)
{
    // The namespace qualifier is needed: inside this member, the unqualified name would find the
    // member itself and call it recursively.
    return lumivex::askAboutUnsavedChanges(owner, openFile);
}

RecoveryAnswer QtDialogs::askAboutRecovery(QWidget* owner, const QDateTime& writtenAt, const QString& openFile)
{
    return askAboutRecoveryBox(owner, writtenAt, openFile);
}

void QtDialogs::showNote(QWidget* owner, const QString& message)
{
    showNoteBox(owner, message);
}

std::optional<QColor> QtDialogs::askForColor(QWidget* owner, const QColor& initial)
{
    QColorDialog dialog(initial, owner);
    dialog.setObjectName(QStringLiteral("colorChooser"));
    // As with the file choosers, the toolkit's own dialog is used instead of the platform's.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

std::optional<QFont> QtDialogs::askForFont(QWidget* owner, const QFont& initial)
{
    QFontDialog dialog(initial, owner);
    dialog.setObjectName(QStringLiteral("fontChooser"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont();
}

} // namespace lumivex
