/*
 * Tests for where recovery files live and how their locks behave. Each test works in its own
 * TempFolder, and ScopedVariable restores the environment between cases. The tests cover finding
 * the folder from XDG_STATE_HOME or HOME, and creating a lock, which makes private folders. They
 * check that a lock is taken over only when no process, this one included, still holds it. They
 * also check listing the ".recovery" copies by modification time, clearing stale locks, and moving
 * damaged copies aside under numbered names.
 */
#include "files/RecoveryFolder.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::TempFolder;
using test::exists;
using test::readBytes;
using test::writeBytes;

// Sets an environment variable (nullptr: unsets it) for the life of the object.
class ScopedVariable {
public:
    // The old value is saved before anything changes so the destructor can put it back. An empty
    // string sets the variable to empty, which differs from a null value, which unsets it.
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was unset at construction.
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would restore the variable twice, so copying is deleted.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the caller's pointer is kept, so the name must outlive the object; string literals do.
    const char* m_name;
    // Empty means the variable was unset, which is not the same as set to "".
    std::optional<std::string> m_old;
};

void setModificationTime(const std::string& path, time_t seconds)
{
    // Sets access and modification time to the same whole second, so 3000000 reads back as 3000000
    // * 10^9 nanoseconds.
    const timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    // A failed ASSERT returns only from this helper, not from the calling test.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(RecoveryFolder, FollowsTheStateFolderRules)
{
    struct Case {
        const char* name;
        const char* state;
        const char* home;
        std::string expected;
    };
    // A relative or empty XDG_STATE_HOME falls back to HOME. With neither variable set, the
    // expected folder is the empty string.
    const std::vector<Case> cases {
        { "XDG_STATE_HOME set", "/var/state", "/home/anna", "/var/state/lumivex" },
        { "XDG_STATE_HOME relative: ignored", "state", "/home/anna", "/home/anna/.local/state/lumivex" },
        { "XDG_STATE_HOME empty", "", "/home/anna", "/home/anna/.local/state/lumivex" },
        { "XDG_STATE_HOME unset", nullptr, "/home/anna", "/home/anna/.local/state/lumivex" },
        { "neither", nullptr, nullptr, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case's variables are restored before the next case
        // begins.
        const ScopedVariable state("XDG_STATE_HOME", c.state);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(recoveryFolder(), c.expected);
    }
}

TEST(RecoveryFolder, MakesMissingFoldersForTheUserAlone)
{
    const TempFolder temp;
    const std::string folder = temp.path("state/deeper/lumivex");
    std::optional<RecoveryLock> lock = RecoveryLock::create(folder);
    ASSERT_TRUE(lock.has_value());
    for (const std::string& made : { temp.path("state"), temp.path("state/deeper"), folder }) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        // The mask drops the file-type bits. The intermediate folders must be 0700 as well, not
        // just the last one.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    // Only the lock file stands there, under its own name: no hidden one is left.
    EXPECT_EQ(temp.entries("state/deeper/lumivex"), std::vector<std::string> { lock->id() + ".lock" });

    std::string error;
    writeBytes(temp.path("file"), "x");
    // A regular file in the path makes creation fail and fill in the error text.
    EXPECT_FALSE(RecoveryLock::create(temp.path("file/lumivex"), &error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(RecoveryFolder, ALockIsTakenOnlyOnceItsHolderIsGone)
{
    const TempFolder temp;
    std::optional<RecoveryLock> first = RecoveryLock::create(temp.root());
    std::optional<RecoveryLock> second = RecoveryLock::create(temp.root());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id(), second->id());

    // A lock held in this process is as good as one held by another program.
    EXPECT_FALSE(RecoveryLock::takeOver(temp.root(), first->id()).has_value());
    // The id is copied first, since it cannot be asked of first once it is reset.
    const std::string id = first->id();
    first.reset(); // the files stay, the lock goes
    ASSERT_TRUE(exists(temp.path(id + ".lock")));
    std::optional<RecoveryLock> taken = RecoveryLock::takeOver(temp.root(), id);
    ASSERT_TRUE(taken.has_value());
    // Whoever took it holds it while deciding: nobody else gets it.
    EXPECT_FALSE(RecoveryLock::takeOver(temp.root(), id).has_value());
    // The second lock is still held, so taking it over fails too.
    EXPECT_FALSE(RecoveryLock::takeOver(temp.root(), second->id()).has_value());
}

TEST(RecoveryFolder, AKilledProgramsLockCanBeTaken)
{
    const TempFolder temp;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The fork makes the lock belong to another process. The child sends its id through the pipe,
    // then waits for the signal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        std::optional<RecoveryLock> lock = RecoveryLock::create(temp.root());
        // If creation fails, the child sends nothing. The parent's read then returns 0 and the
        // empty-id assertion fails instead of blocking.
        const std::string id = lock ? lock->id() : std::string();
        [[maybe_unused]] const ssize_t written = ::write(ready[1], id.data(), id.size());
        ::close(ready[1]);
        ::pause(); // until killed
        ::_exit(0);
    }
    ::close(ready[1]);
    char buffer[64] = {};
    // Reads at most 63 bytes, leaving the buffer's last byte zero.
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer - 1);
    ::close(ready[0]);
    const std::string id(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    ASSERT_FALSE(id.empty());

    EXPECT_FALSE(RecoveryLock::takeOver(temp.root(), id).has_value()) << "the program still runs";
    ::kill(child, SIGKILL);
    // Waiting until the child has exited ensures the next takeOver runs after the holder is gone.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(RecoveryLock::takeOver(temp.root(), id).has_value());
}

TEST(RecoveryFolder, ListsTheCopiesNewestFirst)
{
    const TempFolder temp;
    // The times are given out of order, so the listing must sort them itself.
    const std::vector<std::pair<std::string, time_t>> copies { { "old", 1000000 }, { "newest", 3000000 },
        { "middle", 2000000 } };
    for (const auto& [id, time] : copies) {
        writeBytes(temp.path(id + ".recovery"), "x");
        setModificationTime(temp.path(id + ".recovery"), time);
    }
    // Not copies: a lock, a copy set aside, a writer's hidden temporary file, a folder.
    for (const char* other : { "old.lock", "old.recovery.damaged", ".other.recovery.1234.tmp", ".recovery" })
        writeBytes(temp.path(other), "x");
    // A folder with a ".recovery" suffix must not be listed as a copy.
    ASSERT_EQ(::mkdir(temp.path("folder.recovery").c_str(), 0700), 0);

    const std::vector<LeftCopy> found = listRecoveryCopies(temp.root());
    std::vector<std::string> ids;
    for (const LeftCopy& copy : found) {
        ids.push_back(copy.id);
        EXPECT_EQ(copy.path, temp.path(copy.id + ".recovery"));
    }
    EXPECT_EQ(ids, (std::vector<std::string> { "newest", "middle", "old" }));
    ASSERT_EQ(found.size(), 3u);
    // The expected value is in nanoseconds: 3000000 s becomes 3 * 10^15.
    EXPECT_EQ(found[0].writtenAtNs, std::int64_t { 3000000 } * 1000000000);
    // A missing folder yields an empty list, not a failure.
    EXPECT_TRUE(listRecoveryCopies(temp.path("missing")).empty());
}

TEST(RecoveryFolder, StaleLocksGoLiveOnesAndThoseWithACopyStay)
{
    const TempFolder temp;
    std::optional<RecoveryLock> live = RecoveryLock::create(temp.root());
    std::optional<RecoveryLock> deadWithCopy = RecoveryLock::create(temp.root());
    std::optional<RecoveryLock> deadWithout = RecoveryLock::create(temp.root());
    ASSERT_TRUE(live && deadWithCopy && deadWithout);
    writeBytes(deadWithCopy->copyPath(), "copy");
    const std::string kept = deadWithCopy->lockPath();
    const std::string gone = deadWithout->lockPath();
    deadWithCopy.reset();
    deadWithout.reset();

    // Expected outcome: the held lock stays, and the released lock with a copy stays. Only the
    // released lock without a copy is removed.
    removeStaleLocks(temp.root());
    EXPECT_TRUE(exists(live->lockPath()));
    EXPECT_TRUE(exists(kept));
    EXPECT_FALSE(exists(gone));
}

TEST(RecoveryFolder, RemoveAllTakesBothFiles)
{
    const TempFolder temp;
    std::optional<RecoveryLock> lock = RecoveryLock::create(temp.root());
    ASSERT_TRUE(lock.has_value());
    writeBytes(lock->copyPath(), "copy");
    EXPECT_TRUE(lock->removeCopy());
    EXPECT_FALSE(exists(lock->copyPath()));
    // Removing a copy that does not exist still counts as success.
    EXPECT_TRUE(lock->removeCopy()) << "no copy is nothing to remove";
    writeBytes(lock->copyPath(), "copy");
    lock->removeAll();
    // removeAll leaves neither the lock file nor the copy behind.
    EXPECT_TRUE(temp.entries().empty());
}

TEST(RecoveryFolder, SetsDamagedCopiesAsideWithoutReplacingAny)
{
    const TempFolder temp;
    std::optional<RecoveryLock> lock = RecoveryLock::create(temp.root());
    ASSERT_TRUE(lock.has_value());
    const std::string copy = lock->copyPath();
    // The first damaged copy takes ".damaged" and later ones take ".damaged.2" and ".damaged.3".
    // The contents checked after the loop show that no earlier copy is overwritten.
    const std::vector<std::string> expected { copy + ".damaged", copy + ".damaged.2", copy + ".damaged.3" };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        writeBytes(copy, "damaged " + std::to_string(i));
        std::string error;
        EXPECT_EQ(setAsideCopy(*lock, &error), expected[i]) << error;
        EXPECT_FALSE(exists(copy));
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(readBytes(expected[i]), "damaged " + std::to_string(i));
    // Set aside, a copy is never listed again.
    EXPECT_TRUE(listRecoveryCopies(temp.root()).empty());

    std::string error;
    // With no copy to move, the result is the empty path and the error text is filled in.
    EXPECT_EQ(setAsideCopy(*lock, &error), "") << "no copy to move";
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace lumivex
