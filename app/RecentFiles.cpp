#include "RecentFiles.h"

#include "ControlWindow.h"

#include "files/SettingsFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace lumivex {

static_assert(menuMnemonic(kRecentFilesCaption), "the submenu of the recent files has no mnemonic");

namespace {

constexpr const char* kListKey = "recentFiles";
// Far more than five paths take; a larger file is none of ours.

// True when nothing stands at `path`, or a regular file of a plausible size.
bool absentOrRegular(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= kMaxSettingsFileSize;
}

} // namespace

RecentFiles::RecentFiles(QString settingsFile)
    : m_settingsFile(std::move(settingsFile))
{
}

QString RecentFiles::defaultSettingsFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString application = QCoreApplication::applicationName();
    const QString organisation = QCoreApplication::organizationName();
    if (folder.isEmpty() || application.isEmpty())
        return {};
    return QStringLiteral("%1/%2/%3.conf")
        .arg(folder, organisation.isEmpty() ? application : organisation, application);
}

bool RecentFiles::usable() const
{
    // QSettings opens the file to read it and its lock file to write; on a FIFO either
    // would wait for a writer that never comes.
    return !m_settingsFile.isEmpty() && absentOrRegular(m_settingsFile)
        && absentOrRegular(m_settingsFile + QStringLiteral(".lock"));
}

QStringList RecentFiles::files() const
{
    if (!usable())
        return {};
    const QSettings settings(m_settingsFile, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return {};
    // Whatever the file holds: only absolute paths count, each once.
    QStringList files;
    for (const QVariant& entry : settings.value(QString::fromLatin1(kListKey)).toList()) {
        const QString path = entry.toString();
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || files.contains(path))
            continue;
        files << path;
        if (files.size() == kRecentFilesKept)
            break;
    }
    return files;
}

void RecentFiles::add(const QString& path)
{
    if (path.isEmpty())
        return;
    QStringList list = files();
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kRecentFilesKept)
        list.removeLast();
    store(list);
}

void RecentFiles::remove(const QString& path)
{
    QStringList list = files();
    if (list.removeAll(path) > 0)
        store(list);
}

void RecentFiles::store(const QStringList& files)
{
    if (!usable())
        return;
    QSettings settings(m_settingsFile, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(kListKey), files);
    // A folder that cannot be written leaves the status at AccessError; the change is lost.
    settings.sync();
}

QString recentFileCaption(int index, const QString& path)
{
    const QFileInfo file(path);
    QString caption = QStringLiteral("%1 – %2")
                          .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 ").arg(index + 1) + caption;
}

RecentFilesMenu::RecentFilesMenu(RecentFiles& files, QMenu* fileMenu, QAction* after, QObject* parent)
    : QObject(parent)
    , m_files(files)
    , m_menu(new QMenu(menuText(kRecentFilesCaption), fileMenu))
{
    m_menu->setObjectName(QStringLiteral("menuRecentFiles"));
    m_menu->menuAction()->setObjectName(QStringLiteral("menuItemRecentFiles"));
    const QList<QAction*> items = fileMenu->actions();
    const qsizetype at = items.indexOf(after);
    if (at >= 0 && at + 1 < items.size())
        fileMenu->insertMenu(items.at(at + 1), m_menu);
    else
        fileMenu->addMenu(m_menu);
    // Another running program may have changed the list.
    connect(fileMenu, &QMenu::aboutToShow, this, &RecentFilesMenu::refresh);
    refresh();
}

void RecentFilesMenu::refresh()
{
    if (!m_menu)
        return;
    // An entry may be the one being triggered right now: it goes once that is over.
    for (QAction* entry : m_menu->actions()) {
        m_menu->removeAction(entry);
        entry->deleteLater();
    }
    const QStringList files = m_files.files();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = files.at(i);
        QAction* entry = m_menu->addAction(recentFileCaption(static_cast<int>(i), path));
        entry->setObjectName(QStringLiteral("recentFile%1").arg(i + 1));
        entry->setData(path);
        connect(entry, &QAction::triggered, this, [this, path] { emit chosen(path); });
    }
    m_menu->menuAction()->setEnabled(!files.isEmpty());
}

} // namespace lumivex
