/*
 * Tests atomic file writes, private folders and file locks on the real file system, inside a
 * temporary folder made anew for each test. Results are judged from outside, by file contents,
 * mode bits and the names left in the folder. To reach the failure paths, a test installs a fault
 * injector that is called at each step of a write and ends the write with an error where it
 * returns false. The lock tests compete for one path within a single process.
 */
#include "foundation/files/AtomicFile.h"
#include "foundation/files/FileLock.h"

#include "FileMode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

using namespace orvane;

namespace {

// Returns a marker when the file cannot be opened, so a missing file is not mistaken for an empty
// one.
QByteArray contents(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Returns void because the ASSERT macros need that. A failed assertion leaves only this helper;
// the calling test is marked as failed but runs on.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList entries(const QString& folder)
{
    // Hidden files are included because default temporary names start with a dot; without that
    // flag a leftover would go unnoticed. Sorting by name makes the list comparable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Narrows the umask for one test, as a user's shell might.
struct UmaskScope {
    explicit UmaskScope(mode_t mask)
        : previous(::umask(mask))
    {
    }
    // Restores the mask even when an assertion leaves the test early. The umask belongs to the
    // whole process, so it would otherwise leak into later tests.
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Neither level exists yet, so every test also relies on ensurePrivateFolder creating the
        // missing parent.
        folder = tmp.path() + QStringLiteral("/state/private");
        ASSERT_TRUE(ensurePrivateFolder(folder).has_value());
        target = folder + QStringLiteral("/token.json");
    }

    QTemporaryDir tmp;
    QString folder;
    QString target;
};

TEST_F(AtomicFileTest, WritesPrivateFileInPrivateFolder)
{
    EXPECT_EQ(modeOf(folder), 0700);
    ASSERT_TRUE(writeFileAtomically(target, "first").has_value());
    ASSERT_TRUE(writeFileAtomically(target, "second").has_value());
    EXPECT_EQ(contents(target), "second");
    EXPECT_EQ(modeOf(target), 0600);
    // Exactly one name after two writes: the second replaced the first and neither left a
    // temporary file behind.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("token.json")});
}

TEST_F(AtomicFileTest, ModeIsExactWhateverTheUmask)
{
    // This mask would cut a requested 0644 down to 0600 at creation, so the expected 0644 only
    // appears if the mode is set explicitly afterwards.
    UmaskScope umask(0077);
    AtomicWriteOptions options;
    options.mode = 0644;
    ASSERT_TRUE(writeFileAtomically(target, "x", options).has_value());
    EXPECT_EQ(modeOf(target), 0644);
}

TEST_F(AtomicFileTest, EnsurePrivateFolderTightensAnExistingFolder)
{
    // Others lose their permissions; the owner's own are left as the owner set them.
    const struct {
        // The rule is before & 0700: 0755 becomes 0700, and 0555 becomes 0500, since no owner
        // permission is added.
        int before;
        int after;
    } cases[] = {{0755, 0700}, {0770, 0700}, {0700, 0700}, {0500, 0500}, {0555, 0500}};
    for (const auto& c : cases) {
        const QString existing = tmp.path() + QStringLiteral("/existing-%1").arg(c.before, 0, 8);
        // A new folder gets its mode through the umask, so the chmod that follows is what sets the
        // exact starting mode.
        ASSERT_TRUE(QDir().mkpath(existing));
        ::chmod(QFile::encodeName(existing).constData(), mode_t(c.before));
        ASSERT_TRUE(ensurePrivateFolder(existing).has_value());
        EXPECT_EQ(modeOf(existing), c.after) << std::oct << c.before;
        ::chmod(QFile::encodeName(existing).constData(), 0700);
    }

    put(tmp.path() + QStringLiteral("/plain"), "file");
    auto notFolder = ensurePrivateFolder(tmp.path() + QStringLiteral("/plain"));
    ASSERT_FALSE(notFolder.has_value());
    EXPECT_EQ(notFolder.error().code, ENOTDIR);
}

TEST_F(AtomicFileTest, DefaultTempNameIsHiddenBesideTheFileWithUpperCaseUuid)
{
    QStringList seen;
    AtomicWriteOptions options;
    options.faultInjector = [&](AtomicWriteStep step) {
        // Looks into the folder after the data is written and before the rename. The target does
        // not exist yet, so the temporary file is the only entry.
        if (step == AtomicWriteStep::Written)
            seen = entries(folder);
        return true;
    };
    ASSERT_TRUE(writeFileAtomically(target, "data", options).has_value());
    ASSERT_EQ(seen.size(), 1);
    static const QRegularExpression pattern(
        QStringLiteral("^\\.token\\.json\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(pattern.match(seen.first()).hasMatch()) << seen.first().toStdString();
}

TEST_F(AtomicFileTest, FailureBeforeRenameKeepsOldFileAndLeavesNoTemp)
{
    struct Case {
        AtomicWriteStep step;
        const char* expectedStep;
    };
    // Pairs the step where the write is stopped with the step name the error must carry.
    const Case cases[] = {
        {AtomicWriteStep::Opened, "open"},
        {AtomicWriteStep::Written, "write"},
        {AtomicWriteStep::Synced, "fsync"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedStep);
        // Puts the old contents back for each case, so one that replaced the file cannot affect
        // the next.
        put(target, "old");
        AtomicWriteOptions options;
        options.tempName = QStringLiteral("token.json.tmp");
        options.faultInjector = [&](AtomicWriteStep step) { return step != c.step; };
        auto result = writeFileAtomically(target, "new", options);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().step, QString::fromLatin1(c.expectedStep));
        EXPECT_EQ(contents(target), "old");
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("token.json")});
    }
}

TEST_F(AtomicFileTest, FailureAfterRenameReportsErrorWithNewContentsAndNoTemp)
{
    put(target, "old");
    AtomicWriteOptions options;
    // Stops after the rename, when the old contents are already gone. Callers therefore cannot
    // read an error as proof that the old file still stands.
    options.faultInjector = [](AtomicWriteStep step) { return step != AtomicWriteStep::Renamed; };
    ASSERT_FALSE(writeFileAtomically(target, "new", options).has_value());
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("token.json")});
}

TEST_F(AtomicFileTest, ExistingTempNameFailsWithoutClobberingIt)
{
    put(target, "old");
    const QString squatter = folder + QStringLiteral("/token.json.tmp");
    // Takes the temporary name before the write does. The write must neither reuse this file nor
    // delete it while cleaning up, as it did not create it.
    put(squatter, "someone else's");
    AtomicWriteOptions options;
    options.tempName = QStringLiteral("token.json.tmp");
    auto result = writeFileAtomically(target, "new", options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, EEXIST);
    EXPECT_EQ(result.error().step, QStringLiteral("open"));
    EXPECT_EQ(contents(squatter), "someone else's");
    EXPECT_EQ(contents(target), "old");
}

TEST_F(AtomicFileTest, TempNameMustBeAPlainFileName)
{
    AtomicWriteOptions options;
    // From the folder state/private this name would resolve to state/escape.tmp, which is the path
    // checked at the end. The write is refused with EINVAL instead.
    options.tempName = QStringLiteral("../escape.tmp");
    auto result = writeFileAtomically(target, "new", options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, EINVAL);
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/state/escape.tmp")));
}

TEST_F(AtomicFileTest, UniquePrivateFoldersAreNewEachTime)
{
    // Both calls use the same prefix, so only the generated ending can keep the names apart.
    const auto first = makeUniquePrivateFolder(tmp.path(), QStringLiteral("job-7-"));
    const auto second = makeUniquePrivateFolder(tmp.path(), QStringLiteral("job-7-"));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(*first, *second);
    for (const QString& made : {*first, *second}) {
        EXPECT_TRUE(made.startsWith(tmp.path() + QStringLiteral("/job-7-"))) << made.toStdString();
        EXPECT_EQ(modeOf(made), 0700);
    }
    // The parent has to exist already: unlike ensurePrivateFolder, this call does not create it.
    const auto missing = makeUniquePrivateFolder(tmp.path() + QStringLiteral("/absent"), QStringLiteral("x-"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().step, QStringLiteral("mkdtemp"));
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(AtomicFileTest, NewFileIsNeverAnExistingFileOrALink)
{
    const QString fresh = folder + QStringLiteral("/fresh");
    ASSERT_TRUE(writeNewFile(fresh, "one").has_value());
    EXPECT_EQ(contents(fresh), QByteArray("one"));
    EXPECT_EQ(modeOf(fresh), 0600);

    // The second write fails and the first contents survive, so writeNewFile suits data that must
    // never replace anything.
    const auto again = writeNewFile(fresh, "two");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, EEXIST);
    EXPECT_EQ(contents(fresh), QByteArray("one"));

    // A link, even one to nothing yet, is not written through.
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
    // The link's target does not exist, so following the link would create it; its absence
    // afterwards shows that nothing was written through.
    const QString link = folder + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    EXPECT_FALSE(writeNewFile(link, "three").has_value());
    EXPECT_FALSE(QFile::exists(elsewhere));
}

TEST_F(AtomicFileTest, MissingFolderFailsAtOpen)
{
    // The containing folder is not created on demand; callers have to prepare it first.
    auto result = writeFileAtomically(folder + QStringLiteral("/absent/file"), "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ENOENT);
}

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        path = tmp.path() + QStringLiteral("/agent.lock");
    }
    QTemporaryDir tmp;
    QString path;
};

TEST_F(FileLockTest, SecondHolderIsExcludedUntilRelease)
{
    auto first = FileLock::tryAcquire(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->isLocked());
    EXPECT_EQ(modeOf(path), 0600);

    // Refused even though the holder is in the same process, so the lock cannot be a classic POSIX
    // record lock, which would let its own process lock again.
    auto second = FileLock::tryAcquire(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code, EWOULDBLOCK);

    // The timed variant also gives up while the lock is held, with the same code as the immediate
    // one. After the release below, the same call succeeds.
    auto timed = FileLock::acquire(path, std::chrono::milliseconds(30), std::chrono::milliseconds(5));
    ASSERT_FALSE(timed.has_value());
    EXPECT_EQ(timed.error().code, EWOULDBLOCK);

    first->release();
    EXPECT_FALSE(first->isLocked());
    auto third = FileLock::acquire(path, std::chrono::milliseconds(30), std::chrono::milliseconds(5));
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->isLocked());
}

TEST_F(FileLockTest, MovedLockKeepsHoldingAndReleasesOnDestruction)
{
    {
        auto acquired = FileLock::acquire(path);
        ASSERT_TRUE(acquired.has_value());
        FileLock moved(std::move(*acquired));
        // Reads the moved-from lock on purpose: it must report unlocked, so that its destructor
        // does not release what it gave away.
        EXPECT_FALSE(acquired->isLocked());
        EXPECT_TRUE(moved.isLocked());
        FileLock assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(assigned.isLocked());
        // The lock has now passed through a move construction and a move assignment, and the path
        // must still be taken.
        EXPECT_FALSE(FileLock::tryAcquire(path).has_value());
    }
    // Leaving the block destroyed all three objects, and the path is free again without an
    // explicit release.
    EXPECT_TRUE(FileLock::tryAcquire(path).has_value());
}

TEST_F(FileLockTest, UnreachableLockFileIsAnOpenError)
{
    // The lock file is created when absent, but its folder is not, so this fails at opening and
    // not at locking.
    auto result = FileLock::tryAcquire(tmp.path() + QStringLiteral("/absent/agent.lock"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().step, QStringLiteral("open"));
    EXPECT_EQ(result.error().code, ENOENT);
}

} // namespace
