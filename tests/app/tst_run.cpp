// The program's run ends with exit code 0 when either window is closed, the way a user
// closes it (close box, Alt+F4), also while a render may still be running; after a change
// only once the question about it is answered "Verwerfen".

#include "app/Program.h"

#include <QtTest>

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>

class RunTest : public QObject {
    Q_OBJECT
private slots:
    void closingEitherWindowEndsTheRun_data();
    void closingEitherWindowEndsTheRun();
    void closingAfterAChangeAsksFirst();
};

void RunTest::closingEitherWindowEndsTheRun_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("whileRendering");
    QTest::newRow("PreviewWindow") << "PreviewWindow" << false;
    QTest::newRow("ControlWindow") << "ControlWindow" << false;
    QTest::newRow("PreviewWindow at once") << "PreviewWindow" << true;
}

void RunTest::closingEitherWindowEndsTheRun()
{
    QFETCH(QString, window);
    QFETCH(bool, whileRendering);
    // Watches for the window from inside the run's own loop and closes it: at once, or
    // after a few passes of the loop.
    QTimer watcher;
    int passes = 0;
    bool closed = false;
    connect(&watcher, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == window && widget->isVisible() && (whileRendering || ++passes > 20)) {
                widget->close();
                closed = true;
                watcher.stop();
            }
        }
    });
    watcher.start(whileRendering ? 0 : 10);
    // Should the close not end the run, this does, and the test fails.
    // The guard is this test's own: it cannot fire into a later test once this returns.
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&forced] {
        forced = true;
        QCoreApplication::exit(3);
    });
    guard.start(10000);
    QCOMPARE(lumivex::runProgram(), 0);
    QVERIFY(closed);
    QVERIFY2(!forced, "closing the window did not end the run");
    // Both windows are gone with the run.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(widget->objectName() != "PreviewWindow" && widget->objectName() != "ControlWindow",
            qPrintable(widget->objectName()));
}

void RunTest::closingAfterAChangeAsksFirst()
{
    // Types into the scene's text field, then closes the preview: first answered
    // "Abbrechen" (the run goes on), then "Verwerfen" (the run ends with 0).
    QStringList answers { QStringLiteral("Abbrechen"), QStringLiteral("Verwerfen") };
    QStringList asked;
    bool typed = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            asked << box->text();
            const QString answer = answers.takeFirst();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == answer)
                    button->click();
            return;
        }
        if (QApplication::activeModalWidget())
            return;
        QWidget* preview = nullptr;
        QWidget* text = nullptr; // the text's editor
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("PreviewWindow") && widget->isVisible())
                preview = widget;
            if (widget->objectName() == QStringLiteral("ControlWindow") && widget->isVisible())
                text = widget->findChild<QWidget*>(QStringLiteral("control33"));
        }
        if (!preview || !text)
            return;
        if (!typed) {
            QTest::keyClicks(text, QStringLiteral("!"));
            typed = true;
        }
        // Outside this watcher, which answers the question the close opens.
        if (!answers.isEmpty())
            QTimer::singleShot(0, preview, [preview] { preview->close(); });
    });
    watcher.start(10);
    // The guard is this test's own: it cannot fire into a later test once this returns.
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&forced] {
        forced = true;
        QCoreApplication::exit(3);
    });
    guard.start(20000);
    QCOMPARE(lumivex::runProgram(), 0);
    watcher.stop();
    QVERIFY2(!forced, "the run did not end");
    QCOMPARE(asked, (QStringList { QString::fromUtf8("Die \u00C4nderungen speichern?"),
                         QString::fromUtf8("Die \u00C4nderungen speichern?") }));
    QVERIFY(answers.isEmpty());
}

QTEST_MAIN(RunTest)
#include "tst_run.moc"
