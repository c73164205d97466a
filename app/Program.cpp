#include "Program.h"

#include "LumivexApp.h"

#include <QApplication>

namespace lumivex {

int runProgram()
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
        QApplication::exec();
    } // the worker is joined and the windows are gone before the process ends
    return 0;
}

} // namespace lumivex
