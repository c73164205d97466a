// Looks in the program: the gallery shows every look as a thumbnail of the user's own
// picture, rendered off the user-interface thread; applying one keeps the text, the size
// and the background picture and is one undo step; the user's own looks are saved, found
// after a restart, renamed and deleted; a broken file is skipped with a message.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LookGallery.h"
#include "app/LumivexApp.h"
#include "files/SettingsFile.h"
#include "looks/Looks.h"

#include <QtTest>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

using namespace lumivex;
using lumivex::testing::whenModal;

namespace {

// Answers for the user: the look to take, the names to give, whether to replace.
class LookDialogs : public QtDialogs {
public:
    // The answer askForLook hands back; left empty it stands for the gallery closed without a
    // choice, which the first test uses to check that nothing changes.
    std::optional<Look> look;
    // Names are handed out front first, one per call; once the queue is empty askForLookName
    // returns nothing, so a save that keeps being refused ends instead of asking forever.
    QStringList names;
    // Taken front first; an empty queue answers "do not replace".
    QList<bool> replaceAnswers;
    // Every message passed to showError, so a test can count how many names were refused.
    QStringList errors;
    int galleries = 0;
    SceneParams galleryRecord;

    // Counts the call and keeps the record the gallery was opened with, then returns the prepared
    // look unchanged; the folders and the last argument are not looked at.
    std::optional<Look> askForLook(QWidget*, const LookFolders&, const SceneParams& record, const std::string&) override
    {
        ++galleries;
        galleryRecord = record;
        return look;
    }
    std::optional<QString> askForLookName(QWidget*, const QString&) override
    {
        if (names.isEmpty())
            return std::nullopt;
        return names.takeFirst();
    }
    bool askToReplaceLook(QWidget*, const QString&) override
    {
        // takeFirst runs only when an answer is queued, so an unplanned question is answered false
        // rather than failing on an empty list.
        return !replaceAnswers.isEmpty() && replaceAnswers.takeFirst();
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
};

// A record whose text, size, background picture, font and letter spacing differ from the defaults,
// so a test can tell which fields applying a look keeps and which it takes from the look.
SceneParams usersRecord()
{
    SceneParams p;
    p.width = 640;
    p.height = 160;
    p.text = "Glas\nT\u00FCr";
    p.backgroundImagePath = "wald.png";
    p.fontName = "DejaVu Sans";
    p.letterSpacing = 30;
    return p;
}

} // namespace

class LooksTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void applyingKeepsTheUsersFieldsAndIsOneUndoStep();
    void galleryShowsEveryLookAndTakesTheChosenOne();
    void galleryRenamesAndDeletesOwnLooks();
    void savedLookSurvivesARestart();
    void unusableOrTakenNamesAskAgain();

private:
    // Shipped looks come from the folder set at build time; own looks go to a "looks" folder
    // inside this test's temporary directory, so each test starts with no own looks and never
    // touches the user's.
    LookFolders folders() const { return { LUMIVEX_SHIPPED_LOOKS, m_data->filePath(QStringLiteral("looks")).toStdString() }; }
    std::unique_ptr<LumivexApp> makeApp()
    {
        // The app gets its dialogs from m_dialogs, which therefore has to outlive it.
        AppSeams seams = lumivex::testing::answeredBy(*m_dialogs);
        seams.looks = folders();
        return std::make_unique<LumivexApp>(seams);
    }

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<LookDialogs> m_dialogs;
    std::unique_ptr<LumivexApp> m_app;
};

// Order matters: the folder and the dialogs must exist before makeApp uses them.
void LooksTest::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    m_dialogs = std::make_unique<LookDialogs>();
    m_app = makeApp();
}

// The app goes first, before the dialogs it was built from and the folder that holds its looks.
void LooksTest::cleanup()
{
    m_app.reset();
    m_dialogs.reset();
    m_data.reset();
    // A watcher still pending means a dialog the test expected never opened.
    QCOMPARE(lumivex::testing::dropPendingModalWatchers(), 0);
}

void LooksTest::applyingKeepsTheUsersFieldsAndIsOneUndoStep()
{
    const LookShelf shelf = readLooks(folders());
    const Look* neon = findLook(shelf, "neon-green");
    QVERIFY(neon);
    m_app->params() = usersRecord();
    // Without this the controls would still show the old record, and the hex field checked below
    // could not reflect the look.
    m_app->refreshControls();
    const SceneParams before = m_app->params();
    // The count before, so the later checks expect exactly one more step whatever the history
    // held.
    const int steps = m_app->document().undoStack().count();

    m_dialogs->look = *neon;
    // Runs askForLook, which returns the neon-green look prepared just above.
    m_app->controlWindow()->chooseLookItem()->trigger();
    QCOMPARE(m_dialogs->galleries, 1);
    QCOMPARE(m_dialogs->galleryRecord, before); // the gallery shows the user's own picture
    const SceneParams after = m_app->params();
    // withLook(before, …) is the whole expected record; the checks after it name the fields that
    // must stay and the ones that must come from the look.
    QCOMPARE(after, withLook(before, neon->params));
    QCOMPARE(after.text, before.text);
    QCOMPARE(after.width, before.width);
    QCOMPARE(after.height, before.height);
    QCOMPARE(after.backgroundImagePath, before.backgroundImagePath);
    QCOMPARE(after.textColor, neon->params.textColor);
    QCOMPARE(after.shadowOpacity, neon->params.shadowOpacity);
    // The controls show it.
    QCOMPARE(m_app->controlWindow()->editField(ControlTextColorHex)->text(),
        QString::fromStdString(formatHexColor(neon->params.textColor)));

    // One step, undone and redone whole.
    QCOMPARE(m_app->document().undoStack().count(), steps + 1);
    m_app->controlWindow()->undoItem()->trigger();
    QCOMPARE(m_app->params(), before);
    m_app->controlWindow()->redoItem()->trigger();
    QCOMPARE(m_app->params(), after);

    // Closing the gallery changes nothing and adds no step.
    m_dialogs->look.reset();
    m_app->controlWindow()->chooseLookItem()->trigger();
    QCOMPARE(m_app->params(), after);
    QCOMPARE(m_app->document().undoStack().count(), steps + 1);
}

void LooksTest::galleryShowsEveryLookAndTakesTheChosenOne()
{
    std::string error;
    QVERIFY(saveOwnLook(folders(), "Meins", SceneParams {}, false, &error));
    // A file in the own-looks folder that is not a look: readLooks must leave it out of the shelf
    // and the gallery must report it.
    QFile broken(m_data->filePath(QStringLiteral("looks/Kaputt.lvx")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("keine Bilddaten");
    broken.close();

    SceneParams record = usersRecord();
    // Without a background picture the thumbnails differ only by the look applied to the user's
    // text.
    record.backgroundImagePath.clear();
    LookGallery gallery(folders(), record, {});
    const LookShelf shelf = readLooks(folders());
    QListWidget* list = gallery.list();
    // The broken file adds no row: the list has one row per readable look.
    QCOMPARE(list->count(), static_cast<int>(shelf.looks.size()));
    QVERIFY(list->count() >= 13);
    // The list is there before its thumbnails: they come from another thread.
    QCOMPARE(gallery.thumbnailsShown(), 0);
    for (int row = 0; row < list->count(); ++row)
        QCOMPARE(list->item(row)->text(), QString::fromStdString(shelf.looks[static_cast<std::size_t>(row)].title));
    // Own looks come after the shipped ones, so the single own look "Meins" is last.
    QCOMPARE(list->item(list->count() - 1)->text(), QStringLiteral("Meins"));
    // The broken file is named below the list.
    auto* problems = gallery.findChild<QLabel*>(QStringLiteral("lookProblems"));
    QVERIFY(problems && !problems->isHidden());
    QVERIFY2(problems->text().contains(QStringLiteral("Kaputt.lvx")), qPrintable(problems->text()));

    // Thumbnails arrive from the worker thread; the wait allows up to 60 seconds for all of them.
    QTRY_COMPARE_WITH_TIMEOUT(gallery.thumbnailsShown(), list->count(), 60000);
    // Thumbnails of the user's text: no two looks alike.
    QList<QImage> thumbnails;
    for (int row = 0; row < list->count(); ++row)
        thumbnails << list->item(row)->icon().pixmap(list->iconSize()).toImage();
    for (int a = 0; a < thumbnails.size(); ++a)
        for (int b = a + 1; b < thumbnails.size(); ++b)
            QVERIFY2(thumbnails[a] != thumbnails[b], qPrintable(list->item(a)->text() + " / " + list->item(b)->text()));

    // A shipped look cannot be renamed or deleted; one's own can.
    auto* apply = gallery.findChild<QPushButton*>(QStringLiteral("lookApply"));
    auto* rename = gallery.findChild<QPushButton*>(QStringLiteral("lookRename"));
    auto* remove = gallery.findChild<QPushButton*>(QStringLiteral("lookDelete"));
    // Row 2 is a shipped look, since the only own look is the last row.
    list->setCurrentRow(2);
    QVERIFY(apply->isEnabled() && !rename->isEnabled() && !remove->isEnabled());
    list->setCurrentRow(list->count() - 1);
    QVERIFY(apply->isEnabled() && rename->isEnabled() && remove->isEnabled());

    list->setCurrentRow(3);
    apply->click();
    QCOMPARE(gallery.result(), int(QDialog::Accepted));
    QVERIFY(gallery.chosenLook());
    // The dialog's chosen look is the one in the selected row, matched by id against the shelf.
    QCOMPARE(gallery.chosenLook()->id, shelf.looks[3].id);
}

void LooksTest::galleryRenamesAndDeletesOwnLooks()
{
    std::string error;
    SceneParams mine;
    // A colour unlike the default, to prove the look's settings survive the rename.
    mine.textColor = 0x00AA00;
    QVERIFY(saveOwnLook(folders(), "Alt", mine, false, &error));
    LookGallery gallery(folders(), SceneParams {}, {});
    QListWidget* list = gallery.list();
    list->setCurrentRow(list->count() - 1);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Alt"));

    // Registered before the click, because the click opens the input dialog modally and blocks
    // until it closes.
    whenModal<QInputDialog>([](QInputDialog* ask) {
        ask->setTextValue(QStringLiteral("Neu"));
        ask->accept();
    });
    gallery.findChild<QPushButton*>(QStringLiteral("lookRename"))->click();
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Neu"));
    const LookShelf renamed = readLooks(folders());
    QVERIFY(!findLook(renamed, "Alt"));
    QVERIFY(findLook(renamed, "Neu"));
    QCOMPARE(findLook(renamed, "Neu")->params.textColor, PackedColor { 0x00AA00 });

    // Asked first; "Abbrechen" keeps it, "Löschen" removes it.
    whenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Abbrechen"))
                button->click();
    });
    gallery.findChild<QPushButton*>(QStringLiteral("lookDelete"))->click();
    // Cancelling leaves the file on disk.
    QVERIFY(findLook(readLooks(folders()), "Neu"));
    whenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Löschen"))
                button->click();
    });
    gallery.findChild<QPushButton*>(QStringLiteral("lookDelete"))->click();
    QVERIFY(!findLook(readLooks(folders()), "Neu"));
    for (int row = 0; row < list->count(); ++row)
        QVERIFY(list->item(row)->text() != QStringLiteral("Neu"));
}

void LooksTest::savedLookSurvivesARestart()
{
    SceneParams record = usersRecord();
    record.textColor = 0x3366CC;
    record.outlineWidth = 4;
    m_app->params() = record;
    // The single name askForLookName will give when the save item asks.
    m_dialogs->names << QStringLiteral("Mein Blau");
    m_app->controlWindow()->saveLookItem()->trigger();
    QCOMPARE(m_dialogs->errors, QStringList());

    // A new start finds it, and it brings the look, never the text or the picture.
    m_app.reset();
    m_app = makeApp();
    const LookShelf shelf = readLooks(m_app->lookFolders());
    const Look* mine = findLook(shelf, "Mein Blau");
    QVERIFY(mine);
    QVERIFY(mine->own);
    // lookRecord(record) is what a saved look keeps of the record, which is why the text and
    // picture checks below expect defaults.
    QCOMPARE(mine->params, lookRecord(record));
    QCOMPARE(mine->params.text, SceneParams {}.text);
    QCOMPARE(mine->params.backgroundImagePath, std::string());
    m_dialogs->look = *mine;
    m_app->controlWindow()->chooseLookItem()->trigger();
    QCOMPARE(m_app->params().textColor, PackedColor { 0x3366CC });
    QCOMPARE(m_app->params().outlineWidth, 4);
}

void LooksTest::unusableOrTakenNamesAskAgain()
{
    std::string error;
    QVERIFY(saveOwnLook(folders(), "Da", SceneParams {}, false, &error));
    m_app->params().textColor = 0x010203;
    // A name with a slash, a shipped look's title, a taken name not replaced, then a new one.
    m_dialogs->names << QStringLiteral("a/b") << QStringLiteral("Rubin") << QStringLiteral("Da") << QStringLiteral("Frei");
    m_dialogs->replaceAnswers << false;
    m_app->controlWindow()->saveLookItem()->trigger();
    QCOMPARE(m_dialogs->errors.size(), 2);
    QVERIFY(m_dialogs->names.isEmpty());
    const LookShelf shelf = readLooks(folders());
    // Declining to replace left "Da" with the defaults it was saved with.
    QCOMPARE(findLook(shelf, "Da")->params.textColor, SceneParams {}.textColor);
    QCOMPARE(findLook(shelf, "Frei")->params.textColor, PackedColor { 0x010203 });

    // Replaced when the user says so.
    m_dialogs->names << QStringLiteral("Da");
    // This time the queued true lets the save overwrite "Da" with the current text colour.
    m_dialogs->replaceAnswers << true;
    m_app->controlWindow()->saveLookItem()->trigger();
    QCOMPARE(findLook(readLooks(folders()), "Da")->params.textColor, PackedColor { 0x010203 });
}

// Builds the application object and runs every private slot, with init before and cleanup after
// each one.
QTEST_MAIN(LooksTest)
#include "tst_looks.moc"
