#pragma once
// Whole files or nothing.
//
// writeFileAtomically puts the bytes into a temporary file in the target's own folder,
// flushes it to disk and puts it in place. Where the file system offers unnamed files
// (O_TMPFILE) the temporary file has no name while it is written, so that a process
// killed at any moment (SIGKILL, the out-of-memory killer) leaves nothing behind; at the
// end it is linked under the target's name (a new file) or under a temporary name and
// renamed over the target. Elsewhere it is a named file (".<name>.<random>.tmp") that
// the signal clean-up below removes. Every step is checked; on any failure the
// temporary file is removed again and an existing target keeps its old content.
//
// A target that is a symbolic link is written through to the file the link names, but
// only where the kernel itself would follow the link (mayFollowSymlink); otherwise the
// write is refused. An existing file keeps its permission bits; a new one gets 0666
// less the umask. An existing file this process may not write to is refused, not
// replaced.
//
// readSmallFile reads a regular file with a bound: it never takes more than the limit
// plus one byte, whatever the file's size claims, and refuses folders, pipes and devices
// before reading anything (opening does not wait for a pipe's writer).
//
// Error texts are short reasons for the user in the language of texts/Language.h, without
// the file name.

#include "core/ByteSink.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lumivex {

// The system calls the writer makes, with the system's contract (-1 and errno on
// failure). Tests derive from it to make one chosen call fail.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int fchmod(int fd, mode_t mode);
    virtual int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
};

FileSystem& systemFileSystem();

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
    FileSystem& fs = systemFileSystem());

// writeFileAtomically in pieces, for files too large to hold whole: open makes the
// temporary file (same checks, unnamed where it can be, otherwise with the same name and
// entry for the signal clean-up), write appends, commit flushes it and puts it in place. abandon, a failed
// step or the destructor before commit remove the temporary file; the target is then
// untouched. Writes are gathered into a buffer of its own, so small pieces cost no
// system call each. One writer belongs to one thread.
class AtomicFileWriter : public ByteSink {
public:
    explicit AtomicFileWriter(FileSystem& fs = systemFileSystem());
    ~AtomicFileWriter() override;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open(const std::string& path, std::string* error = nullptr);
    bool write(const void* data, std::size_t size) override;
    bool commit(std::string* error = nullptr);
    void abandon();

    // The reason of the first failed step; empty while all went well.
    const std::string& error() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    FileSystem& m_fs;
};

// Whether writeFileAtomically waits until the file and the rename are on the disk
// (Flushed, the default) before it reports success. Unflushed skips both waits: readers
// still see the old file or the whole new one, never a part, but a power loss soon
// after may lose the new content. For a command-line tool, whose callers expect the
// speed of cp; the desktop program keeps Flushed. Set once at the program's start.
enum class Durability { Flushed, Unflushed };
void setWriteDurability(Durability durability);

// Whether the kernel's rule for symbolic links in shared folders (fs.protected_symlinks)
// lets a process whose file-system user is `follower` follow a link owned by `linkOwner`
// in a folder owned by `folderOwner` with mode `folderMode`: yes unless the folder is
// sticky and writable by all (as /tmp), the link's owner is not the follower and not the
// folder's owner. The writer applies it whether or not the kernel is set to: otherwise a
// link planted in /tmp by another user would make a program run as root replace the
// file the link names.
bool mayFollowSymlink(uid_t linkOwner, uid_t folderOwner, mode_t folderMode, uid_t follower);

// Checks before the work that precedes a write (a render, say) what can be checked
// without writing: that the path names a file, not a folder, device or pipe, that an
// existing file may be written to, and that its folder exists and takes new files.
// The write can still fail later (a full disk); this only spares the work when it
// cannot succeed. Same reasons as writeFileAtomically.
bool checkWritable(const std::string& path, std::string* error = nullptr);

// Signals during a write.
//
// ignoreFileSizeSignal: a write past the process's file size limit then fails with
// EFBIG ("zu groß") and the temporary file is removed, instead of the process being
// killed with the temporary file left behind.
//
// installTemporaryFileCleanup: every signal that ends a process and can be caught
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals,
// ...; where the process has not set it up otherwise) removes the named temporary file
// of a write in progress and then ends the process as the signal would have. Only the
// named fallback and the moment between an unnamed file's link and rename need it. The handler only reads a fixed table of paths
// and calls unlink, so it is safe in any thread at any moment; writeFileAtomically
// enters its temporary path there before it creates the file and clears it after the
// rename or removal.
//
// Both are for a program's start, before any thread is made.
void ignoreFileSizeSignal();
void installTemporaryFileCleanup();
// With a status of 0 or more, an interrupt (SIGINT) removes the temporary files as above
// and then ends the process with this exit status instead (130 for a batch, as a shell
// reports an interrupted command); -1, the default, ends it as the signal would.
void setInterruptExitStatus(int status);

// How many temporary files the cleanup table holds at the moment (for tests).
int temporaryFilesInProgress();

enum class ReadStatus {
    Ok,
    Failed,   // could not be opened or read, or is no regular file; see the error text
    TooLarge, // holds more than the limit; nothing is handed back
};

ReadStatus readSmallFile(const std::string& path, std::size_t maxSize, std::string& bytes,
    std::string* error = nullptr);

enum class FileAction { Read, Write };

// The reason for an errno value met while reading or writing a file, for the user.
std::string describeFileError(int errorNumber, FileAction action);

} // namespace lumivex
