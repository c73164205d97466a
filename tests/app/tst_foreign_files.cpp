// "Bilddaten laden" of a file that is no Lumivex settings file: the message box names
// the file and the reason, and the record, the controls and the preview stay as they were.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"

#include <QtTest>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTemporaryDir>

using namespace lumivex;
using lumivex::testing::whenModal;

namespace {

// Answers the file chooser with one path; the message box is the real one.
class ChosenPathDialogs : public QtDialogs {
public:
    QString answer;

    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override { return answer; }
};

// What the control window shows: every edit field's text and every slider's position.
QStringList controlState(const ControlWindow& window)
{
    QStringList state;
    for (const QLineEdit* edit : window.findChildren<QLineEdit*>())
        state << edit->objectName() + '=' + edit->text();
    for (const QSlider* slider : window.findChildren<QSlider*>())
        state << slider->objectName() + '=' + QString::number(slider->value());
    return state;
}

} // namespace

class ForeignFilesTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void loadOfAFileOfAnotherKindIsRefused_data();
    void loadOfAFileOfAnotherKindIsRefused();
};

void ForeignFilesTest::cleanup()
{
    QCOMPARE(lumivex::testing::dropPendingModalWatchers(), 0); // every expected dialog came
}

void ForeignFilesTest::loadOfAFileOfAnotherKindIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString notOurs = QStringLiteral("Die Datei enth\u00E4lt keine Lumivex-Bilddaten.");
    // Enough bytes after the first line that a lenient reader would have taken a size,
    // colours and texts from them.
    const QByteArray fields("\x80\x07\x00\x00\x38\x04\x00\x00\x11\x22\x33\x00\x44\x55\x66\x00\r\nText\r\nFont\r\n", 25);
    QTest::newRow("passwd") << QByteArray("root:x:0:0:root:/root:/bin/bash\n"
                                          "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                          "bin:x:2:2:bin:/bin:/usr/sbin/nologin\n")
                            << notOurs;
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Die Datei ist leer und enth\u00E4lt keine Lumivex-Bilddaten.");
    QTest::newRow("u without umlaut") << QByteArray("Bilddaten fur Lumivex, Version 0.2\r\n") + fields << notOurs;
    QTest::newRow("umlaut in UTF-8") << QByteArray("Bilddaten f\xC3\xBCr Lumivex, Version 0.2\r\n") + fields << notOurs;
    QTest::newRow("bytes of a picture") << QByteArray("BM\x36\x00\x0C\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14) + fields
                                        << notOurs;
}

void ForeignFilesTest::loadOfAFileOfAnotherKindIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("fremd.lvx"));
    QVERIFY(lumivex::testing::writeAll(path, bytes));

    ChosenPathDialogs dialogs;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    QTRY_VERIFY(app.presentedFrameCount() >= 1);
    dialogs.answer = path;
    const SceneParams before = app.params();
    const QSize previewSize = app.previewWindow()->size();
    const QStringList controls = controlState(*app.controlWindow());
    QVERIFY(!controls.isEmpty());
    const std::uint64_t requests = app.renderRequestCount();

    QString message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        icon = box->icon();
        box->accept();
    });
    app.controlWindow()->menuItem(kMenuLoadSettings)->trigger();

    QCOMPARE(app.params(), before);
    QCOMPARE(controlState(*app.controlWindow()), controls);
    QCOMPARE(app.previewWindow()->size(), previewSize);
    QCOMPARE(app.renderRequestCount(), requests);
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("konnte nicht geladen werden")), qPrintable(message));
    QVERIFY2(message.endsWith(reason), qPrintable(message));
    QCOMPARE(icon, QMessageBox::Warning);
    // Still so once the events the command might have queued have run: everything posted
    // so far is delivered, then whatever that posted in turn.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCOMPARE(app.previewWindow()->size(), previewSize);
    QCOMPARE(app.params(), before);
}

QTEST_MAIN(ForeignFilesTest)
#include "tst_foreign_files.moc"
