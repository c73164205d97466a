#include "files/AtomicFile.h"
#include "files/SettingsFile.h"

#include "FaultyFileSystem.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::TempFolder;

enum class SaveOutcome { RefusedForPermission, Written, RefusedOtherwise, NotRun };

// Saves a default record as an ordinary user (in a child process when run as root).
SaveOutcome saveAsOrdinaryUser(const std::string& path)
{
    const int outcome = test::withoutPrivileges([&] {
        std::string error;
        if (saveSettings(path, SceneParams{}, &error))
            return 1;
        return error == "Keine Berechtigung." ? 0 : 2;
    });
    switch (outcome) {
    case 0:
        return SaveOutcome::RefusedForPermission;
    case 1:
        return SaveOutcome::Written;
    case test::kNoUnprivilegedRun:
        return SaveOutcome::NotRun;
    default:
        return SaveOutcome::RefusedOtherwise;
    }
}

using test::FaultyFileSystem;

std::string newContent() { return std::string(100, 'n') + "Ende"; }

TEST(AtomicFile, EveryFailingStepKeepsTheOldFileAndLeavesNoTemporary)
{
    using Call = FaultyFileSystem::Call;
    struct Case {
        const char* name;
        Call call;
        int failingWrite;
        int errorNumber;
        bool returnsZero;
        std::string error;
    };
    const Case cases[] = {
        {"creating the temporary file", Call::Open, 1, EACCES, false, "Keine Berechtigung."},
        // The folder is there, so ENOENT cannot mean that it is missing.
        {"creating the temporary file, ENOENT", Call::Open, 1, ENOENT, false,
            "In diesem Ordner kann keine Datei angelegt werden."},
        {"first write, disk full", Call::Write, 1, ENOSPC, false, "Der Datenträger ist voll."},
        {"a later write, disk full", Call::Write, 4, ENOSPC, false, "Der Datenträger ist voll."},
        {"write makes no progress", Call::Write, 3, 0, true, "Der Datenträger ist voll."},
        {"quota", Call::Write, 2, EDQUOT, false, "Das Speicherkontingent ist erschöpft."},
        {"flushing to disk", Call::Fsync, 1, EIO, false, "Ein Ein-/Ausgabefehler ist aufgetreten."},
        {"closing", Call::Close, 1, ENOSPC, false, "Der Datenträger ist voll."},
        {"renaming", Call::Rename, 1, EACCES, false, "Keine Berechtigung."},
        {"unknown error", Call::Write, 1, EPROTO, false,
            "Die Datei konnte nicht geschrieben werden (Fehler " + std::to_string(EPROTO) + ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.path("Szene.lvx");
        test::writeBytes(path, "alter Inhalt");
        FaultyFileSystem fs;
        fs.failing = c.call;
        fs.failingWrite = c.failingWrite;
        fs.errorNumber = c.errorNumber;
        fs.writeReturnsZero = c.returnsZero;
        std::string error;
        EXPECT_FALSE(writeFileAtomically(path, newContent(), &error, fs));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(test::readBytes(path), "alter Inhalt");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});
        if (c.call != Call::Open) {
            EXPECT_EQ(fs.closes, 1) << "the descriptor is closed exactly once";
        }
    }
}

TEST(AtomicFile, UnflushedWritesSkipOnlyTheWaitForTheDisk)
{
    // A flush that would fail shows whether it is asked for.
    using Call = FaultyFileSystem::Call;
    struct Case {
        Durability durability;
        bool written;
    };
    for (const Case c : { Case { Durability::Flushed, false }, Case { Durability::Unflushed, true } }) {
        TempFolder folder;
        const std::string path = folder.path("Bild.bmp");
        test::writeBytes(path, "alt");
        FaultyFileSystem fs;
        fs.failing = Call::Fsync;
        setWriteDurability(c.durability);
        const bool result = writeFileAtomically(path, newContent(), nullptr, fs);
        setWriteDurability(Durability::Flushed);
        EXPECT_EQ(result, c.written);
        EXPECT_EQ(test::readBytes(path), c.written ? newContent() : "alt");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"Bild.bmp"});
    }
}

TEST(AtomicFile, PartialAndInterruptedWritesStillGiveTheWholeFile)
{
    TempFolder folder;
    const std::string path = folder.path("Szene.lvx");
    test::writeBytes(path, "alter Inhalt, länger als der neue und noch länger als das");
    FaultyFileSystem fs;
    fs.failing = FaultyFileSystem::Call::Write;
    fs.failingWrite = 2;
    fs.errorNumber = EINTR;
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, newContent(), &error, fs)) << error;
    EXPECT_EQ(test::readBytes(path), newContent());
    EXPECT_GT(fs.writes, 15); // 104 bytes in pieces of 7, one interrupted
    EXPECT_EQ(fs.unlinks, 0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});
}

TEST(AtomicFile, WritesThroughSymbolicLinksAndKeepsPermissions)
{
    TempFolder folder;
    const std::string real = folder.path("echt.lvx");
    const std::string link = folder.path("verweis.lvx");
    test::writeBytes(real, "alt");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("echt.lvx", link.c_str()), 0);
    std::string error;
    ASSERT_TRUE(writeFileAtomically(link, "neu", &error)) << error;
    EXPECT_EQ(test::readBytes(real), "neu");
    struct stat info{};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"echt.lvx", "verweis.lvx"}));
}

TEST(AtomicFile, RefusesTargetsThatAreNoPlainFile)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.path("ordner").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(folder.path("pipe").c_str(), 0644), 0);
    test::writeBytes(folder.path("datei"), "x");
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {folder.path("ordner"), "Das ist ein Ordner, keine Datei."},
        {folder.path("ordner/"), "Das ist ein Ordner, keine Datei."},
        {folder.path("pipe"), "Das Ziel ist keine gewöhnliche Datei."},
        {folder.path("fehlt/neu.lvx"), "Der Ordner existiert nicht."},
        {folder.path("datei/neu.lvx"), "Ein Teil des Pfades ist kein Ordner."},
        {folder.path(std::string(300, 'n')), "Der Dateiname ist zu lang."},
        {"", "Der Ordner existiert nicht."},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(writeFileAtomically(c.path, "neu", &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        // The check before a long piece of work refuses the same paths for the same reasons.
        std::string checked;
        EXPECT_FALSE(checkWritable(c.path, &checked)) << c.path;
        EXPECT_EQ(checked, c.error) << c.path;
    }
    for (const std::string& good : { folder.path("neu.lvx"), folder.path("datei"), folder.path("ordner/neu.bmp") }) {
        std::string error;
        EXPECT_TRUE(checkWritable(good, &error)) << good << ": " << error;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"datei", "ordner", "pipe"}));
    EXPECT_TRUE(folder.entries("ordner").empty());
    EXPECT_EQ(test::readBytes(folder.path("datei")), "x");
}

TEST(AtomicFile, FolderThatTakesNoFilesIsNotCalledMissing)
{
    struct stat info{};
    if (::stat("/proc/self", &info) != 0)
        GTEST_SKIP() << "/proc is not mounted here";
    // /proc exists and refuses new files: with ENOENT for root, with EACCES for others.
    const std::string expected = ::geteuid() == 0 ? "In diesem Ordner kann keine Datei angelegt werden." : "Keine Berechtigung.";
    for (const std::string& path : { std::string("/proc/x.lvx"), std::string("/proc/self/Szene.bmp") }) {
        std::string error;
        EXPECT_FALSE(writeFileAtomically(path, "neu", &error)) << path;
        EXPECT_EQ(error, expected) << path;
        EXPECT_NE(::stat(path.c_str(), &info), 0) << path;
    }
    // A folder that really is missing is still called missing, at /proc as anywhere.
    std::string error;
    EXPECT_FALSE(writeFileAtomically("/proc/fehlt-hier/x.lvx", "neu", &error));
    EXPECT_EQ(error, "Der Ordner existiert nicht.");
    TempFolder folder;
    EXPECT_FALSE(writeFileAtomically(folder.path("fehlt/x.lvx"), "neu", &error));
    EXPECT_EQ(error, "Der Ordner existiert nicht.");
}

TEST(AtomicFile, ReadOnlyFolder)
{
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.path("nurlesen").c_str(), 0755), 0);
    const std::string path = folder.path("nurlesen/Szene.lvx");
    test::writeBytes(path, "alt");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0); // the file itself may be written
    ASSERT_EQ(::chmod(folder.path("nurlesen").c_str(), 0555), 0);
    const SaveOutcome outcome = saveAsOrdinaryUser(path);
    if (outcome == SaveOutcome::NotRun)
        GTEST_SKIP() << "root here cannot become an ordinary user";
    EXPECT_EQ(outcome, SaveOutcome::RefusedForPermission);
    EXPECT_EQ(test::readBytes(path), "alt");
    EXPECT_EQ(folder.entries("nurlesen"), std::vector<std::string>{"Szene.lvx"});
}

TEST(AtomicFile, CheckBeforeWritingSeesPermissions)
{
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.path("nurlesen").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.path("offen").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.path("offen").c_str(), 0777), 0); // past the umask
    test::writeBytes(folder.path("offen/geschuetzt.bmp"), "alt");
    ASSERT_EQ(::chmod(folder.path("offen/geschuetzt.bmp").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.path("nurlesen").c_str(), 0555), 0);
    // Bit k of the result set: case k came out other than expected.
    const struct {
        std::string path;
        bool writable;
    } cases[] = {
        { folder.path("nurlesen/neu.bmp"), false },
        { folder.path("offen/geschuetzt.bmp"), false },
        { folder.path("offen/neu.bmp"), true },
    };
    const int outcome = test::withoutPrivileges([&] {
        int wrong = 0;
        for (int k = 0; k < 3; ++k) {
            std::string error;
            const bool writable = checkWritable(cases[k].path, &error);
            if (writable != cases[k].writable || (!writable && error != "Keine Berechtigung."))
                wrong |= 1 << k;
        }
        return wrong;
    });
    if (outcome == test::kNoUnprivilegedRun)
        GTEST_SKIP() << "root here cannot become an ordinary user";
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(folder.entries("nurlesen").empty());
    EXPECT_EQ(folder.entries("offen"), std::vector<std::string>{"geschuetzt.bmp"});
}

// Counts, at every write, the temporary files entered for the signal handler.
class WatchingFileSystem : public FileSystem {
public:
    int seenDuringWrite = -1;
    bool failWrite = false;
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        seenDuringWrite = temporaryFilesInProgress();
        if (failWrite) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::write(fd, data, size);
    }
};

TEST(AtomicFile, TemporaryFileIsEnteredOnlyWhileItExists)
{
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "failing write" : "successful write");
        TempFolder folder;
        WatchingFileSystem fs;
        fs.failWrite = fails;
        EXPECT_EQ(temporaryFilesInProgress(), 0);
        EXPECT_EQ(writeFileAtomically(folder.path("a.bmp"), "Inhalt", nullptr, fs), !fails);
        EXPECT_EQ(fs.seenDuringWrite, 1);
        EXPECT_EQ(temporaryFilesInProgress(), 0);
    }
}

// Raises a signal in the middle of the write, as a user's Ctrl+C or a kill would.
class SignalledFileSystem : public FileSystem {
public:
    int signalNumber = SIGTERM;
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        const ssize_t n = FileSystem::write(fd, data, std::max<std::size_t>(1, size / 2));
        ::raise(signalNumber);
        return n;
    }
};

TEST(AtomicFile, SignalDuringAWriteRemovesTheTemporaryFile)
{
    struct Case {
        const char* name;
        int signalNumber;
        bool ignoredBefore; // ignored signals stay ignored and the write completes
    };
    const Case cases[] = {
        { "SIGTERM", SIGTERM, false },
        { "SIGINT", SIGINT, false },
        { "SIGHUP", SIGHUP, false },
        { "SIGTERM ignored", SIGTERM, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.path("Bild.bmp");
        test::writeBytes(path, "alt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ignoredBefore)
                ::signal(c.signalNumber, SIG_IGN);
            installTemporaryFileCleanup();
            SignalledFileSystem fs;
            fs.signalNumber = c.signalNumber;
            ::_exit(writeFileAtomically(path, std::string(10000, 'n'), nullptr, fs) ? 0 : 1);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        if (c.ignoredBefore) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(test::readBytes(path) == std::string(10000, 'n')) << "the whole file is written";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "the process ends through the signal";
            EXPECT_EQ(WTERMSIG(status), c.signalNumber);
            EXPECT_EQ(test::readBytes(path), "alt");
        }
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"Bild.bmp"});
    }
}

// A file without write permission is not replaced by the rename, which needs only the
// folder's permission.
TEST(AtomicFile, WriteProtectedFileIsKeptNotReplaced)
{
    TempFolder folder;
    const std::string path = folder.path("Szene.lvx");
    test::writeBytes(path, "alter Inhalt");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.root().c_str(), 0777), 0); // the folder itself stays writable

    const SaveOutcome outcome = saveAsOrdinaryUser(path);
    if (outcome == SaveOutcome::NotRun)
        GTEST_SKIP() << "root here cannot become an ordinary user";
    EXPECT_EQ(outcome, SaveOutcome::RefusedForPermission);
    EXPECT_EQ(test::readBytes(path), "alter Inhalt");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});
}

// A real write the kernel refuses: the process's file size limit stops the temporary
// file part-way, as a full disk would (the error is EFBIG rather than ENOSPC).
TEST(AtomicFile, KernelRefusesAWritePartWay)
{
    TempFolder folder;
    const std::string path = folder.path("Szene.lvx");
    test::writeBytes(path, "alter Inhalt");
    SceneParams big;
    big.text = std::string(5000, 'x');

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = saveSettings(path, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "Die Datei ist zu groß für den Datenträger.");
    EXPECT_EQ(test::readBytes(path), "alter Inhalt");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});
}

TEST(AtomicFile, ReadSmallFileStopsAtTheLimit)
{
    TempFolder folder;
    const std::string path = folder.path("f");
    test::writeBytes(path, std::string(300000, 'a'));
    std::string bytes = "vorher";
    EXPECT_EQ(readSmallFile(path, 299999, bytes), ReadStatus::TooLarge);
    EXPECT_EQ(bytes, "vorher");
    EXPECT_EQ(readSmallFile(path, 300000, bytes), ReadStatus::Ok);
    EXPECT_EQ(bytes, std::string(300000, 'a'));
    EXPECT_EQ(readSmallFile(path, 0, bytes), ReadStatus::TooLarge);
}

// The bytes of a large file in pieces of uneven sizes, some larger than the writer's
// buffer, so that pieces are split across its flushes.
std::vector<std::string> pieces()
{
    std::vector<std::string> result;
    std::size_t size = 1;
    for (int k = 0; k < 40; ++k) {
        result.push_back(std::string(size, static_cast<char>('a' + k % 26)));
        size = size * 3 % 1500007 + 1;
    }
    result.push_back(std::string(3 << 20, 'z'));
    result.push_back("Ende");
    return result;
}

TEST(AtomicFile, StreamingWriterGivesTheWholeFileOrNothing)
{
    using Call = FaultyFileSystem::Call;
    enum class End { Commit, Abandon, Destroy, Reopen };
    struct Case {
        const char* name;
        End end;
        Call failing;
        int failingWrite;
        const char* error; // empty: the new file is in place
    };
    const Case cases[] = {
        { "committed", End::Commit, Call::None, 0, "" },
        { "abandoned", End::Abandon, Call::None, 0, "" },
        { "destroyed before commit", End::Destroy, Call::None, 0, "" },
        { "opened anew before commit", End::Reopen, Call::None, 0, "" },
        { "disk full at the first flush", End::Commit, Call::Write, 1, "Der Datenträger ist voll." },
        { "disk full later", End::Commit, Call::Write, 3, "Der Datenträger ist voll." },
        { "rename refused", End::Commit, Call::Rename, 0, "Keine Berechtigung." },
    };
    std::string whole;
    for (const std::string& piece : pieces())
        whole += piece;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.path("gross.png");
        test::writeBytes(path, "alt");
        FaultyFileSystem fs;
        fs.chunk = 1 << 30;
        fs.failing = c.failing;
        fs.failingWrite = c.failingWrite;
        fs.errorNumber = c.failing == Call::Rename ? EACCES : ENOSPC;
        bool committed = false;
        std::string error;
        {
            AtomicFileWriter file(fs);
            ASSERT_TRUE(file.open(path, &error)) << error;
            EXPECT_EQ(temporaryFilesInProgress(), 1);
            bool written = true;
            for (const std::string& piece : pieces())
                written = file.write(piece.data(), piece.size()) && written;
            EXPECT_EQ(written, c.failing != Call::Write);
            if (c.end == End::Commit) {
                committed = file.commit(&error);
            } else if (c.end == End::Abandon) {
                file.abandon();
            } else if (c.end == End::Reopen) {
                ASSERT_TRUE(file.open(folder.path("anders.png"), &error)) << error;
            }
            if (c.end != End::Destroy && c.end != End::Reopen) {
                EXPECT_EQ(temporaryFilesInProgress(), 0);
            }
        }
        EXPECT_EQ(temporaryFilesInProgress(), 0);
        const bool expectWritten = c.end == End::Commit && std::string(c.error).empty();
        EXPECT_EQ(committed, expectWritten);
        if (c.end == End::Commit) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_TRUE(test::readBytes(path) == (expectWritten ? whole : std::string("alt")));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"gross.png"}) << "no temporary file is left";
        if (c.failing != Call::None) {
            EXPECT_EQ(fs.closes, 1) << "the descriptor is closed exactly once";
        }
    }
}

} // namespace
} // namespace lumivex
