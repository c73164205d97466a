#pragma once
// A file system whose chosen call fails once, for the writers' failure paths.

#include "files/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace lumivex::test {

// The real calls, except that writes take at most `chunk` bytes and the call chosen by
// `failing` fails once with `errorNumber` (writes counted from 1). With unnamedFiles
// false it has no unnamed files (O_TMPFILE), as a file system without them, and the
// writer takes its named fallback.
class FaultyFileSystem : public FileSystem {
public:
    enum class Call { None, Open, Write, Fsync, Close, Rename, Fchmod, Link };

    Call failing = Call::None;
    int failingWrite = 1;
    int errorNumber = EIO;
    std::size_t chunk = 7;
    bool writeReturnsZero = false;
    bool unnamedFiles = true;
    int writes = 0;
    int closes = 0;
    int unlinks = 0;

    int open(const char* path, int flags, mode_t mode) override
    {
        if (failing == Call::Open)
            return failWith(-1);
#ifdef O_TMPFILE
        if ((flags & O_TMPFILE) == O_TMPFILE && !unnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
#endif
        return FileSystem::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        ++writes;
        if (failing == Call::Write && writes == failingWrite) {
            if (writeReturnsZero)
                return 0;
            return failWith(-1);
        }
        return FileSystem::write(fd, data, std::min(size, chunk));
    }
    int fsync(int fd) override
    {
        if (failing == Call::Fsync)
            return failWith(-1);
        return FileSystem::fsync(fd);
    }
    int close(int fd) override
    {
        ++closes;
        const int result = FileSystem::close(fd); // the descriptor is gone either way
        if (failing == Call::Close)
            return failWith(-1);
        return result;
    }
    int rename(const char* from, const char* to) override
    {
        if (failing == Call::Rename)
            return failWith(-1);
        return FileSystem::rename(from, to);
    }
    int fchmod(int fd, mode_t mode) override
    {
        if (failing == Call::Fchmod)
            return failWith(-1);
        return FileSystem::fchmod(fd, mode);
    }
    int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) override
    {
        if (failing == Call::Link)
            return failWith(-1);
        return FileSystem::linkat(fromFolder, from, toFolder, to, flags);
    }
    int unlink(const char* path) override
    {
        ++unlinks;
        return FileSystem::unlink(path);
    }

private:
    int failWith(int result)
    {
        errno = errorNumber;
        return result;
    }
};

} // namespace lumivex::test
