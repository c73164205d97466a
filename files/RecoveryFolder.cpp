/*
 * Keeps one lock file and at most one copy per program id in the recovery folder.
 * RecoveryLock::create draws an id with newId, then creates and flocks a hidden file before
 * linking it under its visible name, retrying on name clashes. takeOver succeeds only when the
 * flock is granted and the descriptor still matches the file under that name. listRecoveryCopies
 * and removeStaleLocks scan the folder through forEachName and idOf. removeStaleLocks takes over
 * each lock that has no copy and removes both names while holding it. setAsideCopy moves a copy to
 * an unused .damaged name without overwriting anything. Every error becomes a user text through
 * fail.
 */
#include "files/RecoveryFolder.h"

#include "files/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex {

namespace {

constexpr std::string_view kCopySuffix = ".recovery";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kDamagedSuffix = ".damaged";
constexpr int kMaxSetAsideNumber = 1000;

// Always returns false, so callers can write return fail(...). The text is always described as a
// write failure.
bool fail(std::string* error, int errorNumber)
{
    if (error)
        *error = describeFileError(errorNumber, FileAction::Write);
    return false;
}

std::string newId()
{
    std::random_device random;
    // One draw is shifted into the high half and the other is XORed in. For pid 4242 and bits
    // 0x1f, the id is "4242-000000000000001f".
    const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    char id[48];
    std::snprintf(id, sizeof id, "%ld-%016" PRIx64, static_cast<long>(::getpid()), bits);
    return id;
}

// The id of a file name "<id><suffix>"; nothing for other names and hidden ones.
std::optional<std::string> idOf(std::string_view name, std::string_view suffix)
{
    // The <= refuses a bare ".recovery" with an empty id. A leading dot refuses ".", "..", and the
    // hidden ".<id>.lock" names made by create. For example, "4242-ab.lock" with ".lock" gives
    // "4242-ab".
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name.front() == '.')
        return std::nullopt;
    return std::string(name.substr(0, name.size() - suffix.size()));
}

// Calls `visit` with every entry name of `folder`.
template <typename Visit>
void forEachName(const std::string& folder, Visit visit)
{
    DIR* dir = ::opendir(folder.c_str());
    // A missing or unreadable folder simply visits nothing, so callers see an empty folder.
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        visit(std::string_view(entry->d_name));
    ::closedir(dir);
}

bool isRegularFile(const std::string& path, struct stat* info = nullptr)
{
    struct stat own {};
    struct stat& s = info ? *info : own;
    // lstat does not follow links, so a symbolic link under a copy's name does not count as a
    // copy.
    return ::lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

} // namespace

std::string recoveryFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored.
    if (state && state[0] == '/')
        return std::string(state) + "/lumivex";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/lumivex";
    // An empty result makes makeRecoveryFolder fail with ENOENT.
    return {};
}

bool makeRecoveryFolder(const std::string& folder, std::string* error)
{
    if (folder.empty() || folder.front() != '/')
        return fail(error, ENOENT);
    // Creates each prefix in turn: "/a/b" tries "/a", then the whole path, since substr with npos
    // takes everything.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        // 0700 applies only to folders created here; existing folders keep their mode, and the
        // umask can narrow it further.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, errno);
        if (end == std::string::npos)
            break;
    }
    struct stat info {};
    // EEXIST also comes from a non-folder at the path, so the result is checked here. stat follows
    // links, so a link to a folder passes.
    if (::stat(folder.c_str(), &info) != 0)
        return fail(error, errno);
    if (!S_ISDIR(info.st_mode))
        return fail(error, ENOTDIR);
    return true;
}

RecoveryLock::RecoveryLock(std::string folder, std::string id, int fd)
    : m_folder(std::move(folder))
    , m_id(std::move(id))
    , m_fd(fd)
{
}

RecoveryLock::RecoveryLock(RecoveryLock&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_id(std::move(other.m_id))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

RecoveryLock& RecoveryLock::operator=(RecoveryLock&& other) noexcept
{
    if (this != &other) {
        // The lock this object held is let go first rather than lost with its descriptor.
        release();
        m_folder = std::move(other.m_folder);
        m_id = std::move(other.m_id);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

RecoveryLock::~RecoveryLock()
{
    release();
}

void RecoveryLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the last descriptor of the open file
    // Resetting to -1 makes repeated releases and the destructor harmless.
    m_fd = -1;
}

std::string RecoveryLock::copyPath() const
{
    return m_folder + "/" + m_id + std::string(kCopySuffix);
}

std::string RecoveryLock::lockPath() const
{
    return m_folder + "/" + m_id + std::string(kLockSuffix);
}

std::optional<RecoveryLock> RecoveryLock::create(const std::string& folder, std::string* error)
{
    if (!makeRecoveryFolder(folder, error))
        return std::nullopt;
    // EEXIST on the hidden name or on the link means an id clash, and the next round draws a new
    // id.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string id = newId();
        // Locked under a hidden name first: under its own name it is never seen unlocked.
        const std::string hidden = folder + "/." + id + std::string(kLockSuffix);
        // O_EXCL guarantees a fresh file, and O_NOFOLLOW refuses a symbolic link placed under the
        // name.
        const int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(error, errno);
            return std::nullopt;
        }
        // From here the lock owns the descriptor, so every return below closes it.
        RecoveryLock lock(folder, id, fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            fail(error, errno);
            ::unlink(hidden.c_str());
            return std::nullopt;
        }
        const int linked = ::link(hidden.c_str(), lock.lockPath().c_str());
        // errno is saved before unlink can overwrite it. Both names are the same file, so the
        // flock survives the removal of the hidden one.
        const int linkError = errno;
        ::unlink(hidden.c_str());
        if (linked == 0)
            return lock;
        if (linkError != EEXIST) {
            fail(error, linkError);
            return std::nullopt;
        }
    }
    fail(error, EEXIST);
    return std::nullopt;
}

std::optional<RecoveryLock> RecoveryLock::takeOver(const std::string& folder, const std::string& id)
{
    // Starts with -1 so that a failed open leaves nothing for the destructor to close.
    RecoveryLock lock(folder, id, -1);
    const std::string path = lock.lockPath();
    // A copy whose lock file went (removed by hand, say) gets a new one.
    lock.m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes a lock held by a running program fail at once instead of waiting.
    if (lock.m_fd < 0 || ::flock(lock.m_fd, LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    // Whoever held it before may have removed the file meanwhile: the lock then sits on a
    // file nobody else will look at.
    struct stat held {};
    struct stat named {};
    // A different device or inode means the file under the name is no longer the one locked.
    if (::fstat(lock.m_fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev
        || held.st_ino != named.st_ino)
        return std::nullopt;
    return lock;
}

bool RecoveryLock::removeCopy(std::string* error) const
{
    // ENOENT counts as success because the goal is that no copy remains.
    if (::unlink(copyPath().c_str()) != 0 && errno != ENOENT)
        return fail(error, errno);
    return true;
}

void RecoveryLock::removeAll()
{
    // A moved-from or released lock removes nothing, so files are only deleted while the lock is
    // held.
    if (m_fd < 0)
        return;
    ::unlink(copyPath().c_str());
    ::unlink(lockPath().c_str());
    release();
}

std::vector<LeftCopy> listRecoveryCopies(const std::string& folder)
{
    std::vector<LeftCopy> copies;
    forEachName(folder, [&](std::string_view name) {
        std::optional<std::string> id = idOf(name, kCopySuffix);
        if (!id)
            return;
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        if (!isRegularFile(path, &info))
            return;
        copies.push_back({ std::move(*id), path,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec });
    });
    std::sort(copies.begin(), copies.end(), [](const LeftCopy& a, const LeftCopy& b) {
        // Newest first, with equal times ordered by id so that the order is stable.
        return a.writtenAtNs != b.writtenAtNs ? a.writtenAtNs > b.writtenAtNs : a.id < b.id;
    });
    return copies;
}

void removeStaleLocks(const std::string& folder)
{
    std::vector<std::string> ids;
    // Ids are collected first so that no file is removed while readdir is still walking the
    // folder.
    forEachName(folder, [&](std::string_view name) {
        if (std::optional<std::string> id = idOf(name, kLockSuffix))
            ids.push_back(std::move(*id));
    });
    for (const std::string& id : ids) {
        // Locks with a copy are skipped here; their copies are listed and decided on elsewhere.
        if (isRegularFile(folder + "/" + id + std::string(kCopySuffix)))
            continue;
        std::optional<RecoveryLock> lock = RecoveryLock::takeOver(folder, id);
        // Held by us, nobody writes the copy any more: checked once more, it stays absent.
        if (lock && !isRegularFile(lock->copyPath()))
            lock->removeAll();
    }
}

std::string setAsideCopy(const RecoveryLock& lock, std::string* error)
{
    const std::string copy = lock.copyPath();
    // The first attempt is "<copy>.damaged", then "<copy>.damaged.2" up to ".damaged.1000".
    for (int number = 1; number <= kMaxSetAsideNumber; ++number) {
        std::string target = copy;
        target.append(kDamagedSuffix);
        if (number > 1) {
            target.push_back('.');
            target.append(std::to_string(number));
        }
        // A link never replaces a file; the copy's own name goes once the new one stands.
        if (::link(copy.c_str(), target.c_str()) == 0) {
            ::unlink(copy.c_str());
            return target;
        }
        if (errno == EEXIST)
            continue;
        // File systems without links: a rename onto a name that is still free.
        if ((errno == EPERM || errno == ENOTSUP) && ::access(target.c_str(), F_OK) != 0 && errno == ENOENT
            && ::rename(copy.c_str(), target.c_str()) == 0)
            return target;
        fail(error, errno);
        return {};
    }
    // Every candidate name was taken.
    fail(error, EEXIST);
    return {};
}

} // namespace lumivex
