// No work lost: the program's recovery copy follows every change of the record, a clean
// end leaves nothing behind, and at start what a program that no longer runs left is
// offered to be restored or discarded; damaged and foreign copies are set aside.
//
// A program killed is stood in for by a copy left in the folder under a lock that nobody
// holds any more, which is what a killed program leaves (the kernel lets go of its lock);
// the end-to-end test kills the real program.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "app/Recovery.h"
#include "app/TextEditor.h"
#include "files/AtomicFile.h"
#include "files/RecoveryFile.h"
#include "files/RecoveryFolder.h"
#include "files/SettingsFile.h"

#include <QtTest>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace lumivex;

namespace {

// A generous bound for the copy to catch up: it is written about 1.5 s after a change.
constexpr int kCopyTimeoutMs = 20000;

class RecoveryDialogs : public QtDialogs {
public:
    struct Question {
        QDateTime writtenAt;
        QString openFile;
    };
    // Each entry is used by one recovery question, first in first out: a test that queues Discard
    // then Restore answers its first question with Discard and its second with Restore.
    QList<RecoveryAnswer> answers; // none left: the box is closed without an answer
    // One entry per recovery question, in the order asked, so tests can check how many copies were
    // offered and which came first.
    QList<Question> asked;
    // Errors and notes are kept apart so a test can tell a damaged copy, which is one error, from
    // a failed write, which is one note.
    QStringList errors;
    QStringList notes;
    // Save paths in the order the program asks for them; an empty list gives an empty path.
    QStringList paths;
    // Returned unchanged at every size question; while unset the answer is empty.
    std::optional<QSize> pictureSize;

    RecoveryAnswer askAboutRecovery(QWidget*, const QDateTime& writtenAt, const QString& openFile) override
    {
        asked << Question { writtenAt, openFile };
        // With no answer queued the result is Keep, the same as a box closed without a choice.
        return answers.isEmpty() ? RecoveryAnswer::Keep : answers.takeFirst();
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
    void showNote(QWidget*, const QString& message) override { notes << message; }
    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override
    {
        return paths.isEmpty() ? QString() : paths.takeFirst();
    }
    std::optional<QSize> askForPictureSize(QWidget*, QSize, QSize) override { return pictureSize; }
    UnsavedChangesAnswer askAboutUnsavedChanges(QWidget*, const QString&) override
    {
        // Unsaved changes are always thrown away, so requestClose ends the program without a save
        // and without a question left open.
        return UnsavedChangesAnswer::Discard;
    }
};

// Turns a Qt path into the 8-bit file-name encoding the files layer takes, so paths written into
// copies and paths compared against them are encoded the same way.
std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Records are compared through their encoded settings, so two records count as equal here when
// they store the same bytes. A record that cannot be encoded gives a fixed marker, and two such
// records would then compare equal.
QByteArray settingsBytes(const SceneParams& params)
{
    std::string bytes;
    if (!encodeSettings(params, bytes))
        return QByteArrayLiteral("(not storable)");
    return QByteArray::fromStdString(bytes);
}

std::optional<RecoveryRecord> readCopy(const QString& path)
{
    const QByteArray bytes = lumivex::testing::readAll(path);
    // A missing or empty file gives no record without calling the decoder; otherwise the result is
    // whatever decodeRecovery makes of the bytes.
    if (bytes.isEmpty())
        return std::nullopt;
    return decodeRecovery(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Whether the program's copy holds its document as it is now: the record bit for bit
// (its settings bytes), the open file and the modified marker.
bool copyHoldsDocument(const LumivexApp& app)
{
    const std::optional<RecoveryRecord> copy = readCopy(app.recovery().copyPath());
    // A copy whose modified marker is false never counts, so right after a save this check stays
    // false until the next change.
    return copy && copy->modified && copy->openFile == local(app.document().openFile())
        && settingsBytes(copy->params) == settingsBytes(app.params());
}

// A record unlike the defaults, at a size the offscreen screen holds.
SceneParams unusualRecord(const std::string& text)
{
    // The floats have many digits, so the byte comparison in settingsBytes shows any precision
    // lost when a copy is written and read back.
    SceneParams p;
    p.width = 640;
    p.height = 300;
    p.backgroundTop = 0x102030;
    p.backgroundBottom = 0x405060;
    p.text = text;
    p.textColor = 0x0000FF;
    p.brightnessUp = 0.123456f;
    p.textElevation = 1.23456f;
    p.outlineWidth = 3;
    p.lineSpacing = 1.75f;
    return p;
}

void typeIntoField(LumivexApp& app, int number, const QString& text)
{
    // A field number that has a text editor gets the text there, and any other number goes to its
    // line edit; controlEvent then hands the field to the app directly, without the event loop.
    if (TextEditor* editor = app.controlWindow()->textEditor(number))
        editor->setText(text);
    else
        app.controlWindow()->editField(number)->setText(text);
    app.controlEvent(number);
}

QString shownTitle(const QWidget* window)
{
    // The title is read from the native window, which is what the window system shows. The widget
    // must already have one, because the handle is used without a check.
    return window->windowHandle()->title();
}

} // namespace

// init gives every test fresh folders and points XDG_STATE_HOME at one of them, so no copy or lock
// carries over from one test to the next.
class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void copyFollowsEveryChange();
    void aBurstOfChangesIsOneWrite();
    void restoreOrDiscard_data();
    void restoreOrDiscard();
    void newestFirstAndOneDocumentRestored();
    void twoProgramsKeepTwoCopies();
    void cleanEndLeavesNothing_data();
    void cleanEndLeavesNothing();
    void damagedAndForeignCopiesAreSetAside_data();
    void damagedAndForeignCopiesAreSetAside();
    void aFailedWriteIsOneQuietNote();
    void theQuestionBox_data();
    void theQuestionBox();

private:
    // The program's recovery folder lies inside the temporary state folder; copyFollowsEveryChange
    // checks that the copy path starts here.
    QString folder() const { return m_state->filePath(QStringLiteral("lumivex")); }
    QString inFolder(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    QStringList entries() const
    {
        // Hidden and system entries are listed too, sorted by name, so comparing against an exact
        // list catches any leftover file, dot files included.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDir::Name);
    }
    // What a killed program leaves: its copy under a lock nobody holds. The id.
    std::string leaveCopy(const RecoveryRecord& record, qint64 writtenAtSeconds);
    // Writes any bytes at all as a left-behind copy, not only an encoded record, so damaged and
    // foreign copies can be set up. It gives an empty id on any failure.
    std::string leaveBytes(const std::string& bytes, qint64 writtenAtSeconds);

    // The recovery folder lives under m_state and the user's saved files under m_files, so
    // entries() sees only what the recovery code leaves.
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QTemporaryDir> m_files;
};

void RecoveryTest::init()
{
    m_state = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid() && m_files->isValid());
    // Set before the test builds its LumivexApp, so the app's recovery folder is the one folder()
    // names.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
}

void RecoveryTest::cleanup()
{
    // Pending modal watchers are dropped before the folders go, so none outlives its test.
    lumivex::testing::dropPendingModalWatchers();
    m_state.reset();
    m_files.reset();
}

std::string RecoveryTest::leaveBytes(const std::string& bytes, qint64 writtenAtSeconds)
{
    // A real lock is created, as a running program's would be, and the copy is written at that
    // lock's own copy path.
    std::optional<RecoveryLock> lock = RecoveryLock::create(local(folder()));
    // Callers treat an empty id as failure and check for it.
    if (!lock)
        return {};
    const std::string path = lock->copyPath();
    if (!writeFileAtomically(path, bytes))
        return {};
    // Both the access and the modification time are set to writtenAtSeconds with zero nanoseconds.
    // The copy record holds no time of its own, and the time the question shows is expected to
    // equal this value.
    const timespec times[2] = { { static_cast<time_t>(writtenAtSeconds), 0 },
        { static_cast<time_t>(writtenAtSeconds), 0 } };
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return {};
    return lock->id(); // the lock goes, the files stay
}

std::string RecoveryTest::leaveCopy(const RecoveryRecord& record, qint64 writtenAtSeconds)
{
    std::string bytes;
    // A record that cannot be encoded gives an empty id, the same as a failed write.
    if (!encodeRecovery(record, bytes))
        return {};
    return leaveBytes(bytes, writtenAtSeconds);
}

// One document goes through a change, a size choice, a resize, a save, undo, redo and a load. The
// copy should exist exactly while the record differs from its file.
void RecoveryTest::copyFollowsEveryChange()
{
    RecoveryDialogs dialogs;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    const QString copy = app.recovery().copyPath();
    QVERIFY(copy.startsWith(folder() + QLatin1Char('/')));
    // The check is polled for up to kCopyTimeoutMs because the copy is written only after a delay;
    // the text names the step that failed.
    const auto expectCopy = [&](const char* after) {
        QTRY_VERIFY2_WITH_TIMEOUT(copyHoldsDocument(app), after, kCopyTimeoutMs);
    };
    const auto expectNoCopy = [&](const char* after) {
        QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(copy), after, kCopyTimeoutMs);
        // The lock stays for the program's whole life.
        QVERIFY2(QFile::exists(inFolder(QString::fromStdString(app.recovery().id() + ".lock"))), after);
    };

    // A fresh document has no file, so the copy's open file must be empty.
    typeIntoField(app, 33, QStringLiteral("Erste Änderung"));
    expectCopy("a change without a file");
    QVERIFY(readCopy(copy)->openFile.empty());

    typeIntoField(app, 3, QStringLiteral("123456"));
    expectCopy("a second change");

    dialogs.pictureSize = QSize(500, 150);
    // The size question is answered with 500 by 150 from RecoveryDialogs; the width is checked
    // both in the app and in the copy.
    app.choosePictureSize();
    QCOMPARE(app.params().width, 500);
    expectCopy("a size chosen");
    QCOMPARE(readCopy(copy)->params.width, 500);

    app.previewWindow()->resize(520, 140);
    // QTRY is needed because the new window size reaches the record only later.
    QTRY_COMPARE(app.params().width, 520);
    expectCopy("the preview resized while the record differs from the file");
    QCOMPARE(readCopy(copy)->params.height, 140);

    // Saved: nothing left to recover.
    dialogs.paths << m_files->filePath(QStringLiteral("szene.lvx"));
    QVERIFY(app.saveSettings());
    expectNoCopy("a save");

    // Undoing past the save makes the record differ from the saved file again, so a copy comes
    // back and now names that file.
    app.document().undoStack().undo();
    expectCopy("an undo past the save");
    QCOMPARE(readCopy(copy)->openFile, local(m_files->filePath(QStringLiteral("szene.lvx"))));
    // Redoing back to the saved record removes the copy again, so the copy goes whenever the
    // record equals its file, not only on an explicit save.
    app.document().undoStack().redo();
    expectNoCopy("a redo back to the saved record");

    typeIntoField(app, 33, QStringLiteral("Dritte"));
    expectCopy("a change of the saved file");
    // Another file is written directly and then opened as Confirmed, so no unsaved-changes
    // question comes up. Undoing the load is a change again and brings back the earlier text.
    QVERIFY(saveSettings(local(m_files->filePath(QStringLiteral("andere.lvx"))), unusualRecord("Geladen")));
    QVERIFY(app.openSettingsFile(m_files->filePath(QStringLiteral("andere.lvx")), UnsavedChanges::Confirmed));
    expectNoCopy("a load");
    app.document().undoStack().undo();
    expectCopy("a load undone");
    QCOMPARE(app.params().text, std::string("Dritte"));
}

void RecoveryTest::aBurstOfChangesIsOneWrite()
{
    RecoveryDialogs dialogs;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    // The start has settled: the first frame is shown at the window's size.
    QTRY_VERIFY_WITH_TIMEOUT(app.presentedFrameCount() > 0, kCopyTimeoutMs);
    // The spy is created only after the start has settled, so any write caused by the start itself
    // is not counted.
    QSignalSpy writes(&app.recovery(), &RecoveryKeeper::copyWritten);
    // Keystroke after keystroke without the event loop between them, as fast typing comes.
    QString typed;
    for (const QChar letter : QStringLiteral("Schnell getippt, Taste für Taste")) {
        typed += letter;
        typeIntoField(app, 33, typed);
    }
    // Straight after the burst there is no copy yet, which shows the write is delayed rather than
    // made on each keystroke.
    QVERIFY(!QFile::exists(app.recovery().copyPath()));
    QTRY_VERIFY_WITH_TIMEOUT(copyHoldsDocument(app), kCopyTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!writes.isEmpty(), kCopyTimeoutMs);
    QCOMPARE(writes.count(), 1);
    // The single signal carries true for a successful write; aFailedWriteIsOneQuietNote sees false
    // for each failed write.
    QCOMPARE(writes.first().first().toBool(), true);
}

void RecoveryTest::restoreOrDiscard_data()
{
    QTest::addColumn<QString>("openFile");
    QTest::addColumn<RecoveryAnswer>("answer");
    // The rows cover an unnamed document and a document of a file, and all three answers; Keep is
    // what a closed box gives.
    QTest::newRow("unnamed, restored") << QString() << RecoveryAnswer::Restore;
    QTest::newRow("of a file, restored") << QStringLiteral("Glas ü.lvx") << RecoveryAnswer::Restore;
    QTest::newRow("of a file, discarded") << QStringLiteral("Glas ü.lvx") << RecoveryAnswer::Discard;
    QTest::newRow("box closed without an answer") << QStringLiteral("Glas.lvx") << RecoveryAnswer::Keep;
}

void RecoveryTest::restoreOrDiscard()
{
    QFETCH(QString, openFile);
    QFETCH(RecoveryAnswer, answer);
    // An empty openFile becomes an empty path, and local turns that into an empty file name in the
    // record, as for an unnamed document.
    const QString path = openFile.isEmpty() ? QString() : m_files->filePath(openFile);
    const SceneParams left = unusualRecord("Gerettet");
    // Seconds since the epoch: leaveCopy sets this as the copy's file time, and the question is
    // expected to carry it back.
    const qint64 writtenAt = 1700000000;
    // The record is the open file, the modified marker and the settings, in that order.
    const std::string id = leaveCopy({ local(path), true, left }, writtenAt);
    QVERIFY(!id.empty());
    const QString leftCopy = inFolder(QString::fromStdString(id + ".recovery"));
    const QString leftLock = inFolder(QString::fromStdString(id + ".lock"));
    // Kept so a Keep answer can be shown to leave the copy byte for byte.
    const QByteArray leftBytes = lumivex::testing::readAll(leftCopy);

    RecoveryDialogs dialogs;
    dialogs.answers << answer;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    // Nothing is restored before the question.
    QCOMPARE(app.params().text, SceneParams().text);
    app.offerRecovery();

    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].openFile, path);
    QCOMPARE(dialogs.asked[0].writtenAt.toSecsSinceEpoch(), writtenAt);
    QVERIFY(dialogs.errors.isEmpty());
    const QString title = shownTitle(app.controlWindow());

    if (answer == RecoveryAnswer::Restore) {
        // The record bit for bit, its size included; the file's name and the marker.
        QCOMPARE(settingsBytes(app.params()), settingsBytes(left));
        QCOMPARE(app.previewWindow()->size(), QSize(left.width, left.height));
        QCOMPARE(app.controlWindow()->textEditor(33)->text(), QStringLiteral("Gerettet"));
        QCOMPARE(app.document().openFile(), path);
        QVERIFY(app.document().isModified());
        // A restored document is shown as modified: the file name with a star, then the program
        // name, or only the program name with a star when there is no file.
        QCOMPARE(title, path.isEmpty() ? QStringLiteral("Lumivex*")
                                       : QFileInfo(path).fileName() + QString::fromUtf8("* \u2013 Lumivex"));
        // The start of the history.
        QCOMPARE(app.document().undoStack().count(), 0);
        // This program's own copy holds it before the old one went.
        QVERIFY(copyHoldsDocument(app));
        // The left copy and its lock go only after this program's own copy already holds the
        // restored document, as checked just above.
        QVERIFY(!QFile::exists(leftCopy));
        QVERIFY(!QFile::exists(leftLock));
    } else {
        // The record is not restored, so it has the defaults except for the size, which comes from
        // the app's window and is therefore taken from the app itself.
        QCOMPARE(settingsBytes(app.params()), settingsBytes([&] {
            SceneParams defaults;
            defaults.width = app.params().width;
            defaults.height = app.params().height;
            return defaults;
        }()));
        QVERIFY(!app.document().isModified());
        QCOMPARE(title, QStringLiteral("Lumivex"));
        QVERIFY(!QFile::exists(app.recovery().copyPath()));
        if (answer == RecoveryAnswer::Discard) {
            QVERIFY(!QFile::exists(leftCopy));
            QVERIFY(!QFile::exists(leftLock));
        } else {
            // Undecided: it stays as it was, for the next start.
            QCOMPARE(lumivex::testing::readAll(leftCopy), leftBytes);
            // Taking over the left lock works, so the lock is still free for a later start to
            // claim; the lock it returns is dropped at once.
            QVERIFY(RecoveryLock::takeOver(local(folder()), id).has_value());
        }
    }
    // Decided about, nothing is offered a second time.
    dialogs.asked.clear();
    app.offerRecovery();
    // After Keep the copy is still there and is offered again; after Restore or Discard it is gone
    // and nothing is asked.
    QCOMPARE(dialogs.asked.size(), answer == RecoveryAnswer::Keep ? 1 : 0);
}

void RecoveryTest::newestFirstAndOneDocumentRestored()
{
    // The three copies differ only in text and file time, and the file time decides the order in
    // which they are offered.
    const std::string older = leaveCopy({ "", true, unusualRecord("Älter") }, 1600000000);
    const std::string newer = leaveCopy({ "", true, unusualRecord("Neuer") }, 1700000000);
    const std::string newest = leaveCopy({ "", true, unusualRecord("Am neuesten") }, 1800000000);
    QVERIFY(!older.empty() && !newer.empty() && !newest.empty());

    RecoveryDialogs dialogs;
    // The newest is discarded and the next is restored; the third answer is not used here and
    // stays queued.
    dialogs.answers << RecoveryAnswer::Discard << RecoveryAnswer::Restore << RecoveryAnswer::Restore;
    {
        LumivexApp app(lumivex::testing::answeredBy(dialogs));
        app.offerRecovery();
        // The newest is asked about first; once one is restored the program holds a
        // document and asks no more.
        QCOMPARE(dialogs.asked.size(), 2);
        QCOMPARE(dialogs.asked[0].writtenAt.toSecsSinceEpoch(), 1800000000);
        QCOMPARE(dialogs.asked[1].writtenAt.toSecsSinceEpoch(), 1700000000);
        QCOMPARE(app.params().text, std::string("Neuer"));
        QVERIFY(!QFile::exists(inFolder(QString::fromStdString(newest + ".recovery"))));
        QVERIFY(!QFile::exists(inFolder(QString::fromStdString(newer + ".recovery"))));
        // The oldest copy is untouched because asking stopped once a document was restored.
        QVERIFY(QFile::exists(inFolder(QString::fromStdString(older + ".recovery"))));
    }
    // The next start offers the one left.
    dialogs.asked.clear();
    // The first app has ended, and the Restore still queued in dialogs answers the question about
    // the oldest copy.
    LumivexApp next(lumivex::testing::answeredBy(dialogs));
    next.offerRecovery();
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].writtenAt.toSecsSinceEpoch(), 1600000000);
    QCOMPARE(next.params().text, std::string("Älter"));
}

void RecoveryTest::twoProgramsKeepTwoCopies()
{
    RecoveryDialogs firstDialogs;
    RecoveryDialogs secondDialogs;
    auto first = std::make_unique<LumivexApp>(lumivex::testing::answeredBy(firstDialogs));
    auto second = std::make_unique<LumivexApp>(lumivex::testing::answeredBy(secondDialogs));
    // Two apps in one process each hold their own lock, so each gets its own copy path.
    QVERIFY(first->recovery().copyPath() != second->recovery().copyPath());

    typeIntoField(*first, 33, QStringLiteral("Erstes Programm"));
    typeIntoField(*second, 33, QStringLiteral("Zweites Programm"));
    QTRY_VERIFY_WITH_TIMEOUT(copyHoldsDocument(*first) && copyHoldsDocument(*second), kCopyTimeoutMs);
    QCOMPARE(readCopy(first->recovery().copyPath())->params.text, std::string("Erstes Programm"));
    QCOMPARE(readCopy(second->recovery().copyPath())->params.text, std::string("Zweites Programm"));

    // A running program's copy is never offered, nor touched.
    const QByteArray secondCopy = lumivex::testing::readAll(second->recovery().copyPath());
    // The second app's copy sits under a lock that app still holds, so the first app's offer skips
    // it.
    first->offerRecovery();
    QVERIFY(firstDialogs.asked.isEmpty());
    QVERIFY(firstDialogs.errors.isEmpty());
    QCOMPARE(lumivex::testing::readAll(second->recovery().copyPath()), secondCopy);

    // A clean end takes one program's files, not the other's.
    const QString secondId = QString::fromStdString(second->recovery().id());
    // Destroying the first app removes only its own files; sorted by name, the second app's lock
    // comes before its copy.
    first.reset();
    QCOMPARE(entries(), (QStringList { secondId + QStringLiteral(".lock"), secondId + QStringLiteral(".recovery") }));
    second.reset();
    QCOMPARE(entries(), QStringList());
}

void RecoveryTest::cleanEndLeavesNothing_data()
{
    QTest::addColumn<QString>("end");
    // The rows end the program with nothing changed (only the lock exists), with a copy written,
    // with a write still pending, and after requestClose.
    QTest::newRow("nothing changed") << QStringLiteral("unchanged");
    QTest::newRow("a copy written") << QStringLiteral("written");
    QTest::newRow("a write still waiting") << QStringLiteral("waiting");
    QTest::newRow("closed after the question") << QStringLiteral("question");
}

void RecoveryTest::cleanEndLeavesNothing()
{
    QFETCH(QString, end);
    RecoveryDialogs dialogs;
    {
        LumivexApp app(lumivex::testing::answeredBy(dialogs));
        QSignalSpy closing(&app, &LumivexApp::closeRequested);
        if (end != QLatin1String("unchanged"))
            typeIntoField(app, 33, QStringLiteral("Geändert"));
        if (end == QLatin1String("written") || end == QLatin1String("question"))
            QTRY_VERIFY_WITH_TIMEOUT(copyHoldsDocument(app), kCopyTimeoutMs);
        if (end == QLatin1String("question")) {
            app.requestClose(); // answered "Verwerfen"
            QCOMPARE(closing.count(), 1);
        }
        // Something exists inside the scope, so the empty list afterwards comes from the app's own
        // end and not from nothing ever being written.
        QVERIFY(!entries().isEmpty()); // the lock at least
    }
    QCOMPARE(entries(), QStringList());
    if (end == QLatin1String("waiting")) {
        // Nor does anything come later from the write that was waiting.
        QTest::qWait(2 * kRecoveryDelayMs);
        QCOMPARE(entries(), QStringList());
    }
}

void RecoveryTest::damagedAndForeignCopiesAreSetAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row is a copy the program cannot use: cut to half its length, one bit changed, empty, a
    // valid settings file that is not a recovery copy, or unrelated text.
    std::string good;
    QVERIFY(encodeRecovery({ "/a/b.lvx", true, unusualRecord("Gut") }, good));
    std::string settings;
    QVERIFY(encodeSettings(unusualRecord("Fremd"), settings));
    QTest::newRow("cut short") << QByteArray::fromStdString(good.substr(0, good.size() / 2));
    QTest::newRow("one byte changed") << [&] {
        QByteArray bytes = QByteArray::fromStdString(good);
        // The middle byte is XORed with 0x20, which flips one bit and keeps the length.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        return bytes;
    }();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a settings file") << QByteArray::fromStdString(settings);
    QTest::newRow("text of another program") << QByteArrayLiteral("[Session]\nfiles=3\n");
}

void RecoveryTest::damagedAndForeignCopiesAreSetAside()
{
    QFETCH(QByteArray, bytes);
    // The bad copy is newer than the good one, so in newest-first order it is reached first, and
    // the good copy is offered only if the start goes on past it.
    const std::string damaged = leaveBytes(bytes.toStdString(), 1800000000);
    // A good copy beside it, older: the start goes on and offers it.
    const std::string good = leaveCopy({ "", true, unusualRecord("Gut") }, 1700000000);
    QVERIFY(!damaged.empty() && !good.empty());

    RecoveryDialogs dialogs;
    dialogs.answers << RecoveryAnswer::Restore;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    app.offerRecovery();

    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].writtenAt.toSecsSinceEpoch(), 1700000000);
    QCOMPARE(app.params().text, std::string("Gut"));
    // Set aside as it was, named in one message.
    const QString aside = inFolder(QString::fromStdString(damaged + ".recovery.damaged"));
    QCOMPARE(lumivex::testing::readAll(aside), bytes);
    QVERIFY(QFileInfo::exists(aside));
    QVERIFY(!QFile::exists(inFolder(QString::fromStdString(damaged + ".recovery"))));
    QVERIFY(!QFile::exists(inFolder(QString::fromStdString(damaged + ".lock"))));
    QCOMPARE(dialogs.errors.size(), 1);
    // The single error message must name the set-aside file so the user can find it.
    QVERIFY2(dialogs.errors[0].contains(aside), qPrintable(dialogs.errors[0]));

    // Never offered again, nor told again.
    app.offerRecovery();
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(QFileInfo::exists(aside));
}

void RecoveryTest::aFailedWriteIsOneQuietNote()
{
    RecoveryDialogs dialogs;
    LumivexApp app(lumivex::testing::answeredBy(dialogs));
    QSignalSpy writes(&app.recovery(), &RecoveryKeeper::copyWritten);
    // A folder where the copy should go: no write can replace it, whoever runs the test.
    QVERIFY(QDir().mkpath(app.recovery().copyPath()));

    for (const char* text : { "Eins", "Zwei", "Drei" }) {
        const qsizetype before = writes.count();
        typeIntoField(app, 33, QString::fromUtf8(text));
        // Each change is waited on until a new copyWritten arrives, so all three changes cause
        // their own failed write, and each one reports false.
        QTRY_VERIFY_WITH_TIMEOUT(writes.count() > before, kCopyTimeoutMs);
        QCOMPARE(writes.last().first().toBool(), false);
    }
    // Three failed writes give just one note, and no error.
    QCOMPARE(dialogs.notes.size(), 1);
    QVERIFY2(dialogs.notes[0].contains(QStringLiteral("Ordner")), qPrintable(dialogs.notes[0]));
    QVERIFY(dialogs.errors.isEmpty());
    // The work goes on.
    QCOMPARE(app.params().text, std::string("Drei"));
    // The folder put at the copy path is removed before the app ends.
    QVERIFY(QDir(app.recovery().copyPath()).removeRecursively());
}

void RecoveryTest::theQuestionBox_data()
{
    QTest::addColumn<QString>("openFile");
    QTest::addColumn<QString>("answer"); // how the user answers
    QTest::addColumn<RecoveryAnswer>("expected");
    // Return picks the default button, which restores; Escape alone must not close the box; the
    // discard button gives Discard.
    QTest::newRow("Return: the default") << QStringLiteral("/home/anna/Glas ü.lvx") << QStringLiteral("Return")
                                         << RecoveryAnswer::Restore;
    QTest::newRow("Escape first, then Return") << QString() << QStringLiteral("Escape") << RecoveryAnswer::Restore;
    QTest::newRow("Verwerfen clicked") << QStringLiteral("/home/anna/Glas.lvx") << QStringLiteral("Verwerfen")
                                       << RecoveryAnswer::Discard;
}

// Runs the real question box through askAboutRecoveryBox; a watcher answers it once it is shown
// modally and records its text and buttons.
void RecoveryTest::theQuestionBox()
{
    QFETCH(QString, openFile);
    QFETCH(QString, answer);
    QFETCH(RecoveryAnswer, expected);
    const QDateTime writtenAt(QDate(2023, 11, 14), QTime(9, 37));
    QString text;
    QStringList captions;
    bool stillOpenAfterEscape = false;
    lumivex::testing::whenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            captions << button->text();
        if (answer == QLatin1String("Verwerfen")) {
            // The discard button is found by its object name, so this does not depend on the
            // caption shown.
            box->findChild<QAbstractButton*>(QStringLiteral("discardButton"))->click();
            return;
        }
        if (answer == QLatin1String("Escape")) {
            // Nothing is decided without a button.
            QTest::keyClick(box, Qt::Key_Escape);
            // Visibility right after Escape shows whether Escape closed the box; Return then
            // answers it with the default.
            stillOpenAfterEscape = box->isVisible();
        }
        QTest::keyClick(box, Qt::Key_Return);
    });
    // The box is shown without a parent widget.
    const RecoveryAnswer got = askAboutRecoveryBox(nullptr, writtenAt, openFile);
    QCOMPARE(got, expected);
    // Exactly two buttons, in this order; there is no separate cancel button.
    QCOMPARE(captions, (QStringList { QStringLiteral("Wiederherstellen"), QStringLiteral("Verwerfen") }));
    // When the copy was written and of which file.
    QVERIFY2(text.contains(QStringLiteral("14. November 2023")) && text.contains(QStringLiteral("09:37")),
        qPrintable(text));
    if (!openFile.isEmpty())
        QVERIFY2(text.contains(QFileInfo(openFile).fileName()), qPrintable(text));
    if (answer == QLatin1String("Escape"))
        QVERIFY(stillOpenAfterEscape);
}

QTEST_MAIN(RecoveryTest)
#include "tst_recovery.moc"
