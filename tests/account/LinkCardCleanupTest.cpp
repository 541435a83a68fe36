/*
 * Checks how an account's Link cards are removed from the Keychain and how an interrupted removal
 * is finished later. A cleanup takes the account's lock file, writes a pending marker, then a
 * disabled marker and an entry in the defaults list, and only then deletes Keychain items. On
 * success it drops the list entry and last the pending marker, while the lock file and disabled
 * marker stay. finishPendingLinkCardCleanup and linkCardCleanupSettled retry whatever a marker or
 * list entry still names, and reenableLinkCards lifts the disabled marker once nothing is pending
 * and the wallet grant is active. The tests break this sequence at different points, through
 * scripted Keychain errors, failing synchronizes, a replaced Keychain step or a killed process.
 */
#include "account/LinkCardCleanup.h"

#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"

#include "CapturingLog.h"
#include "FileMode.h"
#include "InMemoryLoginKeychain.h"
#include "JwtBuilder.h"
#include "LinkCardCleanupChild.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvane {
namespace {

using Op = InMemoryKeychain::Operation;

// A second account, whose items show that a cleanup stays within its own account.
const QString kCleanupOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kPendingKey = QString::fromLatin1(kLinkCardCleanupPendingKey);

// Gives each test its own folder, defaults and in-memory Keychain, so no marker or item carries
// over from another test.
class LinkCardCleanupTest : public ::testing::Test {
protected:
    QString service() const { return agentKeychainService(); }
    // This file outlasts the cleanup. Its absence tells reenableLinkCards that the account was
    // never disabled here.
    QString lockFile(const QString& id = kTestUserId) const { return home + "/link_card_index_" + id + ".lock"; }
    QString pendingMarker(const QString& id = kTestUserId) const
    {
        // Present from early in a cleanup until its very end, so finding it means the cleanup has
        // not finished.
        return home + "/link_card_cleanup_pending_" + id + ".marker";
    }
    QString disabledMarker(const QString& id = kTestUserId) const
    {
        // Written before the Keychain is touched and kept after success; a successful re-enable
        // removes it.
        return home + "/link_card_disabled_" + id + ".marker";
    }

    // A card index naming two cards, with the cards.
    void putCards(const QString& id, const QString& prefix)
    {
        // The index maps card ids to numbers, and 2.5 shows that they need not be whole. With
        // prefix "mine" it names mine-a and mine-b, the same ids as the two card items below.
        login.put(service(), "link_card_index:" + id, QStringLiteral(R"({"%1-a":1,"%1-b":2.5})").arg(prefix).toUtf8());
        login.put(service(), "link_card:" + prefix + "-a", "card a");
        login.put(service(), "link_card:" + prefix + "-b", "card b");
    }
    bool hasItem(const QString& account) const { return login.has(service(), account); }

    // The placeholder keeps a missing key apart from an empty list, since a finished cleanup
    // removes the key itself.
    QStringList pendingList() const { return defaults->stringListValue(kPendingKey).value_or(QStringList{"<absent>"}); }

    QByteArray disabledContent() const
    {
        QFile file(disabledMarker());
        // A marker that cannot be read gives empty content, which fails the pattern and length
        // checks.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay above home, whose initializer uses its path.
    QTemporaryDir dir;
    QString home = dir.path() + "/agent/.orvane"; // made by the cleanup
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // The cleanup functions take no Keychain argument, yet they read and delete the items held
    // here.
    InMemoryLoginKeychain login;
    CapturingLog log;
};

TEST_F(LinkCardCleanupTest, AnyCaseIdCleansTheSameItemsAndTheListKeepsTheCallersSpelling)
{
    for (const QString& spelling : {kTestUserId, kTestUserId.toUpper()}) {
        SCOPED_TRACE(spelling.toStdString());
        putCards(kTestUserId, "mine");
        putCards(kCleanupOther, "theirs");
        QStringList listDuringRun;
        // Stands in for the Keychain step to look at the list in mid-run, then does the real
        // removal.
        const auto step = [&](const QString& userID) {
            listDuringRun = pendingList();
            return removeLinkCardKeychainItems(userID);
        };

        EXPECT_TRUE(cleanUpLinkCards(spelling, home, *defaults, step));

        // The list keeps the spelling it was given, upper case in the second round, although items
        // and files go by the lower-case id.
        EXPECT_EQ(listDuringRun, QStringList{spelling});
        EXPECT_FALSE(defaults->contains(kPendingKey));
        for (const QString& account :
             {"link_card_index:" + kTestUserId, QStringLiteral("link_card:mine-a"), QStringLiteral("link_card:mine-b")})
            EXPECT_FALSE(hasItem(account)) << account.toStdString();
        EXPECT_TRUE(hasItem("link_card_index:" + kCleanupOther));
        EXPECT_TRUE(hasItem(QStringLiteral("link_card:theirs-a")));
        // Files are named by the lower-case id whatever the spelling.
        EXPECT_EQ(modeOf(home), 0700);
        EXPECT_EQ(modeOf(lockFile()), 0600);
        EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
        EXPECT_EQ(modeOf(disabledMarker()), 0600);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                        .match(QString::fromLatin1(disabledContent()))
                        .hasMatch())
            << disabledContent().toStdString();
        // The two files are the lock and the disabled marker, so a leftover temporary file would
        // show up here.
        EXPECT_EQ(QDir(home).entryList(QDir::Files).size(), 2);
    }
    EXPECT_TRUE(log.systemLines().isEmpty()) << log.systemLines().join('\n').toStdString();
}

TEST_F(LinkCardCleanupTest, WithoutAnIndexTheCleanupSucceedsAndKeepsTheDisabledMarker)
{
    // No index means that there are no cards to delete, which is not an error.
    EXPECT_TRUE(cleanUpLinkCards(kTestUserId, home, *defaults));
    EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
    EXPECT_TRUE(QFileInfo::exists(disabledMarker()));
    EXPECT_TRUE(QFileInfo::exists(lockFile()));
    EXPECT_FALSE(defaults->contains(kPendingKey));
    EXPECT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));
}

TEST_F(LinkCardCleanupTest, NotAUuidTouchesNothing)
{
    // An id that is not a UUID is turned away before the folder is made or the Keychain is asked.
    EXPECT_FALSE(cleanUpLinkCards(QStringLiteral("user-1"), home, *defaults));
    EXPECT_FALSE(QFileInfo::exists(home));
    EXPECT_TRUE(login.keychain->calls().isEmpty());
    EXPECT_FALSE(reenableLinkCards(QStringLiteral("user-1"), home));
    // Nothing can be pending for such an id, so it counts as settled even though cleaning it
    // fails.
    EXPECT_TRUE(linkCardCleanupSettled(QStringLiteral("user-1"), *defaults, home));
}

TEST_F(LinkCardCleanupTest, AFolderThatCannotBeMadeIsLogged)
{
    // A plain file stands where home's parent folder belongs, so creating home fails whatever the
    // user's permissions are.
    QFile blocker(dir.path() + "/agent");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults));
    EXPECT_EQ(log.systemLines(), QStringList{"[Orvane] Could not prepare Link card cleanup lock"});
    EXPECT_TRUE(login.keychain->calls().isEmpty());
}

// Every Keychain failure keeps the account pending with both markers; the next pass retries.
TEST_F(LinkCardCleanupTest, KeychainFailuresKeepMarkersAndListEntryUntilARetrySucceeds)
{
    struct Case {
        const char* name;
        Op operation;
        int callsBefore; // calls of that operation that answer normally first
        QStringList itemsLeft;
    };
    // The leftovers show the order of deletion: card a, card b, then the index. Because the index
    // goes last, a failed run can still tell the next one which cards to delete.
    const QList<Case> cases{
        {"locked on the index read",
         Op::copy,
         0,
         {"link_card_index:" + kTestUserId, "link_card:mine-a", "link_card:mine-b"}},
        {"a card delete refused", Op::remove, 1, {"link_card_index:" + kTestUserId, "link_card:mine-b"}},
        {"the index delete refused", Op::remove, 2, {"link_card_index:" + kTestUserId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putCards(kTestUserId, "mine");
        // An empty entry lets the call answer normally. With callsBefore 1 the script is one
        // normal delete and then the error, so card a goes and card b stays.
        std::vector<std::optional<KeychainStatus>> script(size_t(c.callsBefore), std::nullopt);
        script.push_back(KeychainStatus::interactionNotAllowed);
        login.keychain->script(c.operation, script);
        log.clear();

        EXPECT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults));

        // The number is the status code of interactionNotAllowed, which the Keychain gives while
        // it is locked.
        EXPECT_EQ(log.systemLines(), QStringList{"[Orvane] Link card Keychain cleanup failed: keychain(-25308)"});
        EXPECT_TRUE(QFileInfo::exists(pendingMarker()));
        EXPECT_TRUE(QFileInfo::exists(disabledMarker()));
        EXPECT_EQ(pendingList(), QStringList{kTestUserId});
        QStringList left;
        for (const auto& item : login.keychain->items())
            left << item.account;
        left.sort();
        QStringList expectedLeft = c.itemsLeft;
        expectedLeft.sort();
        EXPECT_EQ(left, expectedLeft);

        // Still locked: the settled check retries first and answers false.
        login.keychain->script(Op::copy, KeychainStatus::interactionNotAllowed);
        // Uses up the single scripted error, so the next check reaches the Keychain and completes
        // the cleanup. After "a card delete refused" the index still names the deleted mine-a, so
        // a card that is already gone must not fail the retry.
        EXPECT_FALSE(linkCardCleanupSettled(kTestUserId, *defaults, home));
        EXPECT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));
        EXPECT_TRUE(login.keychain->items().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
        EXPECT_FALSE(defaults->contains(kPendingKey));
        EXPECT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));
    }
}

// Accepted as it stands: which cards are this account's cannot be known without the index, so
// nothing is deleted and every retry fails, blocking Link connect.
TEST_F(LinkCardCleanupTest, AnIndexWithAValueThatIsNotANumberFailsEveryRetry)
{
    // A string value, a boolean value, an array instead of an object, and cut-off JSON.
    for (const QByteArray& index :
         {QByteArray(R"({"k":"1"})"), QByteArray(R"({"k":true})"), QByteArray("[1]"), QByteArray("{")}) {
        SCOPED_TRACE(index.toStdString());
        login.put(service(), "link_card_index:" + kTestUserId, index);
        login.put(service(), QStringLiteral("link_card:k"), "card");
        log.clear();
        EXPECT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults));
        finishPendingLinkCardCleanup(*defaults, home);
        EXPECT_FALSE(linkCardCleanupSettled(kTestUserId, *defaults, home));
        // The launch pass runs the account twice: from its marker and from the list.
        EXPECT_EQ(log.systemLines(), QStringList(4, "[Orvane] Link card index cleanup failed: unreadable index"));
        EXPECT_TRUE(hasItem(QStringLiteral("link_card:k")));
        EXPECT_TRUE(QFileInfo::exists(pendingMarker()));
    }
}

TEST_F(LinkCardCleanupTest, AFailedSynchronizeStopsBeforeTheKeychain)
{
    putCards(kTestUserId, "mine");
    // The pending list must be stored before anything is deleted. When that fails the Keychain
    // stays untouched, while both markers are already in place for a retry.
    defaults->setSynchronizeFails(true);
    EXPECT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults));
    EXPECT_TRUE(login.keychain->calls().isEmpty());
    EXPECT_EQ(log.systemLines(), QStringList{"[Orvane] Could not persist pending Link card cleanup"});
    EXPECT_TRUE(QFileInfo::exists(pendingMarker()));
    EXPECT_TRUE(QFileInfo::exists(disabledMarker()));

    // The final synchronize failing keeps the marker as well; the Keychain is clear by then.
    defaults->setSynchronizeFails(false);
    // Switches the failure on once the first synchronize has passed, so that only the closing one
    // is hit.
    const auto step = [&](const QString& userID) {
        defaults->setSynchronizeFails(true);
        return removeLinkCardKeychainItems(userID);
    };
    EXPECT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults, step));
    EXPECT_TRUE(login.keychain->items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(pendingMarker()));
    defaults->setSynchronizeFails(false);
    EXPECT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));
    EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
}

TEST_F(LinkCardCleanupTest, AFailedMarkerDeletionFailsAndTheNextPassFinishes)
{
    putCards(kTestUserId, "mine");
    // The marker's deletion fails: something that unlink cannot remove stands in its place.
    const auto step = [&](const QString& userID) {
        // Runs in mid-cleanup, after the marker was written. A directory in its place makes the
        // later unlink fail, while the Keychain removal still goes through.
        EXPECT_TRUE(QFile::remove(pendingMarker()));
        EXPECT_TRUE(QDir().mkdir(pendingMarker()));
        return removeLinkCardKeychainItems(userID);
    };
    EXPECT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults, step));
    EXPECT_TRUE(login.keychain->items().isEmpty());
    // The list entry goes before the marker, so after this failure the marker alone records the
    // unfinished cleanup.
    EXPECT_FALSE(defaults->contains(kPendingKey));

    // The marker is there for the next pass (as a file once the obstacle is gone).
    ASSERT_TRUE(QDir().rmdir(pendingMarker()));
    QFile marker(pendingMarker());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_FALSE(reenableLinkCards(kTestUserId, home));
    finishPendingLinkCardCleanup(*defaults, home);
    EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
    EXPECT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));
}

TEST_F(LinkCardCleanupTest, TheLaunchPassRunsMarkersAndListEntriesAndSkipsOtherNames)
{
    putCards(kTestUserId, "mine");
    putCards(kCleanupOther, "theirs");
    ASSERT_TRUE(QDir().mkpath(home));
    // A name that is no UUID, an empty id, and a valid UUID in braces, which must not pass for the
    // plain form.
    const QStringList ignored{"link_card_cleanup_pending_not-a-uuid.marker", "link_card_cleanup_pending_.marker",
                              "link_card_cleanup_pending_{" + kTestUserId + "}.marker"};
    for (const QString& name : ignored + QStringList{"link_card_cleanup_pending_" + kTestUserId + ".marker"}) {
        QFile file(home + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The other account is pending in the list alone and the test account by marker alone, so both
    // sources have to be read.
    defaults->setStringList(kPendingKey, {kCleanupOther, QStringLiteral("not-a-uuid")});

    finishPendingLinkCardCleanup(*defaults, home);

    EXPECT_TRUE(login.keychain->items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
    for (const QString& name : ignored)
        EXPECT_TRUE(QFileInfo::exists(home + '/' + name)) << name.toStdString();
    // Two lock files and no more show that the ignored names never got as far as a cleanup.
    EXPECT_EQ(QDir(home).entryList({QStringLiteral("*.lock")}, QDir::Files),
              (QStringList{"link_card_index_" + kTestUserId + ".lock", "link_card_index_" + kCleanupOther + ".lock"}));
    // An entry that can never be cleaned stays listed.
    EXPECT_EQ(pendingList(), QStringList{"not-a-uuid"});
}

TEST_F(LinkCardCleanupTest, ACleanupKilledAfterThePendingMarkerIsFinishedByTheNextPass)
{
    putCards(kTestUserId, "mine");
    // The helper has its own in-memory defaults, so the marker is the only trace it leaves for
    // this process. It gets the upper-case id, but the marker is still found under the lower-case
    // one.
    ASSERT_TRUE(killLinkCardCleanupAfterPendingMarker(home, kTestUserId.toUpper()));
    EXPECT_TRUE(QFileInfo::exists(pendingMarker()));
    // The pending marker is written first, so a crash at this point leaves the account known as
    // unfinished but not yet disabled.
    EXPECT_FALSE(QFileInfo::exists(disabledMarker()));
    EXPECT_FALSE(defaults->contains(kPendingKey));

    // The system drops a killed process's flock, so this pass can take the lock that the helper
    // held.
    finishPendingLinkCardCleanup(*defaults, home);

    EXPECT_TRUE(login.keychain->items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pendingMarker()));
    EXPECT_TRUE(QFileInfo::exists(disabledMarker()));
    EXPECT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));
}

TEST_F(LinkCardCleanupTest, EachCleanupWritesAFreshDisabledMarkerWhole)
{
    ASSERT_TRUE(cleanUpLinkCards(kTestUserId, home, *defaults));
    const QByteArray first = disabledContent();
    ASSERT_TRUE(cleanUpLinkCards(kTestUserId, home, *defaults));
    const QByteArray second = disabledContent();
    // The content is a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(second.size(), 36);
    EXPECT_NE(first, second);
}

TEST_F(LinkCardCleanupTest, ReenableNeedsASettledCleanupAndAnActiveGrant)
{
    // Without a lock file the answer is true at once, and the check must not create the folder.
    EXPECT_TRUE(reenableLinkCards(kTestUserId, home)) << "no lock file: never disabled here";
    EXPECT_FALSE(QFileInfo::exists(home));

    // Pending: a cleanup that failed in the Keychain.
    login.put(service(), "link_wallet:" + kTestUserId, R"({"refresh_token":"r"})");
    login.keychain->script(Op::copy, KeychainStatus::interactionNotAllowed);
    ASSERT_FALSE(cleanUpLinkCards(kTestUserId, home, *defaults));
    EXPECT_FALSE(reenableLinkCards(kTestUserId, home));
    EXPECT_TRUE(QFileInfo::exists(disabledMarker()));
    // The scripted error is used up, so this check finishes the cleanup. The disabled marker
    // stays.
    ASSERT_TRUE(linkCardCleanupSettled(kTestUserId, *defaults, home));

    struct Case {
        std::optional<QByteArray> grant;
        bool reenabled;
    };
    // An active grant needs a refresh_token that is a string and a revocation_state that is null
    // or missing. Any other state, even an empty object, blocks re-enabling.
    const QList<Case> cases{
        {std::nullopt, false},
        {QByteArray("not json"), false},
        {QByteArray(R"({"revocation_state":null})"), false},
        {QByteArray(R"({"refresh_token":7})"), false},
        {QByteArray(R"({"refresh_token":"r","revocation_state":"pending"})"), false},
        {QByteArray(R"({"refresh_token":"r","revocation_state":{}})"), false},
        {QByteArray(R"({"refresh_token":"r","revocation_state":null})"), true},
        {QByteArray(R"({"refresh_token":"r"})"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grant.value_or("<none>").toStdString());
        // Puts the disabled marker back, so each case starts disabled whatever the one before it
        // did.
        ASSERT_TRUE(cleanUpLinkCards(kTestUserId, home, *defaults));
        // The first case needs no grant at all, so the one stored above has to go.
        login.keychain->remove(service(), "link_wallet:" + kTestUserId);
        if (c.grant)
            login.put(service(), "link_wallet:" + kTestUserId, *c.grant);
        EXPECT_EQ(linkWalletGrantActive(kTestUserId), c.reenabled);
        EXPECT_EQ(reenableLinkCards(kTestUserId.toUpper(), home), c.reenabled);
        EXPECT_EQ(QFileInfo::exists(disabledMarker()), !c.reenabled);
    }
    // Nothing left to remove is success too.
    EXPECT_TRUE(reenableLinkCards(kTestUserId, home));
}

// Whether `pid` waits for a flock (a blocked request shows as "->" in /proc/locks).
bool waitsForFlock(qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // The white space after the number keeps process 12 from matching a line for process 123.
    const QRegularExpression blocked(QStringLiteral("-> FLOCK\\s+\\S+\\s+WRITE\\s+%1\\s").arg(pid));
    return blocked.match(QString::fromLatin1(locks.readAll())).hasMatch();
}

TEST_F(LinkCardCleanupTest, AReenableInAnotherProcessWaitsForTheCleanupHoldingTheLock)
{
    ASSERT_TRUE(cleanUpLinkCards(kTestUserId, home, *defaults));
    // One promise reports that the cleanup has reached its Keychain step, and so holds the lock;
    // the other lets it go on.
    std::promise<void> proceed;
    std::promise<void> inKeychainStep;
    const auto step = [&](const QString& userID) {
        inKeychainStep.set_value();
        proceed.get_future().wait();
        return removeLinkCardKeychainItems(userID);
    };
    bool cleaned = false;
    // The result is written by this thread and read after join, so it needs no lock of its own.
    std::thread cleanup([&] { cleaned = cleanUpLinkCards(kTestUserId, home, *defaults, step); });
    inKeychainStep.get_future().wait();

    QProcess other;
    // The helper puts an active grant into its own Keychain, so its answer depends on the lock and
    // markers in the shared folder.
    other.start(linkCardCleanupHelperPath(), {QStringLiteral("reenable"), home, kTestUserId});
    // EXPECT and not ASSERT until the join: returning early would destroy a running std::thread,
    // which ends the whole test program.
    EXPECT_TRUE(other.waitForStarted(30000));
    // Seeing the blocked request proves that the helper is waiting for the lock, where a fixed
    // delay could pass before it had even asked.
    EXPECT_TRUE(waitUntil([&] { return waitsForFlock(other.processId()); }, std::chrono::seconds(30)));
    EXPECT_EQ(other.state(), QProcess::Running);

    proceed.set_value();
    cleanup.join();
    EXPECT_TRUE(cleaned);
    ASSERT_TRUE(other.waitForFinished(30000));
    // It ran after the cleanup: no pending marker any more, so the disabling was lifted.
    EXPECT_EQ(other.readAllStandardOutput(), "started\ntrue\n");
    EXPECT_FALSE(QFileInfo::exists(disabledMarker()));
}

} // namespace
} // namespace orvane
