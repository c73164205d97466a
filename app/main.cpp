// Lumivex: glass lettering from text. One optional argument: a settings file
// to open at start.

#include "Language.h"
#include "Program.h"

#include "files/AtomicFile.h"
#include "preview/RenderWorker.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kRenderHint = QT_TRANSLATE_NOOP(
    "lumivex::Startup", "Ohne Bildschirm erzeugt lumivex-render die Bilder (siehe lumivex-render --help).\n");
constexpr const char* kNoDisplayValue = QT_TRANSLATE_NOOP("lumivex::Startup", "(leer)");

QtMessageHandler g_toolkitMessages = nullptr;

// The program's English before the application exists, for the messages about the display.
const QTranslator* g_startupTexts = nullptr;

QByteArray startupText(const char* german)
{
    const QString english
        = g_startupTexts ? g_startupTexts->translate("lumivex::Startup", german) : QString();
    return english.isEmpty() ? QByteArray(german) : english.toUtf8();
}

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
    const QByteArray empty = startupText(kNoDisplayValue);
    const QByteArray notOpened = startupText(QT_TRANSLATE_NOOP("lumivex::Startup",
        "Lumivex konnte die grafische Oberfläche nicht öffnen (DISPLAY=%1, WAYLAND_DISPLAY=%2).\n"));
    std::fputs(QString::fromUtf8(notOpened)
                   .arg(QString::fromLocal8Bit(display.isEmpty() ? empty : display),
                       QString::fromLocal8Bit(wayland.isEmpty() ? empty : wayland))
                   .toUtf8()
                   .constData(),
        stderr);
    std::fputs(startupText(kRenderHint).constData(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    // The language follows the desktop's list of languages, read once, before anything is said.
    const lumivex::Language language = lumivex::languageOfUiLanguages(QLocale::system().uiLanguages());
    QTranslator startupTexts;
    if (language == lumivex::Language::English && lumivex::loadProgramEnglish(startupTexts))
        g_startupTexts = &startupTexts;
#if defined(Q_OS_LINUX)
    // Without a display the toolkit would abort; say so instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs(startupText(QT_TRANSLATE_NOOP("lumivex::Startup",
                       "Lumivex braucht eine grafische Oberfläche, es wurde keine gefunden "
                       "(DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt).\n"))
                       .constData(),
            stderr);
        std::fputs(startupText(kRenderHint).constData(), stderr);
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
    // German or English throughout, the toolkit's own dialogs (file, colour and font
    // choosers, message boxes) and the libraries' messages included.
    const lumivex::ProgramLanguage programLanguage(language);
    return lumivex::runProgram(lumivex::settingsFileArgument(QCoreApplication::arguments()));
}
