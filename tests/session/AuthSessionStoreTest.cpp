/*
 * Exercises the store that keeps one signed-in session in token.json, with ids and a revision
 * beside the two tokens. A test plants a file through writeRaw or writeSession, calls the store,
 * then compares the returned snapshot with the bytes, modes and names left on disk. Writers pass
 * the snapshot they believe is stored, and the store refuses with an error when the file holds
 * something else. clear runs under a lock that the caller takes, while loadSessionSnapshot,
 * saveSignIn and replaceTokens are called without one. The last tests bring in helper processes,
 * to show that the lease and the file lock work across processes.
 */
#include "session/AuthSessionStore.h"

#include "FileMode.h"
#include "JwtBuilder.h"
#include "LeaseHolder.h"
#include "QtPrinters.h"
#include "foundation/strict/Strict.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

// The scheme matters: rows that pass the same host with http expect the token to have no account
// identity.
constexpr const char* kIssuer = "https://auth.nembry.example";
constexpr const char* kSubject = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Used with the same issuer, so a token for it differs from one for kSubject in the account alone.
constexpr const char* kOtherSubject = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

QString tokenFor(const QString& subject, const QString& issuer = QString::fromLatin1(kIssuer))
{
    // The exp claim counts seconds since 1970, so 2000000000 falls in the year 2033 and the tokens
    // are not expired when the tests run.
    return JwtBuilder().claim("iss", issuer).claim("sub", subject).claim("exp", 2000000000).token();
}

class AuthSessionStoreTest : public ::testing::Test {
protected:
    // These three members are initialised in this order and each needs the one before it. The
    // config folder is only a path at this point; writeRaw or the store creates it.
    QTemporaryDir temp;
    QString folder = temp.filePath(QStringLiteral("config"));
    AuthSessionStore store = AuthSessionStore::inFolder(folder);

    // Goes around the store on purpose: it takes no lock and refills the same file in place
    // instead of renaming a new one over it. The ASSERT leaves only this helper, not the calling
    // test.
    void writeRaw(const QByteArray& bytes)
    {
        QDir().mkpath(folder);
        QFile f(store.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Keeps a missing file (nullopt) apart from an empty one (an empty array), so one comparison
    // can check that a file stayed missing as well as that its bytes stayed the same.
    std::optional<QByteArray> readRaw() const
    {
        QFile f(store.path());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }
    // Each call makes fresh ids, so two calls give two different local sessions even for the same
    // subject. The returned snapshot is what a later load must equal.
    AuthSessionSnapshot writeSession(const QString& subject = QString::fromLatin1(kSubject),
                                     const QString& refresh = QStringLiteral("refresh-1"))
    {
        AuthSessionSnapshot s{tokenFor(subject), refresh, strict::newUuidString(), strict::newUuidString()};
        writeRaw(QJsonDocument(s.encode()).toJson(QJsonDocument::Compact));
        return s;
    }
    // Hidden and system files are listed too, so a leftover whose name starts with a dot would
    // show up. Sorting by name gives a fixed order for tests that compare the whole list.
    QStringList entries() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

// ---------------------------------------------------------------------------------------------
// Reading

struct UnusableFile {
    const char* name;
    std::optional<QByteArray> bytes; // absent: no file
};

// QJsonObject keeps its keys sorted, so the order in which a test writes them does not affect the
// bytes.
QByteArray objectBytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The rows that carry ids are each wrong in a single field, so a failure points at one rule. The
// last row looks like an old file waiting for ids, but its token yields no account identity, so it
// must not be rewritten either.
std::vector<UnusableFile> unusableFiles()
{
    const QString token = tokenFor(QString::fromLatin1(kSubject));
    const QString id = strict::newUuidString();
    return {
        {"missing", std::nullopt},
        {"empty", QByteArray()},
        {"not JSON", QByteArray("{\"access_token\": ")},
        {"top-level array", QByteArray("[1,2,3]")},
        {"empty refresh token",
         objectBytes({{"access_token", token}, {"refresh_token", ""}, {"local_session_id", id}, {"revision", id}})},
        {"refresh token not a string",
         objectBytes({{"access_token", token}, {"refresh_token", 7}, {"local_session_id", id}, {"revision", id}})},
        {"revision not a UUID",
         objectBytes(
             {{"access_token", token}, {"refresh_token", "r"}, {"local_session_id", id}, {"revision", "rev-2"}})},
        {"revision in braces", objectBytes({{"access_token", token},
                                            {"refresh_token", "r"},
                                            {"local_session_id", id},
                                            {"revision", "{" + id + "}"}})},
        {"null local session id", objectBytes({{"access_token", token},
                                               {"refresh_token", "r"},
                                               {"local_session_id", QJsonValue::Null},
                                               {"revision", id}})},
        {"token without account identity",
         objectBytes({{"access_token", tokenFor(QString::fromLatin1(kSubject), "http://auth.nembry.example")},
                      {"refresh_token", "r"},
                      {"local_session_id", id},
                      {"revision", id}})},
        {"token without ids nor identity", objectBytes({{"access_token", "a.b.c"}, {"refresh_token", "r"}})},
    };
}

TEST_F(AuthSessionStoreTest, UnusableFilesReadAsAbsentAndStayByteIdentical)
{
    for (const auto& row : unusableFiles()) {
        SCOPED_TRACE(row.name);
        // Every row starts from no file; otherwise a row without bytes would see what the row
        // before it planted.
        QFile::remove(store.path());
        if (row.bytes)
            writeRaw(*row.bytes);

        EXPECT_EQ(loadSessionSnapshot(store), std::nullopt);
        {
            // The inner scope drops the file lock before the checks below look at the folder.
            auto lock = store.lockSessionFile();
            ASSERT_TRUE(lock);
            // The result has two layers: the outer one says that the read itself worked, the inner
            // nullopt says that no usable session was found. An unusable file is therefore not an
            // error.
            auto read = store.readSnapshot();
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, std::nullopt);
        }
        EXPECT_EQ(readRaw(), row.bytes);
        // A subset, because the row without a file leaves the lock file alone in the folder. An
        // end note or a temporary file would fail here.
        EXPECT_THAT(entries(), ::testing::IsSubsetOf({"token.json", "token.json.lock"}));
        // A file that is there but gives no session is told apart from no file at all.
        EXPECT_EQ(store.endReason(), row.bytes ? SessionEnd::unreadable : SessionEnd::signedOut);
    }
}

TEST_F(AuthSessionStoreTest, ARefusedSessionEndsWithItsReasonUntilTheNextSignInOrSignOut)
{
    const AuthSessionSnapshot refused = writeSession();

    // Another session by now (the user signed in again): the refusal of the old one leaves it alone.
    const AuthSessionSnapshot stale{refused.accessToken, QStringLiteral("refresh-0"), refused.localSessionID,
                                    strict::newUuidString()};
    // The stale snapshot has the stored access token and local session id but another refresh
    // token and revision. That difference is enough to keep the stored session.
    EXPECT_EQ(store.endRefused(stale), false);
    EXPECT_EQ(loadSessionSnapshot(store), refused);

    EXPECT_EQ(store.endRefused(refused), true);
    // The session file goes and the reason moves to a separate note, token.json.ended, from which
    // endReason can still tell a refusal from a plain sign-out.
    EXPECT_FALSE(QFileInfo::exists(store.path()));
    EXPECT_EQ(store.endReason(), SessionEnd::refused);
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("token.json.ended", "token.json.lock"))
        << "the note, and no temporary file of it";

    // Signing in again: the reason goes with the new session.
    ASSERT_TRUE(store.saveSignIn(tokenFor(QString::fromLatin1(kSubject)), QStringLiteral("refresh-2"), std::nullopt));
    // With no note left the answer falls back to signedOut, even though a session is stored now.
    // The value therefore does not tell whether a session exists.
    EXPECT_EQ(store.endReason(), SessionEnd::signedOut);
    EXPECT_FALSE(QFileInfo::exists(store.path() + QStringLiteral(".ended")));

    // A note while a session is stored is refused; the user's own sign-out removes any note.
    EXPECT_FALSE(store.noteEnd(SessionEnd::signOutFinished));
    // clear compares against an exact snapshot, so the one written by saveSignIn, with its new
    // ids, has to be loaded first.
    const auto current = loadSessionSnapshot(store);
    ASSERT_TRUE(current);
    {
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock);
        ASSERT_TRUE(store.clear(current));
    }
    // Each pass replaces the note of the pass before, so the reasons need no clearing in between.
    // signedOut comes last and must override the earlier note as well.
    for (const SessionEnd end : {SessionEnd::signOutFinished, SessionEnd::signOutFinishedLinkInDoubt,
                                 SessionEnd::refused, SessionEnd::signedOut}) {
        ASSERT_TRUE(store.noteEnd(end));
        EXPECT_EQ(store.endReason(), end);
    }
    ASSERT_TRUE(store.noteEnd(SessionEnd::refused));
    {
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock);
        // No session is stored here, so expecting nullopt matches and clear succeeds. It must
        // still remove the note, although there is no session file to delete.
        ASSERT_TRUE(store.clear(std::nullopt));
    }
    EXPECT_EQ(store.endReason(), SessionEnd::signedOut);
}

TEST_F(AuthSessionStoreTest, NoFileCreatesOnlyThePrivateFolderAndLockFile)
{
    // A read is enough to create the folder and the lock file, but it must not create token.json.
    EXPECT_EQ(loadSessionSnapshot(store), std::nullopt);
    EXPECT_EQ(entries(), QStringList{"token.json.lock"});
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(store.path() + ".lock"), 0600);

    // Modes are enforced again on every open.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(store.path() + ".lock").constData(), 0644);
    EXPECT_EQ(loadSessionSnapshot(store), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(store.path() + ".lock"), 0600);
}

TEST_F(AuthSessionStoreTest, StoredSessionReadsBackAsStored)
{
    const QString token = tokenFor(QString::fromLatin1(kSubject));
    // Ids made by the store are upper-case, but a lower-case one in the file is valid and must
    // come back exactly as stored, not normalised.
    const QString lowerId = strict::newUuidString().toLower();
    const QString revision = strict::newUuidString();
    // The unknown key agent_note must neither make the file unusable nor cause a rewrite that
    // would drop it.
    writeRaw(objectBytes({{"access_token", token},
                          {"refresh_token", "r1"},
                          {"local_session_id", lowerId},
                          {"revision", revision},
                          {"agent_note", "ignored"}}));
    const QByteArray before = *readRaw();

    const auto snapshot = loadSessionSnapshot(store);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, (AuthSessionSnapshot{token, "r1", lowerId, revision}));
    EXPECT_EQ(readRaw(), before) << "a complete file is never rewritten by a read";
}

// A file that has kept its stamp for a while is read once and then only stat()ed; every way the
// file can change still reaches the next read.
TEST_F(AuthSessionStoreTest, AnUnchangedFileIsReadOnceAndEveryChangeIsSeen)
{
    const AuthSessionSnapshot first = writeSession(QString::fromLatin1(kSubject), QStringLiteral("refresh-1"));
    // The file has to rest before its contents can be remembered. Without the pause, the changes
    // below might be found by plain re-reading and the test would show little.
    QThread::msleep(120);
    // The first load reads the file and the second may answer from what was remembered; both must
    // give the same snapshot.
    ASSERT_EQ(loadSessionSnapshot(store), first);
    ASSERT_EQ(loadSessionSnapshot(store), first);

    // Rewritten in place, same size: only the times tell.
    AuthSessionSnapshot inPlace = first;
    // refresh-1 and refresh-2 have the same length, and writeRaw refills the same file, so neither
    // the size nor the inode gives the change away.
    inPlace.refreshToken = QStringLiteral("refresh-2");
    writeRaw(objectBytes(inPlace.encode()));
    EXPECT_EQ(loadSessionSnapshot(store), inPlace);

    // Replaced by another writer of the same file.
    QThread::msleep(120);
    ASSERT_EQ(loadSessionSnapshot(store), inPlace);
    // A second store object does the writing, so the first one has to notice the change on disk
    // and not through its own call.
    ASSERT_TRUE(
        AuthSessionStore(store.path()).replaceTokens(inPlace, inPlace.accessToken, QStringLiteral("refresh-3")));
    const auto replaced = loadSessionSnapshot(store);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->refreshToken, "refresh-3");
    // Every replacement gives a new revision; this is how a later writer that still holds the old
    // snapshot is found out.
    EXPECT_NE(replaced->revision, inPlace.revision);

    // Removed.
    QThread::msleep(120);
    // Loading once more gives the store something to remember, so the removal below must win over
    // a remembered session.
    ASSERT_EQ(loadSessionSnapshot(store), replaced);
    ASSERT_TRUE(QFile::remove(store.path()));
    EXPECT_EQ(loadSessionSnapshot(store), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Migration of a file without ids

TEST_F(AuthSessionStoreTest, FileWithOnlyTokensGetsIdsOnce)
{
    const QString token = tokenFor(QString::fromLatin1(kSubject));
    writeRaw(objectBytes({{"access_token", token}, {"refresh_token", "r1"}, {"extra", 1}}));

    // The load itself gives the ids and writes them back, so for such a file reading is also a
    // write.
    const auto first = loadSessionSnapshot(store);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->accessToken, token);
    EXPECT_EQ(first->refreshToken, "r1");
    // The form is canonical: 32 hex digits and 4 hyphens make 36 characters, without braces and in
    // upper case. The clean-up of temporary files matches names by this same form.
    for (const QString& id : {first->localSessionID, first->revision}) {
        EXPECT_TRUE(strict::parseUuid(id)) << id.toStdString();
        EXPECT_EQ(id, id.toUpper());
        EXPECT_EQ(id.size(), 36);
    }
    EXPECT_NE(first->localSessionID, first->revision);

    const QJsonObject written = QJsonDocument::fromJson(*readRaw()).object();
    // The key named extra is gone after the rewrite, unlike in a file that already has its ids,
    // which a read leaves alone.
    EXPECT_EQ(written, first->encode()) << "rewritten with exactly the four keys";
    EXPECT_EQ(modeOf(store.path()), 0600);
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("token.json", "token.json.lock"));

    // The ids must stay the same on the second read. If each read made new ones, a snapshot taken
    // earlier would no longer match the file and its swap would be refused.
    EXPECT_EQ(loadSessionSnapshot(store), first);
}

TEST_F(AuthSessionStoreTest, MissingRevisionReplacesBothIds)
{
    // A valid id, yet it is not kept: a file with only one of the two ids is treated like a file
    // with none, and both are made new.
    const QString keptId = strict::newUuidString();
    writeRaw(objectBytes({{"access_token", tokenFor(QString::fromLatin1(kSubject))},
                          {"refresh_token", "r1"},
                          {"local_session_id", keptId}}));
    const auto snapshot = loadSessionSnapshot(store);
    ASSERT_TRUE(snapshot);
    EXPECT_NE(snapshot->localSessionID, keptId);
    EXPECT_TRUE(strict::parseUuid(snapshot->revision));
}

TEST_F(AuthSessionStoreTest, FailedWriteLeavesNoTemporaryFile)
{
    // A folder in place of the file makes the rename fail after the temporary file was written.
    QDir().mkpath(store.path() + "/occupied");
    const auto written = store.writeSnapshot(
        {tokenFor(kSubject), "r", strict::newUuidString(), strict::newUuidString()});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is(AuthSessionError::storage));
    // The pattern would match token.json.lock as well, so the empty list also shows that
    // writeSnapshot creates no lock file of its own.
    EXPECT_TRUE(QDir(folder).entryList(QStringList{"token.json.*"}, QDir::Files).isEmpty());
}

// A writer killed between creating its temporary file and the rename leaves a copy of the session
// behind. Under the lock no writer is mid-write, so every write and clear removes such copies, and
// only names of that exact form: "token.json." and an upper-case canonical UUID.
TEST_F(AuthSessionStoreTest, WritesAndClearRemoveAbandonedTemporaryFilesOnly)
{
    const QString uuid = strict::newUuidString();
    // The names that must survive each miss the exact form in one way: lower case, braces, a
    // suffix, 35 instead of 36 characters, a leading dot or another base name. The two that must
    // go cover a full copy of a session and an empty file.
    const struct Planted {
        QString name;
        QByteArray bytes;
        bool removed;
    } planted[] = {
        {"token.json." + strict::newUuidString(),
         objectBytes(AuthSessionSnapshot{tokenFor(kSubject), "leaked", uuid, uuid}.encode()), true},
        {"token.json." + strict::newUuidString(), {}, true},
        {"token.json.lock", {}, false},
        {"token.json.refresh.lock", {}, false},
        {"token.json.refresh", "kept", false},
        {"token.json.bak", "kept", false},
        {"token.json.not-a-uuid", "kept", false},
        {"token.json." + uuid.toLower(), "kept", false},
        {"token.json.{" + uuid + "}", "kept", false},
        {"token.json." + uuid + ".bak", "kept", false},
        {"token.json." + uuid.left(35), "kept", false},
        {".token.json." + uuid, "kept", false},
        {"other.json." + uuid, "kept", false},
    };
    // The order matters, as each operation starts from the file the one before it left. Sign-in
    // and refresh need a stored session, the third plants a file without ids, and sign-out comes
    // last so that the final check finds no file.
    const struct {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"sign-in", [&] { ASSERT_TRUE(store.saveSignIn(tokenFor(kSubject), "r", loadSessionSnapshot(store))); }},
        {"refresh",
         [&] {
             const auto current = loadSessionSnapshot(store);
             ASSERT_TRUE(current);
             ASSERT_TRUE(store.replaceTokens(*current, current->accessToken, "r2"));
         }},
        {"ids given to an old file",
         [&] {
             writeRaw(objectBytes({{"access_token", tokenFor(kSubject)}, {"refresh_token", "r"}}));
             // This load is the operation under test: giving the ids writes the file, and that
             // write must clean up too.
             ASSERT_TRUE(loadSessionSnapshot(store));
         }},
        {"sign-out",
         [&] {
             const auto current = loadSessionSnapshot(store);
             auto lock = store.lockSessionFile();
             ASSERT_TRUE(lock);
             ASSERT_TRUE(store.clear(current));
         }},
    };
    writeSession();
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        // Planted again before each operation, since the one before has removed some. Each
        // operation thus has to do its own clean-up.
        for (const auto& file : planted) {
            QFile f(folder + "/" + file.name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file.bytes);
        }
        operation.run();
        for (const auto& file : planted) {
            SCOPED_TRACE(file.name.toStdString());
            QFile f(folder + "/" + file.name);
            EXPECT_EQ(f.exists(), !file.removed);
            // A file that should have survived but is gone has already failed the check above, so
            // here it is just skipped.
            if (!file.removed && f.open(QIODevice::ReadOnly)) {
                EXPECT_EQ(f.readAll(), file.bytes);
            }
        }
    }
    EXPECT_FALSE(QFileInfo::exists(store.path())) << "signed out";
}

// ---------------------------------------------------------------------------------------------
// Compare-and-swap

enum class Op { saveSignIn, replaceTokens, replaceWithOtherAccount, replaceWithEmptyRefresh, clear };
enum class OnDisk { none, session };
// What the caller claims is stored, which may differ from OnDisk. staleRevision edits a copy of
// the stored session, so its rows need OnDisk::session. The replace operations dereference the
// claim, so their rows cannot use absent.
enum class Expected { absent, current, staleRevision, otherSession };

struct CasCase {
    const char* name;
    Op op;
    OnDisk disk;
    Expected expected;
    std::optional<AuthSessionError> error; // absent: the write happens
};

// Each row runs in a fresh fixture with its own temporary folder, so rows do not affect one
// another.
class CompareAndSwapTest : public AuthSessionStoreTest, public ::testing::WithParamInterface<CasCase> {};

TEST_P(CompareAndSwapTest, WritesOnlyOverTheExpectedSession)
{
    const CasCase& row = GetParam();
    std::optional<AuthSessionSnapshot> current;
    if (row.disk == OnDisk::session)
        current = writeSession();
    // Taken before the operation, and nullopt when nothing is stored, so a refused write that
    // created a file would be caught too.
    const std::optional<QByteArray> before = readRaw();

    std::optional<AuthSessionSnapshot> expected;
    switch (row.expected) {
    case Expected::absent:
        break;
    case Expected::current:
        expected = current;
        break;
    case Expected::staleRevision: // what a reader saw before a third writer refreshed
        // The local session id stays the same; only the revision and refresh token are old. The
        // swap must be refused although it is still the same sign-in.
        expected = current;
        expected->revision = strict::newUuidString();
        expected->refreshToken = "refresh-0";
        break;
    case Expected::otherSession:
        // Same account and same refresh token as writeSession uses, so against a stored session
        // only the two ids tell them apart.
        expected = AuthSessionSnapshot{tokenFor(kSubject), "refresh-1", strict::newUuidString(),
                                       strict::newUuidString()};
        break;
    }

    // The upper-case subject is the same account, because the identity is compared with the sub in
    // lower case. A replaceTokens that compared the raw text would wrongly refuse this token.
    const QString newToken = tokenFor(QString::fromLatin1(kSubject).toUpper());
    AuthStoreResult<void> result;
    switch (row.op) {
    case Op::saveSignIn:
        result = store.saveSignIn(newToken, "refresh-2", expected);
        break;
    case Op::replaceTokens:
        result = store.replaceTokens(*expected, newToken, "refresh-2");
        break;
    case Op::replaceWithOtherAccount:
        // The expected snapshot is current here, so only the change of account can cause the
        // refusal: a refresh must not turn one user's session into another's.
        result = store.replaceTokens(*expected, tokenFor(kOtherSubject), "refresh-2");
        break;
    case Op::replaceWithEmptyRefresh:
        result = store.replaceTokens(*expected, newToken, "");
        break;
    case Op::clear: {
        // clear is the one operation here that relies on the caller for the file lock.
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock);
        result = store.clear(expected);
        break;
    }
    }

    if (row.error) {
        ASSERT_FALSE(result);
        // The rows expect the error changed for every refused swap, including one with an empty
        // refresh token.
        EXPECT_EQ(result.error().sessionError(), row.error);
        EXPECT_EQ(readRaw(), before) << "the file is untouched";
        return;
    }
    ASSERT_TRUE(result) << result.error().description().toStdString();
    const auto after = loadSessionSnapshot(store);
    if (row.op == Op::clear) {
        EXPECT_EQ(after, std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(store.path()));
        return;
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->accessToken, newToken);
    EXPECT_EQ(after->refreshToken, "refresh-2");
    EXPECT_EQ(after->revision, after->revision.toUpper());
    // signInIntoEmpty has no earlier session, so there is no old revision to differ from.
    if (current) {
        EXPECT_NE(after->revision, current->revision);
    }
    if (row.op == Op::saveSignIn) {
        EXPECT_EQ(after->localSessionID, after->localSessionID.toUpper());
        if (current) {
            EXPECT_NE(after->localSessionID, current->localSessionID) << "a sign-in is a new local session";
        }
    } else {
        EXPECT_EQ(after->localSessionID, expected->localSessionID) << "a refresh keeps the local session";
    }
}

// A write or clear succeeds only where the claim matches the disk, including absent over none. Two
// rows match and are still refused, for another account and for an empty refresh token. The name
// of a row becomes the suffix of its test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareAndSwapTest,
    ::testing::Values(
        CasCase{"signInOverCurrent", Op::saveSignIn, OnDisk::session, Expected::current, std::nullopt},
        CasCase{"signInIntoEmpty", Op::saveSignIn, OnDisk::none, Expected::absent, std::nullopt},
        CasCase{"signInExpectingNoneOverSession", Op::saveSignIn, OnDisk::session, Expected::absent,
                AuthSessionError::changed},
        CasCase{"signInAfterThirdWriter", Op::saveSignIn, OnDisk::session, Expected::staleRevision,
                AuthSessionError::changed},
        CasCase{"signInExpectingSessionOverNone", Op::saveSignIn, OnDisk::none, Expected::otherSession,
                AuthSessionError::changed},
        CasCase{"replaceOverCurrent", Op::replaceTokens, OnDisk::session, Expected::current, std::nullopt},
        CasCase{"replaceAfterThirdWriter", Op::replaceTokens, OnDisk::session, Expected::staleRevision,
                AuthSessionError::changed},
        CasCase{"replaceOverNone", Op::replaceTokens, OnDisk::none, Expected::otherSession, AuthSessionError::changed},
        CasCase{"replaceOverOtherSession", Op::replaceTokens, OnDisk::session, Expected::otherSession,
                AuthSessionError::changed},
        CasCase{"replaceWithOtherAccount", Op::replaceWithOtherAccount, OnDisk::session, Expected::current,
                AuthSessionError::changed},
        CasCase{"replaceWithEmptyRefresh", Op::replaceWithEmptyRefresh, OnDisk::session, Expected::current,
                AuthSessionError::changed},
        CasCase{"clearCurrent", Op::clear, OnDisk::session, Expected::current, std::nullopt},
        CasCase{"clearNothing", Op::clear, OnDisk::none, Expected::absent, std::nullopt},
        CasCase{"clearAfterThirdWriter", Op::clear, OnDisk::session, Expected::staleRevision,
                AuthSessionError::changed},
        CasCase{"clearExpectingNoneOverSession", Op::clear, OnDisk::session, Expected::absent,
                AuthSessionError::changed},
        CasCase{"clearExpectingSessionOverNone", Op::clear, OnDisk::none, Expected::otherSession,
                AuthSessionError::changed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthSessionStoreTest, SignInRefusesTokensWithoutIdentity)
{
    // Nothing is stored and nothing is expected, so the swap check passes and the refusal comes
    // from the tokens alone. An empty refresh token gives invalidToken here, while replaceTokens
    // answers changed.
    const std::optional<AuthSessionSnapshot> none;
    const struct {
        QString access;
        QString refresh;
    } rows[] = {{tokenFor(kSubject, "http://auth.nembry.example"), "r"}, {tokenFor(kSubject), ""}, {"not-a-jwt", "r"}};
    for (const auto& row : rows) {
        const auto result = store.saveSignIn(row.access, row.refresh, none);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(AuthSessionError::invalidToken));
    }
    EXPECT_FALSE(QFileInfo::exists(store.path()));
}

TEST_F(AuthSessionStoreTest, CurrentSnapshotFollowsTheSameSessionOnly)
{
    const AuthSessionSnapshot seen = writeSession();
    // From here on, seen is one revision behind the file, though it has the same local session id
    // and account.
    ASSERT_TRUE(store.replaceTokens(seen, seen.accessToken, "refresh-9"));

    const auto current = store.currentSnapshot(seen);
    ASSERT_TRUE(current) << "a newer revision of the same session is still the session";
    EXPECT_EQ(current->refreshToken, "refresh-9");
    EXPECT_NE(current->revision, seen.revision);

    // The tokens are still genuine for this account; the different local id alone makes it another
    // session.
    AuthSessionSnapshot otherLocal = seen;
    otherLocal.localSessionID = strict::newUuidString();
    EXPECT_TRUE(store.currentSnapshot(otherLocal).error().is(AuthSessionError::changed));

    // The reverse case: the local id matches the file, but the token belongs to another subject,
    // so the account is checked as well as the id.
    AuthSessionSnapshot otherAccount = *current;
    otherAccount.accessToken = tokenFor(kOtherSubject);
    EXPECT_TRUE(store.currentSnapshot(otherAccount).error().is(AuthSessionError::changed));

    // No identity can be taken from this token, so the caller hears that its token is invalid and
    // not that the session changed.
    AuthSessionSnapshot badToken = *current;
    badToken.accessToken = "x.y.z";
    EXPECT_TRUE(store.currentSnapshot(badToken).error().is(AuthSessionError::invalidToken));

    // Without a file the answer is an error and not an empty result, since the caller did have a
    // session and it is gone.
    QFile::remove(store.path());
    EXPECT_TRUE(store.currentSnapshot(seen).error().is(AuthSessionError::changed));
}

// ---------------------------------------------------------------------------------------------
// Account identity

TEST(AccountIdentityTest, Table)
{
    const QString sub = QString::fromLatin1(kSubject);
    // Built by hand so that a token can be put together with an empty third segment. Its issuer
    // ends in one slash, which the expected identity drops.
    const QString payload = strict::base64UrlEncode(
        QJsonDocument(QJsonObject{{"iss", "https://a.example/"}, {"sub", sub}}).toJson(QJsonDocument::Compact));
    const QString good = tokenFor(sub);
    const QStringList parts = good.split('.');

    // A payload whose base64url text needs the URL alphabet.
    QString urlAlphabetToken;
    // Each added question mark shifts the text by one byte against the 3-byte groups of base64. A
    // ? (0x3F) that is third in its group ends in six set bits and gives _, while a ~ (0x7E) there
    // gives 62, which is -. The loop stops at the first token that has both, and the assert ends
    // the search if none turns up.
    for (int i = 0; urlAlphabetToken.isEmpty(); ++i) {
        const QString t = JwtBuilder()
                              .claim("iss", "https://a.example")
                              .claim("sub", sub)
                              .claim("note", QString(i, QChar(u'?')) + QStringLiteral("~>ÿ"))
                              .token();
        const QString p = t.split('.').at(1);
        if (p.contains('-') && p.contains('_'))
            urlAlphabetToken = t;
        ASSERT_LT(i, 64);
    }

    const struct {
        const char* name;
        QString token;
        std::optional<QString> identity;
    } rows[] = {
        {"plain", good, "https://auth.nembry.example|" + sub},
        {"trailing slashes and upper-case sub", tokenFor(sub.toUpper(), "https://a.example//"),
         "https://a.example|" + sub},
        {"empty signature segment kept", parts[0] + "." + payload + ".", "https://a.example|" + sub},
        {"url alphabet", urlAlphabetToken, "https://a.example|" + sub},
        {"two segments", parts[0] + "." + parts[1], std::nullopt},
        {"four segments", good + ".x", std::nullopt},
        {"http issuer", tokenFor(sub, "http://a.example"), std::nullopt},
        {"issuer not a string", JwtBuilder().claim("iss", 1).claim("sub", sub).token(), std::nullopt},
        {"sub not a UUID", tokenFor("user-42"), std::nullopt},
        {"sub in braces", tokenFor("{" + sub + "}"), std::nullopt},
        {"bad base64", parts[0] + ".%%%%." + parts[2], std::nullopt},
        {"base64 of one stray character", parts[0] + "." + parts[1] + "A." + parts[2], std::nullopt},
        {"payload an array", parts[0] + "." + strict::base64UrlEncode("[1]") + "." + parts[2], std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto identity = AuthSessionStore::accountIdentity(row.token);
        if (row.identity) {
            ASSERT_TRUE(identity);
            EXPECT_EQ(*identity, *row.identity);
        } else {
            ASSERT_FALSE(identity);
            // Every malformed token gives the same error, whether the segments, the encoding or
            // the claims are wrong.
            EXPECT_EQ(identity.error(), AuthSessionError::invalidToken);
        }
    }
}

TEST(SessionGuardTest, SameLocalSessionOrNoneOnBothSides)
{
    // refreshed shares only the local id with a, and b shares everything but the local id, so the
    // results below show that the id alone decides. Two absent sessions count as the same; one
    // absent and one present do not.
    const AuthSessionSnapshot a{"t1", "r1", "local-a", "1"};
    const AuthSessionSnapshot refreshed{"t2", "r2", "local-a", "2"};
    const AuthSessionSnapshot b{"t1", "r1", "local-b", "1"};
    EXPECT_TRUE(sameLocalSession(std::nullopt, std::nullopt));
    EXPECT_TRUE(sameLocalSession(a, refreshed));
    EXPECT_FALSE(sameLocalSession(a, b));
    EXPECT_FALSE(sameLocalSession(a, std::nullopt));
    EXPECT_FALSE(sameLocalSession(std::nullopt, a));
}

TEST(AuthSessionErrorTest, DescriptionsAreTheUserFacingTexts)
{
    // Compared word for word, so a change to any of these texts has to be made here as well.
    EXPECT_EQ(description(AuthSessionError::changed), "Import paused because the account changed. Sign in and retry.");
    EXPECT_EQ(description(AuthSessionError::storage), "Could not save sign-in changes on this computer. Please retry.");
    EXPECT_EQ(description(AuthSessionError::invalidToken), "Invalid sign-in response. Please sign in again.");
    EXPECT_EQ(description(AuthSessionError::refreshBusy), "Sign-in is refreshing. Please retry.");
}

// ---------------------------------------------------------------------------------------------
// The lease and the file lock against a real second process

class LeaseTest : public AuthSessionStoreTest {
protected:
    // The base fixture is built first, so folder is set by the time the holder takes it. The
    // holder is also destroyed before the temporary folder is removed.
    LeaseHolder holder{folder};
};

// A wait in fake time that records every sleep it is asked for.
struct CountingWait {
    // Starting away from zero means the wait has to measure from its first reading: with a timeout
    // of 0.5 s it ends at 1500, not at 500.
    std::chrono::milliseconds now{1000};
    std::vector<std::chrono::milliseconds> sleeps;
    // Called after each sleep with the number of sleeps so far, starting at 1. It may stay empty.
    std::function<void(int)> onSleep;

    // The returned functions point back to this object, so it must outlive the wait and stay where
    // it is.
    LeaseWait wait()
    {
        return LeaseWait{[this] { return now; },
                         [this](std::chrono::milliseconds d) {
                             // The clock moves before onSleep runs, so an event triggered there
                             // happens at the end of that sleep and just before the next attempt.
                             sleeps.push_back(d);
                             now += d;
                             if (onSleep)
                                 onSleep(static_cast<int>(sleeps.size()));
                         }};
    }
};

TEST_F(LeaseTest, HeldByAnotherProcessGivesRefreshBusyAfterTheTimeout)
{
    holder.start();
    CountingWait counting;
    const auto lease = store.acquireRefreshLease(0.5, counting.wait());
    ASSERT_FALSE(lease);
    EXPECT_TRUE(lease.error().is(AuthSessionError::refreshBusy));
    // Attempts at 0, 50, …, 500 ms: ten sleeps of 0.05 s between eleven attempts.
    EXPECT_EQ(counting.sleeps, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(50)));

    // The real clock too: a short timeout gives up.
    EXPECT_TRUE(store.acquireRefreshLease(0.1).error().is(AuthSessionError::refreshBusy));
    holder.release();
}

TEST_F(LeaseTest, ReleasedMidWaitIsTakenAtTheNextAttempt)
{
    holder.start();
    CountingWait counting;
    // The attempts at 0, 50 and 100 ms find the lease held. The release comes at the end of the
    // third sleep, so the attempt at 150 ms gets it.
    counting.onSleep = [this](int n) {
        if (n == 3)
            holder.release();
    };
    // The 20 seconds are fake time and cost nothing. The lease must stay in scope to the end of
    // the test, because the checks below depend on it being held.
    const auto lease = store.acquireRefreshLease(20, counting.wait());
    ASSERT_TRUE(lease);
    EXPECT_EQ(counting.sleeps.size(), 3u) << "taken within one 0.05 s step of the release";

    // While this process holds it, the other process cannot take it, and neither can this one.
    QProcess other;
    other.start(sessionLockHelperPath(), {QStringLiteral("hold-lease"), folder, QStringLiteral("0")});
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "busy");
    // The lease is not re-entrant: a second request from the process that holds it is busy too.
    EXPECT_TRUE(store.acquireRefreshLease(0).error().is(AuthSessionError::refreshBusy));
}

TEST_F(LeaseTest, LeaseDoesNotBlockTheFileLock)
{
    holder.start();
    // The helper holds the lease throughout, yet a load and a swap both go through, because they
    // depend on the file lock and not on the lease.
    const AuthSessionSnapshot s = writeSession();
    EXPECT_EQ(loadSessionSnapshot(store), s);
    EXPECT_TRUE(store.replaceTokens(s, s.accessToken, "refresh-2"));
    holder.release();
}

TEST_F(AuthSessionStoreTest, ConcurrentWritersNeverTearTheFileNorLoseASwap)
{
    // The number in the refresh token counts the swaps: the final check expects it to have risen
    // by one for each swap that won.
    writeSession(QString::fromLatin1(kSubject), QStringLiteral("n:0"));
    constexpr int kProcesses = 4;
    constexpr int kWrites = 60;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kProcesses; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(sessionLockHelperPath(), {QStringLiteral("hammer"), folder, QString::number(kWrites)});
    }
    int readsWhileRunning = 0;
    bool running = true;
    while (running) {
        // This process reads alongside: every read sees a whole file.
        const auto snapshot = loadSessionSnapshot(store);
        // A missing session would fail as well as a torn one, so the file must not vanish even for
        // a moment while another process replaces it.
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(snapshot->refreshToken.startsWith("n:"));
        ++readsWhileRunning;
        running = false;
        for (auto& w : writers) {
            // waitForFinished with 1 ms also lets QProcess update its state, as no event loop runs
            // here. One writer still at work keeps the loop going.
            if (w->state() != QProcess::NotRunning && !w->waitForFinished(1))
                running = true;
        }
    }
    int won = 0;
    for (auto& w : writers) {
        ASSERT_EQ(w->exitStatus(), QProcess::NormalExit);
        const QList<QByteArray> counts = w->readAllStandardOutput().trimmed().split(' ');
        // Checked before any field is used, so a helper that printed nothing fails here and not on
        // an index out of range.
        ASSERT_EQ(counts.size(), 4);
        EXPECT_EQ(w->exitCode(), 0) << "absent reads " << counts[2].toStdString() << ", errors "
                                    << counts[3].toStdString();
        won += counts[0].toInt();
    }
    // With 4 processes and 60 writes each, 240 swaps must win, so each helper has to reach its
    // full number despite the competition.
    EXPECT_EQ(won, kProcesses * kWrites);
    const auto final = loadSessionSnapshot(store);
    ASSERT_TRUE(final);
    // The token must read n:240. If two writers had both won from the same starting point, the
    // number would be lower than the count of wins.
    EXPECT_EQ(final->refreshToken, QStringLiteral("n:%1").arg(won)) << "every won swap built on the one before";
    EXPECT_GT(readsWhileRunning, 0);
    // The lease file may or may not exist, but no temporary file from any writer may be left.
    EXPECT_THAT(entries(), ::testing::IsSubsetOf({"token.json", "token.json.lock", "token.json.refresh.lock"}));
}

} // namespace
} // namespace orvane
