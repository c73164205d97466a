#pragma once
// No work lost: the program's recovery copy (files/RecoveryFile.h) in the recovery folder
// (files/RecoveryFolder.h), and the copies that programs left which no longer run.
//
// RecoveryKeeper, one per program: takes the program's lock when it is made. After a
// change of the record or of the document's state, recordChanged() starts a timer of
// kRecoveryDelayMs unless it runs already; when it fires, a copy of the record, the open
// file and the modified marker go to the keeper's writer thread, which writes the copy
// atomically. So a burst of changes costs one write, and the copy is at most about
// two seconds behind the record. While the document is unmodified (just loaded or
// saved) there is nothing to recover and the copy is removed instead; an unchanged
// record is not written twice. A failed write (or a lock that could not be had) is told
// once in the program's life (noteWanted), and the work goes on. The destructor is the
// clean end: a write waiting is dropped, one running is waited for, and the copy and the
// lock file go.
//
// offerLeftCopies: at start, once the windows exist. Every copy whose lock can be taken
// (its program is gone) is offered, the newest first, with the question of
// Dialogs::askAboutRecovery; its lock is held meanwhile, so a program starting at the
// same time passes it over. "Wiederherstellen" hands the record to `restore`, writes
// this program's own copy at once and only then removes the old one; a program shows
// one document, so further copies stay for the next start. "Verwerfen" removes the copy
// and its lock file; a box closed without either keeps the copy for the next start. A copy that cannot be read or decoded is set aside (never deleted,
// never offered again) and named in one message box after the questions. Nothing is
// restored without the question.
//
// Threads: everything but the writer runs on the user-interface thread. The writer gets
// a copy of what it writes; its outcomes wait in its hand-over, and a signal of a WakeUp
// (queued by Qt) tells the keeper to take them. The keeper joins the writer before
// anything else of it goes.

#include "Dialogs.h"
#include "WakeUp.h"

#include "files/RecoveryFile.h"
#include "files/RecoveryFolder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumivex {

class Document;

// How long the keeper gathers changes before it writes.
inline constexpr int kRecoveryDelayMs = 1500;

class RecoveryKeeper : public QObject {
    Q_OBJECT
public:
    // Takes a lock in recoveryFolder() (`folder` when given).
    explicit RecoveryKeeper(const Document& document, std::optional<std::string> folder = std::nullopt);
    ~RecoveryKeeper() override;

    // The record or the document's state may have changed.
    void recordChanged();
    // Writes the copy (or removes it, when unmodified) now and waits for it: true when
    // the copy then holds the document.
    bool writeNow();

    // The folder, and this program's id in it; empty when no lock could be had.
    const std::string& folder() const { return m_folder; }
    std::string id() const;
    // Where this program's copy is written; empty without a lock.
    QString copyPath() const;

signals:
    // Every write or removal the writer carried out, and whether it succeeded.
    void copyWritten(bool ok);
    // Once in the program's life, the first time the copy could not be written.
    void noteWanted(const QString& message);

private:
    class Writer;
    // The job for the document as it is now; nothing when it equals the last one.
    void post();
    // The writer's outcomes, on this thread.
    void takeOutcomes();
    void takeResult(bool ok, const QString& reason);

    const Document& m_document;
    std::string m_folder;
    std::optional<RecoveryLock> m_lock;
    QString m_lockError;
    QTimer m_timer;
    // What the writer was last given: the record, or nothing for "no copy".
    std::optional<RecoveryRecord> m_last;
    bool m_anythingPosted = false;
    bool m_noted = false;
    WakeUp m_wake; // what the writer's thread wakes this one with; outlives the writer
    std::unique_ptr<Writer> m_writer; // joined first in the destructor
};

// Offers the copies of `keeper`'s folder left by programs that no longer run (see above).
// `owner` gives the window the boxes belong to at the moment they open.
void offerLeftCopies(RecoveryKeeper& keeper, Dialogs& dialogs, const std::function<QWidget*()>& owner,
    const std::function<void(const RecoveryRecord&)>& restore);

// The question of QtDialogs: the toolkit's message box, modal to the whole program, with
// "Wiederherstellen" (the default button) and "Verwerfen"; Keep when it is closed otherwise.
RecoveryAnswer askAboutRecoveryBox(QWidget* owner, const QDateTime& writtenAt, const QString& openFile);

// A quiet note of QtDialogs: a message box that neither waits nor takes the focus.
void showNoteBox(QWidget* owner, const QString& message);

} // namespace lumivex
