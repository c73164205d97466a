/*
 * Icons and type names come from the directory listing's facts and the file name alone. The
 * constructor fetches six standard icons from the application style once, and both icon overloads
 * only pick among them. type tries root, folder, non-regular entry, an extension-matched MIME
 * comment and the suffix, in that order.
 */
#include "NameOnlyIconProvider.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

namespace lumivex {

NameOnlyIconProvider::NameOnlyIconProvider()
{
    // Taken once here, on the user-interface thread: the style is no thing to ask from the
    // gatherer thread.
    const QStyle* style = QApplication::style();
    m_folder = style->standardIcon(QStyle::SP_DirIcon);
    m_file = style->standardIcon(QStyle::SP_FileIcon);
    m_fileLink = style->standardIcon(QStyle::SP_FileLinkIcon);
    m_folderLink = style->standardIcon(QStyle::SP_DirLinkIcon);
    m_drive = style->standardIcon(QStyle::SP_DriveHDIcon);
    m_computer = style->standardIcon(QStyle::SP_ComputerIcon);
}

QIcon NameOnlyIconProvider::icon(IconType type) const
{
    // Trashcan, File and any value not listed fall out of the switch to the plain file icon.
    switch (type) {
    case Computer:
    case Desktop:
    case Network:
        return m_computer;
    case Drive:
        return m_drive;
    case Folder:
        return m_folder;
    case Trashcan:
    case File:
        break;
    }
    return m_file;
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // A root is also a directory, so it is tested first; otherwise it would get the folder icon.
    if (info.isRoot())
        return m_drive;
    if (info.isDir())
        return info.isSymLink() ? m_folderLink : m_folder;
    return info.isSymLink() ? m_fileLink : m_file;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot())
        return tr("Laufwerk");
    if (info.isDir())
        return tr("Ordner");
    if (!info.isFile())
        return tr("Gerät oder Pipe"); // FIFOs, sockets, device nodes
    // By the extension only: MatchExtension never opens the file.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // A default MIME type means no extension matched, so the name falls to the suffix: "notes.xyz"
    // with an unknown extension becomes "XYZ-Datei".
    if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty())
        return mime.comment();
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? tr("Datei") : tr("%1-Datei").arg(suffix.toUpper());
}

} // namespace lumivex
