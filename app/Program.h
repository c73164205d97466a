#pragma once
// The program's run: start-up, the event loop until either window asks to close (and
// unsaved changes are saved or given up), and shutdown. Needs a QApplication; returns
// the exit code, which is always 0.
//
// A settings file named on the command line ("lumivex szene.lvx") is opened at start
// through the program's openSettingsFile, as a load from the menu would be: a file that
// cannot be loaded shows its message and leaves the defaults.
//
// Before that, once the windows exist, the recovery copies a program left that ended
// without closing are offered (LumivexApp::offerRecovery).

#include <QString>
#include <QStringList>

namespace lumivex {

class LumivexApp;

// The settings file among the arguments the toolkit left (QCoreApplication::arguments(),
// the program's own name first): the first that is no option ("-x"), or the one after
// "--"; empty when there is none. Options the toolkit did not take are passed over, as
// before; so are arguments after the file.
QString settingsFileArgument(const QStringList& arguments);

// Opens `path` through openSettingsFile once the event loop runs, so that its message
// box lives inside the run and a close request then still ends it. Nothing for an empty path.
void openAtStart(LumivexApp& program, const QString& path);

int runProgram(const QString& settingsFile = {});

} // namespace lumivex
