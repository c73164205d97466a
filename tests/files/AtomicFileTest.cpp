/*
 * Tests the atomic file writer: writeFileAtomically and the streaming AtomicFileWriter fill a
 * temporary file and put it in place of the target. The temporary file is unnamed (O_TMPFILE)
 * where the folder's file system allows it and named otherwise. FaultyFileSystem makes a chosen
 * call fail and counts writes, closes and unlinks, and most cases run once for each kind that
 * temporaryKinds finds on this machine. The checks are that a failure or a signal leaves the old
 * content and no extra folder entries, that modes follow the umask or the old file, that links in
 * shared folders are followed as mayFollowSymlink decides, and that checkWritable gives the same
 * verdict as the write. Cases that need an ordinary user go through test::withoutPrivileges and
 * are skipped where no such run is possible.
 */
#include "files/AtomicFile.h"
#include "files/Export.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"

#include "FaultyFileSystem.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::TempFolder;

enum class SaveOutcome { RefusedForPermission, Written, RefusedOtherwise, NotRun };

// Saves a default record as an ordinary user (in a child process when run as root).
SaveOutcome saveAsOrdinaryUser(const std::string& path)
{
    // The lambda's result comes back as an int, perhaps from a child process, so the outcome is
    // coded as 1 written, 0 refused with the permission message and 2 any other refusal.
    // test::kNoUnprivilegedRun is matched in the same switch, so it must differ from 0 and 1 or
    // the case labels clash.
    const int outcome = test::withoutPrivileges([&] {
        std::string error;
        if (saveSettings(path, SceneParams{}, &error))
            return 1;
        // The writer reports its errors in German, so a refusal for permission is recognised by
        // its exact message.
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

// 104 bytes: 100 'n' and the four letters of "Ende". The partial-write test below counts its
// pieces from this length.
std::string newContent() { return std::string(100, 'n') + "Ende"; }

// How the writer makes its temporary file: unnamed (O_TMPFILE) where the folder's file
// system has them, named as the fallback.
enum class TemporaryKind { Unnamed, Named };

const char* nameOf(TemporaryKind kind) { return kind == TemporaryKind::Unnamed ? "unnamed" : "named"; }

// Whether the file system under `folder` makes unnamed files.
bool hasUnnamedFiles(const std::string& folder)
{
#ifdef O_TMPFILE
    // A descriptor from O_TMPFILE has no name, so closing it at once leaves nothing behind. Any
    // failure to open counts as no support.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#else
    (void)folder;
    return false;
#endif
}

// The ways this machine's temporary folder allows: both, or the named one alone.
std::vector<TemporaryKind> temporaryKinds()
{
    // The probe runs in a TempFolder like the ones the tests write into, so the answer concerns
    // the same kind of folder.
    TempFolder probe;
    if (hasUnnamedFiles(probe.root()))
        return { TemporaryKind::Unnamed, TemporaryKind::Named };
    return { TemporaryKind::Named };
}

TEST(AtomicFile, EveryFailingStepKeepsTheOldFileAndLeavesNoTemporary)
{
    using Call = FaultyFileSystem::Call;
    struct Case {
        const char* name;
        Call call;
        // Which call of the failing kind fails, counted from 1: a value of 4 lets three writes
        // through.
        int failingWrite;
        int errorNumber;
        // The failing write returns 0 instead of -1, with errorNumber 0. The "write makes no
        // progress" case expects such a write to be reported as a full disk rather than retried
        // without end.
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
        {"keeping the old file's mode", Call::Fchmod, 1, EPERM, false, "Keine Berechtigung."},
        {"naming the unnamed file", Call::Link, 1, ENOSPC, false, "Der Datenträger ist voll."},
        {"unknown error", Call::Write, 1, EPROTO, false,
            "Die Datei konnte nicht geschrieben werden (Fehler " + std::to_string(EPROTO) + ")."},
    };
    // The steps a write takes: the mode is set only when an old file's is kept, an
    // unnamed file is linked, and the rename is left out when an unnamed file can take a
    // new file's name at once.
    const auto reached = [](Call call, TemporaryKind kind, bool oldFile) {
        // For example, a new file through a named temporary reaches neither Fchmod nor Link. A new
        // unnamed file is linked under the final name and so needs no rename, while an unnamed
        // file that replaces an old one is linked and then renamed.
        switch (call) {
        case Call::Fchmod:
            return oldFile;
        case Call::Link:
            return kind == TemporaryKind::Unnamed;
        case Call::Rename:
            return kind == TemporaryKind::Named || oldFile;
        default:
            return true;
        }
    };
    // Each case runs for every kind of temporary file, both over an existing file and as a new
    // one, and is skipped where its failing call is never made.
    for (const TemporaryKind kind : temporaryKinds()) {
        for (const bool oldFile : { true, false }) {
            for (const Case& c : cases) {
                if (!reached(c.call, kind, oldFile))
                    continue;
                SCOPED_TRACE(std::string(c.name) + ", " + nameOf(kind) + (oldFile ? ", replacing a file" : ", a new file"));
                // A fresh folder for each case keeps the entry lists below free of other cases'
                // files.
                TempFolder folder;
                const std::string path = folder.path("Szene.lvx");
                if (oldFile)
                    test::writeBytes(path, "alter Inhalt");
                FaultyFileSystem fs;
                fs.unnamedFiles = kind == TemporaryKind::Unnamed;
                fs.failing = c.call;
                fs.failingWrite = c.failingWrite;
                fs.errorNumber = c.errorNumber;
                fs.writeReturnsZero = c.returnsZero;
                std::string error;
                EXPECT_FALSE(writeFileAtomically(path, newContent(), &error, fs));
                EXPECT_EQ(error, c.error);
                if (oldFile) {
                    EXPECT_EQ(test::readBytes(path), "alter Inhalt");
                    // Only the target's name is left, so no named temporary file survives the
                    // failure.
                    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});
                } else {
                    EXPECT_TRUE(folder.entries().empty());
                }
                // When Open fails there is no descriptor to close, so the close count is checked
                // only for the other calls.
                if (c.call != Call::Open) {
                    EXPECT_EQ(fs.closes, 1) << "the descriptor is closed exactly once";
                }
            }
        }
    }
}

TEST(AtomicFile, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode)
{
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> oldMode; // nothing: a new file
        mode_t mode;
    };
    const Case cases[] = {
        { "new, umask 022", 022, std::nullopt, 0644 },
        { "new, umask 077", 077, std::nullopt, 0600 },
        { "new, umask 0", 0, std::nullopt, 0666 },
        { "replacing 0640 under umask 077", 077, 0640, 0640 },
        { "replacing 0604 under umask 022", 022, 0604, 0604 },
        { "replacing 0755 under umask 0", 0, 0755, 0755 },
    };
    for (const TemporaryKind kind : temporaryKinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(kind));
            TempFolder folder;
            const std::string path = folder.path("Bild.png");
            if (c.oldMode) {
                test::writeBytes(path, "alt");
                ASSERT_EQ(::chmod(path.c_str(), *c.oldMode), 0);
            }
            FaultyFileSystem fs;
            fs.unnamedFiles = kind == TemporaryKind::Unnamed;
            // umask is process-wide, so it is put back right after the write and before the first
            // ASSERT, which would otherwise return with the test's mask still set.
            const mode_t oldUmask = ::umask(c.umask);
            std::string error;
            const bool written = writeFileAtomically(path, newContent(), &error, fs);
            ::umask(oldUmask);
            ASSERT_TRUE(written) << error;
            struct stat info{};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            // 07777 keeps the permission bits and the setuid, setgid and sticky bits, and drops
            // the file type bits that st_mode also carries.
            EXPECT_EQ(info.st_mode & 07777, c.mode);
            EXPECT_EQ(test::readBytes(path), newContent());
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"Bild.png"});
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
    // An fsync that fails makes the flushed write fail and keep "alt". The unflushed write
    // succeeds, which shows that it never asks for the flush.
    for (const Case c : { Case { Durability::Flushed, false }, Case { Durability::Unflushed, true } }) {
        TempFolder folder;
        const std::string path = folder.path("Bild.bmp");
        test::writeBytes(path, "alt");
        FaultyFileSystem fs;
        fs.failing = Call::Fsync;
        // The durability is a global setting, so it goes back to Flushed before the checks, and
        // later tests start from the usual setting.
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
    // EINTR on the second write means an interrupted call, and the writer is expected to retry it
    // rather than give up.
    fs.errorNumber = EINTR;
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, newContent(), &error, fs)) << error;
    EXPECT_EQ(test::readBytes(path), newContent());
    // At 7 bytes per call the 104 bytes need 15 successful writes, and the interrupted one makes
    // 16.
    EXPECT_GT(fs.writes, 15); // 104 bytes in pieces of 7, one interrupted
    // No unlink was made, so the write went through without any clean-up.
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
    // This overload takes no file system argument, so the write goes through the real calls.
    ASSERT_TRUE(writeFileAtomically(link, "neu", &error)) << error;
    EXPECT_EQ(test::readBytes(real), "neu");
    struct stat info{};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"echt.lvx", "verweis.lvx"}));
}

TEST(AtomicFile, SymbolicLinksAreFollowedOnlyWhereTheKernelWould)
{
    // The uids are plain numbers given to a pure check, so no accounts with these ids need to
    // exist.
    constexpr uid_t kRoot = 0, kAnna = 1000, kBernd = 1001;
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        uid_t follower;
        bool follows;
    };
    // Together the cases set out the rule. In a sticky folder that others may write, a link is
    // followed only when the follower owns it or when its owner also owns the folder, and root
    // gets no exception. Without the sticky bit, or without write permission for others, every
    // link is followed.
    const Case cases[] = {
        { "root, another user's link in /tmp", S_IFDIR | 01777, kRoot, kAnna, kRoot, false },
        { "a user, another user's link in /tmp", S_IFDIR | 01777, kRoot, kBernd, kAnna, false },
        { "a user's own link in /tmp", S_IFDIR | 01777, kRoot, kAnna, kAnna, true },
        { "root's own link in /tmp", S_IFDIR | 01777, kRoot, kRoot, kRoot, true },
        { "the folder owner's link", S_IFDIR | 01777, kRoot, kRoot, kAnna, true },
        { "the owner's link in a shared folder of hers", S_IFDIR | 01777, kAnna, kAnna, kRoot, true },
        { "another user's link in a shared folder of hers", S_IFDIR | 01777, kAnna, kBernd, kRoot, false },
        { "sticky, writable by others only", S_IFDIR | 01003, kRoot, kAnna, kRoot, false },
        { "writable by all, not sticky", S_IFDIR | 0777, kRoot, kAnna, kRoot, true },
        { "sticky, not writable by others", S_IFDIR | 01775, kRoot, kAnna, kRoot, true },
        { "an ordinary folder", S_IFDIR | 0755, kBernd, kAnna, kRoot, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mayFollowSymlink(c.linkOwner, c.folderOwner, c.folderMode, c.follower), c.follows) << c.name;
    }
}

TEST(AtomicFile, ALinkPlantedInASharedFolderIsNotWrittenThrough)
{
    // A folder like /tmp (sticky, writable by all) that this process owns, with a link
    // in it to a file beside it.
    TempFolder folder;
    // This gives others search permission on the root of the test folder.
    ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.path("geteilt").c_str(), 0700), 0);
    // The sticky mode is set with chmod because the mode given to mkdir passes through the umask.
    ASSERT_EQ(::chmod(folder.path("geteilt").c_str(), 01777), 0);
    const std::string victim = folder.path("passwd");
    const std::string link = folder.path("geteilt/bild.png");
    test::writeBytes(victim, "geheim");
    // The relative target is resolved from the link's folder, so the link points at "passwd"
    // beside "geteilt".
    ASSERT_EQ(::symlink("../passwd", link.c_str()), 0);
    // Each attempt also runs checkWritable on the same path and expects the same verdict, with an
    // empty message on success and the writer's message on refusal.
    const auto writeThrough = [&](std::string& error) {
        std::string checked;
        const bool checkedOk = checkWritable(link, &checked);
        const bool written = writeFileAtomically(link, "neu", &error);
        EXPECT_EQ(checkedOk, written) << "the check before the work decides as the write does";
        EXPECT_EQ(checked, written ? std::string() : error);
        return written;
    };

    // The caller's own link is followed.
    std::string error;
    ASSERT_TRUE(writeThrough(error)) << error;
    EXPECT_EQ(test::readBytes(victim), "neu");
    // The victim gets its old content back, so the next attempts can show whether they wrote
    // through.
    test::writeBytes(victim, "geheim");

    // Giving a link another owner with lchown needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the link another owner here";
    // Another user's link (nobody's), as one planted in /tmp: refused.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(writeThrough(error));
    EXPECT_EQ(error, "Die Zieldatei ist eine symbolische Verkn\u00FCpfung eines anderen Benutzers in einem f\u00FCr "
                     "alle beschreibbaren Ordner; ihr wird nicht gefolgt.");
    EXPECT_EQ(test::readBytes(victim), "geheim");
    // The program's save commands go through the same writer.
    const FileCommandResult saved = saveSettingsCommand(link, SceneParams {}, ExtensionRule::AsGiven);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.message.ends_with("\n" + error)) << saved.message;
    const FileCommandResult exported = exportPicture(link, SceneParams {}, ExportOptions {});
    EXPECT_FALSE(exported.ok);
    EXPECT_TRUE(exported.message.ends_with("\n" + error)) << exported.message;
    EXPECT_EQ(test::readBytes(victim), "geheim");
    struct stat info{};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays as it is";
    // The shared folder still holds only the link, so no temporary file was left beside it.
    EXPECT_EQ(folder.entries("geteilt"), std::vector<std::string>{"bild.png"});

    // The same link in a folder of its owner's: followed.
    ASSERT_EQ(::chown(folder.path("geteilt").c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(writeThrough(error)) << error;
    EXPECT_EQ(test::readBytes(victim), "neu");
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
    // The empty path is reported as a missing folder. "datei/neu.lvx" passes through a plain file,
    // and the 300-character name is longer than the file system takes.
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
    // The cases that should pass: a new name in an existing folder, an existing plain file, and a
    // new file inside the subfolder.
    for (const std::string& good : { folder.path("neu.lvx"), folder.path("datei"), folder.path("ordner/neu.bmp") }) {
        std::string error;
        EXPECT_TRUE(checkWritable(good, &error)) << good << ": " << error;
    }
    // Neither the failed writes nor checkWritable created anything: the folder holds only what the
    // test made, "ordner" stays empty and "datei" keeps its byte.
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
        // The refused write leaves no file under that name.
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
    // Others get search permission on the root, which the ordinary user running the save needs to
    // reach the inner folder.
    ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.path("nurlesen").c_str(), 0755), 0);
    const std::string path = folder.path("nurlesen/Szene.lvx");
    test::writeBytes(path, "alt");
    // The file is made writable for everyone, so the refusal can come only from the read-only
    // folder in which the temporary file and the rename would have to be made.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0); // the file itself may be written
    // The folder is made read-only last, because writeBytes above needs to create the file in it.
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
    // The protected file lies in a folder that anyone may write. A rename could replace it, yet
    // the check is expected to refuse it for its own missing write permission.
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
        // The result crosses back as an int, so each wrong case sets its own bit: a value of 5
        // means cases 0 and 2 went wrong.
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

// Counts, at every write, the temporary files entered for the signal handler and the
// names in the folder.
class WatchingFileSystem : public FaultyFileSystem {
public:
    // The folder is held by reference and must outlive this object.
    explicit WatchingFileSystem(const TempFolder& folder)
        : m_folder(folder)
    {
    }
    int seenDuringWrite = -1;
    std::size_t namesDuringWrite = 0;
    bool failWrite = false;
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // The count of temporary files entered for signal clean-up and the folder's names, taken
        // at the moment of the write. A named temporary file shows up in both.
        seenDuringWrite = temporaryFilesInProgress();
        namesDuringWrite = m_folder.entries().size();
        if (failWrite) {
            errno = ENOSPC;
            return -1;
        }
        // The qualified call goes straight to FileSystem's write, so none of FaultyFileSystem's
        // own write faults apply here.
        return FileSystem::write(fd, data, size);
    }

private:
    const TempFolder& m_folder;
};

TEST(AtomicFile, TemporaryFileIsEnteredOnlyWhileItExists)
{
    // A named temporary file is entered for the signal clean-up while it is written; an
    // unnamed one has no name in the folder that a signal could leave behind.
    for (const TemporaryKind kind : temporaryKinds()) {
        for (const bool fails : { false, true }) {
            SCOPED_TRACE(std::string(fails ? "failing write, " : "successful write, ") + nameOf(kind));
            TempFolder folder;
            WatchingFileSystem fs(folder);
            fs.unnamedFiles = kind == TemporaryKind::Unnamed;
            fs.failWrite = fails;
            // The global count starts at 0, so the count seen during the write and the one after
            // it belong to this case alone.
            EXPECT_EQ(temporaryFilesInProgress(), 0);
            EXPECT_EQ(writeFileAtomically(folder.path("a.bmp"), "Inhalt", nullptr, fs), !fails);
            // The folder had no entries before, so a named temporary file is the single name seen
            // during the write. An unnamed one adds no name and is never entered.
            EXPECT_EQ(fs.seenDuringWrite, kind == TemporaryKind::Named ? 1 : 0);
            EXPECT_EQ(fs.namesDuringWrite, kind == TemporaryKind::Named ? 1u : 0u);
            EXPECT_EQ(temporaryFilesInProgress(), 0);
        }
    }
}

// Raises a signal in the middle of the write, as a user's Ctrl+C or a kill would.
class SignalledFileSystem : public FaultyFileSystem {
public:
    int signalNumber = SIGTERM;
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // Only half of each request is written, at least one byte even for a size of 1, so the
        // signal comes while the file is still incomplete.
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
        bool onlyUnnamed;   // no handler can remove a named file at this signal
    };
    const Case cases[] = {
        { "SIGTERM", SIGTERM, false, false },
        { "SIGINT", SIGINT, false, false },
        { "SIGHUP", SIGHUP, false, false },
        { "SIGQUIT", SIGQUIT, false, false },
        { "SIGUSR1", SIGUSR1, false, false },
        { "SIGUSR2", SIGUSR2, false, false },
        { "SIGALRM", SIGALRM, false, false },
        { "SIGXCPU", SIGXCPU, false, false },
        { "SIGPIPE", SIGPIPE, false, false },
        { "SIGABRT", SIGABRT, false, false },
        { "SIGRTMIN", SIGRTMIN, false, false },
        { "SIGTERM ignored", SIGTERM, true, false },
        { "SIGKILL", SIGKILL, false, true },
    };
    for (const TemporaryKind kind : temporaryKinds()) {
        for (const Case& c : cases) {
            if (c.onlyUnnamed && kind == TemporaryKind::Named)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(kind));
            TempFolder folder;
            const std::string path = folder.path("Bild.bmp");
            test::writeBytes(path, "alt");
            // Each case forks because the signal is meant to end the process that writes.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const rlimit noCore {};
                ::setrlimit(RLIMIT_CORE, &noCore); // SIGQUIT and SIGABRT would write one
                // The signal is ignored before installTemporaryFileCleanup runs, to check that
                // installing the clean-up keeps an ignored signal ignored.
                if (c.ignoredBefore)
                    ::signal(c.signalNumber, SIG_IGN);
                installTemporaryFileCleanup();
                SignalledFileSystem fs;
                fs.unnamedFiles = kind == TemporaryKind::Unnamed;
                fs.signalNumber = c.signalNumber;
                ::_exit(writeFileAtomically(path, std::string(10000, 'n'), nullptr, fs) ? 0 : 1);
            }
            int status = 0;
            // The wait is repeated until waitpid reports the child.
            while (::waitpid(child, &status, 0) < 0) {
            }
            if (c.ignoredBefore) {
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0);
                // The comparison is done inside EXPECT_TRUE, so a mismatch does not print two
                // strings of 10000 bytes.
                EXPECT_TRUE(test::readBytes(path) == std::string(10000, 'n')) << "the whole file is written";
            } else {
                ASSERT_TRUE(WIFSIGNALED(status)) << "the process ends through the signal";
                EXPECT_EQ(WTERMSIG(status), c.signalNumber);
                EXPECT_EQ(test::readBytes(path), "alt");
            }
            // In every case the folder holds only the target: a named temporary file was removed,
            // and an unnamed one vanished with the process.
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"Bild.bmp"});
        }
    }
}

// A file without write permission is not replaced by the rename, which needs only the
// folder's permission.
TEST(AtomicFile, WriteProtectedFileIsKeptNotReplaced)
{
    TempFolder folder;
    const std::string path = folder.path("Szene.lvx");
    test::writeBytes(path, "alter Inhalt");
    // Read-only for everyone, while the folder stays writable, so a rename alone could replace the
    // file.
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
    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, to 1000 bytes, below the settings file with its
    // 5000-character text. The old limit and handler are put back before any check.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = saveSettings(path, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    // The German message for EFBIG.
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
    // A limit one byte short of the file's 300000 bytes gives TooLarge and leaves the buffer
    // untouched. A limit equal to the size reads the file whole, and a limit of 0 refuses it.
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
        // The sizes run 1, 4, 13, 40, 121 and so on. The modulus keeps each one no larger than
        // 1500007, so later sizes jump up and down unevenly.
        size = size * 3 % 1500007 + 1;
    }
    // 3 << 20 is 3145728 bytes of 'z', the largest piece.
    result.push_back(std::string(3 << 20, 'z'));
    result.push_back("Ende");
    return result;
}

TEST(AtomicFile, StreamingWriterGivesTheWholeFileOrNothing)
{
    using Call = FaultyFileSystem::Call;
    // Destroy lets the writer's destructor end it before commit. Reopen opens another path before
    // commit, and that path must not be left behind either.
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
    for (const TemporaryKind kind : temporaryKinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(kind));
            TempFolder folder;
            const std::string path = folder.path("gross.png");
            test::writeBytes(path, "alt");
            FaultyFileSystem fs;
            fs.unnamedFiles = kind == TemporaryKind::Unnamed;
            // Each call may take up to 1 << 30 bytes, so writes are not broken into small pieces
            // here.
            fs.chunk = 1 << 30;
            fs.failing = c.failing;
            fs.failingWrite = c.failingWrite;
            // A refused rename fails with EACCES, and a refused write fails with ENOSPC.
            fs.errorNumber = c.failing == Call::Rename ? EACCES : ENOSPC;
            bool committed = false;
            std::string error;
            {
                AtomicFileWriter file(fs);
                ASSERT_TRUE(file.open(path, &error)) << error;
                EXPECT_EQ(temporaryFilesInProgress(), kind == TemporaryKind::Named ? 1 : 0);
                EXPECT_EQ(folder.entries().size(), kind == TemporaryKind::Named ? 2u : 1u);
                bool written = true;
                for (const std::string& piece : pieces())
                    written = file.write(piece.data(), piece.size()) && written;
                EXPECT_EQ(written, c.failing != Call::Write);
                if (c.end == End::Commit) {
                    committed = file.commit(&error);
                } else if (c.end == End::Abandon) {
                    file.abandon();
                } else if (c.end == End::Reopen) {
                    // Opening a second path before commit must give up the first temporary file,
                    // and the second is given up when the writer is destroyed.
                    ASSERT_TRUE(file.open(folder.path("anders.png"), &error)) << error;
                }
                // After Destroy or Reopen a temporary file may still be in progress until the
                // block ends.
                if (c.end != End::Destroy && c.end != End::Reopen) {
                    EXPECT_EQ(temporaryFilesInProgress(), 0);
                }
            }
            // Once the writer is destroyed, no temporary file may stay entered, however it ended.
            EXPECT_EQ(temporaryFilesInProgress(), 0);
            const bool expectWritten = c.end == End::Commit && std::string(c.error).empty();
            EXPECT_EQ(committed, expectWritten);
            if (c.end == End::Commit) {
                EXPECT_EQ(error, c.error);
            }
            // Only a commit without an injected failure replaces "alt" with the 3 MiB and more of
            // pieces.
            EXPECT_TRUE(test::readBytes(path) == (expectWritten ? whole : std::string("alt")));
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"gross.png"}) << "no temporary file is left";
            if (c.failing != Call::None) {
                EXPECT_EQ(fs.closes, 1) << "the descriptor is closed exactly once";
            }
        }
    }
}

} // namespace
} // namespace lumivex
