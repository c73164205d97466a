#pragma once
// A file system whose chosen call fails once, for the writers' failure paths.

#include "files/AtomicFile.h"

#include <algorithm>
#include <cerrno>

namespace lumivex::test {

// The real calls, except that writes take at most `chunk` bytes and the call chosen by
// `failing` fails once with `errorNumber` (writes counted from 1).
class FaultyFileSystem : public FileSystem {
public:
    enum class Call { None, Open, Write, Fsync, Close, Rename };

    Call failing = Call::None;
    int failingWrite = 1;
    int errorNumber = EIO;
    std::size_t chunk = 7;
    bool writeReturnsZero = false;
    int writes = 0;
    int closes = 0;
    int unlinks = 0;

    int open(const char* path, int flags, mode_t mode) override
    {
        if (failing == Call::Open)
            return failWith(-1);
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
