#pragma once
// Icons and type names for the entries of a file chooser, decided by name and by what the
// directory listing already knows (folder, file, link), never by a file's contents.
//
// Qt's own provider asks the MIME database for every entry, which opens and reads files
// whose name says nothing (no extension). Reading a FIFO, a file of /proc such as
// /proc/kmsg or a file on a stalled mount blocks; the chooser's model asks for some
// entries on the user-interface thread, so one such file would freeze the program.
//
// Called from the chooser's model on the user-interface thread and from its information
// gatherer thread; it holds no state besides the style's icons.

#include <QAbstractFileIconProvider>
#include <QCoreApplication>

namespace lumivex {

class NameOnlyIconProvider : public QAbstractFileIconProvider {
    Q_DECLARE_TR_FUNCTIONS(lumivex::NameOnlyIconProvider)

public:
    NameOnlyIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QIcon m_folder;
    QIcon m_file;
    QIcon m_fileLink;
    QIcon m_folderLink;
    QIcon m_drive;
    QIcon m_computer;
};

} // namespace lumivex
