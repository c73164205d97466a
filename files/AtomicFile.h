#pragma once
// Whole files or nothing.
//
// writeFileAtomically puts the bytes into a temporary file in the target's own folder
// (".<name>.<random>.tmp"), flushes it to disk, closes it and renames it over the
// target. Every step is checked; on any failure the temporary file is removed again and
// an existing target keeps its old content. A target that is a symbolic link is written
// through to the file the link names, and an existing file keeps its permission bits.
// An existing file this process may not write to is refused, not replaced.
//
// readSmallFile reads a regular file with a bound: it never takes more than the limit
// plus one byte, whatever the file's size claims, and refuses folders, pipes and devices
// before reading anything (opening does not wait for a pipe's writer).
//
// Error texts are short German reasons for the user, without the file name.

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
};

FileSystem& systemFileSystem();

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
    FileSystem& fs = systemFileSystem());

// Where an encoder puts its bytes, in order. A false write means the bytes went nowhere
// and the encoder should stop; the sink keeps the reason.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const void* data, std::size_t size) = 0;
};

// The bytes in memory (for tests and for callers that want the whole file).
class StringSink : public ByteSink {
public:
    bool write(const void* data, std::size_t size) override
    {
        m_bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// writeFileAtomically in pieces, for files too large to hold whole: open makes the
// temporary file (same checks, same name, same entry for the signal clean-up), write
// appends, commit flushes, closes and renames it over the target. abandon, a failed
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
// installTemporaryFileCleanup: SIGINT, SIGTERM and SIGHUP (where the process has not
// set them up otherwise) remove the temporary file of a write in progress and then end
// the process as the signal would have. The handler only reads a fixed table of paths
// and calls unlink, so it is safe in any thread at any moment; writeFileAtomically
// enters its temporary path there before it creates the file and clears it after the
// rename or removal.
//
// Both are for a program's start, before any thread is made.
void ignoreFileSizeSignal();
void installTemporaryFileCleanup();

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

// The German reason for an errno value met while reading or writing a file.
std::string describeFileError(int errorNumber, FileAction action);

} // namespace lumivex
