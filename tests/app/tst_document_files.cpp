// Files reach the program the ways a desktop offers: named on the command line, dropped on
// a window, chosen from "Zuletzt geöffnet"; and the choosers that save offer the open
// document's name.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/Drops.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "app/TextEditor.h"
#include "app/Program.h"
#include "app/RecentFiles.h"
#include "files/SettingsFile.h"

#include <QtTest>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivex;
using lumivex::testing::whenModal;
using lumivex::testing::writeAll;

namespace {

// Stands in for the user: records messages instead of showing them.
class ScriptedDialogs : public QtDialogs {
public:
    QStringList errors;
    QStringList answers;

    void showError(QWidget*, const QString& message) override { errors << message; }
    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override
    {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

SceneParams withoutSize(SceneParams params)
{
    params.width = 0;
    params.height = 0;
    return params;
}

// A scene whose colours no default has: a red gradient (PackedColor reads red in its low byte).
SceneParams redScene(const std::string& text = "Rot")
{
    SceneParams scene;
    scene.width = 640;
    scene.height = 240;
    scene.backgroundTop = 0x0000FF;
    scene.backgroundBottom = 0x0000FF;
    scene.text = text;
    return scene;
}

// Records where each chooser opens and the name it offers, then cancels it (a queued
// answer names the document by a save first); the export's dialog is accepted as it opens.
class OfferRecordingDialogs : public QtDialogs {
public:
    QStringList answers;
    QStringList errors;
    std::optional<ChooserStart> offered;

    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart& start) override
    {
        offered = start;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    std::optional<PictureOptions> askForExportOptions(QWidget*, const PictureOptions& initial, QSize) override
    {
        return initial;
    }
    QString askForExportPath(QWidget*, ImageFormat&, const ChooserStart& start) override
    {
        offered = start;
        return {};
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
};

struct DropOutcome {
    bool entered = false; // the drag was taken on entering
    bool dropped = false; // the drop was taken
};

// A drag entering `target` and dropping there, as the toolkit delivers it to the widget the
// pointer is over; then the queued work of the drop.
DropOutcome dropOn(QWidget* target, QMimeData* data)
{
    DropOutcome outcome;
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(target, &enter);
    outcome.entered = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(target, &drop);
    outcome.dropped = drop.isAccepted();
    QCoreApplication::processEvents();
    return outcome;
}

QMimeData* filesData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    // File managers send the path as text too; a field must not take it as typed.
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

QStringList recentEntries(const LumivexApp& app)
{
    QStringList entries;
    for (QAction* action : app.recentFilesMenu()->menu()->actions())
        entries << action->text();
    return entries;
}

} // namespace

class DocumentFilesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fileArgument_data();
    void fileArgument();
    void fileNamedAtStartIsOpened();
    void missingFileNamedAtStartShowsTheMessageThenTheDefaults();
    void closeDuringTheStartMessageEndsTheRun();

    void drops_data();
    void drops();
    void droppedPictureWithCharactersAFileCannotHoldIsRefused();
    void onlyWatchedWidgetsTakeDrops();

    void recentFilesKeepTheLastFiveNewestFirst();
    void recentFilesMenuStandsAfterTheExport();
    void choosingARecentFileLoadsIt();
    void missingRecentFileIsRemovedWithAMessage();
    void recentFilesIgnoreWhatTheyCannotUse();
    void unusableSettingsLeaveTheListEmpty_data();
    void unusableSettingsLeaveTheListEmpty();

    void saveChooserOffersTheOpenFile();
    void saveChoosersOfferTheDocumentsName_data();
    void saveChoosersOfferTheDocumentsName();

    void fileCutShortIsNamedInANote();

private:
    ScriptedDialogs& scripted() { return *m_dialogs; }
    QString inFolder(const QString& name) const { return m_folder->filePath(name); }
    QString saveScene(const QString& name, const SceneParams& scene)
    {
        const QString path = inFolder(name);
        return saveSettings(QFile::encodeName(path).toStdString(), scene) ? path : QString();
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_config;
    QString m_previousCurrent;
    std::unique_ptr<ScriptedDialogs> m_dialogs; // outlives the program
    std::unique_ptr<LumivexApp> m_app;
};

void DocumentFilesTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid() && m_config->isValid());
    // The program's own settings go to a folder of this test, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_previousCurrent = QDir::currentPath();
    QDir::setCurrent(m_folder->path());
    m_dialogs = std::make_unique<ScriptedDialogs>();
    const QString name = QTest::currentTestFunction();
    if (name.contains(QLatin1String("Start")) || name.contains(QLatin1String("Chooser"))
        || name.contains(QLatin1String("unusable")) || name.contains(QLatin1String("Run")))
        return; // these make their own
    m_app = std::make_unique<LumivexApp>(lumivex::testing::answeredBy(*m_dialogs));
}

void DocumentFilesTest::cleanup()
{
    const int pending = lumivex::testing::dropPendingModalWatchers();
    m_app.reset();
    m_dialogs.reset();
    QDir::setCurrent(m_previousCurrent);
    m_folder.reset();
    m_config.reset();
    QCOMPARE(pending, 0); // every expected dialog came
}

void DocumentFilesTest::fileArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("none") << QStringList { "lumivex" } << QString();
    QTest::newRow("one file") << QStringList { "lumivex", "szene.lvx" } << "szene.lvx";
    QTest::newRow("any name") << QStringList { "lumivex", "/pfad/szene" } << "/pfad/szene";
    QTest::newRow("after an option") << QStringList { "lumivex", "-unbekannt", "szene.lvx" } << "szene.lvx";
    QTest::newRow("options only") << QStringList { "lumivex", "--unbekannt", "-x" } << QString();
    QTest::newRow("the first of two") << QStringList { "lumivex", "a.lvx", "b.lvx" } << "a.lvx";
    QTest::newRow("after --") << QStringList { "lumivex", "--", "-strich.lvx" } << "-strich.lvx";
    QTest::newRow("-- alone") << QStringList { "lumivex", "--" } << QString();
    QTest::newRow("empty argument") << QStringList { "lumivex", "", "szene.lvx" } << "szene.lvx";
}

void DocumentFilesTest::fileArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QCOMPARE(settingsFileArgument(arguments), file);
}

void DocumentFilesTest::fileNamedAtStartIsOpened()
{
    const QString path = saveScene(QStringLiteral("start.lvx"), redScene());
    QVERIFY(!path.isEmpty());
    LumivexApp app;
    openAtStart(app, path);
    // Not before the loop runs: its message box would otherwise run outside the run.
    QCOMPARE(app.params().backgroundTop, SceneParams().backgroundTop);
    QTRY_COMPARE(app.params().backgroundTop, PackedColor(0x0000FF));
    QCOMPARE(withoutSize(app.params()), withoutSize(redScene()));
    QCOMPARE(app.document().openFile(), path);
    QCOMPARE(app.controlWindow()->editField(ControlBackgroundTopHex)->text(), QStringLiteral("FF"));
    QCOMPARE(app.previewWindow()->size(), QSize(640, 240));
    // The preview shows the file's scene: red at its corners, on the surface and on screen.
    QTRY_COMPARE(app.surface().raster().pixel(639, 0) & kChannelMask, 0x0000FFu);
    const QImage shown = app.previewWindow()->grab().toImage();
    QCOMPARE(shown.pixelColor(0, 0), QColor(255, 0, 0));
    QCOMPARE(shown.pixelColor(639, 239), QColor(255, 0, 0));
    QCOMPARE(app.recentFiles().files(), QStringList { path });
}

void DocumentFilesTest::missingFileNamedAtStartShowsTheMessageThenTheDefaults()
{
    const QString path = inFolder(QStringLiteral("fehlt.lvx"));
    LumivexApp app;
    QString message;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        QCOMPARE(box->windowTitle(), QStringLiteral("Lumivex"));
        box->accept();
    });
    openAtStart(app, path);
    QTRY_VERIFY(!message.isEmpty());
    QVERIFY2(message.contains(path) && message.contains(QStringLiteral("konnte nicht geladen werden")),
        qPrintable(message));
    SceneParams defaults;
    QCOMPARE(withoutSize(app.params()), withoutSize(defaults));
    QVERIFY(app.document().openFile().isEmpty());
    QTRY_COMPARE(app.surface().raster().pixel(0, 0) & kChannelMask, 0xF0F0F0u); // the default gradient's top
    QCOMPARE(app.recentFiles().files(), QStringList());
}

void DocumentFilesTest::closeDuringTheStartMessageEndsTheRun()
{
    // The message of a file that cannot be loaded is open when the user closes a window:
    // the run ends as always, with exit code 0.
    bool seen = false;
    whenModal<QMessageBox>([&](QMessageBox*) {
        seen = true;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("ControlWindow"))
                widget->close();
    });
    // The guard belongs to this test alone: it is gone, and cannot fire into a later
    // test, once the test returns.
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&forced] {
        forced = true;
        QCoreApplication::exit(3);
    });
    guard.start(15000);
    QCOMPARE(runProgram(inFolder(QStringLiteral("fehlt.lvx"))), 0);
    QVERIFY(seen);
    QVERIFY2(!forced, "closing the window did not end the run");
    // A box still open would close by itself later; nothing remains.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void DocumentFilesTest::drops_data()
{
    QTest::addColumn<QString>("target"); // preview, control, field23, field33
    QTest::addColumn<QString>("file");   // what is dropped, made by the test
    QTest::addColumn<QString>("outcome"); // loaded, picture, failed, ignored

    for (const char* target : { "preview", "control", "field23", "field33" }) {
        QTest::addRow("%s: settings file", target) << target << "szene.lvx" << "loaded";
        QTest::addRow("%s: settings file in capitals", target) << target << "SZENE.LVX" << "loaded";
        QTest::addRow("%s: folder named .lvx", target) << target << "ordner.lvx/" << "failed";
        QTest::addRow("%s: FIFO named .lvx", target) << target << "fifo.lvx|" << "failed";
        QTest::addRow("%s: missing .lvx", target) << target << "fehlt.lvx?" << "failed";
        QTest::addRow("%s: text file", target) << target << "notiz.txt" << "ignored";
        QTest::addRow("%s: two settings files", target) << target << "szene.lvx+" << "ignored";
        QTest::addRow("%s: web address", target) << target << "http" << "ignored";
    }
    QTest::addRow("field23: PNG") << "field23" << "bild.png" << "picture";
    QTest::addRow("field23: JPEG") << "field23" << "bild.JPG" << "picture";
    QTest::addRow("field23: .jpeg") << "field23" << "bild.jpeg" << "picture";
    QTest::addRow("field23: BMP") << "field23" << "bild.bmp" << "picture";
    QTest::addRow("field23: FIFO named .png") << "field23" << "fifo.png|" << "failed";
    QTest::addRow("field23: folder named .png") << "field23" << "ordner.png/" << "failed";
    QTest::addRow("field23: GIF") << "field23" << "bild.gif" << "ignored";
    QTest::addRow("preview: PNG") << "preview" << "bild.png" << "ignored";
    QTest::addRow("control: PNG") << "control" << "bild.png" << "ignored";
    QTest::addRow("field33: PNG") << "field33" << "bild.png" << "ignored";
    if (::geteuid() != 0) // root reads every file
        QTest::addRow("control: unreadable .lvx") << "control" << "gesperrt.lvx!" << "failed";
}

void DocumentFilesTest::drops()
{
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFETCH(QString, outcome);

    // The file's last character says how to make it: / a folder, | a FIFO, ? nothing,
    // ! without read permission, + twice.
    QString name = file;
    const QChar how = name.back();
    if (QStringLiteral("/|?!+").contains(how))
        name.chop(1);
    const QString path = inFolder(name);
    QStringList paths { path };
    if (how == QLatin1Char('/')) {
        QVERIFY(QDir(m_folder->path()).mkdir(name));
    } else if (how == QLatin1Char('|')) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (how != QLatin1Char('?') && name != QLatin1String("http")) {
        QVERIFY(name.endsWith(QLatin1String("lvx"), Qt::CaseInsensitive)
                ? !saveScene(name, redScene()).isEmpty()
                : writeAll(path, "Inhalt"));
        if (how == QLatin1Char('!'))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        if (how == QLatin1Char('+'))
            paths << path;
    }
    auto* data = filesData(paths);
    if (name == QLatin1String("http"))
        data->setUrls({ QUrl(QStringLiteral("http://example.org/szene.lvx")) });
    const std::unique_ptr<QMimeData> owner(data);

    ControlWindow* window = m_app->controlWindow();
    QWidget* widget = target == QLatin1String("preview") ? static_cast<QWidget*>(m_app->previewWindow())
        : target == QLatin1String("control")             ? static_cast<QWidget*>(window)
        : target == QLatin1String("field23")             ? window->editField(ControlImagePath)
                                                         : window->textEditor(ControlText)->viewport();
    const SceneParams before = m_app->params();
    const QString textBefore = window->textEditor(ControlText)->text();
    const std::uint64_t requests = m_app->renderRequestCount();

    const DropOutcome result = dropOn(widget, data);

    if (outcome == QLatin1String("ignored")) {
        QVERIFY(!result.entered);
        QVERIFY(!result.dropped);
        QCOMPARE(scripted().errors, QStringList());
        QCOMPARE(m_app->params(), before);
        QCOMPARE(window->textEditor(ControlText)->text(), textBefore);
        QVERIFY(window->editField(ControlImagePath)->text().isEmpty());
        QCOMPARE(m_app->renderRequestCount(), requests);
        return;
    }
    QVERIFY(result.entered);
    QVERIFY(result.dropped);
    if (outcome == QLatin1String("loaded")) {
        QCOMPARE(scripted().errors, QStringList());
        QCOMPARE(withoutSize(m_app->params()), withoutSize(redScene()));
        QCOMPARE(m_app->document().openFile(), path);
        QCOMPARE(window->editField(ControlBackgroundTopHex)->text(), QStringLiteral("FF"));
        QVERIFY(m_app->renderRequestCount() > requests);
    } else if (outcome == QLatin1String("picture")) {
        QCOMPARE(scripted().errors, QStringList());
        QCOMPARE(window->editField(ControlImagePath)->text(), path);
        SceneParams expected = before;
        expected.backgroundImagePath = QFile::encodeName(path).toStdString();
        QCOMPARE(withoutSize(m_app->params()), withoutSize(expected));
        QCOMPARE(m_app->renderRequestCount(), requests + 1); // one change, one render
        QVERIFY(m_app->document().openFile().isEmpty());
    } else {
        // The message of a load that failed, naming the file and why.
        QCOMPARE(scripted().errors.size(), 1);
        const QString message = scripted().errors.first();
        QVERIFY2(message.startsWith(QStringLiteral("Die Datei \u201E%1\u201C konnte nicht geladen werden.\n").arg(path)),
            qPrintable(message));
        QCOMPARE(m_app->params(), before);
        QVERIFY(window->editField(ControlImagePath)->text().isEmpty());
    }
}

void DocumentFilesTest::droppedPictureWithCharactersAFileCannotHoldIsRefused()
{
    const QString path = inFolder(QStringLiteral("bild\u2713.png"));
    QVERIFY(writeAll(path, "Inhalt"));
    const std::unique_ptr<QMimeData> data(filesData({ path }));
    const SceneParams before = m_app->params();
    dropOn(m_app->controlWindow()->editField(ControlImagePath), data.get());
    QCOMPARE(scripted().errors.size(), 1);
    QVERIFY2(scripted().errors.first().contains(QStringLiteral("kann nicht als Hintergrundbild")),
        qPrintable(scripted().errors.first()));
    QCOMPARE(m_app->params(), before);
    QVERIFY(m_app->controlWindow()->editField(ControlImagePath)->text().isEmpty());
}

void DocumentFilesTest::onlyWatchedWidgetsTakeDrops()
{
    // The toolkit gives a drop to the widget under the pointer that takes drops, else to its
    // window: every widget that takes drops of its own must follow the rules above.
    ControlWindow* window = m_app->controlWindow();
    QVERIFY(window->acceptDrops());
    QVERIFY(m_app->previewWindow()->acceptDrops());
    int fields = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->acceptDrops())
            continue;
        // A field, the text's editor, or the editor's viewport, where its drops arrive.
        const QWidget* control = qobject_cast<TextEditor*>(widget->parentWidget()) ? widget->parentWidget() : widget;
        QVERIFY2((qobject_cast<const QLineEdit*>(control) || qobject_cast<const TextEditor*>(control))
                && control->property("controlNumber").isValid(),
            qPrintable(widget->objectName()));
        ++fields;
        const QString path = inFolder(QStringLiteral("f%1.lvx").arg(fields));
        QVERIFY(!saveScene(QFileInfo(path).fileName(), redScene()).isEmpty());
        const std::unique_ptr<QMimeData> data(filesData({ path }));
        QVERIFY(dropOn(widget, data.get()).dropped);
        QCOMPARE(m_app->document().openFile(), path);
    }
    QCOMPARE(fields, 8); // the hex fields, the picture's field, the text's editor and its viewport
}

void DocumentFilesTest::recentFilesKeepTheLastFiveNewestFirst()
{
    QStringList paths;
    for (int i = 1; i <= 6; ++i)
        paths << saveScene(QStringLiteral("datei%1.lvx").arg(i), redScene());
    for (int i = 0; i < 5; ++i)
        QVERIFY(m_app->openSettingsFile(paths[i]));
    const QStringList five { paths[4], paths[3], paths[2], paths[1], paths[0] };
    QCOMPARE(m_app->recentFiles().files(), five);
    // The menu shows them numbered, with name and folder.
    const QString folder = QDir::toNativeSeparators(m_folder->path());
    QCOMPARE(recentEntries(*m_app),
        (QStringList { "&1 datei5.lvx \u2013 " + folder, "&2 datei4.lvx \u2013 " + folder, "&3 datei3.lvx \u2013 " + folder,
            "&4 datei2.lvx \u2013 " + folder, "&5 datei1.lvx \u2013 " + folder }));

    // A sixth pushes the oldest out.
    QVERIFY(m_app->openSettingsFile(paths[5]));
    QCOMPARE(m_app->recentFiles().files(), (QStringList { paths[5], paths[4], paths[3], paths[2], paths[1] }));
    // A reload moves a file to the top, once.
    QVERIFY(m_app->openSettingsFile(paths[2]));
    QCOMPARE(m_app->recentFiles().files(), (QStringList { paths[2], paths[5], paths[4], paths[3], paths[1] }));
    // A save counts as well, under the name it was saved as.
    scripted().answers << inFolder(QStringLiteral("gespeichert"));
    m_app->runFileCommand(kMenuSaveSettings);
    QCOMPARE(scripted().errors, QStringList());
    QCOMPARE(m_app->recentFiles().files(),
        (QStringList { inFolder(QStringLiteral("gespeichert.lvx")), paths[2], paths[5], paths[4], paths[3] }));
    QCOMPARE(recentEntries(*m_app).size(), 5);
    // A failed load adds nothing.
    QVERIFY(!m_app->openSettingsFile(inFolder(QStringLiteral("fehlt.lvx"))));
    QCOMPARE(m_app->recentFiles().files().first(), inFolder(QStringLiteral("gespeichert.lvx")));

    // The list outlives the program.
    const QStringList kept = m_app->recentFiles().files();
    m_app.reset();
    ScriptedDialogs nextDialogs;
    LumivexApp next(lumivex::testing::answeredBy(nextDialogs));
    QCOMPARE(next.recentFiles().files(), kept);
    QCOMPARE(recentEntries(next).size(), 5);
}

void DocumentFilesTest::recentFilesMenuStandsAfterTheExport()
{
    auto* fileMenu = m_app->controlWindow()->menuBar()->findChild<QMenu*>(QStringLiteral("menuDatei"));
    QVERIFY(fileMenu);
    const QList<QAction*> items = fileMenu->actions();
    QVERIFY(items.size() >= 5);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(items[i], m_app->controlWindow()->menuItem(i + 2)); // the items keep their places
    QCOMPARE(items[4], m_app->recentFilesMenu()->menu()->menuAction());
    QCOMPARE(items[4]->text(), QStringLiteral("&Zuletzt ge\u00F6ffnet"));
    // Empty, it cannot be opened; with a file it can.
    QVERIFY(!items[4]->isEnabled());
    QVERIFY(m_app->openSettingsFile(saveScene(QStringLiteral("a.lvx"), redScene())));
    QVERIFY(items[4]->isEnabled());
}

void DocumentFilesTest::choosingARecentFileLoadsIt()
{
    const QString first = saveScene(QStringLiteral("erste.lvx"), redScene("Erste"));
    const QString second = saveScene(QStringLiteral("zweite.lvx"), redScene("Zweite"));
    QVERIFY(m_app->openSettingsFile(first));
    QVERIFY(m_app->openSettingsFile(second));
    // Another program changed the list meanwhile: opening "Datei" shows it as it is now.
    m_app->recentFiles().remove(second);
    emit m_app->controlWindow()->menuBar()->findChild<QMenu*>(QStringLiteral("menuDatei"))->aboutToShow();
    QCOMPARE(recentEntries(*m_app).size(), 1);
    m_app->recentFilesMenu()->menu()->actions().first()->trigger();
    QCOMPARE(scripted().errors, QStringList());
    QCOMPARE(m_app->params().text, std::string("Erste"));
    QCOMPARE(m_app->document().openFile(), first);
    QCOMPARE(m_app->recentFiles().files(), QStringList { first });
}

void DocumentFilesTest::missingRecentFileIsRemovedWithAMessage()
{
    const QString kept = saveScene(QStringLiteral("bleibt.lvx"), redScene("Bleibt"));
    const QString gone = saveScene(QStringLiteral("weg.lvx"), redScene("Weg"));
    QVERIFY(m_app->openSettingsFile(kept));
    QVERIFY(m_app->openSettingsFile(gone));
    QVERIFY(QFile::remove(gone));
    QVERIFY(m_app->openSettingsFile(kept));
    m_app->params().text = "Vorher";
    const SceneParams before = m_app->params();
    // The entry of the file that is gone, chosen from the menu.
    QAction* entry = m_app->recentFilesMenu()->menu()->actions().at(1);
    QCOMPARE(entry->data().toString(), gone);
    entry->trigger();
    QCOMPARE(scripted().errors.size(), 1);
    const QString message = scripted().errors.first();
    QVERIFY2(message.contains(gone) && message.contains(QStringLiteral("Zuletzt ge\u00F6ffnet")), qPrintable(message));
    QCOMPARE(m_app->params(), before);
    QCOMPARE(m_app->recentFiles().files(), QStringList { kept });
    QCOMPARE(recentEntries(*m_app).size(), 1);
}

void DocumentFilesTest::recentFilesIgnoreWhatTheyCannotUse()
{
    // A list written by hand or by another version: only absolute paths, each once, five.
    const QString settings = inFolder(QStringLiteral("liste.conf"));
    QVERIFY(writeAll(settings,
        "[General]\nrecentFiles=relativ.lvx, /a.lvx, /a.lvx, , /b.lvx, /c.lvx, /d.lvx, /e.lvx, /f.lvx\n"));
    RecentFiles list(settings);
    QCOMPARE(list.files(), (QStringList { "/a.lvx", "/b.lvx", "/c.lvx", "/d.lvx", "/e.lvx" }));
    list.add(QStringLiteral("/neu.lvx"));
    QCOMPARE(list.files(), (QStringList { "/neu.lvx", "/a.lvx", "/b.lvx", "/c.lvx", "/d.lvx" }));
    QVERIFY(writeAll(settings, QByteArray("Unsinn\0\xff\xfe[[[", 10)));
    QCOMPARE(RecentFiles(settings).files(), QStringList());
    QCOMPARE(RecentFiles(QString()).files(), QStringList());
}

void DocumentFilesTest::unusableSettingsLeaveTheListEmpty_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("config folder is a file") << "file";
    QTest::newRow("settings file is a folder") << "folder";
    QTest::newRow("settings file is a FIFO") << "fifo";
    QTest::newRow("lock file is a FIFO") << "lockfifo";
    if (::geteuid() != 0) // root writes anywhere
        QTest::newRow("settings folder read-only") << "readonly";
}

void DocumentFilesTest::unusableSettingsLeaveTheListEmpty()
{
    QFETCH(QString, how);
    const QString config = m_config->path();
    // Where the program keeps its list: <config>/<organisation or application>/<application>.conf.
    const QString settings = QStringLiteral("%1/%2/%2.conf").arg(config, QCoreApplication::applicationName());
    QCOMPARE(RecentFiles::defaultSettingsFile(), settings);
    const QString folder = QFileInfo(settings).absolutePath();
    if (how == QLatin1String("file")) {
        const QString file = config + QStringLiteral("/keinOrdner");
        QVERIFY(writeAll(file, "x"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(file));
    } else {
        QVERIFY(QDir().mkpath(folder));
        if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(settings));
        else if (how == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
        else if (how == QLatin1String("lockfifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(settings + QStringLiteral(".lock")).constData(), 0600), 0);
        else
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    // The program starts, loads and saves as ever; the list stays empty, without a word.
    ScriptedDialogs dialogs;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    const QString path = saveScene(QStringLiteral("szene.lvx"), redScene());
    QVERIFY(app.openSettingsFile(path));
    dialogs.answers << inFolder(QStringLiteral("kopie.lvx"));
    app.runFileCommand(kMenuSaveSettings);
    QVERIFY(QFile::exists(inFolder(QStringLiteral("kopie.lvx"))));
    QCOMPARE(dialogs.errors, QStringList());
    QCOMPARE(app.recentFiles().files(), QStringList());
    QCOMPARE(recentEntries(app), QStringList());
    QVERIFY(!app.recentFilesMenu()->menu()->menuAction()->isEnabled());
    if (how == QLatin1String("readonly"))
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void DocumentFilesTest::saveChooserOffersTheOpenFile()
{
    LumivexApp app;
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("unter")));
    const QString path = saveScene(QStringLiteral("unter/meine.lvx"), redScene());
    QVERIFY(app.openSettingsFile(path));

    struct Offer {
        QString folder;
        QString name;
    };
    const auto offerOf = [&app](int item) {
        Offer offer;
        whenModal<QFileDialog>([&offer](QFileDialog* dialog) {
            offer.folder = QDir(dialog->directory()).canonicalPath();
            offer.name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            dialog->reject();
        });
        app.runFileCommand(item);
        return offer;
    };
    const Offer save = offerOf(kMenuSaveSettings);
    QCOMPARE(save.folder, QDir(inFolder(QStringLiteral("unter"))).canonicalPath());
    QCOMPARE(save.name, QStringLiteral("meine.lvx"));
    // The picture is offered under the document's name too; the load offers what it
    // always offered.
    const Offer image = offerOf(kMenuSaveImage);
    QCOMPARE(image.folder, QDir(inFolder(QStringLiteral("unter"))).canonicalPath());
    QCOMPARE(image.name, QStringLiteral("meine.bmp"));
    const Offer load = offerOf(kMenuLoadSettings);
    QCOMPARE(load.folder, QDir(m_folder->path()).canonicalPath());
    QCOMPARE(load.name, QStringLiteral("Unbenennt.lvx"));
}

void DocumentFilesTest::saveChoosersOfferTheDocumentsName_data()
{
    // How the document got its name: "load:" a file saved beforehand, "save:" the name the
    // save chooser was answered with; empty: it has none. The folder is relative to the
    // test's, which is the working folder.
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("Bilddaten speichern, no name yet") << int(kMenuSaveSettings) << "" << "." << "Unbenennt.lvx";
    QTest::newRow("Bild speichern, no name yet") << int(kMenuSaveImage) << "" << "." << "Unbenennt.bmp";
    QTest::newRow("Bild exportieren, no name yet") << int(kMenuExportPicture) << "" << "." << "Unbenennt.png";
    QTest::newRow("Bilddaten speichern, loaded") << int(kMenuSaveSettings) << "load:unter/meine.lvx" << "unter"
                                                 << "meine.lvx";
    QTest::newRow("Bild speichern, loaded") << int(kMenuSaveImage) << "load:unter/meine.lvx" << "unter"
                                            << "meine.bmp";
    QTest::newRow("Bild exportieren, loaded") << int(kMenuExportPicture) << "load:unter/meine.lvx" << "unter"
                                              << "meine.png";
    QTest::newRow("Bild speichern, named by a save") << int(kMenuSaveImage) << "save:unter/neu.lvx" << "unter"
                                                     << "neu.bmp";
    QTest::newRow("Bild exportieren, saved without extension")
        << int(kMenuExportPicture) << "save:unter/neu" << "unter" << "neu.png";
    QTest::newRow("dots in the name") << int(kMenuSaveImage) << "load:unter/szene.v2.lvx" << "unter"
                                      << "szene.v2.bmp";
    QTest::newRow("upper-case extension") << int(kMenuSaveSettings) << "load:unter/SZENE.LVX" << "unter"
                                          << "SZENE.lvx";
    QTest::newRow("no extension") << int(kMenuSaveImage) << "load:unter/szene" << "unter" << "szene.bmp";
    QTest::newRow("a name that is all extension") << int(kMenuSaveImage) << "load:unter/.lvx" << "unter"
                                                  << ".lvx.bmp";
    QTest::newRow("Bilddaten laden, loaded") << int(kMenuLoadSettings) << "load:unter/meine.lvx" << "."
                                             << "Unbenennt.lvx";
}

void DocumentFilesTest::saveChoosersOfferTheDocumentsName()
{
    QFETCH(int, item);
    QFETCH(QString, named);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("unter")));
    OfferRecordingDialogs dialogs;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    if (named.startsWith(QLatin1String("load:"))) {
        QVERIFY(app.openSettingsFile(saveScene(named.mid(5), redScene())));
    } else if (named.startsWith(QLatin1String("save:"))) {
        dialogs.answers << inFolder(named.mid(5));
        QVERIFY(app.saveSettings());
    }
    QCOMPARE(app.document().openFile().isEmpty(), named.isEmpty());
    dialogs.offered.reset();
    app.runFileCommand(item);
    QVERIFY(dialogs.offered);
    QCOMPARE(QDir(dialogs.offered->folder).canonicalPath(), QDir(inFolder(folder)).canonicalPath());
    QCOMPARE(dialogs.offered->name, name);
    QCOMPARE(dialogs.errors, QStringList());
}

void DocumentFilesTest::fileCutShortIsNamedInANote()
{
    // A file cut short loads as far as it goes; the control window names what it lacked,
    // without a box. A whole file, and a save, leave no note.
    const QString whole = saveScene(QStringLiteral("ganz.lvx"), redScene());
    QFile file(whole);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QString cut = inFolder(QStringLiteral("kurz.lvx"));
    QFile cutFile(cut);
    QVERIFY(cutFile.open(QIODevice::WriteOnly));
    cutFile.write(bytes.left(bytes.size() - 6)); // inside brightnessUp, without brightnessDown
    cutFile.close();

    QLabel* note = m_app->controlWindow()->fileNoteLabel();
    m_app->controlWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app->controlWindow()));
    QVERIFY(!note->isVisible());
    QVERIFY(m_app->openSettingsFile(cut));
    QCOMPARE(scripted().errors, QStringList());
    QVERIFY(note->isVisible());
    QVERIFY2(note->toolTip().contains(QStringLiteral("kurz.lvx")), qPrintable(note->toolTip()));
    QVERIFY2(note->toolTip().contains(QStringLiteral("brightnessUp und brightnessDown")), qPrintable(note->toolTip()));
    QCOMPARE(note->accessibleDescription(), note->toolTip());
    QCOMPARE(m_app->params().brightnessDown, 0.0f);
    // The note stays right of the tabs, inside the window.
    const QRect shown(note->mapTo(m_app->controlWindow(), QPoint(0, 0)), note->size());
    QVERIFY2(m_app->controlWindow()->rect().contains(shown),
        qPrintable(QStringLiteral("note at %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    const QTabBar* tabs = m_app->controlWindow()->tabControl()->tabBar();
    QVERIFY(shown.left() > tabs->mapTo(m_app->controlWindow(), tabs->tabRect(tabs->count() - 1).topRight()).x());

    // Saved, the file is whole: the note goes.
    scripted().answers << inFolder(QStringLiteral("repariert.lvx"));
    m_app->runFileCommand(kMenuSaveSettings);
    QVERIFY(QFile::exists(inFolder(QStringLiteral("repariert.lvx"))));
    QVERIFY(!note->isVisible());
    // A cut file again, then a whole one: no note.
    QVERIFY(m_app->openSettingsFile(cut, UnsavedChanges::Confirmed));
    QVERIFY(note->isVisible());
    QVERIFY(m_app->openSettingsFile(whole, UnsavedChanges::Confirmed));
    QVERIFY(!note->isVisible());
}

QTEST_MAIN(DocumentFilesTest)
#include "tst_document_files.moc"
