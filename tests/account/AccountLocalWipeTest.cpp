/*
 * Checks the wipe of a deleted account's files in a config folder, and the list of accounts whose
 * wipe is still pending. The wipe works in two stages: planRemoval reads the folder and sorts
 * entries into paths to remove and failures to report, and removePlanned deletes the paths,
 * looking at links again because the folder may have changed in between. wipeDeletedAccount joins
 * these with the approval key and the old shared files, turns the failures into a Result and keeps
 * or clears the pending entry; run repeats the work for such an entry and tells whether it must
 * stay.
 */
#include "account/AccountLocalWipe.h"
#include "account/OwnerKey.h"
#include "foundation/defaults/Defaults.h"

#include "CapturingLog.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {

using Failure = AccountLocalWipe::Failure;
using Result = AccountLocalWipe::Result;

// Found by argument-dependent lookup.
[[maybe_unused]] static void PrintTo(const Failure& f, std::ostream* os)
{
    *os << "{" << f.path.toStdString() << ", \"" << f.reason.toStdString() << "\", R" << f.retryable << " K"
        << f.keptByDesign << " S" << f.showable << "}";
}

// The labels follow the order of the positional lists the tests compare against, so {false, true,
// {}, false, true, false} reads as incomplete, retry scheduled, and an agent that may still write.
[[maybe_unused]] static void PrintTo(const Result& r, std::ostream* os)
{
    *os << "{complete " << r.complete << ", retryScheduled " << r.retryScheduled << ", remaining ["
        << r.remaining.join(", ").toStdString() << "], keptOnly " << r.keptOnly << ", agentMayWrite " << r.agentMayWrite
        << ", keptForLiveAccount " << r.keptForLiveAccount << "}";
}

namespace {

// Spelled out rather than taken from the constant: entries already stored on a user's computer are
// found under this text, so a changed key has to fail here.
const QString kKey = QStringLiteral("account_local_wipe_pending_v1");
const QString kWipeBase = QStringLiteral("https://api.nembry.example");
const QString kOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
// 16 characters repeated four times make 64 lower-case hex digits, the form of an owner key. It
// stands for an owner that is not the test user.
const QString kHex = QStringLiteral("0123456789abcdef").repeated(4);

QString wipeTokenFor(const QString& user)
{
    return JwtBuilder().iss(QStringLiteral("https://auth.nembry.example/auth/v1")).sub(user).exp(2000000000).token();
}

QString keyFor(const QString& user)
{
    // The key depends on the API address as well as the token, so the tests that look for this key
    // must plan with the same kWipeBase.
    return *ownerKey(wipeTokenFor(user), kWipeBase);
}

QJsonObject pending(const std::optional<QString>& user, const std::optional<QString>& ns)
{
    // An absent value leaves its field out instead of storing null, so an entry with a user alone
    // differs from one with the same user and a namespace.
    QJsonObject entry;
    if (user)
        entry.insert(QStringLiteral("user_id"), *user);
    if (ns)
        entry.insert(QStringLiteral("namespace"), *ns);
    return entry;
}

// ---- Pending list ----

TEST(AccountLocalWipePending, MarkClearAndForgetFollowTheListRules)
{
    auto defaults = Defaults::inMemory();
    Defaults& d = *defaults;
    QSignalSpy changes(defaults.get(), &Defaults::changed);

    // Neither value: nothing stored, nothing written.
    EXPECT_FALSE(AccountLocalWipe::markPending(std::nullopt, std::nullopt, d));
    EXPECT_FALSE(d.contains(kKey));
    EXPECT_EQ(changes.count(), 0);

    // Same values twice make one entry; the same user with another namespace a second one.
    EXPECT_TRUE(AccountLocalWipe::markPending(kTestUserId, QStringLiteral("ns-1"), d));
    EXPECT_TRUE(AccountLocalWipe::markPending(kTestUserId, QStringLiteral("ns-1"), d));
    EXPECT_TRUE(AccountLocalWipe::markPending(kTestUserId, QStringLiteral("ns-2"), d));
    EXPECT_TRUE(AccountLocalWipe::markPending(kOther, std::nullopt, d));
    EXPECT_EQ(d.value(kKey), QJsonValue(QJsonArray{pending(kTestUserId, "ns-1"), pending(kTestUserId, "ns-2"),
                                                   pending(kOther, std::nullopt)}));

    // Entries are equal only as whole dictionaries.
    AccountLocalWipe::clearPending(kOther, QStringLiteral("ns-1"), d);
    // kOther and "ns-1" both occur in the list, but in different entries, so this clears none of
    // the three.
    EXPECT_EQ(d.value(kKey).toArray().size(), 3);
    AccountLocalWipe::clearPending(kTestUserId, QStringLiteral("ns-2"), d);
    AccountLocalWipe::clearPending(kOther, std::nullopt, d);
    EXPECT_EQ(d.value(kKey), QJsonValue(QJsonArray{pending(kTestUserId, "ns-1")}));

    // The last removal takes the key, not an empty array.
    AccountLocalWipe::clearPending(kTestUserId, QStringLiteral("ns-1"), d);
    EXPECT_FALSE(d.contains(kKey));

    // A save that does not reach the disk is reported, also for an entry already listed.
    EXPECT_TRUE(AccountLocalWipe::markPending(kTestUserId, std::nullopt, d));
    d.setSynchronizeFails(true);
    EXPECT_FALSE(AccountLocalWipe::markPending(kTestUserId, std::nullopt, d));
    EXPECT_FALSE(AccountLocalWipe::markPending(kOther, std::nullopt, d));
    // The failed save does not undo the entry in memory: kOther is listed beside kTestUserId
    // although markPending returned false, so false means not on disk rather than not listed.
    EXPECT_EQ(d.value(kKey).toArray().size(), 2);
}

TEST(AccountLocalWipePending, AListWithANonDictionaryElementReadsAsNoList)
{
    const QJsonArray unreadable{1};
    {
        SCOPED_TRACE("forget leaves it");
        auto d = Defaults::inMemory();
        d->set(kKey, unreadable);
        // Forgetting finds no entry it can match and so writes nothing; the unreadable value stays
        // as it was.
        AccountLocalWipe::forgetPending(kTestUserId, keyFor(kTestUserId), *d);
        EXPECT_EQ(d->value(kKey), QJsonValue(unreadable));
    }
    {
        SCOPED_TRACE("clear removes the key");
        auto d = Defaults::inMemory();
        d->set(kKey, unreadable);
        AccountLocalWipe::clearPending(kTestUserId, std::nullopt, *d);
        EXPECT_FALSE(d->contains(kKey));
    }
    {
        SCOPED_TRACE("mark replaces it");
        auto d = Defaults::inMemory();
        // One entry here is sound; the other is a dictionary whose user_id is a number. That
        // single bad element makes the list read as none, so the sound entry for kOther is lost
        // too when the new list is written.
        d->set(kKey, QJsonArray{pending(kOther, std::nullopt), QJsonObject{{"user_id", 7}}});
        EXPECT_TRUE(AccountLocalWipe::markPending(kTestUserId, std::nullopt, *d));
        EXPECT_EQ(d->value(kKey), QJsonValue(QJsonArray{pending(kTestUserId, std::nullopt)}));
    }
}

TEST(AccountLocalWipePending, ForgetDropsTheLiveAccountsEntriesOnly)
{
    const QJsonArray stored{pending(kTestUserId, "ns-a"), pending(kTestUserId.toUpper(), std::nullopt),
                            pending(std::nullopt, "ns-b"), pending(kOther, "ns-c"),
                            pending("not-a-uuid", std::nullopt)};
    // User ids are compared as UUIDs, ignoring case, and a live id that is no UUID matches
    // nothing, not even the entry with the same text. An entry goes when either its user or its
    // namespace matches: kOther with "ns-a" removes the first entry by namespace and the fourth by
    // user, which leaves three of five.
    const struct {
        const char* name;
        std::optional<QString> liveUser;
        std::optional<QString> ns;
        QJsonValue expected;
    } rows[] = {
        {"an upper-case live id matches lower- and upper-case entries", kTestUserId.toUpper(), std::nullopt,
         QJsonArray{pending(std::nullopt, "ns-b"), pending(kOther, "ns-c"), pending("not-a-uuid", std::nullopt)}},
        {"a namespace alone matches entries with that namespace", std::nullopt, QStringLiteral("ns-b"),
         QJsonArray{pending(kTestUserId, "ns-a"), pending(kTestUserId.toUpper(), std::nullopt), pending(kOther, "ns-c"),
                    pending("not-a-uuid", std::nullopt)}},
        {"either matches", kOther, QStringLiteral("ns-a"),
         QJsonArray{pending(kTestUserId.toUpper(), std::nullopt), pending(std::nullopt, "ns-b"),
                    pending("not-a-uuid", std::nullopt)}},
        {"a live id that is not a UUID and no namespace do nothing", QStringLiteral("not-a-uuid"), std::nullopt,
         stored},
        {"no match writes nothing", QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"), QStringLiteral("ns-x"),
         stored},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = Defaults::inMemory();
        d->set(kKey, stored);
        QSignalSpy changes(d.get(), &Defaults::changed);
        AccountLocalWipe::forgetPending(row.liveUser, row.ns, *d);
        EXPECT_EQ(d->value(kKey), row.expected);
        EXPECT_EQ(changes.count(), row.expected == QJsonValue(stored) ? 0 : 1);
    }

    auto d = Defaults::inMemory();
    d->set(kKey, QJsonArray{pending(kTestUserId, "ns-a")});
    AccountLocalWipe::forgetPending(kTestUserId, std::nullopt, *d);
    EXPECT_FALSE(d->contains(kKey));
}

// ---- Planning and removal on small folders ----

class WipeFolder : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString config = temp.filePath(QStringLiteral("config"));
    QString outside = temp.filePath(QStringLiteral("outside"));
    QString key = keyFor(kTestUserId);

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(config));
        // The folder a link can lead to has a subfolder named like the owner key. If the wipe
        // followed a link put in place of owners/, it would find that name and delete real files,
        // which outsideIntact() would show.
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/") + key));
        write(outside + QStringLiteral("/") + key + QStringLiteral("/keep.db"));
        write(outside + QStringLiteral("/keep.db"));
    }

    QString at(const QString& relative) const { return config + QLatin1Char('/') + relative; }

    static void write(const QString& path, const QByteArray& bytes = "data")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void file(const QString& relative, const QByteArray& bytes = "data") { write(at(relative), bytes); }
    void fragment(const QString& name, const QString& token)
    {
        file(name, QJsonDocument(QJsonObject{{"access_token", token}, {"refresh_token", "r"}}).toJson());
    }
    void link(const QString& relative, const QString& target)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at(relative)).absolutePath()));
        ASSERT_TRUE(QFile::link(target, at(relative)));
    }
    bool exists(const QString& relative) const
    {
        // QFileInfo::exists() follows a link and is false when the target is missing; isSymLink()
        // still reports the link itself.
        return QFileInfo(at(relative)).exists() || QFileInfo(at(relative)).isSymLink();
    }
    bool outsideIntact() const
    {
        return QFile::exists(outside + QStringLiteral("/keep.db"))
               && QFile::exists(outside + QLatin1Char('/') + key + QStringLiteral("/keep.db"));
    }

    AccountLocalWipe::Plan plan(const std::optional<QString>& user, const std::optional<QString>& ns) const
    {
        return AccountLocalWipe::planRemoval(config, user, ns, kWipeBase);
    }
    QStringList planned(const std::optional<QString>& user, const std::optional<QString>& ns) const
    {
        QStringList relative;
        for (const QString& path : plan(user, ns).paths)
            relative.append(path.mid(config.size() + 1));
        return relative;
    }
    // The three flags are retryable, keptByDesign and showable. Between them they decide whether
    // the account stays pending, whether the result can be keptOnly and whether the path is listed
    // in remaining.
    Failure failure(const QString& relative, const QString& reason, bool r, bool k, bool s) const
    {
        return Failure{at(relative), reason, r, k, s};
    }
};

TEST_F(WipeFolder, OwnersAsALinkIsNotFollowedAndTheFailureIsNotShown)
{
    link(QStringLiteral("owners"), outside);
    const auto p = plan(kTestUserId, key);
    EXPECT_TRUE(p.paths.isEmpty());
    // With none of the three flags set, the failure makes the result incomplete but is neither
    // listed nor tried again, as the checks on the result below confirm.
    EXPECT_EQ(p.failures, QList<Failure>{failure("owners", "owners/ is a link; not followed", false, false, false)});

    auto defaults = Defaults::inMemory();
    const Result result = AccountLocalWipe::wipeDeletedAccount(config, kTestUserId, key, true, true, std::nullopt,
                                                               *defaults, kWipeBase, [](const QUuid&, const QString&) {
                                                                   return std::expected<void, MandateError>();
                                                               });
    EXPECT_TRUE(outsideIntact());
    EXPECT_TRUE(result.remaining.isEmpty());
    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(result.retryScheduled);
}

TEST_F(WipeFolder, FragmentsAreTheAccountsOwnByNameAndOwnerKey)
{
    const QString mine = wipeTokenFor(kTestUserId.toUpper());
    // These six hold the account's own token and are still left alone. Apart from token.json and
    // its lock and refresh files, the endings fail the form of a fragment name: nine characters,
    // capitals, or a dash where eight lower-case letters, digits or underscores are expected. A
    // UUID ending, as used below, is accepted in capitals too.
    for (const char* name : {"token.json", "token.json.lock", "token.json.refresh", "token.json.abcdefgh1",
                             "token.json.ABCDEFGH", "token.json.abc-efgh"})
        fragment(QString::fromLatin1(name), mine);
    fragment(QStringLiteral("token.json.ab_12xyz"), mine);
    fragment(QStringLiteral("token.json.") + kTestUserId.toUpper(), mine);
    fragment(QStringLiteral("token.json.") + kOther, wipeTokenFor(kOther));
    file(QStringLiteral("token.json.emptyone"), QByteArray());

    const auto p = plan(kTestUserId, key);
    EXPECT_EQ(planned(kTestUserId, key),
              (QStringList{QStringLiteral("token.json.") + kTestUserId.toUpper(), "token.json.ab_12xyz"}));
    // Another account's fragment and an empty one are left without a word.
    EXPECT_TRUE(p.failures.isEmpty()) << ::testing::PrintToString(p.failures);

    // Against another API deployment the same token names another account.
    EXPECT_TRUE(AccountLocalWipe::planRemoval(config, kTestUserId, key, QStringLiteral("http://127.0.0.1:8420"))
                    .paths.isEmpty());
}

TEST_F(WipeFolder, AnUnknownNamespaceLeavesOwnersAloneAndKeepsTheAccountsFragments)
{
    file(QStringLiteral("owners/") + key + QStringLiteral("/data.db"));
    file(QStringLiteral("daemon_state.json"), QJsonDocument(QJsonObject{{"owner", key}}).toJson());
    file(QStringLiteral("feature.") + key + QStringLiteral(".state.json"));
    file(QStringLiteral("contacts_sealed_backfill.") + kTestUserId + QStringLiteral(".state.json"));
    fragment(QStringLiteral("token.json.aaaaaaaa"), wipeTokenFor(kTestUserId));
    fragment(QStringLiteral("token.json.bbbbbbbb"), wipeTokenFor(kOther));
    const Failure kept = failure(
        "token.json.aaaaaaaa", "sign-in fragment kept: the deleted account's namespace is unknown", false, false, true);

    // A namespace is taken as an owner key only with 64 lower-case hex digits. One with 63, and
    // one with a capital at index 10, are treated as unknown, so the folder, the poll state and
    // the feature file named by the real key are left.
    QString upper = key;
    upper[10] = u'A';
    for (const QString& ns : {key.left(63), upper}) {
        SCOPED_TRACE(ns.toStdString());
        const auto p = plan(kTestUserId, ns);
        // Judged by user id only: the backfill file named by it goes, the rest stays.
        EXPECT_EQ(planned(kTestUserId, ns),
                  QStringList{QStringLiteral("contacts_sealed_backfill.") + kTestUserId + ".state.json"});
        // The fragment of kOther goes unmentioned because its token names another user; the
        // account's own is kept and reported since its key can't be compared.
        EXPECT_EQ(p.failures, QList<Failure>{kept});
    }

    // Without a user id either, every session fragment is kept and reported.
    const auto p = plan(std::nullopt, std::nullopt);
    EXPECT_TRUE(p.paths.isEmpty());
    EXPECT_EQ(p.failures, (QList<Failure>{kept, failure("token.json.bbbbbbbb", kept.reason, false, false, true)}));
}

TEST_F(WipeFolder, FragmentsThatAreNoSessionAreKeptAndReported)
{
    const QByteArray session = QJsonDocument(QJsonObject{{"access_token", wipeTokenFor(kTestUserId)}}).toJson();
    // Padded to the size limit exactly, a session is still read; one byte more and it is not.
    const QByteArray atLimit = session + QByteArray(65536 - session.size(), ' ');
    const QString notSession = QStringLiteral(
        "sign-in fragment can't be read as a session (a link, not a regular file, or cut short); kept, not followed");
    // A row is either planned or reported, never both and never neither. The link points to a real
    // session of this very account and is still kept: what the link leads to is not judged.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        bool planned;
        bool reported;
    } rows[] = {
        {"at the size limit", [&](const QString& n) { file(n, atLimit); }, true, false},
        {"above the size limit", [&](const QString& n) { file(n, atLimit + ' '); }, false, true},
        {"a link to a session",
         [&](const QString& n) {
             write(outside + "/session", session);
             link(n, outside + "/session");
         },
         false, true},
        {"a folder", [&](const QString& n) { ASSERT_TRUE(QDir().mkpath(at(n))); }, false, true},
        {"not JSON", [&](const QString& n) { file(n, "{\"access_token\": "); }, false, true},
        {"no access token", [&](const QString& n) { file(n, R"({"refresh_token": "r"})"); }, false, true},
        {"a token without an account identity", [&](const QString& n) { file(n, R"({"access_token": "a.b.c"})"); },
         false, true},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // "row0_abc" is eight characters long, so each name passes as a fragment and the content
        // alone decides.
        const QString name = QStringLiteral("token.json.row%1_abc").arg(index++);
        row.make(name);
        const auto p = plan(kTestUserId, key);
        EXPECT_EQ(p.paths, row.planned ? QStringList{at(name)} : QStringList());
        EXPECT_EQ(p.failures,
                  row.reported ? QList<Failure>{failure(name, notSession, false, false, true)} : QList<Failure>());
        QFile::remove(at(name));
        QDir(at(name)).removeRecursively();
    }
    EXPECT_TRUE(QFile::exists(outside + "/session"));
}

TEST_F(WipeFolder, BackfillStateFilesMatchByNamespaceOrLowerCaseUserID)
{
    // The owner key needs some name in front of it and .state.json, or that with .tmp, behind it.
    // The sealed names take a prefix of lower-case letters and underscores, so "Contacts" and "v2"
    // fail and so does an empty prefix; the encrypted ones also take "1" as prefix and a part such
    // as .v3 before .state.json. The user id in the file name must be in lower case.
    const struct {
        QString name;
        bool planned;
    } rows[] = {
        {"feature." + key + ".state.json", true},
        {"x." + key + ".state.json.tmp", true},
        {key + ".state.json", false},
        {"feature." + key + ".state.jsonx", false},
        {"contacts_sealed_backfill." + kTestUserId + ".state.json", true},
        {"mail_sync_sealed_backfill." + kTestUserId + ".state.json.tmp", true},
        {"_sealed_backfill." + kTestUserId + ".state.json", false},
        {"sealed_backfill." + kTestUserId + ".state.json", false},
        {"Contacts_sealed_backfill." + kTestUserId + ".state.json", false},
        {"v2_sealed_backfill." + kTestUserId + ".state.json", false},
        {"contacts_sealed_backfill." + kTestUserId.toUpper() + ".state.json", false},
        {"messages_encrypted_backfill." + kTestUserId + ".v3.state.json", true},
        {"1_encrypted_backfill." + kTestUserId + ".state.json.tmp", true},
        {"messages_encrypted_backfill." + kTestUserId + ".state.json.bak", false},
        {"contacts_sealed_backfill." + kOther + ".state.json", false},
    };
    QStringList expected;
    for (const auto& row : rows) {
        file(row.name);
        if (row.planned)
            expected.append(row.name);
    }
    // The plan lists its paths sorted by name, while the table is in reading order.
    std::sort(expected.begin(), expected.end());
    // An upper-case user id matches the lower-case names.
    EXPECT_EQ(planned(kTestUserId.toUpper(), key), expected);

    // A user id that is not a UUID matches nothing and removes no approval key.
    file(QStringLiteral("contacts_sealed_backfill.not-a-uuid.state.json"));
    EXPECT_TRUE(planned(QStringLiteral("not-a-uuid"), std::nullopt).isEmpty());
    int keyRemovals = 0;
    const auto remover = [&](const QUuid&, const QString&) {
        ++keyRemovals;
        return std::expected<void, MandateError>();
    };
    // run() returns whether the entry must stay pending. An id that is no UUID leaves nothing to
    // try again, so the entry may go, and no approval key is touched for it.
    EXPECT_FALSE(AccountLocalWipe::run({{"user_id", "not-a-uuid"}}, config, remover, kWipeBase));
    EXPECT_EQ(keyRemovals, 0);
    EXPECT_TRUE(exists(QStringLiteral("contacts_sealed_backfill.not-a-uuid.state.json")));
    EXPECT_FALSE(AccountLocalWipe::run({{"user_id", kTestUserId.toUpper()}}, config, remover, kWipeBase));
    EXPECT_EQ(keyRemovals, 1);
}

TEST_F(WipeFolder, PollStateGoesOnlyWithItsOwner)
{
    const QString path = QStringLiteral("daemon_state.json");
    // An object without an owner field is an old record whose owner can't be known, so it is kept
    // by design. A null owner, an array or a folder can't be read as poll state at all; that is an
    // ordinary failure, and one of those stops a result from being keptOnly.
    const struct {
        const char* name;
        std::function<void()> make;
        bool planned;
        std::optional<Failure> expected;
    } rows[] = {
        {"the account's",
         [&] {
             file(path, QJsonDocument(QJsonObject{{"owner", key}}).toJson());
         },
         true,
         {}},
        {"another owner's",
         [&] {
             file(path, QJsonDocument(QJsonObject{{"owner", kHex}}).toJson());
         },
         false,
         {}},
        {"owner null", [&] { file(path, R"({"owner": null})"); }, false,
         failure(path, "legacy poll state unreadable; kept", false, false, true)},
        {"not an object", [&] { file(path, "[1]"); }, false,
         failure(path, "legacy poll state unreadable; kept", false, false, true)},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(at(path))); }, false,
         failure(path, "legacy poll state unreadable; kept", false, false, true)},
        {"no owner", [&] { file(path, R"({"cursor": 3})"); }, false,
         failure(path, "legacy poll state names no owner; whose it is can't be told, so it is kept", false, true,
                 true)},
        {"a link", [&] { link(path, outside + "/keep.db"); }, false,
         failure(path, "legacy poll state is a link; not followed", false, false, true)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(at(path));
        QDir(at(path)).removeRecursively();
        row.make();
        const auto p = plan(kTestUserId, key);
        EXPECT_EQ(p.paths, row.planned ? QStringList{at(path)} : QStringList());
        EXPECT_EQ(p.failures, row.expected ? QList<Failure>{*row.expected} : QList<Failure>());
    }
}

TEST_F(WipeFolder, QuarantineRemovesTheAccountsFilesAndKeepsUnownedRecords)
{
    const QString q = QStringLiteral("unowned-queue-quarantine/");
    // The account's two .sealed files go, with or without an eight-character ending, while the
    // .json beside them is neither removed nor reported. Records under another key are kept by
    // design; the one ending in nine characters is passed over in silence, and the link is
    // reported as not followed.
    file(q + key + "-a1b2.sealed.c3d4e5f6");
    file(q + key + "-a1b2.sealed");
    file(q + key + "-a1b2.json");
    file(q + kHex + ".sealed.abcdefgh");
    file(q + kHex + ".sealed.abcdefghi");
    link(q + kHex + ".sealed", outside + "/keep.db");
    file(QStringLiteral("offline_queue.json"));

    const auto p = plan(kTestUserId, key);
    EXPECT_EQ(planned(kTestUserId, key), (QStringList{q + key + "-a1b2.sealed", q + key + "-a1b2.sealed.c3d4e5f6"}));
    EXPECT_EQ(p.failures,
              (QList<Failure>{
                  failure("offline_queue.json",
                          "queue from before accounts were separated; whose it is can't be told, so it is kept", false,
                          true, true),
                  failure(q + kHex + ".sealed",
                          "quarantine entry is not a regular file the old-records notice lists; not followed", false,
                          false, true),
                  failure(q + kHex + ".sealed.abcdefgh",
                          "records from before accounts were separated; whose they are can't be told, so they are kept",
                          false, true, true),
              }));

    // A linked quarantine is reported only when there is a namespace to look for.
    QDir(at(q)).removeRecursively();
    link(QStringLiteral("unowned-queue-quarantine"), outside);
    EXPECT_TRUE(plan(kTestUserId, key)
                    .failures.contains(failure("unowned-queue-quarantine", "quarantine is a link; not followed", false,
                                               false, false)));
    EXPECT_EQ(plan(kTestUserId, std::nullopt).failures.size(), 1); // the legacy queue only
}

TEST_F(WipeFolder, LegacyFilesGoWhenRegularAndALinkIsReported)
{
    file(QStringLiteral("excluded_peers.json"));
    file(QStringLiteral("offline_queue_deadletter.jsonl"));
    link(QStringLiteral("local_fts.db"), outside + "/keep.db");
    CapturingLog log;
    // These files have fixed names with no owner in them, so no account is passed. local_fts.db is
    // here a link to a file outside, so it stays and is reported, and the log names the two that
    // went.
    EXPECT_EQ(
        AccountLocalWipe::removeLegacyFiles(config),
        QList<Failure>{failure("local_fts.db", "legacy file is not a regular file; not followed", false, false, true)});
    EXPECT_FALSE(exists(QStringLiteral("excluded_peers.json")));
    EXPECT_FALSE(exists(QStringLiteral("offline_queue_deadletter.jsonl")));
    EXPECT_TRUE(exists(QStringLiteral("local_fts.db")));
    EXPECT_TRUE(outsideIntact());
    EXPECT_EQ(log.systemLines(), (QStringList{"[Orvane] removed legacy excluded_peers.json",
                                              "[Orvane] removed legacy offline_queue_deadletter.jsonl"}));
}

// ---- Results of the wipe after a deletion ----

class DeletedAccountWipe : public WipeFolder {
protected:
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // While this is set the approval key can't be removed, which gives a retryable failure that
    // concerns no file.
    std::optional<MandateError> keyError;

    // The defaults describe a wipe after the sign-out went well and the agent stopped. Setting
    // tokenRemoved to false without a tokenFile makes the result name token.json.
    Result wipe(const std::optional<QString>& user, const std::optional<QString>& ns, bool tokenRemoved = true,
                bool agentStopped = true, const std::optional<QString>& tokenFile = std::nullopt)
    {
        return AccountLocalWipe::wipeDeletedAccount(
            config, user, ns, tokenRemoved, agentStopped, tokenFile, *defaults, kWipeBase,
            [this](const QUuid&, const QString&) -> std::expected<void, MandateError> {
                if (keyError)
                    return std::unexpected(*keyError);
                return {};
            });
    }
    // Besides the account's own entries this adds a file of another owner, which has to survive,
    // and an old shared database file, which goes whoever was deleted.
    void accountData()
    {
        file(QStringLiteral("owners/") + key + QStringLiteral("/graph/people.db"));
        file(QStringLiteral("owners/") + kHex + QStringLiteral("/other.db"));
        file(QStringLiteral("feature.") + key + QStringLiteral(".state.json"));
        fragment(QStringLiteral("token.json.") + kTestUserId, wipeTokenFor(kTestUserId));
        file(QStringLiteral("local_fts.db-wal"));
    }
};

TEST_F(DeletedAccountWipe, ACleanWipeIsCompleteAndClearsThePendingEntry)
{
    accountData();
    ASSERT_TRUE(AccountLocalWipe::markPending(kTestUserId, key, *defaults));
    CapturingLog log;
    EXPECT_EQ(wipe(kTestUserId, key), (Result{true, false, {}, false, false, false}));
    EXPECT_FALSE(exists(QStringLiteral("owners/") + key));
    EXPECT_TRUE(exists(QStringLiteral("owners/") + kHex + QStringLiteral("/other.db")));
    EXPECT_FALSE(exists(QStringLiteral("feature.") + key + QStringLiteral(".state.json")));
    EXPECT_FALSE(exists(QStringLiteral("token.json.") + kTestUserId));
    EXPECT_FALSE(exists(QStringLiteral("local_fts.db-wal")));
    EXPECT_FALSE(defaults->contains(kKey));
    EXPECT_FALSE(log.contains(QStringLiteral("was not removed")));
}

TEST_F(DeletedAccountWipe, RetryableFailuresKeepTheAccountPendingOnlyOnceSignedOut)
{
    keyError = MandateError::keychain(-25308);
    {
        SCOPED_TRACE("signed out");
        CapturingLog log;
        // The result is incomplete with nothing in remaining, because the failure concerns the
        // login keychain and not a file to show. The cause is in the log.
        EXPECT_EQ(wipe(kTestUserId, key), (Result{false, true, {}, false, false, false}));
        EXPECT_EQ(defaults->value(kKey), QJsonValue(QJsonArray{pending(kTestUserId, key)}));
        EXPECT_TRUE(log.systemLines().contains(
            "[Orvane] account deleted but config was not removed: purchase approval key not removed from the login keychain: keychain(-25308)"));
    }
    {
        SCOPED_TRACE("the session file is still there");
        // The false says the session file is still there. The same key failure then schedules
        // nothing, and the entry left by the block above is cleared: an account stays pending only
        // when its sign-out succeeded.
        const Result result = wipe(kTestUserId, key, false);
        EXPECT_FALSE(result.retryScheduled);
        EXPECT_EQ(result.remaining, QStringList{at("token.json")});
        EXPECT_FALSE(defaults->contains(kKey));
    }
    {
        SCOPED_TRACE("the agent may still write");
        // With the key error gone nothing fails, so the retry here comes solely from the agent
        // that was not confirmed stopped.
        keyError.reset();
        const Result result = wipe(kTestUserId, key, true, false);
        EXPECT_EQ(result, (Result{false, true, {}, false, true, false}));
    }
}

TEST_F(DeletedAccountWipe, RemainingListsEachShownPathOnce)
{
    link(QStringLiteral("token.json.abcdefgh"), outside + "/keep.db");
    // The same path comes up twice, once as the session file that could not be removed and once as
    // a fragment that is a link; remaining has it once. keptOnly stays false because neither is
    // kept by design.
    const Result result = wipe(kTestUserId, key, false, true, at("token.json.abcdefgh"));
    EXPECT_EQ(result.remaining, QStringList{at("token.json.abcdefgh")});
    EXPECT_FALSE(result.keptOnly);
}

TEST_F(DeletedAccountWipe, OnlyKeptByDesignFailuresMakeKeptOnlyAndEndTheRetries)
{
    file(QStringLiteral("offline_queue.json"));
    file(QStringLiteral("daemon_state.json"), "{}");
    file(QStringLiteral("unowned-queue-quarantine/") + kHex + ".sealed");
    const Result result = wipe(kTestUserId, key);
    // Three kept records and nothing else give keptOnly, and no retry is scheduled: another
    // attempt would find the same records with the same unknown owner. They are listed in the
    // order queue, poll state, quarantine.
    EXPECT_EQ(result, (Result{false,
                              false,
                              {at("offline_queue.json"), at("daemon_state.json"),
                               at("unowned-queue-quarantine/" + kHex + ".sealed")},
                              true,
                              false,
                              false}));

    const auto noKeyError = [](const QUuid&, const QString&) { return std::expected<void, MandateError>(); };
    EXPECT_FALSE(AccountLocalWipe::run({{"user_id", kTestUserId}, {"namespace", key}}, config, noKeyError, kWipeBase));
    // A retryable failure beside them keeps the entry.
    const auto failing = [](const QUuid&, const QString&) -> std::expected<void, MandateError> {
        return std::unexpected(MandateError::unavailable());
    };
    CapturingLog log;
    // The key failure is retryable, so one such failure is enough for run() to keep the entry; the
    // records kept by design are logged again on that attempt.
    EXPECT_TRUE(AccountLocalWipe::run({{"user_id", kTestUserId}, {"namespace", key}}, config, failing, kWipeBase));
    EXPECT_TRUE(log.systemLines().contains(
        "[Orvane] deleted account's offline_queue.json still not removed: queue from before accounts were separated; "
        "whose it is can't be told, so it is kept"));
}

TEST_F(DeletedAccountWipe, OnlyAnAbsentNamespaceIsReportedAsUnknown)
{
    CapturingLog log;
    // A namespace cut to 63 characters matches no folder, yet it is present, so the wipe counts as
    // complete and logs nothing. The absent one makes the result incomplete, with the reason in
    // the log and neither a retry nor a listed path.
    EXPECT_EQ(wipe(kTestUserId, key.left(63)), (Result{true, false, {}, false, false, false}));
    const Result absent = wipe(kTestUserId, std::nullopt);
    EXPECT_EQ(absent, (Result{false, false, {}, false, false, false}));
    EXPECT_EQ(
        log.systemLines(),
        QStringList{
            "[Orvane] account deleted but owners was not removed: account namespace unknown; owner directory not found"});
}

// ---- Safety ----

TEST_F(WipeFolder, AFolderSwappedForALinkAfterPlanningIsNotEntered)
{
    file(QStringLiteral("owners/") + key + QStringLiteral("/a.db"));
    file(QStringLiteral("owners/") + key + QStringLiteral("/nested/b.db"));
    // A link to outside lies inside the folder that is to be removed. The plan names the folder as
    // a whole, so the link is met only while deleting.
    link(QStringLiteral("owners/") + key + QStringLiteral("/escape"), outside);
    const auto p = plan(kTestUserId, key);
    ASSERT_EQ(p.paths, QStringList{at("owners/" + key)});

    // A link inside a planned folder goes itself.
    {
        const QList<Failure> failures = AccountLocalWipe::removePlanned(config, p.paths);
        EXPECT_TRUE(failures.isEmpty()) << ::testing::PrintToString(failures);
        EXPECT_FALSE(exists("owners/" + key));
        EXPECT_TRUE(outsideIntact());
    }
    // The planned folder itself replaced by a link: the link goes, its target stays.
    file(QStringLiteral("owners/") + key + QStringLiteral("/a.db"));
    const auto again = plan(kTestUserId, key);
    ASSERT_TRUE(QDir(at("owners/" + key)).removeRecursively());
    // Swapped between planning and removal: the planned path still exists but is now a link to a
    // folder with files, so the removal has to check the type again rather than rely on the plan.
    link("owners/" + key, outside + "/" + key);
    EXPECT_TRUE(AccountLocalWipe::removePlanned(config, again.paths).isEmpty());
    EXPECT_FALSE(exists("owners/" + key));
    EXPECT_TRUE(outsideIntact());

    // owners/ itself replaced by a link: nothing below it is reached, and the failure is retried.
    file(QStringLiteral("owners/") + key + QStringLiteral("/a.db"));
    const auto third = plan(kTestUserId, key);
    ASSERT_TRUE(QDir(at("owners")).removeRecursively());
    // outside has a folder named by the same key, so the planned path would resolve through the
    // link to real files. The removal therefore has to look at the parent too. Unlike a link found
    // at planning, this failure is retryable and shown.
    link(QStringLiteral("owners"), outside);
    const QList<Failure> failures = AccountLocalWipe::removePlanned(config, third.paths);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().path, at("owners/" + key));
    EXPECT_TRUE(failures.first().retryable);
    EXPECT_TRUE(failures.first().showable);
    EXPECT_TRUE(outsideIntact());

    // Paths outside the folder are never removed.
    EXPECT_TRUE(AccountLocalWipe::removePlanned(config, {outside + "/keep.db", at("../outside/keep.db")}).isEmpty());
    // The second path starts with the config folder and leaves it through "..", so comparing the
    // beginning of the path would not be enough. Both are dropped without a failure.
    EXPECT_TRUE(outsideIntact());
}

TEST_F(WipeFolder, LegacyFilesStayWhileAnotherAgentMayRun)
{
    using Running = AgentDaemonScanner::AgentRunning;
    // The failure names the config folder instead of a file and is not shown to the user; being
    // retryable, it leaves the files for the next start.
    const Failure stale{config, "a stale agent may still be running; left for the next agent start", true, false,
                        false};
    // A listing that failed can't rule out a running agent, so it counts the same as one that was
    // found.
    for (const Running answer : {Running::found, Running::listingFailed}) {
        file(QStringLiteral("local_fts.db"));
        const QList<Failure> failures = AccountLocalWipe::removeLegacyFilesBeforeAgentStart(config,
                                                                                            [&] { return answer; });
        EXPECT_EQ(failures, QList<Failure>{stale});
        EXPECT_TRUE(exists(QStringLiteral("local_fts.db")));
    }

    int asked = 0;
    const auto none = [&] {
        ++asked;
        return Running::noneFound;
    };
    EXPECT_TRUE(AccountLocalWipe::removeLegacyFilesBeforeAgentStart(config, none).isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("local_fts.db")));
    EXPECT_EQ(asked, 1);
    // With nothing to remove the agent is not asked about.
    link(QStringLiteral("excluded_peers.json"), outside + "/keep.db");
    // A link is reported and not removed, so it gives no reason to look for agents and asked stays
    // at 1.
    EXPECT_EQ(AccountLocalWipe::removeLegacyFilesBeforeAgentStart(config, none).size(), 1);
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace orvane
