/*
 * Exercises the press-permit ledger, which remembers used nonces as files, against a real
 * temporary folder. Recording a nonce and expiry pair succeeds once and answers replayed
 * afterwards, also to a second ledger value or a forked process, because the folder is the shared
 * state. The tests inspect that folder for entry names, permission bits, pruned entries and traces
 * of refused calls. The time is an argument, so no test waits on a clock.
 */
#include "MandateTestSupport.h"

#include "authorization/PressPermitLedger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::testing_support;

namespace {

constexpr auto nonceA = "0f0e0d0c-0b0a-4908-8706-050403020100";
constexpr auto nonceB = "11111111-2222-4333-8444-555555555555";

class PressPermitLedgerTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString folder() const { return temp.filePath("purchase-authorization/press-permits"); }
    // Must stay below temp, because its initializer calls folder(), which reads temp.
    PressPermitLedger ledger{folder()};

    // Hidden files are listed too, so a leftover dot file would make the exact comparison fail.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    // The folder must exist already, since QFile creates no parent directories.
    void touch(const QString& name) const
    {
        QFile f(folder() + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

// Keeps the permission, setuid, setgid and sticky bits. A failed stat gives -1, which equals none
// of the expected modes.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

} // namespace

TEST_F(PressPermitLedgerTest, RecordsOncePerNonceAndExpiry)
{
    ASSERT_TRUE(temp.isValid());
    EXPECT_EQ(failure(ledger.record(nonceA, 600, 500)), std::nullopt);
    EXPECT_EQ(failure(ledger.record(nonceA, 600, 500)), MandateError::replayed());
    // Another ledger value on the same folder sees the record too.
    EXPECT_EQ(failure(PressPermitLedger(folder()).record(nonceA, 600, 550)), MandateError::replayed());
    // Replay is keyed by the pair.
    EXPECT_EQ(failure(ledger.record(nonceA, 601, 500)), std::nullopt);
    EXPECT_EQ(failure(ledger.record(nonceB, 600, 500)), std::nullopt);

    // The two refused calls left nothing behind: three successes, three entries. nonceA sorts
    // before nonceB.
    EXPECT_EQ(entries(), (QStringList{QString(nonceA) + ".600", QString(nonceA) + ".601", QString(nonceB) + ".600"}));
    // New folders 0700, the entry an empty 0600 file.
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(temp.filePath("purchase-authorization")), 0700);
    EXPECT_EQ(modeOf(folder() + '/' + nonceA + ".600"), 0600);
    EXPECT_EQ(QFileInfo(folder() + '/' + nonceA + ".600").size(), 0);
}

TEST_F(PressPermitLedgerTest, ReplayIsSeenFromAnotherProcess)
{
    ASSERT_TRUE(ledger.record(nonceA, 900, 500));
    // The child reports through its exit status: 0 recorded, 1 replayed, 2 anything else.
    auto recordInChild = [this](const char* nonce) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit so that no destructor runs there; QTemporaryDir's
            // would delete the folder the parent still uses.
            const auto r = PressPermitLedger(folder()).record(nonce, 900, 500);
            ::_exit(r ? 0 : (r.error() == MandateError::replayed() ? 1 : 2));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(recordInChild(nonceA), 1);
    EXPECT_EQ(recordInChild(nonceB), 0);
    EXPECT_EQ(failure(ledger.record(nonceB, 900, 500)), MandateError::replayed());
}

TEST_F(PressPermitLedgerTest, PruningKeepsUnexpiredAndUnnumberedEntries)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The last non-empty part between dots is read as a signed 64-bit number and the entry goes if
    // it is below the prune time. At 500, ".499" goes and ".500" stays; "5" has no dot, so the
    // whole name counts. Names without a readable number stay.
    const struct {
        QString name;
        bool kept;
    } cases[] = {
        {QString(nonceB) + ".499", false},
        {QString(nonceB) + ".500", true},
        {QString(nonceB) + ".501", true},
        {"5", false},
        {"notes", true},
        {"notes.txt", true},
        {"a.-7", false},
        {"a.+499", false},
        {"a.+501", true},
        {"a.499.", false}, // empty parts are dropped
        {"a.4 99", true},  // not a number
        {"a.--1", true},
        {"a.99999999999999999999", true}, // beyond 64 bits
        {"a.-9223372036854775808", false},
    };
    for (const auto& c : cases)
        touch(c.name);

    ledger.prune(500);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder() + '/' + c.name), c.kept) << c.name.toStdString();

    // record prunes too, before writing its own entry.
    touch(QString(nonceB) + ".499");
    EXPECT_TRUE(ledger.record(nonceA, 600, 500));
    EXPECT_FALSE(QFileInfo::exists(folder() + '/' + nonceB + ".499"));
    EXPECT_TRUE(QFileInfo::exists(folder() + '/' + nonceA + ".600"));
}

TEST_F(PressPermitLedgerTest, PruningAMissingFolderDoesNothing)
{
    ledger.prune(500);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(PressPermitLedgerTest, RefusesBadNoncesAndUnusableFolders)
{
    // The nonce becomes part of a file name, so only the lower-case, hyphenated form without
    // braces passes. The last value has the right length, 36 characters, but no hyphens.
    for (const char* bad :
         {"0F0E0D0C-0B0A-4908-8706-050403020100", "not-a-uuid", "", "{0f0e0d0c-0b0a-4908-8706-050403020100}",
          "../../0b0a-4908-8706-050403020100", "0f0e0d0c0b0a490887060504030201000000"}) {
        EXPECT_EQ(failure(ledger.record(bad, 600, 500)), MandateError::invalidPayload()) << bad;
    }
    // The nonce is checked before any folder is made.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("purchase-authorization")));

    // A plain file where the folder should be.
    ASSERT_TRUE(QDir().mkpath(temp.filePath("purchase-authorization")));
    {
        QFile f(folder());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(failure(ledger.record(nonceA, 600, 500)), MandateError::unavailable());
}
