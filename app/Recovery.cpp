/*
 * Keeps this program's recovery copy current and offers the copies that ended programs left
 * behind. RecoveryKeeper holds the lock, collects changes behind a single-shot timer and hands
 * each new record, or the request to remove the copy, to its Writer thread. The Writer encodes and
 * writes atomically, or unlinks, outside its mutex, and queues an outcome. A queued WakeUp signal
 * then brings the outcome back to the user-interface thread as copyWritten and at most one
 * noteWanted. offerLeftCopies takes over the locks of other programs' copies, reads and decodes
 * each copy, and either asks the user about it or sets it aside.
 */
#include "Recovery.h"

#include "Document.h"
#include "Language.h"
#include "WindowFlags.h"

#include "files/AtomicFile.h"
#include "files/SettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace lumivex {

namespace {

QString recoveryText(const char* german)
{
    return QCoreApplication::translate("lumivex::Recovery", german);
}

// Two empty optionals are equal. Records compare by open file, modified marker and sameSettings on
// the parameters.
bool sameRecovery(const std::optional<RecoveryRecord>& a, const std::optional<RecoveryRecord>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->openFile == b->openFile && a->modified == b->modified && sameSettings(a->params, b->params));
}

} // namespace

// The thread that writes the copy. It holds at most one job waiting; a newer one takes
// its place. What it did waits in takeOutcomes() for the user-interface thread, which
// `wake` (called on the writer's thread) tells about each.
class RecoveryKeeper::Writer {
public:
    struct Outcome {
        bool ok = true;
        std::string reason;
    };

    Writer(std::string path, std::function<void()> wake)
        : m_path(std::move(path))
        , m_wake(std::move(wake))
        , m_thread([this] { run(); })
    {
    }

    // The waiting job is dropped under the lock. A carryOut already running finishes before run()
    // sees m_stop, so join() waits for that write.
    ~Writer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_job.reset();
        }
        m_changed.notify_all();
        m_thread.join();
    }

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // `record` nothing: remove the copy.
    void post(std::optional<RecoveryRecord> record)
    {
        {
            const std::lock_guard lock(m_mutex);
            // A job the thread has not taken yet is replaced. m_posted still counts it, so flush()
            // waits for its number and treats it as done once the newer job completes.
            m_job = Job { std::move(record) };
            ++m_posted;
        }
        m_changed.notify_all();
    }

    // Waits until every job posted so far is done; true when the last one succeeded.
    bool flush()
    {
        std::unique_lock lock(m_mutex);
        // Only posts made before this call are waited for. The result is m_lastOk, the outcome of
        // the most recently finished job.
        const std::uint64_t wanted = m_posted;
        m_changed.wait(lock, [&] { return m_done >= wanted; });
        return m_lastOk;
    }

    // What the jobs since the last call came to, the oldest first.
    std::vector<Outcome> takeOutcomes()
    {
        std::vector<Outcome> taken;
        const std::lock_guard lock(m_mutex);
        taken.swap(m_outcomes);
        return taken;
    }

private:
    struct Job {
        std::optional<RecoveryRecord> record;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The predicate covers spurious wake-ups. m_stop is checked first, so a stop drops any
            // pending job.
            m_changed.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            Job job = std::move(*m_job);
            m_job.reset();
            // The number is taken under the lock when the job is taken. It therefore covers every
            // post so far, including replaced ones: two posts before the thread wakes give number
            // 2, and m_done = 2 satisfies a flush that wanted 2.
            const std::uint64_t number = m_posted;
            // Disk work runs unlocked, so post(), flush() and takeOutcomes() on the user-interface
            // thread never wait for a write.
            lock.unlock();
            std::string reason;
            const bool ok = carryOut(job, reason);
            job = {}; // a long text goes outside the lock
            lock.lock();
            m_outcomes.push_back({ ok, std::move(reason) });
            m_lastOk = ok;
            m_done = number;
            m_changed.notify_all();
            lock.unlock();
            // Called without the lock, so nothing the wake-up triggers can block on m_mutex.
            m_wake();
            lock.lock();
        }
    }

    // A job without a record removes the copy. ENOENT counts as success because the copy is
    // already gone. Otherwise `reason` comes from whichever step fails, encoding or the atomic
    // write.
    bool carryOut(const Job& job, std::string& reason) const
    {
        if (!job.record) {
            if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
                reason = describeFileError(errno, FileAction::Write);
                return false;
            }
            return true;
        }
        std::string bytes;
        return encodeRecovery(*job.record, bytes, &reason) && writeFileAtomically(m_path, bytes, &reason);
    }

    const std::string m_path;
    const std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_job;
    std::vector<Outcome> m_outcomes;
    std::uint64_t m_posted = 0;
    std::uint64_t m_done = 0;
    bool m_lastOk = true;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once everything else stands
};

RecoveryKeeper::RecoveryKeeper(const Document& document, std::optional<std::string> folder)
    : m_document(document)
    , m_folder(folder ? std::move(*folder) : recoveryFolder())
{
    std::string error;
    // With no folder or no lock there is no writer. The error text is kept so that post() can
    // report it when there is work to lose.
    if (m_folder.empty())
        error = describeFileError(ENOENT, FileAction::Write);
    else
        m_lock = RecoveryLock::create(m_folder, &error);
    if (!m_lock) {
        m_lockError = QString::fromStdString(error);
    } else {
        // The writer's outcomes cross in its hand-over; the wake-up is a signal, which Qt
        // queues to this thread.
        connect(&m_wake, &WakeUp::woken, this, &RecoveryKeeper::takeOutcomes, Qt::QueuedConnection);
        m_writer = std::make_unique<Writer>(m_lock->copyPath(), [this] { emit m_wake.woken(); });
    }
    m_timer.setSingleShot(true);
    m_timer.setInterval(kRecoveryDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &RecoveryKeeper::post);
}

// The timer stops first so no post() arrives. The writer is then joined before the lock and copy
// files are removed, so no write races the removal.
RecoveryKeeper::~RecoveryKeeper()
{
    m_timer.stop();
    m_writer.reset();
    if (m_lock)
        m_lock->removeAll();
}

std::string RecoveryKeeper::id() const
{
    return m_lock ? m_lock->id() : std::string();
}

QString RecoveryKeeper::copyPath() const
{
    return m_lock ? QFile::decodeName(m_lock->copyPath().c_str()) : QString();
}

// A running timer is not restarted, so the first change fixes the deadline. Changes at 0, 1000 and
// 1400 ms give one write at 1500 ms.
void RecoveryKeeper::recordChanged()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void RecoveryKeeper::post()
{
    std::optional<RecoveryRecord> now;
    // Only a modified document yields a record; an empty `now` asks for the copy to be removed.
    if (m_document.isModified())
        now = RecoveryRecord { QFile::encodeName(m_document.openFile()).toStdString(), true, m_document.params() };
    if (!m_lock) {
        // Without a lock nothing is written; that is worth the note once there is work to lose.
        if (now)
            takeResult(false, m_lockError);
        return;
    }
    // The same again needs no write; before the first one there is no copy to remove.
    if (m_anythingPosted ? sameRecovery(m_last, now) : !now)
        return;
    m_writer->post(now);
    m_last = std::move(now);
    m_anythingPosted = true;
}

bool RecoveryKeeper::writeNow()
{
    // Stopping the timer keeps the pending post from running a second time. When post() finds
    // nothing new, flush() returns the last result at once.
    m_timer.stop();
    if (!m_writer)
        return false;
    post();
    return m_writer->flush();
}

void RecoveryKeeper::takeOutcomes()
{
    if (!m_writer)
        return;
    // One call may take several outcomes, and a later queued call may find none.
    for (const Writer::Outcome& outcome : m_writer->takeOutcomes())
        takeResult(outcome.ok, QString::fromStdString(outcome.reason));
}

void RecoveryKeeper::takeResult(bool ok, const QString& reason)
{
    emit copyWritten(ok);
    // copyWritten reports every outcome; only the first failure in the program's life becomes a
    // note.
    if (ok || m_noted)
        return;
    m_noted = true;
    emit noteWanted(recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery",
                        "Die Sicherungskopie für den Fall eines Absturzes konnte nicht geschrieben werden: %1"))
                        .arg(reason));
}

void offerLeftCopies(RecoveryKeeper& keeper, Dialogs& dialogs, const std::function<QWidget*()>& owner,
    const std::function<void(const RecoveryRecord&)>& restore)
{
    const std::string& folder = keeper.folder();
    if (folder.empty())
        return;
    // Stale locks are cleared first, so copies whose programs died become takeable.
    removeStaleLocks(folder);
    QStringList setAside;
    bool restored = false;
    for (const LeftCopy& copy : listRecoveryCopies(folder)) {
        if (copy.id == keeper.id())
            continue;
        std::optional<RecoveryLock> lock = RecoveryLock::takeOver(folder, copy.id);
        if (!lock)
            continue; // its program runs, or another one starting now decides about it
        // The copy is checked again after the lock is held, since another program may have settled
        // it in between.
        if (!QFileInfo::exists(QFile::decodeName(copy.path.c_str()))) {
            lock->removeAll(); // decided about meanwhile
            continue;
        }
        std::string bytes;
        // A read that fails or exceeds maxRecoveryFileSize() and a decoding that fails are treated
        // alike: the copy is set aside.
        const ReadStatus read = readSmallFile(copy.path, maxRecoveryFileSize(), bytes);
        const std::optional<RecoveryRecord> record
            = read == ReadStatus::Ok ? decodeRecovery(bytes) : std::nullopt;
        if (!record) {
            std::string error;
            const std::string aside = setAsideCopy(*lock, &error);
            // An empty path means setting aside failed. The copy is listed with the error, and its
            // lock files are not removed here.
            if (aside.empty()) {
                setAside << recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery", "%1 (nicht beiseitegelegt: %2)"))
                                .arg(QFile::decodeName(copy.path.c_str()), QString::fromStdString(error));
            } else {
                setAside << QFile::decodeName(aside.c_str());
                lock->removeAll();
            }
            continue;
        }
        // After one restore, further decodable copies are passed over without a question, while
        // unreadable ones are still set aside.
        if (restored)
            continue; // one document per program: the next start offers it
        // writtenAtNs is in nanoseconds: 2'500'000'000 becomes 2500 ms.
        const QDateTime writtenAt = QDateTime::fromMSecsSinceEpoch(copy.writtenAtNs / 1'000'000);
        switch (dialogs.askAboutRecovery(owner(), writtenAt, QFile::decodeName(record->openFile.c_str()))) {
        case RecoveryAnswer::Restore:
            restore(*record);
            restored = true;
            // The old copy goes once this program's own holds the record; should that
            // fail, it stays for the next start.
            if (keeper.writeNow())
                lock->removeAll();
            break;
        case RecoveryAnswer::Discard:
            lock->removeAll();
            break;
        case RecoveryAnswer::Keep:
            break;
        }
    }
    if (!setAside.isEmpty())
        dialogs.showError(owner(),
            recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery",
                "Beschädigte oder fremde Sicherungskopien werden nicht angeboten. Beiseitegelegt:\n%1"))
                .arg(setAside.join(QLatin1Char('\n'))));
}

RecoveryAnswer askAboutRecoveryBox(QWidget* owner, const QDateTime& writtenAt, const QString& openFile)
{
    const QLocale locale = programLocale();
    // The long date and short time are shown in local time, in the program's locale. Only the file
    // name is shown, not its folder.
    const QDateTime local = writtenAt.toLocalTime();
    const QString when
        = locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ") + locale.toString(local.time(), QLocale::ShortFormat);
    const QString question = openFile.isEmpty()
        ? recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery",
                           "Es gibt eine Sicherungskopie ungespeicherter Änderungen vom %1."))
              .arg(when)
        : recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery",
                           "Es gibt eine Sicherungskopie ungespeicherter Änderungen an „%1“ vom %2."))
              .arg(QFileInfo(openFile).fileName(), when);
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kWindowTitle), question, QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("recoveryQuestion"));
    box.setInformativeText(recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery",
        "Lumivex wurde nicht ordnungsgemäß beendet. „Wiederherstellen“ zeigt den gesicherten Stand, "
        "„Verwerfen“ löscht die Kopie.")));
    QPushButton* restore
        = box.addButton(recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery", "Wiederherstellen")), QMessageBox::AcceptRole);
    QPushButton* discard
        = box.addButton(recoveryText(QT_TRANSLATE_NOOP("lumivex::Recovery", "Verwerfen")), QMessageBox::DestructiveRole);
    restore->setObjectName(QStringLiteral("restoreButton"));
    discard->setObjectName(QStringLiteral("discardButton"));
    box.setDefaultButton(restore);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (box.clickedButton() == restore)
        return RecoveryAnswer::Restore;
    // Escape or closing the window leaves clickedButton neither button, which means Keep.
    return box.clickedButton() == discard ? RecoveryAnswer::Discard : RecoveryAnswer::Keep;
}

// Returns at once. The box lives on the heap, deletes itself when closed and does not take focus
// from the window being worked in.
void showNoteBox(QWidget* owner, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(kWindowTitle), message, QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("recoveryNote"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace lumivex
