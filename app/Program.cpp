#include "Program.h"

#include "LumivexApp.h"

#include <QApplication>
#include <QTimer>

namespace lumivex {

QString settingsFileArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            return arguments.value(i + 1);
        if (!argument.startsWith(QLatin1Char('-')) && !argument.isEmpty())
            return argument;
    }
    return {};
}

void openAtStart(LumivexApp& program, const QString& path)
{
    if (path.isEmpty())
        return;
    QTimer::singleShot(0, &program, [&program, path] { program.openSettingsFile(path); });
}

int runProgram(const QString& settingsFile)
{
    // Closing either window or "Beenden" ends the program, once unsaved changes are saved
    // or given up; no window ever closes by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        LumivexApp program;
        // exit(), not quit(): quit() first asks every window to close, and ours answer a
        // close request with a new request of their own (and maybe the question again).
        QObject::connect(
            &program, &LumivexApp::closeRequested, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        // What a program that ended without closing left comes first: a file named on the
        // command line then asks about the restored record's changes.
        QTimer::singleShot(0, &program, [&program] { program.offerRecovery(); });
        openAtStart(program, settingsFile);
        QApplication::exec();
    } // the worker is joined and the windows are gone before the process ends
    return 0;
}

} // namespace lumivex
