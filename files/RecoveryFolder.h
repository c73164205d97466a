#pragma once
// The folder of the recovery copies ($XDG_STATE_HOME/lumivex, by default
// ~/.local/state/lumivex) and the locks that tell which copies belong to a running program.
//
// Every running program has an id ("<pid>-<16 hex digits>") and two files in the folder:
// "<id>.lock", which it makes at start and holds with flock(LOCK_EX) for its whole life,
// and "<id>.recovery", its copy (RecoveryFile.h), replaced atomically whenever it changes
// and removed while there is nothing to recover. The lock sits on a file of its own
// because the copy is replaced by a rename, which would leave a lock on the old file.
//
// A lock that can be taken belongs to a program that no longer runs (the kernel lets go
// of a process's locks however it ends); its copy is left over. Whoever takes such a
// lock holds it while deciding what becomes of the copy, so two programs starting at the
// same time never both offer the same copy. A new lock file appears in the folder only
// once it is locked (it is made under a hidden name and linked into place), so nobody
// can mistake a starting program's lock for a dead one's.
//
// Errors are short reasons for the user (AtomicFile.h's describeFileError).
//
// Any thread; one RecoveryLock belongs to one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivex {

// "$XDG_STATE_HOME/lumivex" when that variable holds an absolute path, else
// "$HOME/.local/state/lumivex"; empty when neither can be had.
std::string recoveryFolder();

// Makes `folder` and the folders above it that are missing, each readable by the user
// alone (0700). True when it exists as a folder afterwards.
bool makeRecoveryFolder(const std::string& folder, std::string* error = nullptr);

// A held lock on "<id>.lock" in a recovery folder; let go when destroyed (the files stay).
class RecoveryLock {
public:
    // A new id and its lock, for this program; nothing (and the reason) when the folder
    // cannot be made or the lock file cannot be made and locked.
    static std::optional<RecoveryLock> create(const std::string& folder, std::string* error = nullptr);
    // The lock of another program's id when that program no longer runs; nothing while it
    // runs, while someone else holds it, or when the lock file went meanwhile and cannot
    // be made again.
    static std::optional<RecoveryLock> takeOver(const std::string& folder, const std::string& id);

    RecoveryLock(RecoveryLock&& other) noexcept;
    RecoveryLock& operator=(RecoveryLock&& other) noexcept;
    RecoveryLock(const RecoveryLock&) = delete;
    RecoveryLock& operator=(const RecoveryLock&) = delete;
    ~RecoveryLock();

    const std::string& id() const { return m_id; }
    const std::string& folder() const { return m_folder; }
    std::string copyPath() const;
    std::string lockPath() const;

    // Removes the copy; true also when there was none.
    bool removeCopy(std::string* error = nullptr) const;
    // Removes the copy and the lock file, then lets go of the lock.
    void removeAll();

private:
    RecoveryLock(std::string folder, std::string id, int fd);
    void release();

    std::string m_folder;
    std::string m_id;
    int m_fd = -1;
};

// A copy found in the folder.
struct LeftCopy {
    std::string id;
    std::string path;
    std::int64_t writtenAtNs = 0; // the file's modification time, nanoseconds since 1970
};

// The copies in `folder` ("<id>.recovery", regular files, names not hidden), the newest
// first; whether their program still runs is for takeOver to tell.
std::vector<LeftCopy> listRecoveryCopies(const std::string& folder);

// Removes the lock files without a copy whose program no longer runs (one killed while
// it had nothing to recover, say).
void removeStaleLocks(const std::string& folder);

// Puts the copy of `lock` aside as "<id>.recovery.damaged" (or ".damaged.2" and so on
// when that name is taken), never over another file. The new path, or empty (and the
// reason) when it could not be moved.
std::string setAsideCopy(const RecoveryLock& lock, std::string* error = nullptr);

} // namespace lumivex
