#include "files/AtomicFile.h"

#include "core/Failure.h"
#include "texts/UserText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <new>
#include <optional>
#include <vector>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex {

int FileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileSystem::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileSystem::fsync(int fd) { return ::fsync(fd); }
int FileSystem::close(int fd) { return ::close(fd); }
int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileSystem::unlink(const char* path) { return ::unlink(path); }
int FileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return ::linkat(fromFolder, from, toFolder, to, flags);
}

FileSystem& systemFileSystem()
{
    static FileSystem system;
    return system;
}

std::string describeFileError(int errorNumber, FileAction action)
{
    switch (errorNumber) {
    case ENOENT:
        return action == FileAction::Read ? userText("Die Datei existiert nicht.") : userText("Der Ordner existiert nicht.");
    case EACCES:
    case EPERM:
        return userText("Keine Berechtigung.");
    case ENOSPC:
        return userText("Der Datenträger ist voll.");
    case EDQUOT:
        return userText("Das Speicherkontingent ist erschöpft.");
    case EFBIG:
        return userText("Die Datei ist zu groß für den Datenträger.");
    case EROFS:
        return userText("Der Datenträger ist schreibgeschützt.");
    case EISDIR:
        return userText("Das ist ein Ordner, keine Datei.");
    case ENOTDIR:
        return userText("Ein Teil des Pfades ist kein Ordner.");
    case ENAMETOOLONG:
        return userText("Der Dateiname ist zu lang.");
    case ELOOP:
        return userText("Der Pfad enthält zu viele symbolische Verknüpfungen.");
    case EIO:
        return userText("Ein Ein-/Ausgabefehler ist aufgetreten.");
    case EBUSY:
    case ETXTBSY:
        return userText("Die Datei wird gerade verwendet.");
    case EMFILE:
    case ENFILE:
        return userText("Es sind zu viele Dateien geöffnet.");
    case ENOMEM:
        return userText(kOutOfMemoryReason);
    default:
        break;
    }
    const std::string number = std::to_string(errorNumber);
    return action == FileAction::Read ? userText("Die Datei konnte nicht gelesen werden (Fehler %1).", { number })
                                      : userText("Die Datei konnte nicht geschrieben werden (Fehler %1).", { number });
}

namespace {

bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

std::string uniqueSuffix()
{
    static std::atomic<std::uint32_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20)
        ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (static_cast<std::uint64_t>(counter++) * 0x9E3779B97F4A7C15u);
    mixed ^= mixed >> 29;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mixed));
    return std::string(text, 10);
}

// The folder part of a path with its trailing '/', empty for a bare name.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr int kMaxLinksFollowed = 40; // as the kernel's own limit

// The file a write should replace: symbolic links at the end of the path are followed
// one by one to the file they name, so that a link stays a link; each only where the
// kernel would follow it (mayFollowSymlink), otherwise the write is refused. The folders
// on the way are left to the kernel, which applies the same rule to them. A chain that
// ends nowhere (a dangling link) is not followed: the path itself is replaced.
bool resolveTarget(const std::string& path, std::string& target, std::string* error)
{
    std::string current = path;
    for (int followed = 0;; ++followed) {
        struct stat link{};
        if (::lstat(current.c_str(), &link) != 0) {
            target = path;
            return true;
        }
        if (!S_ISLNK(link.st_mode)) {
            target = current;
            return true;
        }
        if (followed == kMaxLinksFollowed)
            return fail(error, describeFileError(ELOOP, FileAction::Write));
        const std::string folder = folderOf(current);
        struct stat folderInfo{};
        if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0)
            return fail(error, describeFileError(errno, FileAction::Write));
        if (!mayFollowSymlink(link.st_uid, folderInfo.st_uid, folderInfo.st_mode, ::geteuid()))
            return fail(error, userText("Die Zieldatei ist eine symbolische Verkn\u00FCpfung eines anderen Benutzers in einem "
                                        "f\u00FCr alle beschreibbaren Ordner; ihr wird nicht gefolgt."));
        std::string named(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), named.data(), named.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= named.size()) {
            target = path;
            return true;
        }
        named.resize(static_cast<std::size_t>(length));
        current = named.front() == '/' ? named : folder + named;
    }
}

// The reason a new file could not be made in `folder`. ENOENT there says the folder is
// gone only when it really is: a folder that exists but takes no files (as /proc) gives
// the same error.
std::string describeCreateError(int errorNumber, const std::string& folder)
{
    if (errorNumber == ENOENT) {
        struct stat info{};
        if (::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return userText("In diesem Ordner kann keine Datei angelegt werden.");
    }
    return describeFileError(errorNumber, FileAction::Write);
}

// Makes the rename itself durable. The file is in place already, so a failure here
// changes nothing about the outcome.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool mayFollowSymlink(uid_t linkOwner, uid_t folderOwner, mode_t folderMode, uid_t follower)
{
    constexpr mode_t kOpenToAll = S_ISVTX | S_IWOTH;
    return (folderMode & kOpenToAll) != kOpenToAll || linkOwner == follower || linkOwner == folderOwner;
}

namespace {

// What a write replaces, and the mode the new file gets.
struct WriteTarget {
    std::string target; // the path itself, or the file a symbolic link names
    std::string folder; // with its trailing '/', empty for the working folder
    std::string name;
    mode_t mode = 0666;
    bool keepMode = false; // the target exists: its mode is kept, and the rename replaces it
};

bool inspectTarget(const std::string& path, WriteTarget& t, std::string* error)
{
    if (path.empty())
        return fail(error, describeFileError(ENOENT, FileAction::Write));

    if (!resolveTarget(path, t.target, error))
        return false;
    t.folder = folderOf(t.target);
    t.name = t.target.substr(t.folder.size());
    if (t.name.empty() || t.name == "." || t.name == "..")
        return fail(error, describeFileError(EISDIR, FileAction::Write));

    struct stat info{};
    if (::stat(t.target.c_str(), &info) != 0) {
        // A missing file is made; any other reason (a part of the path that is no
        // folder, a name too long, no permission to look) would stop the write too.
        if (errno != ENOENT)
            return fail(error, describeFileError(errno, FileAction::Write));
    } else {
        if (S_ISDIR(info.st_mode))
            return fail(error, describeFileError(EISDIR, FileAction::Write));
        // Renaming over a device or a pipe would replace it with a plain file.
        if (!S_ISREG(info.st_mode))
            return fail(error, userText("Das Ziel ist keine gewöhnliche Datei."));
        // The rename needs only the folder's permission; a file that may not be written
        // to stays as it is, just as opening it for writing would fail.
        if (::faccessat(AT_FDCWD, t.target.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(error, describeFileError(errno, FileAction::Write));
        t.mode = info.st_mode & 07777;
        t.keepMode = true;
    }
    return true;
}

// The table of temporary files being written, read by the signal handler. A slot is
// claimed (1), filled, then published (2); the handler unlinks only published paths.
// Room for a write on each of a batch's threads, and a few more.
constexpr int kTemporarySlots = 72;
constexpr std::size_t kTemporaryPathMax = 4096;

struct TemporarySlot {
    std::atomic<int> state { 0 };
    char path[kTemporaryPathMax] {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

TemporarySlot g_temporarySlots[kTemporarySlots];

// Enters one temporary path in the table for as long as it lives. A path too long for
// a slot, or a full table, goes without: the write itself is unaffected.
class TemporaryFileEntry {
public:
    explicit TemporaryFileEntry(const std::string& path)
    {
        if (path.size() >= kTemporaryPathMax)
            return;
        for (int k = 0; k < kTemporarySlots; ++k) {
            int expected = 0;
            if (g_temporarySlots[k].state.compare_exchange_strong(expected, 1)) {
                std::memcpy(g_temporarySlots[k].path, path.c_str(), path.size() + 1);
                g_temporarySlots[k].state.store(2, std::memory_order_release);
                m_slot = k;
                return;
            }
        }
    }
    ~TemporaryFileEntry()
    {
        if (m_slot >= 0)
            g_temporarySlots[m_slot].state.store(0, std::memory_order_release);
    }
    TemporaryFileEntry(const TemporaryFileEntry&) = delete;
    TemporaryFileEntry& operator=(const TemporaryFileEntry&) = delete;

private:
    int m_slot = -1;
};

// The status an interrupt ends the process with; -1: as the signal would.
std::atomic<int> g_interruptExitStatus { -1 };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the status");

extern "C" void removeTemporaryFilesAndEnd(int signalNumber)
{
    const int savedErrno = errno;
    for (TemporarySlot& slot : g_temporarySlots) {
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlink(slot.path);
    }
    errno = savedErrno;
    if (const int status = g_interruptExitStatus.load(std::memory_order_relaxed); signalNumber == SIGINT && status >= 0)
        ::_exit(status);
    // End as the signal would have: the default action, delivered when the handler
    // returns and the signal is no longer blocked.
    struct sigaction defaultAction{};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::raise(signalNumber);
}

} // namespace

namespace {
std::atomic<bool> g_flushWrites { true };
} // namespace

void setWriteDurability(Durability durability)
{
    g_flushWrites.store(durability == Durability::Flushed, std::memory_order_relaxed);
}

void ignoreFileSizeSignal()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Every signal whose default action ends the process and that a handler may catch
// (SIGKILL and SIGSTOP cannot be; SIGXFSZ is ignored during writes instead).
std::vector<int> terminatingSignals()
{
    std::vector<int> signals { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS };
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        signals.push_back(realTime);
    return signals;
}

} // namespace

void installTemporaryFileCleanup()
{
    for (const int signalNumber : terminatingSignals()) {
        struct sigaction current{};
        if (::sigaction(signalNumber, nullptr, &current) != 0)
            continue;
        // A signal the process ignores (started in the background, under nohup) or
        // handles itself stays as it is.
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction cleanup{};
        cleanup.sa_handler = removeTemporaryFilesAndEnd;
        // No second signal interrupts the clean-up; the one raised again at its end
        // waits until the handler returns.
        sigfillset(&cleanup.sa_mask);
        ::sigaction(signalNumber, &cleanup, nullptr);
    }
}

void setInterruptExitStatus(int status)
{
    g_interruptExitStatus.store(status, std::memory_order_relaxed);
}

int temporaryFilesInProgress()
{
    int count = 0;
    for (const TemporarySlot& slot : g_temporarySlots)
        count += slot.state.load(std::memory_order_acquire) == 2;
    return count;
}

bool checkWritable(const std::string& path, std::string* error)
{
    WriteTarget t;
    if (!inspectTarget(path, t, error))
        return false;
    const std::string folder = t.folder.empty() ? std::string(".") : t.folder;
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0)
        return fail(error, describeFileError(errno, FileAction::Write));
    if (!S_ISDIR(info.st_mode))
        return fail(error, describeFileError(ENOTDIR, FileAction::Write));
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail(error, describeFileError(errno, FileAction::Write));
    return true;
}

struct AtomicFileWriter::State {
    WriteTarget target;
    // The named temporary file, or the name an unnamed file is given on its way into
    // place; empty while no such name exists.
    std::string temp;
    std::optional<TemporaryFileEntry> entry;
    int fd = -1;
    bool unnamed = false; // made with O_TMPFILE: no name in any folder until commit
    bool failed = false;
    std::string error;
    std::vector<char> buffer;
    std::size_t filled = 0;
};

namespace {
// Large enough that the system calls cost nothing beside the encoding.
constexpr std::size_t kWriteBufferSize = 1 << 20;
} // namespace

AtomicFileWriter::AtomicFileWriter(FileSystem& fs)
    : m_fs(fs)
{
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

const std::string& AtomicFileWriter::error() const
{
    static const std::string none;
    return m_state ? m_state->error : none;
}

namespace {

// "/proc/self/fd/<fd>": the name under which linkat gives an unnamed file a name.
std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file in the target's folder, or -1 where the system or the file system has
// none (or /proc, through which alone it can be given a name, is not mounted).
int openUnnamed(FileSystem& fs, const WriteTarget& target)
{
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) != 0)
        return -1;
    return fs.open(target.folder.empty() ? "." : target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, target.mode);
#else
    (void)fs;
    (void)target;
    return -1;
#endif
}

// Makes a new name for the temporary file in the target's folder with `create`, which
// returns 0 or -1 with errno; the name is entered for the signal clean-up before it
// exists, so that no moment is left in which a signal would find the file but not its
// name. False with errno when no name could be had.
template <typename Create>
bool makeTemporaryName(const WriteTarget& target, std::string& temp, std::optional<TemporaryFileEntry>& entry,
    Create create)
{
    // The temporary name stays within the length a folder entry may have.
    const std::string tempStem = target.folder + "." + target.name.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = tempStem + uniqueSuffix() + ".tmp";
        entry.emplace(temp);
        if (create(temp.c_str()) == 0)
            return true;
        const int saved = errno;
        entry.reset();
        temp.clear();
        errno = saved;
        if (saved != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

bool AtomicFileWriter::open(const std::string& path, std::string* error)
{
    abandon();
    m_state = std::make_unique<State>();
    State& s = *m_state;
    const auto refuse = [&](const std::string& reason) {
        s.failed = true;
        s.error = reason;
        return fail(error, reason);
    };
    std::string reason;
    if (!inspectTarget(path, s.target, &reason))
        return refuse(reason);

    // Unnamed where the file system allows it: a process killed before the commit
    // leaves nothing. Otherwise a named temporary file, removed by the signal clean-up.
    s.fd = openUnnamed(m_fs, s.target);
    s.unnamed = s.fd >= 0;
    if (!s.unnamed) {
        const bool made = makeTemporaryName(s.target, s.temp, s.entry, [&](const char* temp) {
            s.fd = m_fs.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, s.target.mode);
            return s.fd >= 0 ? 0 : -1;
        });
        if (!made)
            return refuse(describeCreateError(errno, s.target.folder));
    }
    // The umask narrowed the mode given to open; an existing file's own mode is kept.
    if (s.target.keepMode && m_fs.fchmod(s.fd, s.target.mode) != 0) {
        const std::string failure = describeFileError(errno, FileAction::Write);
        abandon();
        return refuse(failure);
    }
    return true;
}

namespace {

// Writes all of `size` bytes; false with errno set when the system refuses.
bool writeAll(FileSystem& fs, int fd, const char* data, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = fs.write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool AtomicFileWriter::write(const void* data, std::size_t size)
{
    if (!m_state || m_state->fd < 0 || m_state->failed)
        return false;
    if (size == 0)
        return true;
    State& s = *m_state;
    const char* bytes = static_cast<const char*>(data);
    if (s.buffer.empty()) {
        try {
            s.buffer.resize(kWriteBufferSize);
        } catch (const std::bad_alloc&) {
            // Without a buffer every piece goes straight to the file.
        }
    }
    if (s.filled + size <= s.buffer.size()) {
        std::memcpy(s.buffer.data() + s.filled, bytes, size);
        s.filled += size;
        return true;
    }
    bool ok = writeAll(m_fs, s.fd, s.buffer.data(), s.filled);
    s.filled = 0;
    if (ok && size >= s.buffer.size()) {
        ok = writeAll(m_fs, s.fd, bytes, size);
    } else if (ok) {
        std::memcpy(s.buffer.data(), bytes, size);
        s.filled = size;
    }
    if (!ok) {
        s.error = describeFileError(errno, FileAction::Write);
        s.failed = true;
        abandon();
    }
    return ok;
}

void AtomicFileWriter::abandon()
{
    if (!m_state || (m_state->fd < 0 && m_state->temp.empty()))
        return;
    State& s = *m_state;
    if (s.fd >= 0)
        m_fs.close(s.fd);
    s.fd = -1;
    if (!s.temp.empty())
        m_fs.unlink(s.temp.c_str());
    s.temp.clear();
    s.entry.reset();
    s.failed = true;
}

bool AtomicFileWriter::commit(std::string* error)
{
    if (!m_state || m_state->fd < 0 || m_state->failed)
        return fail(error, m_state && !m_state->error.empty() ? m_state->error
                                                               : describeFileError(EBADF, FileAction::Write));
    State& s = *m_state;
    const auto failWith = [&](int errorNumber) {
        s.error = describeFileError(errorNumber, FileAction::Write);
        abandon();
        return fail(error, s.error);
    };
    if (!writeAll(m_fs, s.fd, s.buffer.data(), s.filled))
        return failWith(errno);
    s.filled = 0;
    const bool flush = g_flushWrites.load(std::memory_order_relaxed);
    if (flush && m_fs.fsync(s.fd) != 0)
        return failWith(errno);

    // An unnamed file gets its name now. A new file takes the target's name at once
    // (the link fails rather than replace a file made meanwhile); a file that replaces
    // another is named as the temporary file and renamed over it, as a named one is.
    bool inPlace = false;
    if (s.unnamed) {
        const std::string file = descriptorPath(s.fd);
        const auto linkTo = [&](const char* name) {
            return m_fs.linkat(AT_FDCWD, file.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
        };
        if (!s.target.keepMode) {
            inPlace = linkTo(s.target.target.c_str()) == 0;
            if (!inPlace && errno != EEXIST)
                return failWith(errno);
        }
        if (!inPlace && !makeTemporaryName(s.target, s.temp, s.entry, linkTo))
            return failWith(errno);
    }
    // The descriptor is gone after close, whether it succeeded or not.
    const int fd = s.fd;
    s.fd = -1;
    if (m_fs.close(fd) != 0) {
        const int saved = errno;
        if (inPlace)
            m_fs.unlink(s.target.target.c_str()); // made by this write a moment ago
        return failWith(saved);
    }
    if (!inPlace && m_fs.rename(s.temp.c_str(), s.target.target.c_str()) != 0)
        return failWith(errno);
    s.temp.clear();
    s.entry.reset();
    if (flush)
        syncFolder(s.target.folder);
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error, FileSystem& fs)
{
    AtomicFileWriter file(fs);
    if (!file.open(path, error))
        return false;
    if (!file.write(bytes.data(), bytes.size()))
        return fail(error, file.error());
    return file.commit(error);
}

ReadStatus readSmallFile(const std::string& path, std::size_t maxSize, std::string& bytes, std::string* error)
{
    const auto failed = [&](std::string message) {
        fail(error, std::move(message));
        return ReadStatus::Failed;
    };
    if (path.empty())
        return failed(describeFileError(ENOENT, FileAction::Read));

    // Non-blocking, so that opening a pipe without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return failed(describeFileError(errno, FileAction::Read));

    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return failed(describeFileError(saved, FileAction::Read));
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return failed(describeFileError(EISDIR, FileAction::Read));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(userText("Das ist keine gewöhnliche Datei."));
    }

    // The size stat reports is only a hint: the file may grow while it is read.
    std::string content;
    const std::size_t limit = maxSize + 1;
    content.resize(std::min<std::size_t>(limit, 64 * 1024));
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == content.size())
            content.resize(std::min(limit, content.size() * 2));
        const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            return failed(describeFileError(saved, FileAction::Read));
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (filled > maxSize)
        return ReadStatus::TooLarge;
    content.resize(filled);
    bytes = std::move(content);
    return ReadStatus::Ok;
}

} // namespace lumivex
