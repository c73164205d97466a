// The program's ways to files besides the menu's three commands: drops on its windows,
// "Zuletzt geöffnet", and where the settings chooser opens. Every load among them goes
// through openSettingsFile.

#include "LumivexApp.h"

#include "ControlWindow.h"
#include "Drops.h"
#include "EditFields.h"
#include "ExportDialog.h"
#include "PreviewWindow.h"
#include "TextEditor.h"

#include "files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace lumivex {

void LumivexApp::setUpFileWays()
{
    m_drops = std::make_unique<FileDrops>();
    m_drops->watchWindow(m_preview.get());
    m_drops->watchWindow(m_control.get());
    // The edit fields take drops of their own (text); dropped files they leave to these
    // rules. The text's editor receives drops on its viewport.
    for (const ControlEntry& entry : kControls) {
        if (entry.kind == ControlKind::HexField || entry.kind == ControlKind::TextField)
            m_drops->watchField(m_control->editField(entry.number), entry.number == ControlImagePath);
        else if (entry.kind == ControlKind::TextEditor)
            m_drops->watchField(m_control->textEditor(entry.number)->viewport(), false);
    }
    connect(m_drops.get(), &FileDrops::settingsFileDropped, this, [this](const QString& path) { openSettingsFile(path); });
    connect(m_drops.get(), &FileDrops::pictureDropped, this, &LumivexApp::takeDroppedPicture);

    QAction* exportItem = m_control->menuItem(kMenuExportPicture);
    auto* fileMenu = m_control->menuBar()->findChild<QMenu*>(QStringLiteral("menuDatei"));
    if (!fileMenu || !exportItem)
        return;
    m_recentMenu = std::make_unique<RecentFilesMenu>(m_recentFiles, fileMenu, exportItem);
    connect(m_recentMenu.get(), &RecentFilesMenu::chosen, this, &LumivexApp::openRecentFile);
}

void LumivexApp::rememberOpenFile()
{
    m_recentFiles.add(m_document.openFile());
    if (m_recentMenu)
        m_recentMenu->refresh();
}

void LumivexApp::openRecentFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        m_recentFiles.remove(path);
        if (m_recentMenu)
            m_recentMenu->refresh();
        showError(tr("Die Datei „%1“ gibt es nicht mehr. Sie wurde aus der Liste „%2“ entfernt.")
                .arg(QDir::toNativeSeparators(path), ControlWindow::tr(kRecentFilesCaption)));
        return;
    }
    openSettingsFile(path);
}

void LumivexApp::takeDroppedPicture(const QString& path)
{
    // The same test and words as a settings file that cannot be loaded: no folder, pipe or
    // device, and readable by this process.
    std::string bytes;
    std::string reason;
    if (readSmallFile(QFile::encodeName(path).toStdString(), 0, bytes, &reason) == ReadStatus::Failed) {
        QString message = tr("Die Datei „%1“ konnte nicht geladen werden.").arg(QDir::toNativeSeparators(path));
        if (!reason.empty())
            message += QLatin1Char('\n') + QString::fromStdString(reason);
        showError(message);
        return;
    }
    if (const QString refused = pictureRefusal(path); !refused.isEmpty()) {
        showError(refused);
        return;
    }
    // One change of the field and one undo step of its own, as typing it would be; the
    // event renders it.
    m_document.closeEdit();
    showFieldText(ControlImagePath, path);
    controlEvent(ControlImagePath);
    m_document.closeEdit();
}

std::optional<ChooserStem> LumivexApp::documentChooserStem() const
{
    if (m_document.openFile().isEmpty())
        return std::nullopt;
    const QFileInfo open(m_document.openFile());
    // The name without its extension; a name whose only dot leads it has none.
    const QString name = open.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return ChooserStem { open.absoluteDir().exists() ? open.absolutePath() : QDir::currentPath(), stem };
}

ChooserStart LumivexApp::chooserStart(const FileCommandSpec& command) const
{
    // The two saves offer the open document's name with their extension, in its folder;
    // the load, and the saves before the document has a name, start from the working
    // folder and the command's own name ("Unbenennt").
    if (command.mode == ChooserMode::Save && command.extension)
        if (const std::optional<ChooserStem> document = documentChooserStem())
            return document->withExtension(QString::fromUtf8(command.extension));
    // "Unbenennt.lvx": the untitled stem in the program's language, the command's extension.
    const QString offered = QString::fromUtf8(command.offeredName);
    const qsizetype dot = offered.lastIndexOf(QLatin1Char('.'));
    return { QDir::currentPath(), ExportDialog::tr(kExportOfferedStem) + (dot < 0 ? QString() : offered.mid(dot)) };
}

} // namespace lumivex
