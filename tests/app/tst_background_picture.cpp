// The background picture in the program: the chooser of "Durchsuchen" and what it puts
// into the picture path's field, paths a settings file cannot hold, the reason shown below the button,
// and the folder a relative path is resolved against, which follows the settings file.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "files/SettingsFile.h"

#include <QtTest>

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace lumivex;
using lumivex::testing::whenModal;
using lumivex::testing::writeAll;

namespace {

// Answers the settings files' chooser from a list, and the picture chooser too when a
// test scripts it (else Qt's own chooser opens); records the messages and the folders
// the picture chooser was opened in.
class PictureDialogs : public QtDialogs {
public:
    // Answers for the settings files' chooser, taken from the front one call at a time. Once the
    // list is empty the chooser answers with an empty QString, which the tests use as a cancelled
    // chooser (see the second load in pictureFolderFollowsLoadAndSave).
    QStringList settingsAnswers;
    // When set, every call to the picture chooser returns this path and no dialog opens, so the
    // path need not exist. When unset, Qt's real chooser opens and a test drives it through
    // whenModal.
    std::optional<QString> scriptedPicture;
    // Gets one entry per call to the picture chooser, whether or not the answer is scripted. A
    // test can therefore count how often "Durchsuchen" asked and check which folder it asked in.
    QStringList pictureFolders;
    // Messages collected instead of shown while realMessageBox is false. Comparing with an empty
    // list proves that no message came.
    QStringList errors;
    // Set by refusalThroughTheChooserShowsAMessageBox so that showError opens the real message
    // box, which whenModal can then inspect.
    bool realMessageBox = false;

    // The command spec and start folder are ignored; only the queued answers decide the result.
    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override
    {
        return settingsAnswers.isEmpty() ? QString() : settingsAnswers.takeFirst();
    }
    QString askForPicturePath(QWidget* owner, const QString& folder) override
    {
        // Recorded before the answer is chosen, so a scripted answer still leaves the folder the
        // program asked for.
        pictureFolders << folder;
        return scriptedPicture ? *scriptedPicture : QtDialogs::askForPicturePath(owner, folder);
    }
    void showError(QWidget* owner, const QString& message) override
    {
        // Either shows the toolkit's box or only records the message, never both.
        if (realMessageBox)
            QtDialogs::showError(owner, message);
        else
            errors << message;
    }
};

// A picture of one colour, written as PNG.
bool writePicture(const QString& path, QColor color, QSize size = QSize(40, 30))
{
    // A single colour fill means any pixel of the picture, the preview's corner included, has this
    // colour once it is drawn.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // Returns false if the PNG cannot be written; callers wrap the call in QVERIFY.
    return image.save(path, "PNG");
}

PackedColor packed(QColor color)
{
    // Alpha is dropped: only the three channels go into packColor, to compare with cornerColour.
    return packColor(color.red(), color.green(), color.blue());
}

QString canonical(const QString& folder)
{
    // Resolves symbolic links and "..", so a temporary folder reached by two routes compares
    // equal. canonicalPath is empty for a folder that does not exist.
    return QDir(folder).canonicalPath();
}

} // namespace

// Each slot runs with a fresh program: init builds folders, working folder and program, and
// cleanup tears them down and checks that no awaited dialog was left over.
class BackgroundPictureTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chooserOpensBesideTheCurrentPicture_data();
    void chooserOpensBesideTheCurrentPicture();
    void chosenPictureGoesIntoTheField();
    void pathASettingsFileCannotHoldIsRefused_data();
    void pathASettingsFileCannotHoldIsRefused();
    void refusalThroughTheChooserShowsAMessageBox();
    void reasonShowsBelowTheButtonUntilThePathIsCleared_data();
    void reasonShowsBelowTheButtonUntilThePathIsCleared();
    void pictureFolderFollowsLoadAndSave();
    void relativePictureOfALoadedFileShowsBesideIt();

private:
    LumivexApp& app() { return *m_app; }
    PictureDialogs& dialogs() { return *m_dialogs; }
    ControlWindow* control() const { return m_app->controlWindow(); }
    // The picture path's edit field, whose text controlEvent(ControlImagePath) turns into
    // backgroundImagePath.
    QLineEdit* pathField() const { return control()->editField(ControlImagePath); }
    QString inFolder(const QString& name) const { return m_folder->filePath(name); }
    // mkpath also creates missing parent folders, e.g. "szene/Bilder". The returned path names the
    // folder even if creating it failed.
    QString makeFolder(const QString& name) const
    {
        QDir(m_folder->path()).mkpath(name);
        return inFolder(name);
    }
    void clickBrowse()
    {
        // "Durchsuchen" sits on the first page, so that page is shown before the click, as a user
        // would see it.
        control()->tabControl()->setCurrentIndex(0);
        QTest::mouseClick(control()->control(ControlImageBrowse), Qt::LeftButton);
    }
    // The colour of the preview's top-left pixel, where the background shows.
    PackedColor cornerColour() const { return m_app->surface().raster().pixel(0, 0) & kChannelMask; }

    std::unique_ptr<QTemporaryDir> m_folder; // settings files and pictures
    std::unique_ptr<QTemporaryDir> m_work;   // the working folder, apart from them
    QString m_previousCurrent;
    std::unique_ptr<PictureDialogs> m_dialogs; // outlives the program
    // Declared after m_dialogs, so on destruction the program goes before the dialogs it was built
    // with; cleanup also resets it explicitly before the folders go.
    std::unique_ptr<LumivexApp> m_app;
};

void BackgroundPictureTest::init()
{
    // Two separate temporary folders, so a relative path resolved against the working folder can
    // never be mistaken for one resolved against the settings file's folder.
    m_folder = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid() && m_work->isValid());
    // The process-wide current folder is saved here and restored in cleanup, so later test
    // functions do not run inside a deleted folder.
    m_previousCurrent = QDir::currentPath();
    // The working folder becomes the current one before the program exists, so anything the
    // program resolves against the current folder lands in m_work.
    QDir::setCurrent(m_work->path());
    m_dialogs = std::make_unique<PictureDialogs>();
    // The dialogs are built before the program that is answered by them.
    m_app = std::make_unique<LumivexApp>(lumivex::testing::answeredBy(*m_dialogs));
    // Tests click and type into the control window, so it must be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(control()));
}

void BackgroundPictureTest::cleanup()
{
    // Counts whenModal handlers that never fired, and removes them before the next test function
    // can trigger them.
    const int pending = lumivex::testing::dropPendingModalWatchers();
    m_app.reset();
    QDir::setCurrent(m_previousCurrent);
    m_work.reset();
    m_folder.reset();
    // Compared last: a failing QCOMPARE returns at once, and by now the program, current folder
    // and temporary folders are already restored.
    QCOMPARE(pending, 0); // every expected dialog came
}

void BackgroundPictureTest::chooserOpensBesideTheCurrentPicture_data()
{
    // Paths name folders of the test: "{folder}" the temporary folder, "{work}" the
    // working folder. A settings file, when saved, is {folder}/szene/szene.lvx.
    QTest::addColumn<QString>("picture");
    // Whether a settings file is saved first, which gives the program a settings folder to fall
    // back to and to resolve relative paths against.
    QTest::addColumn<bool>("settingsSaved");
    QTest::addColumn<QString>("opensIn");
    // No picture and no settings file: the chooser starts in the current (working) folder.
    QTest::newRow("nothing yet: the working folder") << "" << false << "{work}";
    QTest::newRow("no picture: the settings file's folder") << "" << true << "{folder}/szene";
    QTest::newRow("absolute picture") << "{folder}/Bilder/rot.png" << true << "{folder}/Bilder";
    // The file is missing but its folder exists, and that folder is enough.
    QTest::newRow("a picture not there, its folder is") << "{folder}/Bilder/fehlt.png" << false << "{folder}/Bilder";
    // "Bilder/rot.png" is resolved against {folder}/szene, the saved file's folder, giving
    // {folder}/szene/Bilder, not the working folder.
    QTest::newRow("relative picture beside the settings file") << "Bilder/rot.png" << true << "{folder}/szene/Bilder";
    // Without a settings file a relative name has nothing to be resolved against, and the chooser
    // falls back to the working folder.
    QTest::newRow("relative picture, no settings file") << "hier.png" << false << "{work}";
    // The folder "weg" is never created, so the chooser falls back to the settings file's folder.
    QTest::newRow("picture in a folder that is gone: the settings file's")
        << "{folder}/weg/rot.png" << true << "{folder}/szene";
    QTest::newRow("picture in a folder that is gone, no settings file") << "{folder}/weg/rot.png" << false << "{work}";
}

void BackgroundPictureTest::chooserOpensBesideTheCurrentPicture()
{
    QFETCH(QString, picture);
    QFETCH(bool, settingsSaved);
    QFETCH(QString, opensIn);
    // path is taken by value, so the replacements change a copy and the row's text stays as it is.
    const auto place = [this](QString path) {
        return path.replace(QStringLiteral("{folder}"), m_folder->path())
            .replace(QStringLiteral("{work}"), m_work->path());
    };
    // Both folders any row can open in are created, so canonical() of the expected folder is not
    // empty.
    makeFolder(QStringLiteral("Bilder"));
    makeFolder(QStringLiteral("szene/Bilder"));
    if (settingsSaved) {
        dialogs().settingsAnswers << inFolder(QStringLiteral("szene/szene.lvx"));
        // Saving sets the folder that relative paths and the chooser's fallback use.
        app().runFileCommand(kMenuSaveSettings);
        QCOMPARE(dialogs().errors, QStringList());
    }
    const QString path = place(picture);
    pathField()->setText(path);
    // Applies the field's text to the scene record, as the program does after an edit, before the
    // chooser is opened.
    app().controlEvent(ControlImagePath);
    QCOMPARE(app().params().backgroundImagePath, path.toStdString());
    // Snapshots of the record and of the render count, to show after cancelling that nothing but
    // one render request happened.
    const SceneParams before = app().params();
    const std::uint64_t requests = app().renderRequestCount();

    bool seen = false;
    // The handler runs once the chooser is the active modal widget, while clickBrowse is still
    // blocked inside the dialog.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        seen = true;
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("Hintergrundbild w\u00E4hlen"));
        QCOMPARE(dialog->nameFilters(), QStringList { QStringLiteral("Bilder (*.png *.jpg *.jpeg *.bmp)") });
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Bilder (*.png *.jpg *.jpeg *.bmp)"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // The dialog must be Qt's own widget, not the platform's. Only then is it a QFileDialog
        // this handler can inspect and fill in.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        // Both sides are made canonical, since the dialog can report a resolved path where the row
        // names the temporary folder's path.
        QCOMPARE(canonical(dialog->directory().path()), canonical(place(opensIn)));
        // Rejecting is the same as the user pressing Cancel.
        dialog->reject();
    });
    // Returns once the handler has rejected the chooser.
    clickBrowse();
    QVERIFY(seen);
    // Cancelled: nothing changes, no message; the event still asks for a render.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(app().params(), before);
    QCOMPARE(pathField()->text(), path);
    QCOMPARE(dialogs().errors, QStringList());
    QCOMPARE(app().renderRequestCount(), requests + 1);
}

void BackgroundPictureTest::chosenPictureGoesIntoTheField()
{
    // A folder name with a blank, so the chosen path must be passed on whole, not split.
    const QString folder = makeFolder(QStringLiteral("Urlaub Bilder"));
    QVERIFY(writePicture(folder + QStringLiteral("/strand.png"), Qt::yellow));
    // An upper-case extension and a character from Windows-1252, both of which the chooser and the
    // field must accept.
    QVERIFY(writePicture(folder + QStringLiteral("/d\u00FCne.JPG"), Qt::yellow)); // content does not matter here
    // The field starts with a relative name, so the check below shows that the choice replaces the
    // text instead of being joined to it.
    pathField()->setText(QStringLiteral("strand.png"));
    app().controlEvent(ControlImagePath);

    const auto choose = [this, folder](const QString& name) {
        // Read before each choice, so each of the two choices is checked for exactly one render of
        // its own.
        const std::uint64_t requests = app().renderRequestCount();
        bool seen = false;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            seen = true;
            dialog->setDirectory(folder);
            // "fileNameEdit" is the object name of the file name field in Qt's own chooser. Typing
            // the name there and accepting picks that file.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            // QFileDialog::accept is protected; calling it through QDialog reaches the same
            // virtual function publicly.
            static_cast<QDialog*>(dialog)->accept();
        });
        clickBrowse();
        QVERIFY(seen);
        // The path as chosen, absolute, replaces the field's whole text: one change, one render.
        const QString chosen = folder + QLatin1Char('/') + name;
        QCOMPARE(pathField()->text(), chosen);
        QCOMPARE(app().params().backgroundImagePath, chosen.toStdString());
        QCOMPARE(app().renderRequestCount(), requests + 1);
    };
    choose(QStringLiteral("strand.png"));
    // The second choice replaces the first completely, umlaut included.
    choose(QString::fromUtf8("d\u00FCne.JPG")); // an umlaut is fine in a settings file
    QCOMPARE(dialogs().errors, QStringList());
    QVERIFY(!QApplication::activeModalWidget());
}

// Each chosen path holds a character outside Windows-1252. The message names each such character
// once, in German quotation marks, with "kann" for one character and "können" for two.
void BackgroundPictureTest::pathASettingsFileCannotHoldIsRefused_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("named"); // the characters the message names
    QTest::newRow("a CJK folder") << QString::fromUtf8("/home/anna/\u4E2D\u6587/bild.png")
                                  << QString::fromUtf8("\u201E\u4E2D\u201C, \u201E\u6587\u201C k\u00F6nnen");
    QTest::newRow("an emoji in the name") << QString::fromUtf8("/tmp/\U0001F600.png")
                                          << QString::fromUtf8("\u201E\U0001F600\u201C kann");
    QTest::newRow("a Polish letter") << QString::fromUtf8("/tmp/\u0141\u00F3d\u017A.png")
                                     << QString::fromUtf8("\u201E\u0141\u201C, \u201E\u017A\u201C k\u00F6nnen");
}

void BackgroundPictureTest::pathASettingsFileCannotHoldIsRefused()
{
    QFETCH(QString, chosen);
    QFETCH(QString, named);
    // A known earlier path, so a refused choice can be shown to leave the field and the record
    // untouched.
    pathField()->setText(QStringLiteral("vorher.png"));
    app().controlEvent(ControlImagePath);
    const SceneParams before = app().params();
    const std::uint64_t requests = app().renderRequestCount();

    // Scripted, so these paths need not exist on disk.
    dialogs().scriptedPicture = chosen;
    clickBrowse();
    // The chooser was asked exactly once, and the refusal opened no second one.
    QCOMPARE(dialogs().pictureFolders.size(), 1);
    QCOMPARE(dialogs().errors.size(), 1);
    const QString& message = dialogs().errors.first();
    // The message quotes the chosen path along with the characters that cannot be stored.
    QVERIFY2(message.contains(chosen), qPrintable(message));
    QVERIFY2(message.contains(named + QStringLiteral(" in Bilddaten nicht gespeichert werden")), qPrintable(message));
    // Neither the field nor the record takes the path.
    QCOMPARE(pathField()->text(), QStringLiteral("vorher.png"));
    QCOMPARE(app().params(), before);
    // Even a refused choice ends with one render request, as a cancelled one does.
    QCOMPARE(app().renderRequestCount(), requests + 1);
}

void BackgroundPictureTest::refusalThroughTheChooserShowsAMessageBox()
{
    // A real folder whose name holds one character outside Windows-1252, so the real chooser can
    // return a path the program must refuse.
    const QString folder = makeFolder(QString::fromUtf8("\u4E2D"));
    const QString picture = folder + QStringLiteral("/bild.png");
    QVERIFY(writePicture(picture, Qt::red));
    // The refusal must now show in a toolkit message box, not in the errors list.
    dialogs().realMessageBox = true;

    QString text;
    QString title;
    // Starts as NoIcon, so if no box ever opens the comparison with Warning fails.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("bild.png"));
        // Registered before the chooser is accepted, so it is already waiting when the refusal's
        // box opens after the chooser closes.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            box->accept();
        });
        static_cast<QDialog*>(dialog)->accept();
    });
    clickBrowse();
    QVERIFY2(text.contains(QString::fromUtf8("\u201E\u4E2D\u201C kann in Bilddaten nicht gespeichert werden")),
        qPrintable(text));
    // The path appears in the message in the platform's own separators.
    QVERIFY2(text.contains(QDir::toNativeSeparators(picture)), qPrintable(text));
    QCOMPARE(title, QStringLiteral("Lumivex"));
    QCOMPARE(icon, QMessageBox::Warning);
    // The field was empty before the choice, and it stays empty.
    QVERIFY(pathField()->text().isEmpty());
    QVERIFY(app().params().backgroundImagePath.empty());
}

void BackgroundPictureTest::reasonShowsBelowTheButtonUntilThePathIsCleared_data()
{
    QTest::addColumn<QString>("kind");
    // Each kind is a path that names no picture the program can show: nothing there, a folder, an
    // empty file, plain text, a PNG that cannot be decoded, and one far wider than tall.
    for (const char* kind : { "missing", "folder", "empty", "text", "damaged PNG", "too wide PNG" })
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void BackgroundPictureTest::reasonShowsBelowTheButtonUntilThePathIsCleared()
{
    QFETCH(QString, kind);
    // With "missing", nothing is written, so this path names no file.
    QString path = inFolder(QStringLiteral("bild.png"));
    if (kind == QLatin1String("folder"))
        path = makeFolder(QStringLiteral("ordner.png"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeAll(path, QByteArray()));
    else if (kind == QLatin1String("text"))
        QVERIFY(writeAll(path, "Dies ist kein Bild.\n"));
    else if (kind == QLatin1String("damaged PNG"))
        QVERIFY(writeAll(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(20, 'x')));
    else if (kind == QLatin1String("too wide PNG"))
        QVERIFY(writePicture(path, Qt::green, QSize(20000, 1)));

    QLabel* reason = control()->pictureReasonLabel();
    // Waits until the first frame has been presented, so the empty reason is a rendered state and
    // not just the label before any render.
    QTRY_VERIFY(app().presentedFrameCount() >= 1);
    QVERIFY(reason->text().isEmpty());
    pathField()->setText(path);
    app().controlEvent(ControlImagePath);
    // The worker's reason for the latest render, as it tells it; the gradient shows.
    QTRY_VERIFY(app().worker().finishedFrame().params.backgroundImagePath == path.toStdString());
    // The label shows exactly the worker's text, with nothing added or shortened.
    QTRY_COMPARE(reason->text(), QString::fromStdString(app().worker().finishedFrame().pictureReason));
    QVERIFY(!reason->text().isEmpty());
    QVERIFY(reason->isVisible());
    // Without a picture the corner shows the gradient's colour 0xF0F0F0 again.
    QTRY_COMPARE(cornerColour(), 0xF0F0F0u);
    // It fits the label whole, wrapped at words.
    const QRect needed = QFontMetrics(reason->font())
                             .boundingRect(QRect(0, 0, reason->width(), 1000), Qt::TextWordWrap, reason->text());
    QVERIFY2(needed.width() <= reason->width() && needed.height() <= reason->height(),
        qPrintable(QStringLiteral("\"%1\" needs %2 x %3 px")
                       .arg(reason->text())
                       .arg(needed.width())
                       .arg(needed.height())));
    // Told next to the field, never in a box.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(dialogs().errors, QStringList());

    // Clearing the field removes the picture and its reason.
    control()->tabControl()->setCurrentIndex(0);
    pathField()->selectAll();
    // Clearing through a real key edit, not setText, so the program's own handling of an edit
    // takes the empty path into the record.
    QTest::keyClick(pathField(), Qt::Key_Backspace);
    // The record is cleared at once, while the worker's frame and the label follow asynchronously.
    QVERIFY(app().params().backgroundImagePath.empty());
    QTRY_VERIFY(app().worker().finishedFrame().params.backgroundImagePath.empty());
    QTRY_VERIFY(reason->text().isEmpty());
}

void BackgroundPictureTest::pictureFolderFollowsLoadAndSave()
{
    // Before any settings file is saved or loaded, there is no picture folder and no open file.
    QVERIFY(app().document().pictureFolder().empty());
    QVERIFY(app().document().openFile().isEmpty());
    const QString first = makeFolder(QStringLiteral("eins"));
    const QString second = makeFolder(QStringLiteral("zwei"));
    const QString third = makeFolder(QStringLiteral("drei"));
    // pictureFolder is a std::string; QFile::decodeName turns it into a QString in the file name
    // encoding before both sides are made canonical.
    const auto folderIs = [this](const QString& folder) {
        return canonical(QFile::decodeName(app().document().pictureFolder().c_str())) == canonical(folder);
    };

    // A save, the extension added: the folder of the file written.
    dialogs().settingsAnswers << first + QStringLiteral("/szene");
    app().runFileCommand(kMenuSaveSettings);
    QVERIFY(QFileInfo::exists(first + QStringLiteral("/szene.lvx")));
    QVERIFY(folderIs(first));
    // The folder is stored as an absolute path, so it does not depend on the current folder.
    QVERIFY(QDir::isAbsolutePath(QFile::decodeName(app().document().pictureFolder().c_str())));
    QCOMPARE(app().document().openFile(), first + QStringLiteral("/szene.lvx"));

    // What opens or writes no settings file keeps it: a failed load, a cancelled one,
    // and "Bild speichern".
    dialogs().settingsAnswers << second + QStringLiteral("/fehlt.lvx");
    app().runFileCommand(kMenuLoadSettings);
    QCOMPARE(dialogs().errors.size(), 1);
    // The queue is empty, so the chooser answers empty. The cancelled load adds no message, as the
    // count of one at the end shows.
    app().runFileCommand(kMenuLoadSettings); // no answer: cancelled
    // Saving the picture writes a file in another folder, but it is no settings file, so the
    // picture folder stays "eins".
    dialogs().settingsAnswers << second + QStringLiteral("/bild.bmp");
    app().runFileCommand(kMenuSaveImage);
    QVERIFY(QFileInfo::exists(second + QStringLiteral("/bild.bmp")));
    QVERIFY(folderIs(first));

    // A load: the folder of the file read.
    QVERIFY(QFile::copy(first + QStringLiteral("/szene.lvx"), third + QStringLiteral("/andere.lvx")));
    dialogs().settingsAnswers << third + QStringLiteral("/andere.lvx");
    app().runFileCommand(kMenuLoadSettings);
    QVERIFY(folderIs(third));
    QCOMPARE(app().document().openFile(), third + QStringLiteral("/andere.lvx"));
    // Still the single message from the failed load; the successful load added none.
    QCOMPARE(dialogs().errors.size(), 1);
}

void BackgroundPictureTest::relativePictureOfALoadedFileShowsBesideIt()
{
    // The same name in the working folder and beside the settings file, in two colours:
    // only the one beside the file may show.
    const QColor beside(0x20, 0x60, 0xC0);
    // Two clearly different colours, so the corner colour tells which of the two files was drawn.
    const QColor inWork(0xC0, 0x30, 0x10);
    const QString scene = makeFolder(QStringLiteral("szene"));
    QVERIFY(writePicture(scene + QStringLiteral("/bild.png"), beside));
    // A file of the same name in the working folder, the wrong place to resolve against.
    QVERIFY(writePicture(m_work->filePath(QStringLiteral("bild.png")), inWork));
    SceneParams stored;
    // A relative path, as a user might enter it; the rest of the record keeps its defaults.
    stored.backgroundImagePath = "bild.png";
    // Written straight through saveSettings, not through the program's menu, so loading it is the
    // program's first contact with this file.
    QVERIFY(saveSettings((scene + QStringLiteral("/szene.lvx")).toStdString(), stored));
    // Waits for a first frame, so the colour checked later comes from a render after the load.
    QTRY_VERIFY(app().presentedFrameCount() >= 1);

    dialogs().settingsAnswers << scene + QStringLiteral("/szene.lvx");
    app().runFileCommand(kMenuLoadSettings);
    QCOMPARE(dialogs().errors, QStringList());
    // The field keeps the relative text and does not show it resolved.
    QCOMPARE(pathField()->text(), QStringLiteral("bild.png")); // as stored
    // The corner has the colour of the file beside the settings file: "bild.png" was resolved
    // against the loaded file's folder, not the working one.
    QTRY_COMPARE(cornerColour(), packed(beside));
    // An empty reason means the picture showed without a problem.
    QCOMPARE(app().worker().finishedFrame().pictureReason, std::string());
    QTRY_VERIFY(control()->pictureReasonLabel()->text().isEmpty());

    // Saved into a folder without the picture, the path now names a file that is not
    // there: the gradient shows again, with the reason.
    const QString elsewhere = makeFolder(QStringLiteral("anderswo"));
    // Saving elsewhere moves the picture folder there, and "bild.png" beside the new file does not
    // exist.
    dialogs().settingsAnswers << elsewhere + QStringLiteral("/szene.lvx");
    app().runFileCommand(kMenuSaveSettings);
    QCOMPARE(dialogs().errors, QStringList());
    QTRY_COMPARE(cornerColour(), 0xF0F0F0u);
    QTRY_VERIFY(!control()->pictureReasonLabel()->text().isEmpty());
    // The save neither rewrites the relative path as an absolute one nor follows the old file's
    // folder.
    QCOMPARE(app().params().backgroundImagePath, std::string("bild.png")); // kept as entered
}

// Widgets are tested, so QTEST_MAIN creates a full QApplication.
QTEST_MAIN(BackgroundPictureTest)
#include "tst_background_picture.moc"
