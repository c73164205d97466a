// The program started where it cannot open a window: it says why, in the user's language,
// points to lumivex-render and ends with exit code 1, never with a crash.

#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

// The program under test runs as a separate process, so its failure to open a platform shows up
// only as its exit status, exit code and standard error, which the test then checks.
class StartTest : public QObject {
    Q_OBJECT
private slots:
    void withoutAUsableDisplay_data();
    void withoutAUsableDisplay();
};

// Each row gives the DISPLAY and QT_QPA_PLATFORM to set (an empty string leaves the variable
// unset), the LANGUAGE value, and a fragment the error output must contain.
void StartTest::withoutAUsableDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no display set") << QString() << QString() << "de" << "es wurde keine gefunden";
    // A display number that no server on this machine serves.
    QTest::newRow("display that cannot be reached") << ":4093" << QString() << "de" << "DISPLAY=:4093";
    QTest::newRow("unknown platform") << QString() << "lumivex-keine" << "de" << "nicht öffnen";
    QTest::newRow("no display set, English") << QString() << QString() << "en_GB" << "found none";
    QTest::newRow("display that cannot be reached, English") << ":4093" << QString() << "fr:de"
                                                             << "could not open the graphical interface (DISPLAY=:4093";
    QTest::newRow("unknown platform, English") << QString() << "lumivex-keine" << "en" << "could not open";
}

void StartTest::withoutAUsableDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QString, language);
    QFETCH(QString, reason);
    // For ":4093" this checks the socket /tmp/.X11-unix/X4093, since mid(1) drops the colon; a
    // live server there would let the program start, so the row is skipped.
    if (!display.isEmpty() && QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)))
        QSKIP("an X server serves that display here");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three are cleared first so no display from the test's own session reaches the child;
    // only the row's values are put back.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("LANGUAGE"), language);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QDir::tempPath());
    program.start(QStringLiteral(LUMIVEX_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // A hanging program fails here after 60 seconds instead of blocking the suite.
    QVERIFY(program.waitForFinished(60000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // NormalExit together with code 1 tells a deliberate exit apart from a crash, which QProcess
    // reports as CrashExit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(errors.contains(reason), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("lumivex-render")), qPrintable(errors));
    // One language throughout: no German sentence in the English message.
    if (language != QLatin1String("de"))
        QVERIFY2(!errors.contains(QStringLiteral("Bildschirm")) && !errors.contains(QStringLiteral("Oberfläche")),
            qPrintable(errors));
}

// No QApplication is made in the test process itself; only the child tries to open a platform.
QTEST_APPLESS_MAIN(StartTest)
#include "tst_start.moc"
