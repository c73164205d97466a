#pragma once
// The settings files last loaded or saved, newest first, at most kRecentFilesKept, kept
// across runs in a settings file of the program's own (an INI file, by default
// <XDG config folder>/<organisation>/<application>.conf).
//
// Every call reads the file anew, so several running programs share one list. A file
// that cannot be read or written never stops the program: the list is then empty, and
// changes are dropped. A settings file that is no regular file (a folder, a FIFO) or is
// implausibly large is left alone entirely: reading a FIFO would block for good.
//
// RecentFilesMenu shows the list as the submenu "Zuletzt geöffnet" of the menu "Datei",
// right after "Bild exportieren …", and reports the entry chosen. It reads the list anew
// whenever "Datei" opens.
//
// Threads: the user-interface thread only.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;

namespace lumivex {

inline constexpr int kRecentFilesKept = 5;
inline constexpr const char* kRecentFilesCaption = QT_TRANSLATE_NOOP("lumivex::ControlWindow", "Zuletzt geöffnet");

class RecentFiles {
public:
    // `settingsFile`: where the list is kept; empty keeps nothing.
    explicit RecentFiles(QString settingsFile);

    // <GenericConfigLocation>/<organisation>/<application>.conf, where QSettings keeps
    // the program's user settings.
    static QString defaultSettingsFile();

    // Newest first; absolute paths, each once, at most kRecentFilesKept.
    QStringList files() const;
    // `path` (absolute) becomes the newest entry; the oldest beyond the limit goes.
    void add(const QString& path);
    void remove(const QString& path);

    const QString& settingsFile() const { return m_settingsFile; }

private:
    bool usable() const;
    void store(const QStringList& files);

    QString m_settingsFile;
};

// What an entry of the submenu shows: "&1 name.lvx – /Ordner" (the number is the
// mnemonic; ampersands of the path are doubled so that they show).
QString recentFileCaption(int index, const QString& path);

class RecentFilesMenu : public QObject {
    Q_OBJECT
public:
    // Puts the submenu into `fileMenu` right after `after` (at its end when `after` is
    // not in it).
    RecentFilesMenu(RecentFiles& files, QMenu* fileMenu, QAction* after, QObject* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    // Reads the list anew and rebuilds the entries; disabled while the list is empty.
    void refresh();

signals:
    void chosen(const QString& path);

private:
    RecentFiles& m_files;
    QPointer<QMenu> m_menu;
};

} // namespace lumivex
