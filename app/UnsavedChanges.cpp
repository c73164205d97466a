/*
 * Gives the window title for the open settings file and asks, in an application-modal box, whether
 * to save unsaved changes, mapping the button pressed to Save, Discard or Cancel.
 */
#include "UnsavedChanges.h"

#include "WindowFlags.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace lumivex {

QString documentTitle(const QString& openFile)
{
    const QString program = QString::fromUtf8(kWindowTitle);
    if (openFile.isEmpty())
        return program + QStringLiteral("[*]");
    // Only the file name appears, not its folder: "/a/scene.ini" gives "scene.ini[*] – " followed
    // by the program's title.
    return QStringLiteral("%1[*] – %2").arg(QFileInfo(openFile).fileName(), program);
}

UnsavedChangesAnswer askAboutUnsavedChanges(QWidget* owner, const QString& openFile)
{
    const QString question = openFile.isEmpty()
        ? QCoreApplication::translate("lumivex::UnsavedChanges", "Die Änderungen speichern?")
        : QCoreApplication::translate("lumivex::UnsavedChanges", "Die Änderungen an „%1“ speichern?").arg(QFileInfo(openFile).fileName());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kWindowTitle), question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
    box.setObjectName(QStringLiteral("unsavedChanges"));
    box.setInformativeText(QCoreApplication::translate("lumivex::UnsavedChanges", "Ohne Speichern gehen sie verloren."));
    box.button(QMessageBox::Save)->setText(QCoreApplication::translate("lumivex::UnsavedChanges", "Speichern"));
    box.button(QMessageBox::Discard)->setText(QCoreApplication::translate("lumivex::UnsavedChanges", "Verwerfen"));
    box.button(QMessageBox::Cancel)->setText(QCoreApplication::translate("lumivex::UnsavedChanges", "Abbrechen"));
    // Return saves and Escape cancels, so a stray key press never discards the changes.
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Save))
        return UnsavedChangesAnswer::Save;
    if (clicked == box.button(QMessageBox::Discard))
        return UnsavedChangesAnswer::Discard;
    // Any other outcome, such as Escape or no button recorded, counts as Cancel, so nothing is
    // lost.
    return UnsavedChangesAnswer::Cancel;
}

} // namespace lumivex
