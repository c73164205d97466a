#include "UnsavedChanges.h"

#include "WindowFlags.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>

namespace lumivex {

QString documentTitle(const QString& openFile)
{
    const QString program = QString::fromUtf8(kWindowTitle);
    if (openFile.isEmpty())
        return program + QStringLiteral("[*]");
    return QStringLiteral("%1[*] \u2013 %2").arg(QFileInfo(openFile).fileName(), program);
}

UnsavedChangesAnswer askAboutUnsavedChanges(QWidget* owner, const QString& openFile)
{
    const QString question = openFile.isEmpty()
        ? QStringLiteral("Die \u00C4nderungen speichern?")
        : QStringLiteral("Die \u00C4nderungen an \u201E%1\u201C speichern?").arg(QFileInfo(openFile).fileName());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kWindowTitle), question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
    box.setObjectName(QStringLiteral("unsavedChanges"));
    box.setInformativeText(QStringLiteral("Ohne Speichern gehen sie verloren."));
    box.button(QMessageBox::Save)->setText(QStringLiteral("Speichern"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Verwerfen"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Save))
        return UnsavedChangesAnswer::Save;
    if (clicked == box.button(QMessageBox::Discard))
        return UnsavedChangesAnswer::Discard;
    return UnsavedChangesAnswer::Cancel;
}

} // namespace lumivex
