// Lumivex: glass lettering from text. One optional argument: a settings file
// to open at start.

#include "Program.h"

#include "files/AtomicFile.h"
#include "preview/RenderWorker.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kRenderHint = "Ohne Bildschirm erzeugt lumivex-render die Bilder (siehe lumivex-render --help).\n";

QtMessageHandler g_toolkitMessages = nullptr;

// While the toolkit opens the display, a display that cannot be reached (a stale DISPLAY,
// a server that is gone) ends in a fatal message and an abort. Say what is wrong instead
// and end with an error code; every other message goes on as before.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_toolkitMessages(type, context, message);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    std::fprintf(stderr,
        "Lumivex konnte die grafische Oberfläche nicht öffnen (DISPLAY=%s, WAYLAND_DISPLAY=%s).\n%s",
        display.isEmpty() ? "(leer)" : display.constData(), wayland.isEmpty() ? "(leer)" : wayland.constData(),
        kRenderHint);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
#if defined(Q_OS_LINUX)
    // Without a display the toolkit would abort; say so instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
            "Lumivex braucht eine grafische Oberfläche, es wurde keine gefunden "
            "(DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt).\n%s",
            kRenderHint);
        return 1;
    }
#endif
    // A save past the file size limit fails with a message instead of ending the
    // program; an interrupt during a save removes the temporary file it leaves.
    lumivex::ignoreFileSizeSignal();
    lumivex::installTemporaryFileCleanup();
    // Frames a shrunk preview frees go back to the system.
    lumivex::keepLargeBlocksInOwnMappings();
    // The organisation and application names place the program's own settings (the list
    // "Zuletzt geöffnet"). The application name is also the class of the windows on X11
    // (WM_CLASS "lumivex", "lumivex"), which the desktop entry's StartupWMClass names.
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivex"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumivex.Lumivex"));
    g_toolkitMessages = qInstallMessageHandler(startupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(g_toolkitMessages);
    // The installed icon; without one in the theme the windows keep the toolkit's.
    if (const QIcon icon = QIcon::fromTheme(QStringLiteral("io.github.lumivex.Lumivex")); !icon.isNull())
        QApplication::setWindowIcon(icon);
    // The user interface is German, the toolkit's own dialogs (file, colour and font
    // choosers, message boxes) included, whatever the desktop's language.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);
    return lumivex::runProgram(lumivex::settingsFileArgument(QCoreApplication::arguments()));
}
